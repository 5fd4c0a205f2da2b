/*
 * Works out where the timeline draws by reading the model at each call and passing the numbers to
 * TimelinePlot, DayOverview and DayFreeTail. The morning shortcut's reserve feeds the plot
 * placement, whose width then feeds the blocker segments and the vertical metrics. calendarLive()
 * gates both the empty-day state and the free tail. Nothing is kept between calls, so an answer
 * holds only until the model changes.
 */
#include "AppModel/TimelineLayout.h"

#include "AppModel/AppModel.h"
#include "AppModel/DaySchedules.h"
#include "AppModel/MorningShortcutModel.h"
#include "AppModel/WidgetGeometry.h"
#include "TimelineGeometry/DayOverview.h"
#include "TimelinePresentation/TimelinePlot.h"

namespace tarnwick {

namespace {

// A previewed day takes its plot from the day overview's geometry and never asks for the
// shortcut's reserve; the live day subtracts inset and reserve from the widget's width.
TimelinePlot::PlotPlacement plotPlacement(AppModel& model, TimelineLayout& layout)
{
    if (model.previewDay())
        return TimelinePlot::previewPlot(layout.dayOverviewGeometry().previewPlotRect());
    const WidgetGeometry& geometry = model.widgetGeometry();
    return TimelinePlot::livePlot(geometry.widgetWidth(), geometry.timelineHorizontalInset(), layout.morningShortcutReserve());
}

} // namespace

double TimelineLayout::morningShortcutReserve()
{
    // The cheap tests first: the empty-day test reads the day summaries.
    MorningShortcutModel& shortcut = m_model.morningShortcut();
    if (!shortcut.visible() || m_model.previewDay())
        return 0;
    const WidgetGeometry& geometry = m_model.widgetGeometry();
    return TimelinePlot::morningShortcutReserve(shortcut.room(), geometry.widgetWidth(), geometry.timelineHorizontalInset());
}

double TimelineLayout::plotWidth() { return plotPlacement(m_model, *this).width; }

double TimelineLayout::plotMinX() { return plotPlacement(m_model, *this).minX; }

DayOverviewGeometry TimelineLayout::dayOverviewGeometry()
{
    const WidgetGeometry& geometry = m_model.widgetGeometry();
    return DayOverviewGeometry(geometry.widgetWidth(), geometry.widgetHeight(), geometry.timelineScale().first,
        DayOverview::previewDayCount(m_model.currentDate(), m_model.timeZone()));
}

// The width comes first because the blocker segments depend on it. Resize height, settings and the
// two flags then give the base metrics, which the free tail may adjust.
TimelineMetrics TimelineLayout::metrics()
{
    const double width = plotWidth();
    PresentationState& presentation = m_model.presentation();
    const WidgetGeometry& geometry = m_model.widgetGeometry();
    const bool blockers = !presentation.blockerSegments(width).empty();
    const bool timed = TimelinePlot::hasTimedEvents(presentation.timelineEvents(), m_model.viewport());
    const TimelineMetrics metrics = TimelinePlot::metrics(width, geometry.timelineScale().first,
        geometry.widgetHeight(), m_model.settings(), geometry.resizeBlockHeight(), blockers, timed);
    // The free tail is worked out only for a day with all-day blockers and no timed event in the
    // viewport; in the other cases the base metrics are final.
    if (!blockers || timed)
        return metrics;
    return TimelinePlot::withFreeTail(metrics, dayFreeTail(), m_model.viewport(), presentation.timelineEvents());
}

const std::vector<AllDayBlockerSegment>& TimelineLayout::blockerSegments()
{
    return m_model.presentation().blockerSegments(plotWidth());
}

bool TimelineLayout::calendarLive()
{
    return TimelinePlot::calendarLive(m_model.demo(),
        m_model.calendarProvider().permission() == CalendarPermission::fullAccess,
        m_model.calendarState().lastRead().has_value(), m_model.calendarConnection().hasMeetingCalendar());
}

bool TimelineLayout::showsEmptyDayState()
{
    m_thread.check();
    // These tests need no day summaries, so most of the states that rule out the overview are
    // settled before the summaries are read.
    if (!m_model.settings().nextDaysOverview || m_model.calendarConnection().setupState() || m_model.previewDay()
        || m_model.browsedViewport() || m_model.isStopped())
        return false;
    if (!calendarLive())
        return false;
    const std::vector<DaySummary>& summaries = m_model.presentation().daySummaries();
    // The three literal flags are true because the returns above have dealt with the opposite
    // cases. `today` points into the presentation's own list, so it is meant for this call alone;
    // it is null when there are no summaries.
    return TimelinePlot::showsEmptyDayState({.nextDaysOverview = true,
        .calendarSetUp = true,
        .calendarLive = true,
        .today = summaries.empty() ? nullptr : &summaries.front(),
        .now = m_model.currentDate()});
}

// Both the empty-day state and the free tail need a live calendar, but this one also rules out a
// last-known schedule, which showsEmptyDayState() does not ask about.
std::optional<DayFreeTail> TimelineLayout::dayFreeTail()
{
    m_thread.check();
    const bool setUp = !m_model.calendarConnection().setupState().has_value();
    if (!TimelinePlot::showsFreeTail(setUp, m_model.daySchedules().showsLastKnownSchedule(), m_model.previewDay().has_value(),
            m_model.isStopped(), calendarLive()))
        return std::nullopt;
    return DayFreeTail::make(
        m_model.presentation().timelineEvents(), m_model.currentDate(), m_model.timeZone(), m_model.settings().showDeclined);
}

} // namespace tarnwick
