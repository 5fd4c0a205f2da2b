/*
 * Turns stored colour text into drawable colours and UTC offsets into label suffixes. An ink
 * colour goes through the same hex reading as plain text and then takes its own opacity, so
 * unreadable text ends in the fallback colour on both paths.
 */
#include "TimelineViews/TimelineColor.h"

#include "Support/Text.h"
#include "TimelinePresentation/TimelineInk.h"

#include <cstdlib>
#include <limits>

namespace tarnwick {

namespace Color {

std::optional<quint64> parse(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        const std::optional<int> digit = Text::hexDigitValue(c);
        if (!digit)
            return std::nullopt;
        // Checked before the shift, while the top four bits can still be seen: a value above
        // 0x0FFFFFFFFFFFFFFF would lose them. Leading zeros never trip this, so length alone is no
        // limit.
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            return std::nullopt;
        value = (value << 4) | quint64(*digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

QColor fromHex(QStringView text)
{
    const quint64 value = parse(text).value_or(fallbackValue);
    return QColor::fromRgbF(float(((value >> 16) & 0xFF) / 255.0), float(((value >> 8) & 0xFF) / 255.0),
                            float((value & 0xFF) / 255.0), 1.0f);
}

QColor fromInk(const InkColor& ink)
{
    QColor color = fromHex(ink.hex);
    color.setAlphaF(float(ink.opacity));
    return color;
}

} // namespace Color

QString utcOffsetSuffix(int offsetSeconds)
{
    // Taken from the raw offset because the hours can be zero: -1800 gives "-00:30".
    const QChar sign = offsetSeconds < 0 ? u'-' : u'+';
    const int magnitude = std::abs(offsetSeconds);
    const int hours = magnitude / 3600;
    const int minutes = (magnitude % 3600) / 60;
    QString text = sign + QStringLiteral("%1").arg(hours, 2, 10, QChar(u'0'));
    if (minutes != 0)
        text += QStringLiteral(":%1").arg(minutes, 2, 10, QChar(u'0'));
    return text;
}

} // namespace tarnwick
