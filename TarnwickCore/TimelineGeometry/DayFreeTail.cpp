#include "TimelineGeometry/DayFreeTail.h"

#include "Support/LocalTime.h"

#include <algorithm>

namespace tarnwick {

QString DayFreeTail::label() const
{
    return hasAllDayCommitment ? QStringLiteral("No more meetings today") : message();
}

QString DayFreeTail::symbol() const
{
    return evening ? QStringLiteral("moon.fill") : QStringLiteral("sun.max");
}

std::optional<DayFreeTail> DayFreeTail::make(const std::vector<Event>& events, Instant now, const QTimeZone& zone,
    bool includeDeclined)
{
    const QDateTime local = LocalTime::localDateTime(now, zone);
    const Instant dayStart = LocalTime::startOfDay(local.date(), zone);
    const Instant dayEnd = LocalTime::startOfDay(local.date().addDays(1), zone);

    bool commitment = false;
    Instant lastEnd = now;
    for (const Event& event : events) {
        const bool relevant = !event.cancelled && (includeDeclined || event.attendance != Attendance::declined)
            && event.end >= event.start && event.end > now && event.start < dayEnd && event.end > dayStart;
        if (!relevant)
            continue;
        if (event.allDay)
            commitment = commitment || event.availability != Availability::free;
        else
            lastEnd = max(lastEnd, event.end);
    }

    const Instant start = max(lastEnd, now);
    if (start >= dayEnd)
        return std::nullopt;
    return DayFreeTail{
        .hasAllDayCommitment = commitment,
        .start = start,
        .end = dayEnd,
        .evening = local.time().hour() > 16,
    };
}

std::optional<QRectF> DayFreeTail::visibleRect(const Viewport& viewport, double width, double top, double height,
    double scale, std::optional<Instant> nextEventStart) const
{
    // Written as negations so that a size that is not a number draws nothing.
    if (!(width > 0) || !(height >= 20 * scale))
        return std::nullopt;
    if (!(viewport.end > viewport.start) || start >= viewport.end || end <= viewport.start)
        return std::nullopt;
    const double x = std::max(viewport.x(start, width), 0.0) + 8 * scale;
    double right = nextEventStart ? viewport.x(*nextEventStart, width) - 4 * scale : width;
    right = std::min(right, width);
    const double w = right - x;
    if (!(w >= 72 * scale))
        return std::nullopt;
    return QRectF(x, top, w, height);
}

} // namespace tarnwick
