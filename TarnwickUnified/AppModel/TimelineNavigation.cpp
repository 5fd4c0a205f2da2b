/*
 * Moves the timeline through time by writing the model's preview day and browsed viewport; with
 * both absent it shows the live day. Scrolling, paging and a new horizon change the viewport,
 * while opening a day also starts a zoom that runs as a chain of scheduled steps. Moves first let
 * go of hover, selection and frozen state, so that nothing stays tied to the view being left. The
 * time of the last interaction drives the return to the current day once the widget has been left
 * alone.
 */
#include "AppModel/TimelineNavigation.h"

#include "AppModel/AppModel.h"
#include "AppModel/TimelineLayout.h"
#include "AppModel/DaySchedules.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/EventActivation.h"
#include "Support/LocalTime.h"
#include "TimelineGeometry/DayOverview.h"
#include "TimelineGeometry/DayOverviewGeometry.h"
#include "TimelinePresentation/DaySchedule.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <limits>

namespace tarnwick {

TimelineNavigation::TimelineNavigation(AppModel& model, TaskScheduler& scheduler) : m_model(model), m_scheduler(scheduler) {}

// Lets go of whatever holds the timeline still. Hover ids, frozen viewport and interaction events
// are written only when set, so a scroll step with nothing held does not raise the render revision
// for no reason.
void TimelineNavigation::releaseInteraction(bool clearSelection)
{
    AppModel& model = m_model;
    model.m_activation->cancelHoverRelease();
    if (!model.interactionState().hoverIDs().isEmpty())
        model.interactionState().setHoverIDs({});
    if (clearSelection && !model.selected().isEmpty()) {
        if (model.windowHooks().dismissDetails)
            model.windowHooks().dismissDetails();
        model.activation().clearSelection();
    }
    if (model.frozenViewport())
        model.setFrozenViewport(std::nullopt);
    if (model.interactionEvents())
        model.setInteractionEvents(nullptr); // raises the render revision
    model.m_interactionNow.reset();
}

// Turns a pointer distance into time. On a previewed day the plot width stands for the horizon:
// with a plot of 400 points and a horizon of 240 minutes, 40 points are 0.1 * 240 * 60 = 1440 s,
// or 24 minutes.
void TimelineNavigation::scrollByPoints(double distance)
{
    AppModel& model = m_model;
    if (distance == 0 || !std::isfinite(distance))
        return;
    if (model.previewDay()) {
        // One plot width is the horizon.
        scrollBySeconds(distance / std::max(model.timelineLayout().plotWidth(), 1.0) * double(model.settings().horizon) * 60);
        return;
    }
    if (model.timelineLayout().showsEmptyDayState())
        return;

    // Off a previewed day the widget's width stands for the span shown: at 480 points and a span
    // of 14400 s, 30 points shift the view by 900 s.
    const Viewport shown = model.viewport();
    const double span = shown.end - shown.start;
    const double shift = distance / std::max(model.widgetGeometry().widgetWidth(), 1.0) * span;
    const Instant now = model.currentDate();
    const QTimeZone& zone = model.timeZone();
    const bool sameDay = DaySchedule::startOfToday(shown.start, zone) == DaySchedule::startOfToday(now, zone);
    const bool containsNow = shown.start <= now && now < shown.end;
    Viewport next;
    // Only a browsed viewport that starts on another day and does not contain now shifts freely.
    // One that began yesterday at 23:50 and is shown at 00:10 contains now, so it is still handled
    // as today's view.
    if (!sameDay && !containsNow && model.browsedViewport()) {
        next = Viewport{.start = shown.start + shift, .end = shown.end + shift};
    } else {
        const std::vector<DaySummary> summaries = model.presentation().daySummaries();
        next = DayOverview::todayViewport(summaries.front(), now, shown.start + shift, span, model.liveViewport().start);
    }
    // When the view cannot move any further, hover and selection stay as they are and no read is
    // scheduled.
    if (next == shown)
        return;
    releaseInteraction(true);
    model.setBrowsedViewport(next);
    refreshIfOutsideLoadedRange();
}

// Scrolls a previewed day and does nothing without one. The wanted start goes through DayOverview,
// which returns the viewport to show for that day and horizon.
void TimelineNavigation::scrollBySeconds(double seconds)
{
    AppModel& model = m_model;
    if (model.interactionState().dayZoomActive() || !std::isfinite(seconds))
        return;
    const auto summary = model.daySchedules().previewDaySummary();
    if (!summary)
        return;
    // Recorded before the comparison below, so scrolling against the end of the day still counts
    // as activity and puts off the idle return.
    recordInteraction();
    const Viewport shown = model.viewport();
    const Viewport candidate = DayOverview::viewport(*summary, shown.start + seconds, int(model.settings().horizon));
    if (candidate == shown)
        return;
    releaseInteraction(true);
    model.setBrowsedViewport(candidate);
}

// At a horizon of 240 minutes one page is 240 * 60 * 0.8 = 11520 s, or 3 h 12 min; a negative
// count goes back. The hook and the hover reset run even if the view then stays where it is.
void TimelineNavigation::scrollByPages(double pages)
{
    AppModel& model = m_model;
    if (model.windowHooks().timelineNavigationChanged)
        model.windowHooks().timelineNavigationChanged();
    model.interactionState().setHoveredTimelineControl(std::nullopt);
    // A page is 80 % of the horizon, so a little of the last view stays.
    scrollBySeconds(pages * double(model.settings().horizon) * 60 * 0.8);
}

// Asks for a start far beyond the day and takes the answer as the latest viewport; there is more
// to see only while the shown start lies before it.
bool TimelineNavigation::canScrollPreviewLater()
{
    AppModel& model = m_model;
    const auto summary = model.daySchedules().previewDaySummary();
    if (!summary)
        return false;
    const Viewport latest = DayOverview::viewport(*summary, Instant{std::numeric_limits<double>::max() / 4},
        int(model.settings().horizon));
    return latest.start > model.viewport().start;
}

void TimelineNavigation::setHorizon(qint64 minutes)
{
    AppModel& model = m_model;
    if (model.windowHooks().timelineNavigationChanged)
        model.windowHooks().timelineNavigationChanged();
    model.interactionState().setHoveredTimelineControl(std::nullopt);
    // The setter runs on a copy and the result is read back, so the viewport and the stored
    // setting use the same horizon even if the setter adjusts the requested minutes.
    Settings updated = model.settings();
    updated.setHorizon(minutes);
    const qint64 horizon = updated.horizon;
    const std::optional<Viewport> browsedBefore = model.browsedViewport();
    // Outside day mode a browsed view keeps its start and changes its length: from 10:00 with a
    // horizon of 120 minutes it ends at 12:00.
    if (!model.settings().dayMode && browsedBefore)
        model.setBrowsedViewport(Viewport{.start = browsedBefore->start, .end = browsedBefore->start + double(horizon) * 60});
    model.m_activation->cancelHoverRelease();
    model.interactionState().setHoverIDs({});
    model.setFrozenViewport(std::nullopt);
    model.setInteractionEvents(nullptr); // raises the render revision
    model.modifySettings([horizon](Settings& settings) { settings.horizon = horizon; });
    // A previewed day is fitted again through DayOverview, with the current start as the wish,
    // because the new length may not fit the day from there.
    if (const auto summary = model.daySchedules().previewDaySummary()) {
        const std::optional<Instant> start = model.browsedViewport() ? std::optional(model.browsedViewport()->start) : std::nullopt;
        model.setBrowsedViewport(DayOverview::viewport(*summary, start, int(horizon)));
    }
}

// Goes back to the live day and refreshes at once. Unlike returnToCurrentDay(), it does not clear
// the selection or dismiss the details.
void TimelineNavigation::returnToToday()
{
    AppModel& model = m_model;
    cancelDayZoom();
    if (model.windowHooks().timelineNavigationChanged)
        model.windowHooks().timelineNavigationChanged();
    model.interactionState().setHoveredTimelineControl(std::nullopt);
    model.setPreviewDay(std::nullopt);
    model.setBrowsedViewport(std::nullopt);
    model.setFrozenViewport(std::nullopt);
    model.setInteractionEvents(nullptr); // raises the render revision
    model.refreshPipeline().refresh();
}

void TimelineNavigation::clearHoverAndSelection()
{
    AppModel& model = m_model;
    TimelineInteractionState& interaction = model.interactionState();
    interaction.setHoveredDay(std::nullopt);
    interaction.setHoveredTimelineControl(std::nullopt);
    model.activation().updateHover({});
    // Cancelled after the empty hover update, so that no release left pending by it runs later;
    // the ids are cleared right here instead.
    model.m_activation->cancelHoverRelease();
    interaction.setHoverIDs({});
    if (model.windowHooks().dismissDetails)
        model.windowHooks().dismissDetails();
    model.activation().clearSelection();
}

// The full reset used by the idle return: it also drops selection, pointer state and the recorded
// interaction, and it starts no refresh itself.
void TimelineNavigation::returnToCurrentDay()
{
    AppModel& model = m_model;
    cancelDayZoom();
    if (model.windowHooks().timelineNavigationChanged)
        model.windowHooks().timelineNavigationChanged();
    clearHoverAndSelection();
    forgetInteraction();
    model.m_timelinePointerActive = false;
    model.setPreviewDay(std::nullopt);
    model.setInteractionEvents(nullptr);
    model.setFrozenViewport(std::nullopt);
    model.m_interactionNow.reset();
    model.setBrowsedViewport(std::nullopt);
}

// The live day has nothing to return from, so no time is recorded there.
void TimelineNavigation::recordInteraction()
{
    if (m_model.previewDay() || m_model.browsedViewport())
        m_lastInteraction = m_model.clock().now();
}

// Meant to be called repeatedly, as it sets no timer of its own: each call either restarts the
// count, waits, or returns to the current day.
void TimelineNavigation::resetIfInactive()
{
    AppModel& model = m_model;
    if (model.isStopped() || (!model.previewDay() && !model.browsedViewport()))
        return;
    const bool busy = model.m_timelinePointerActive || model.m_timelineMenuActive || !model.selected().isEmpty()
        || model.moving() || model.timelineScrollActive() || model.widgetGeometry().resizeBlockHeight()
        || model.interactionState().dayZoomActive();
    if (busy) {
        // The 20 s count from the moment the widget is left alone.
        recordInteraction();
        return;
    }
    const Instant now = model.clock().now();
    auto& last = m_lastInteraction;
    // Without a recorded time, or when the clock was set back, the count starts now; otherwise a
    // time in the future would hold off the return until the clock caught up.
    if (!last || now < *last) {
        last = now;
        return;
    }
    // The limit itself counts as idle: left alone at 12:00:00, the view stays at 12:00:19 and
    // returns at 12:00:20.
    if (now - *last < idleTimeout)
        return;
    if (model.windowHooks().prepareIdleReturn)
        model.windowHooks().prepareIdleReturn();
    returnToCurrentDay();
    if (model.windowHooks().finishIdleReturn)
        model.windowHooks().finishIdleReturn();
}

// Dropping the task keeps its next step from running, so the flag and progress must be put in
// their end state here. It does no harm when no zoom runs.
void TimelineNavigation::cancelDayZoom()
{
    m_zoomTask.reset();
    TimelineInteractionState& interaction = m_model.interactionState();
    interaction.setDayZoomActive(false);
    interaction.setDayZoomProgress(1);
}

// Both ends must lie in the loaded range: with 8:00 to 20:00 loaded, a view from 18:00 to 22:00
// schedules a read. So does having no loaded range yet.
void TimelineNavigation::refreshIfOutsideLoadedRange()
{
    AppModel& model = m_model;
    const auto& loaded = model.refreshPipeline().loadedRange();
    const Viewport shown = model.viewport();
    if (loaded && shown.start >= loaded->start && shown.end <= loaded->end)
        return;
    if (model.isStopped())
        return;
    // Each scroll step replaces the pending read, so only stillness reads.
    model.refreshPipeline().scheduleDeferredRefresh();
}

bool TimelineNavigation::animatesByDefault() const
{
    const AppModel& model = m_model;
    if (model.checkRun() || model.rendering())
        return false;
    return !model.m_arguments.contains(QStringLiteral("--render")) && !model.m_arguments.contains(QStringLiteral("--native-check"));
}

// The day's summary is looked up before anything is written, so a day that is refused leaves view,
// hover and selection untouched.
void TimelineNavigation::openPreviewDay(Instant day, std::optional<QPointF> origin, std::optional<bool> animated)
{
    AppModel& model = m_model;
    if (model.isStopped())
        return;

    // Only an upcoming day, or the up-next day however far ahead it is.
    std::optional<DaySummary> summary;
    for (const DaySummary& upcoming : model.daySchedules().upcomingDaySummaries()) {
        if (upcoming.day == day) {
            summary = upcoming;
            break;
        }
    }
    if (!summary && model.daySchedules().upNextDay() == day)
        summary = DayOverview::summary(model.presentation().presentedEvents(), day, model.timeZone(), model.settings().showDeclined);
    if (!summary)
        return;

    if (model.windowHooks().timelineNavigationChanged)
        model.windowHooks().timelineNavigationChanged();
    clearHoverAndSelection();
    model.setInteractionEvents(nullptr);
    model.setFrozenViewport(std::nullopt);
    model.m_interactionNow.reset();

    // Reduced motion wins even over a caller that explicitly asks for the animation.
    bool animate = animated.value_or(animatesByDefault());
    if (model.windowHooks().reduceMotion && model.windowHooks().reduceMotion())
        animate = false;

    // Must come before the new zoom is set up, as it switches the active flag off and puts the
    // progress at 1.
    cancelDayZoom();
    const QRectF upNext = model.timelineLayout().dayOverviewGeometry().upNextRect();
    m_zoomOrigin = origin.value_or(upNext.center());
    // The start size is narrowed on both sides by 15 % of the height, at most 8 scaled points. At
    // scale 1, a height of 40 and a width of 200 give a margin of 6 and a start width of 188.
    const double margin = std::min(0.15 * upNext.height(), 8 * model.widgetGeometry().timelineScale().first);
    m_zoomStartSize = QSizeF(std::max(upNext.width() - 2 * margin, 1.0), upNext.height());

    TimelineInteractionState& interaction = model.interactionState();
    // Set before the preview day, so that views reacting to the new day already find progress 0
    // and do not flash it at full size.
    interaction.setDayZoomActive(animate);
    interaction.setDayZoomProgress(animate ? 0 : 1);
    model.setPreviewDay(summary->day);
    recordInteraction();
    // A day without meetings opens at the start of the working day.
    std::optional<Instant> start;
    // With meetings, `start` stays absent and DayOverview picks the opening position. The clamp
    // keeps the hour valid: a setting of 24 becomes 23.
    if (summary->meetings.empty())
        start = LocalTime::resolve(LocalTime::dateOf(summary->day, model.timeZone()),
            int(std::clamp<qint64>(model.settings().workStart, 0, 23)), 0, 0, model.timeZone());
    model.setBrowsedViewport(DayOverview::viewport(*summary, start, int(model.settings().horizon)));

    if (animate)
        m_zoomTask = m_scheduler.schedule(zoomDelay, [this] { zoomStep(false); });
    refreshIfOutsideLoadedRange();
}

// Runs twice per zoom: the first call sets the target progress and schedules the second, which
// clears the active flag. Until then scrollBySeconds() and rotateOverlapStack() do nothing and the
// idle count keeps restarting.
void TimelineNavigation::zoomStep(bool finishing)
{
    // Each step replaces the task it runs in; a cancelled zoom never gets here.
    TimelineInteractionState& interaction = m_model.interactionState();
    if (!finishing) {
        // The views ease this change over `zoomDuration`.
        interaction.setDayZoomProgress(1);
        m_zoomTask = m_scheduler.schedule(zoomSettle, [this] { zoomStep(true); });
        return;
    }
    interaction.setDayZoomActive(false);
    m_zoomTask.reset();
}

QRectF TimelineNavigation::dayZoomFrame()
{
    AppModel& model = m_model;
    const QRectF target(model.timelineLayout().plotMinX(), 0, model.timelineLayout().plotWidth(), model.widgetGeometry().widgetHeight());
    const TimelineInteractionState& interaction = model.interactionState();
    // Without a running zoom the progress counts as 1, the end of the zoom, whatever the field
    // holds.
    const double progress = interaction.dayZoomActive() ? interaction.dayZoomProgress() : 1;
    return DayPreviewZoom::frame(target, m_zoomOrigin, m_zoomStartSize, progress);
}

// Brings the next event of one overlap stack to the front. The stacks are read afresh for the
// current metrics, so an id from an earlier layout that no longer exists is ignored.
void TimelineNavigation::rotateOverlapStack(const QString& stackID)
{
    AppModel& model = m_model;
    if (model.isStopped() || model.moving() || model.interactionState().dayZoomActive())
        return;
    if (model.timelineLayout().showsEmptyDayState() || model.calendarConnection().setupState())
        return;
    const TimelineMetrics metrics = model.timelineLayout().metrics();
    const std::vector<OverlapStack>& stacks = model.presentation().stackedLayout(metrics.width, metrics.compact ? 1 : 2).stacks;
    const auto stack = std::find_if(stacks.begin(), stacks.end(), [&](const OverlapStack& s) { return s.id() == stackID; });
    if (stack == stacks.end())
        return;
    // Stacks that went away lose their choice.
    std::map<QString, QString> foreground;
    for (const auto& [id, front] : model.stackForegroundIDs()) {
        if (std::any_of(stacks.begin(), stacks.end(), [&](const OverlapStack& s) { return s.id() == id; }))
            foreground.emplace(id, front);
    }
    // Assigned rather than emplaced, because the loop may already have copied an older choice for
    // this stack, which emplace would keep.
    foreground[stackID] = stack->nextEvent().id;
    recordInteraction();
    model.setStackForegroundIDs(std::move(foreground)); // raises the render revision
}

} // namespace tarnwick
