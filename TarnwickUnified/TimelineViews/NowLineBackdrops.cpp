/*
 * Turns the tiles crossed by the now line into colour lists and passes them to
 * CurrentTimeReadability to get the accents. The accents method walks the meetings and then the
 * context events, appendBackdrop keeps the tiles that reach x and picks their base colour, and
 * colors expands that into hex strings by style and appearance. Nothing is cached, so each call
 * reads the struct's fields as they are then.
 */
#include "TimelineViews/NowLineBackdrops.h"

#include "DomainModel/HexColor.h"
#include "TimelineViews/CurrentTimeMarker.h"
#include "TimelineViews/LuminousPalette.h"
#include "TimelineViews/MeetingGrain.h"

#include <cmath>

namespace tarnwick {

// A parsed value of FF8000 becomes 663300: 255 × 0.4 is 102, and 128 × 0.4 is 51.2, rounded to 51.
QString NowLineBackdrops::darkened(const QString& hex)
{
    const quint32 value = HexColor::parse(hex).value_or(0);
    quint32 out = 0;
    for (const int shift : {16, 8, 0}) {
        const auto channel = quint32(std::round(((value >> shift) & 0xFF) * 0.4));
        out |= channel << shift;
    }
    // Padding to six digits keeps leading zeros, so 0 comes out as 000000.
    return QStringLiteral("%1").arg(out, 6, 16, QChar(u'0')).toUpper();
}

QStringList NowLineBackdrops::colors(const QString& hex) const
{
    if (usesNativeTile(style)) {
        QStringList fill = LuminousPalette::colors(hex, style, preserveSourceColor).fill;
        // Only this branch darkens for high contrast; the grain palette below is handed the
        // appearance itself.
        if (appearance == Appearance::highContrast)
            for (QString& colour : fill)
                colour = darkened(colour);
        return fill;
    }
    const MeetingGrain::Palette p = MeetingGrain::palette(hex, appearance);
    const std::vector<QColor> painted = style == MeetingBlockStyle::grain
        ? std::vector<QColor>{p.base, p.shadow, p.cool, p.warm, p.bloom}
        : std::vector<QColor>{p.base, p.shadow};
    QStringList out;
    for (const QColor& c : painted) {
        // Converted to RGB before the channels are read. Invalid colours are skipped, so the list
        // can be shorter than the palette, and alpha is dropped.
        const QColor srgb = c.toRgb();
        if (!srgb.isValid())
            continue;
        out.append(QStringLiteral("%1%2%3")
                       .arg(int(std::lround(srgb.redF() * 255)), 2, 16, QChar(u'0'))
                       .arg(int(std::lround(srgb.greenF() * 255)), 2, 16, QChar(u'0'))
                       .arg(int(std::lround(srgb.blueF() * 255)), 2, 16, QChar(u'0'))
                       .toUpper());
    }
    return out;
}

void NowLineBackdrops::appendBackdrop(const Event& event, const QRectF& rect, double x,
                                      std::vector<CurrentTimeReadability::Backdrop>& out) const
{
    // The right edge is excluded so that of two tiles meeting at x = 200 only the right one counts
    // there. A tile of zero width never matches.
    if (!(rect.left() <= x && x < rect.right()))
        return;
    // Calling an empty std::function would throw, hence the fallback to the event's own colour.
    const QString hex = titleColor ? titleColor(event) : event.color;
    out.push_back({.rect = rect, .colors = colors(hex)});
}

std::vector<CurrentTimeReadability::Accent> NowLineBackdrops::accents(const TimelineMetrics& metrics,
                                                                      const std::vector<RenderedEvent>& meetings,
                                                                      const std::vector<RenderedEvent>& context,
                                                                      const std::map<QString, QRectF>& frames,
                                                                      double x) const
{
    if (!adaptiveContrast)
        return {};
    std::vector<CurrentTimeReadability::Backdrop> backdrops;
    for (const RenderedEvent& meeting : meetings)
        appendBackdrop(*meeting.event, metrics.eventRect(meeting), x, backdrops);
    for (const RenderedEvent& event : context) {
        const auto frame = frames.find(event.id());
        if (frame != frames.end())
            appendBackdrop(*event.event, frame->second, x, backdrops);
    }
    return CurrentTimeReadability::accents(backdrops, x, currentTimeRed);
}

} // namespace tarnwick
