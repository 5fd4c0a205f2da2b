#pragma once

#include "AppShell/TaskScheduler.h"

#include <QtGlobal>

namespace tarnwick {

class AppModel;

// Moving the timeline's window: sideways scrolls, a new span, the return to
// today (also after 20 s left alone on another day) and a read of further
// calendar data when the window leaves what was loaded. Any move ends a hover
// or selection freeze, so nothing stays held over a window that moved away.
class TimelineNavigation final {
public:
    // Away from the live day this long without interaction, the timeline
    // returns by itself.
    static constexpr double idleTimeout = 20.0;

    TimelineNavigation(AppModel& model, TaskScheduler& scheduler);
    TimelineNavigation(const TimelineNavigation&) = delete;
    TimelineNavigation& operator=(const TimelineNavigation&) = delete;

    // Positive moves later.
    void scrollByPoints(double points);
    void scrollBySeconds(double seconds);
    void scrollByPages(double pages);
    bool canScrollPreviewLater();
    void setHorizon(qint64 minutes);
    void returnToToday();
    void returnToCurrentDay();
    void resetIfInactive();
    void cancelDayZoom();
    void refreshIfOutsideLoadedRange();

private:
    // Ends hover and selection and the freeze before the window moves.
    void releaseInteraction(bool clearSelection);

    AppModel& m_model;
    TaskScheduler& m_scheduler;
};

} // namespace tarnwick
