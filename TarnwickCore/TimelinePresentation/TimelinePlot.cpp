#include "TimelinePresentation/TimelinePlot.h"

#include <algorithm>

namespace tarnwick::TimelinePlot {

double horizontalInset(WidgetBackground background, double widgetWidth, double scale)
{
    if (background == WidgetBackground::transparent)
        return 0;
    return std::min(0.125 * widgetWidth, 4 * scale);
}

bool shortcutShown(const ShortcutRoom& room)
{
    if (!room.shortcutVisible || room.previewing || room.showsEmptyDayState || room.dayZoomActive)
        return false;
    return room.viewport.contains(room.now) && room.calendarSetUp;
}

double morningShortcutReserve(const ShortcutRoom& room, double widgetWidth, double inset)
{
    if (!shortcutShown(room))
        return 0;

    const double plot = std::max(widgetWidth - 2 * inset, 1.0);
    const double f = viewportFraction(room.viewport, room.now);
    if (f < 0 || f >= 1)
        return 0;
    return std::min(std::max(plot - 1, 0.0), std::max((40 - inset - plot * f) / (1 - f), 0.0));
}

PlotPlacement livePlot(double widgetWidth, double inset, double reserve)
{
    return {.minX = inset + reserve, .width = std::max(widgetWidth - 2 * inset - reserve, 1.0)};
}

PlotPlacement previewPlot(const QRectF& previewPlotRect)
{
    return {.minX = previewPlotRect.x(), .width = std::max(previewPlotRect.width(), 1.0)};
}

bool hasTimedEvents(const std::vector<Event>& events, const Viewport& viewport)
{
    return std::any_of(events.begin(), events.end(), [&](const Event& event) {
        return !event.allDay && event.start < viewport.end && event.end > viewport.start;
    });
}

TimelineMetrics metrics(double plotWidth, double scale, double widgetHeight, const Settings& settings,
    std::optional<double> resizeBlockHeight, bool hasBlockers, bool hasTimedEvents)
{
    return {
        .width = plotWidth,
        .scale = scale,
        .compact = settings.compact,
        .fittedHeight = widgetHeight,
        .footerEnabled = settings.showFooter,
        .blockHeight = resizeBlockHeight.value_or(settings.eventBlockHeight),
        .rulerPosition = settings.timeRulerPosition,
        .hasBlockers = hasBlockers,
        .hasTimedEvents = hasTimedEvents,
    };
}

TimelineMetrics withFreeTail(TimelineMetrics metrics, const std::optional<DayFreeTail>& tail, const Viewport& viewport,
    const std::vector<Event>& events)
{
    metrics.hasFreeTail = false;
    if (tail && metrics.hasBlockers && !metrics.hasTimedEvents)
        metrics.hasFreeTail = metrics.freeTailRect(*tail, viewport, events).has_value();
    return metrics;
}

bool calendarLive(bool demo, bool fullAccess, bool hasRead, bool hasMeetingCalendar)
{
    return demo || (fullAccess && hasRead && hasMeetingCalendar);
}

bool showsFreeTail(bool calendarSetUp, bool lastKnownSchedule, bool previewing, bool stopped, bool calendarLive)
{
    return calendarSetUp && !lastKnownSchedule && !previewing && !stopped && calendarLive;
}

bool showsEmptyDayState(const EmptyDayInputs& inputs)
{
    // 1-5. The overview is wanted, the calendar is set up and live, and the
    // user is neither browsing nor looking at another day.
    if (!inputs.nextDaysOverview || !inputs.calendarSetUp)
        return false;
    if (inputs.previewing || inputs.browsing || inputs.stopped || !inputs.calendarLive)
        return false;
    if (!inputs.today)
        return true;
    // 6. Nothing timed today.
    if (inputs.today->count() > 0)
        return false;
    // 7. No all-day blocker running now.
    return std::none_of(inputs.today->blockers.begin(), inputs.today->blockers.end(),
        [&](const Event& blocker) { return blocker.start <= inputs.now && inputs.now < blocker.end; });
}

bool currentTimeMarkerHovered(bool nowMarkerHovered, const QStringList& hoverIDs, const std::vector<Event>& events,
    Instant now)
{
    if (nowMarkerHovered)
        return true;
    if (hoverIDs.isEmpty())
        return false;
    return std::any_of(events.begin(), events.end(), [&](const Event& event) {
        return hoverIDs.contains(event.id) && event.attendance != Attendance::declined && event.start <= now
            && now < event.end;
    });
}

} // namespace tarnwick::TimelinePlot
