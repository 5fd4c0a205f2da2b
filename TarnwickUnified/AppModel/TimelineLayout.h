#pragma once

#include "TimelineGeometry/AllDayBlockerPolicy.h"
#include "TimelineGeometry/DayFreeTail.h"
#include "TimelineGeometry/DayOverviewGeometry.h"
#include "TimelinePresentation/TimelineMetrics.h"
#include "Support/ThreadAffinity.h"

#include <optional>
#include <vector>

namespace tarnwick {

class AppModel;

// Where the timeline draws, as the model stands now: the plot, the room of
// the morning shortcut, the next-days overview, the vertical metrics, the
// all-day band, and whether the empty-day state or the free tail shows. It
// keeps nothing; every answer is read from the model.
class TimelineLayout final {
public:
    explicit TimelineLayout(AppModel& model) : m_model(model) {}
    TimelineLayout(const TimelineLayout&) = delete;
    TimelineLayout& operator=(const TimelineLayout&) = delete;

    // The plot: after the inset and the morning shortcut's room on the live
    // day, the preview plot of the day overview on a previewed day.
    double plotWidth();
    double plotMinX();
    // Leading room kept free for the morning shortcut before the now line.
    double morningShortcutReserve();
    // The next-days overview and the previewed day's layout, in widget
    // coordinates; three preview days on a Friday, else two.
    DayOverviewGeometry dayOverviewGeometry();
    // The vertical geometry of the timeline, shared by painters and hit tests.
    TimelineMetrics metrics();
    // The all-day band's segments for the current plot width.
    const std::vector<AllDayBlockerSegment>& blockerSegments();
    // Demo, or full access with a first read done and a meeting calendar.
    bool calendarLive();
    // The next-days overview replaces today's empty timeline.
    bool showsEmptyDayState();
    // The free rest of today after its last commitment; none on a previewed
    // day, while not set up or live, or on a last-known schedule.
    std::optional<DayFreeTail> dayFreeTail();

private:
    ThreadAffinity m_thread;
    AppModel& m_model;
};

} // namespace tarnwick
