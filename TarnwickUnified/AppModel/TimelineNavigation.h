#pragma once

#include "AppModel/TaskScheduler.h"

#include "Support/Instant.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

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
    // The opening zoom: a frame's pause, then an ease-out to the day, whose
    // end is marked a little after it.
    static constexpr double zoomDelay = 0.016;
    static constexpr double zoomDuration = 0.12;
    static constexpr double zoomSettle = 0.14;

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
    // Returns a previewed or browsed day to the present after 20 s alone.
    void resetIfInactive();
    // Stamps the last interaction while a day is previewed or browsed; the
    // idle reset counts from it.
    void recordInteraction();
    void forgetInteraction() { m_lastInteraction.reset(); }
    const std::optional<Instant>& lastInteraction() const { return m_lastInteraction; }
    void cancelDayZoom();
    void refreshIfOutsideLoadedRange();
    // Opens one of the upcoming days (or the up-next day) with the zoom from
    // `origin` (widget coordinates; none: the up-next area's centre). An
    // absent `animated` animates except in check and render runs.
    void openPreviewDay(Instant day, std::optional<QPointF> origin = std::nullopt,
        std::optional<bool> animated = std::nullopt);
    // The frame of the zooming day, at the target once the zoom ends.
    QRectF dayZoomFrame();
    // Brings the stack's next meeting to the front.
    void rotateOverlapStack(const QString& stackID);

    const QPointF& dayZoomOrigin() const { return m_zoomOrigin; }
    const QSizeF& dayZoomStartSize() const { return m_zoomStartSize; }
    bool dayZoomPending() const { return m_zoomTask && m_zoomTask->isPending(); }

private:
    // Ends hover and selection and the freeze before the window moves.
    void releaseInteraction(bool clearSelection);
    // Ends hover, the details and the selection, as leaving or opening a day does.
    void clearHoverAndSelection();
    bool animatesByDefault() const;
    void zoomStep(bool finishing);

    AppModel& m_model;
    TaskScheduler& m_scheduler;
    std::unique_ptr<ScheduledTask> m_zoomTask;
    QPointF m_zoomOrigin;
    QSizeF m_zoomStartSize;
    std::optional<Instant> m_lastInteraction;
};

} // namespace tarnwick
