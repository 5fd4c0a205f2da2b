#pragma once

#include "DomainModel/AppearanceOptions.h"
#include "DomainModel/Event.h"
#include "DomainModel/Settings.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "TimelineGeometry/DayOverview.h"
#include "TimelinePresentation/TimelineMetrics.h"

#include <QStringList>

#include <optional>
#include <vector>

// Where the time plot sits inside the widget, and the tests that decide what
// the widget shows instead of it. Pure: the app model gathers the inputs.
namespace tarnwick::TimelinePlot {

// Empty margin on each side of the plot: none on a transparent widget.
double horizontalInset(WidgetBackground background, double widgetWidth, double scale);

// What the morning shortcut's reserve depends on.
struct ShortcutRoom {
    bool shortcutVisible = false;
    bool previewing = false;
    bool showsEmptyDayState = false;
    bool dayZoomActive = false;
    bool calendarSetUp = true;
    Viewport viewport;
    Instant now;
};

// Leading width that moves the now line at least 40 points from the
// widget's leading edge, to make room for the shortcut; never more than the
// plot less one point.
// The shortcut shows at all: visible, on the live day's timeline, with now
// inside the window and the calendar set up. The reserve and the frame both
// ask this.
bool shortcutShown(const ShortcutRoom& room);
double morningShortcutReserve(const ShortcutRoom& room, double widgetWidth, double inset);

struct PlotPlacement {
    double minX = 0;
    double width = 1; // at least 1

    bool operator==(const PlotPlacement&) const = default;
};

// The live plot; a previewed day is plotted in the preview rect of the
// day overview geometry instead, which ignores the shortcut.
PlotPlacement livePlot(double widgetWidth, double inset, double reserve);
PlotPlacement previewPlot(const QRectF& previewPlotRect);

// Some timed event overlaps the window.
bool hasTimedEvents(const std::vector<Event>& events, const Viewport& viewport);

// The metrics of the widget's timeline. The block height follows a running
// resize rather than the setting.
TimelineMetrics metrics(double plotWidth, double scale, double widgetHeight, const Settings& settings,
    std::optional<double> resizeBlockHeight, bool hasBlockers, bool hasTimedEvents);

// The metrics told whether today's free tail shows in their lanes, which
// matters only beside all-day events alone (the band leaves it a line), so it
// is looked for only then.
TimelineMetrics withFreeTail(TimelineMetrics metrics, const std::optional<DayFreeTail>& tail, const Viewport& viewport,
    const std::vector<Event>& events);

// The calendar data are live in demo mode, or with full access, a first read
// done and a calendar that shows meetings.
bool calendarLive(bool demo, bool fullAccess, bool hasRead, bool hasMeetingCalendar);

// The free rest of today is drawn only on today's live, set-up timeline that
// is not showing a last-known schedule.
bool showsFreeTail(bool calendarSetUp, bool lastKnownSchedule, bool previewing, bool stopped, bool calendarLive);

struct EmptyDayInputs {
    bool nextDaysOverview = false;
    bool calendarSetUp = true;
    bool previewing = false;
    bool browsing = false;
    bool stopped = false;
    bool calendarLive = false;
    // Borrowed for the call, since the decision is asked on every pointer
    // poll; none: no summaries at all.
    const DaySummary* today = nullptr;
    Instant now;
};

// Today's empty timeline gives way to the next-days overview; a running
// all-day blocker keeps the timeline.
bool showsEmptyDayState(const EmptyDayInputs& inputs);

// The now marker draws hovered on its own hover, or while the pointer rests
// on a running meeting the user has not declined.
bool currentTimeMarkerHovered(bool nowMarkerHovered, const QStringList& hoverIDs, const std::vector<Event>& events,
    Instant now);

} // namespace tarnwick::TimelinePlot
