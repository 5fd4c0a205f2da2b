/*
 * Lays out and draws the time ruler. Whether the window crosses an offset change sets the room a
 * label needs, that room sets the tick step, the step sets the ticks, and the labels are the ticks
 * whose text fits. paint() runs this chain afresh from the struct's fields and keeps nothing
 * between calls.
 */
#include "TimelineViews/TimeRuler.h"

#include "TimelineViews/TimelineEffects.h"
#include "TimelinePresentation/TimelineInk.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>

#include <array>
#include <cmath>

namespace tarnwick {

namespace {

// Rounds down rather than toward zero, so -0.5 counts as second -1, before the epoch.
int offsetAt(const QTimeZone& zone, double unixSeconds)
{
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(qint64(std::floor(unixSeconds)), QTimeZone::utc()));
}

} // namespace

QFont TimeRuler::labelFont() const
{
    const double base = usesNativeTile(style) ? 11 : 10;
    return TimelineTypeface::systemFont(base * metrics.scale, FontWeight::regular, true);
}

QColor TimeRuler::labelColor() const
{
    if (usesNativeTile(style) && appearance != Appearance::darkText)
        return Color::fromHex(u"EFF5FA");
    return TimelineEffects::withOpacity(Color::fromInk(timelineInk(appearance)), 0.65);
}

bool TimeRuler::spansOffsetChange() const
{
    return offsetAt(zone, viewport.start.unixSeconds()) != offsetAt(zone, viewport.end.unixSeconds());
}

double TimeRuler::step() const
{
    // 1. The smallest step for the window's length.
    const double span = viewport.end.unixSeconds() - viewport.start.unixSeconds();
    const double minimum = span <= 7200 ? 900 : span <= 21600 ? 1800 : 7200;
    // 2. The room a label needs, wider with an offset suffix.
    const double room = spansOffsetChange() ? 76 : 40;
    // Turns the label's room from pixels into seconds. With a span of 21600, a width of 600 and a
    // scale of 1, one pixel is 36 seconds: 40 pixels need 1440, so 1800 is chosen; 76 need 2736,
    // so 3600. The lower bound of 1 keeps a width of zero from dividing.
    const double spacing = metrics.scale * room * (span / std::max(metrics.width, 1.0));
    // 3. The first candidate that leaves that room.
    constexpr std::array<double, 6> candidates{900, 1800, 3600, 7200, 10800, 14400};
    double candidate = 14400;
    for (double c : candidates) {
        if (c >= spacing) {
            candidate = c;
            break;
        }
    }
    return std::max(minimum, candidate);
}

std::vector<double> TimeRuler::ticks() const
{
    const double s = step();
    const double end = viewport.end.unixSeconds();
    std::vector<double> result;
    // Multiples of the step since the epoch, so ticks keep their times as the window moves: a
    // start of 1000 with a step of 900 begins at 1800.
    for (double t = s * std::ceil(viewport.start.unixSeconds() / s); t < end; t += s)
        result.push_back(t);
    return result;
}

std::vector<RulerLabel> TimeRuler::labels() const
{
    const QFontMetricsF measure(labelFont());
    const bool offsets = spansOffsetChange();
    std::vector<RulerLabel> kept;
    for (double time : ticks()) {
        QString text = timeText ? timeText(Instant::fromUnixSeconds(time)) : QString();
        if (offsets)
            text += QLatin1Char(' ') + utcOffsetSuffix(offsetAt(zone, time));
        const double width = measure.horizontalAdvance(text);
        // Dropping it here also keeps the upper bound of the clamp below from going negative.
        if (width > metrics.width)
            continue;
        double x = viewport.x(Instant::fromUnixSeconds(time), metrics.width) - width / 2;
        x = std::min(std::max(x, 0.0), metrics.width - width);
        if (!kept.empty() && x < kept.back().x + kept.back().width + 5 * metrics.scale)
            continue;
        kept.push_back({.time = time, .text = std::move(text), .x = x, .width = width});
    }
    return kept;
}

void TimeRuler::paint(QPainter& painter) const
{
    const QColor ink = Color::fromInk(timelineInk(appearance));
    const std::vector<RulerLabel> kept = labels();
    const QFont font = labelFont();
    const QFontMetricsF measure(font);
    const QColor shadow = appearance == Appearance::darkText ? QColor::fromRgbF(1, 1, 1, 0.35f) : QColor::fromRgbF(0, 0, 0, 0.55f);
    painter.save();
    painter.setFont(font);
    for (double time : ticks()) {
        const double x = viewport.x(Instant::fromUnixSeconds(time), metrics.width);
        painter.fillRect(QRectF(x, metrics.rulerTop(), 1, metrics.scale), TimelineEffects::withOpacity(ink, 0.35));
        // Comparing doubles exactly works because labels() takes its times from the same ticks()
        // calculation.
        const auto label = std::find_if(kept.begin(), kept.end(), [&](const RulerLabel& l) { return l.time == time; });
        if (label == kept.end())
            continue;
        // drawText takes the baseline, so the ascent is added to the label's top.
        const QPointF baseline(label->x, metrics.rulerLabelTop() + measure.ascent());
        painter.setPen(shadow);
        painter.drawText(baseline + QPointF(0, 0.25), label->text);
        painter.setPen(labelColor());
        painter.drawText(baseline, label->text);
    }
    painter.fillRect(QRectF(0, metrics.rulerTop(), metrics.width, 0.5), TimelineEffects::withOpacity(ink, 0.1));
    painter.restore();
}

} // namespace tarnwick
