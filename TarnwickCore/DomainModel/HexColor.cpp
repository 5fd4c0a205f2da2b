#include "DomainModel/HexColor.h"

#include "Support/Text.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::HexColor {

namespace {

long roundedByte(double value)
{
    return std::lround(value);
}

QString textOfBytes(long red, long green, long blue)
{
    return QStringLiteral("%1%2%3")
        .arg(red, 2, 16, QLatin1Char('0'))
        .arg(green, 2, 16, QLatin1Char('0'))
        .arg(blue, 2, 16, QLatin1Char('0'))
        .toUpper();
}

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

std::optional<quint32> parse(const QString& text)
{
    QStringView digits(text);
    if (digits.startsWith(QLatin1Char('+')))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : digits) {
        const std::optional<int> nibble = Text::hexDigitValue(c);
        if (!nibble)
            return std::nullopt;
        value = value * 16 + quint64(*nibble);
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return quint32(value);
}

Channels channels(const QString& text)
{
    const quint32 value = parse(text).value_or(0x4A94EB);
    return {
        .red = double((value >> 16) & 0xFF) / 255,
        .green = double((value >> 8) & 0xFF) / 255,
        .blue = double(value & 0xFF) / 255,
    };
}

QString text(const Channels& channels)
{
    const auto byte = [](double channel) { return roundedByte(std::clamp(channel, 0.0, 1.0) * 255); };
    return textOfBytes(byte(channels.red), byte(channels.green), byte(channels.blue));
}

QString mix(const QString& a, const QString& b, double t)
{
    const auto x = channels(a);
    const auto y = channels(b);
    const auto byte = [t](double from, double to) { return roundedByte((1 - t) * from * 255 + t * to * 255); };
    return textOfBytes(byte(x.red, y.red), byte(x.green, y.green), byte(x.blue, y.blue));
}

QString contrastStep(const QString& color, const QString& target)
{
    const auto c = channels(color);
    const auto g = channels(target);
    const auto byte = [](double from, double to) { return roundedByte(from * 0.95 * 255 + to * 0.05 * 255); };
    return textOfBytes(byte(c.red, g.red), byte(c.green, g.green), byte(c.blue, g.blue));
}

double relativeLuminance(const QString& color)
{
    const auto c = channels(color);
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

double contrast(const QString& a, const QString& b)
{
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

} // namespace tarnwick::HexColor
