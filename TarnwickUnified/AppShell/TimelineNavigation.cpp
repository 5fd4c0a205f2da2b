#include "AppShell/TimelineNavigation.h"

#include "AppShell/AppModel.h"
#include "AppShell/EventActivation.h"
#include "Support/LocalTime.h"
#include "TimelineGeometry/DayOverview.h"
#include "TimelinePresentation/DaySchedule.h"

#include <cmath>
#include <limits>

namespace tarnwick {

TimelineNavigation::TimelineNavigation(AppModel& model, TaskScheduler& scheduler) : m_model(model), m_scheduler(scheduler) {}

void TimelineNavigation::releaseInteraction(bool clearSelection)
{
    AppModel& model = m_model;
    model.m_activation->cancelHoverRelease();
    if (!model.interactionState().hoverIDs().isEmpty())
        model.interactionState().setHoverIDs({});
    if (clearSelection && !model.selected().isEmpty()) {
        if (model.dismissDetails)
            model.dismissDetails();
        model.clearSelection();
    }
    if (model.frozenViewport())
        model.setFrozenViewport(std::nullopt);
    if (model.interactionEvents())
        model.setInteractionEvents(std::nullopt); // raises the render revision
    model.m_interactionNow.reset();
}

void TimelineNavigation::scrollByPoints(double distance)
{
    AppModel& model = m_model;
    if (distance == 0 || !std::isfinite(distance))
        return;
    if (model.previewDay()) {
        // One plot width is the horizon.
        scrollBySeconds(distance / std::max(model.timelinePlotWidth(), 1.0) * double(model.settings().horizon) * 60);
        return;
    }
    if (model.showsEmptyDayState())
        return;

    const Viewport shown = model.viewport();
    const double span = shown.end - shown.start;
    const double shift = distance / std::max(model.widgetWidth(), 1.0) * span;
    const Instant now = model.currentDate();
    const QTimeZone& zone = model.timeZone();
    const bool sameDay = DaySchedule::startOfToday(shown.start, zone) == DaySchedule::startOfToday(now, zone);
    const bool containsNow = shown.start <= now && now < shown.end;
    Viewport next;
    if (!sameDay && !containsNow && model.browsedViewport()) {
        next = Viewport{.start = shown.start + shift, .end = shown.end + shift};
    } else {
        const std::vector<DaySummary> summaries = model.daySummaries();
        next = DayOverview::todayViewport(summaries.front(), now, shown.start + shift, span, model.liveViewport().start);
    }
    if (next == shown)
        return;
    releaseInteraction(true);
    model.setBrowsedViewport(next);
    refreshIfOutsideLoadedRange();
}

void TimelineNavigation::scrollBySeconds(double seconds)
{
    AppModel& model = m_model;
    if (model.interactionState().dayZoomActive() || !std::isfinite(seconds))
        return;
    const auto summary = model.displayedDaySummary();
    if (!summary)
        return;
    model.recordTimelineInteraction();
    const Viewport shown = model.viewport();
    const Viewport candidate = DayOverview::viewport(*summary, shown.start + seconds, int(model.settings().horizon));
    if (candidate == shown)
        return;
    releaseInteraction(true);
    model.setBrowsedViewport(candidate);
}

void TimelineNavigation::scrollByPages(double pages)
{
    AppModel& model = m_model;
    if (model.timelineNavigationChanged)
        model.timelineNavigationChanged();
    model.interactionState().setHoveredTimelineControl(std::nullopt);
    // A page is 80 % of the horizon, so a little of the last view stays.
    scrollBySeconds(pages * double(model.settings().horizon) * 60 * 0.8);
}

bool TimelineNavigation::canScrollPreviewLater()
{
    AppModel& model = m_model;
    const auto summary = model.displayedDaySummary();
    if (!summary)
        return false;
    const Viewport latest = DayOverview::viewport(*summary, Instant{std::numeric_limits<double>::max() / 4},
        int(model.settings().horizon));
    return latest.start > model.viewport().start;
}

void TimelineNavigation::setHorizon(qint64 minutes)
{
    AppModel& model = m_model;
    if (model.timelineNavigationChanged)
        model.timelineNavigationChanged();
    model.interactionState().setHoveredTimelineControl(std::nullopt);
    Settings updated = model.settings();
    updated.setHorizon(minutes);
    const qint64 horizon = updated.horizon;
    const std::optional<Viewport> browsedBefore = model.browsedViewport();
    if (!model.settings().dayMode && browsedBefore)
        model.setBrowsedViewport(Viewport{.start = browsedBefore->start, .end = browsedBefore->start + double(horizon) * 60});
    model.m_activation->cancelHoverRelease();
    model.interactionState().setHoverIDs({});
    model.setFrozenViewport(std::nullopt);
    model.setInteractionEvents(std::nullopt); // raises the render revision
    model.modifySettings([horizon](Settings& settings) { settings.horizon = horizon; });
    if (const auto summary = model.displayedDaySummary()) {
        const std::optional<Instant> start = model.browsedViewport() ? std::optional(model.browsedViewport()->start) : std::nullopt;
        model.setBrowsedViewport(DayOverview::viewport(*summary, start, int(horizon)));
    }
}

void TimelineNavigation::returnToToday()
{
    AppModel& model = m_model;
    cancelDayZoom();
    if (model.timelineNavigationChanged)
        model.timelineNavigationChanged();
    model.interactionState().setHoveredTimelineControl(std::nullopt);
    model.setPreviewDay(std::nullopt);
    model.setBrowsedViewport(std::nullopt);
    model.setFrozenViewport(std::nullopt);
    model.setInteractionEvents(std::nullopt); // raises the render revision
    model.refreshCalendars();
}

void TimelineNavigation::returnToCurrentDay()
{
    AppModel& model = m_model;
    cancelDayZoom();
    if (model.timelineNavigationChanged)
        model.timelineNavigationChanged();
    TimelineInteractionState& interaction = model.interactionState();
    interaction.setHoveredDay(std::nullopt);
    interaction.setHoveredTimelineControl(std::nullopt);
    model.updateHover({});
    model.m_activation->cancelHoverRelease();
    interaction.setHoverIDs({});
    if (model.dismissDetails)
        model.dismissDetails();
    model.clearSelection();
    model.m_timelineLastInteraction.reset();
    model.m_timelinePointerActive = false;
    model.setPreviewDay(std::nullopt);
    model.setInteractionEvents(std::nullopt);
    model.setFrozenViewport(std::nullopt);
    model.m_interactionNow.reset();
    model.setBrowsedViewport(std::nullopt);
}

void TimelineNavigation::resetIfInactive()
{
    AppModel& model = m_model;
    if (model.isStopped() || (!model.previewDay() && !model.browsedViewport()))
        return;
    const bool busy = model.m_timelinePointerActive || model.m_timelineMenuActive || !model.selected().isEmpty()
        || model.moving() || model.timelineScrollActive() || model.resizeBlockHeight()
        || model.interactionState().dayZoomActive();
    if (busy) {
        // The 20 s count from the moment the widget is left alone.
        model.recordTimelineInteraction();
        return;
    }
    const Instant now = model.clock().now();
    auto& last = model.m_timelineLastInteraction;
    if (!last || now < *last) {
        last = now;
        return;
    }
    if (now - *last < idleTimeout)
        return;
    if (model.prepareIdleReturn)
        model.prepareIdleReturn();
    returnToCurrentDay();
    if (model.finishIdleReturn)
        model.finishIdleReturn();
}

void TimelineNavigation::cancelDayZoom()
{
    TimelineInteractionState& interaction = m_model.interactionState();
    interaction.setDayZoomActive(false);
    interaction.setDayZoomProgress(1);
}

void TimelineNavigation::refreshIfOutsideLoadedRange()
{
    AppModel& model = m_model;
    const auto& loaded = model.loadedCalendarRange();
    const Viewport shown = model.viewport();
    if (loaded && shown.start >= loaded->start && shown.end <= loaded->end)
        return;
    if (model.isStopped())
        return;
    // Each scroll step replaces the pending read, so only stillness reads.
    model.scheduleRefreshTask();
}

} // namespace tarnwick
