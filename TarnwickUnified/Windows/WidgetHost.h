#pragma once

#include "DomainModel/Settings.h"
#include "TimelineGeometry/WidgetResize.h"
#include "TimelineViews/EventContextMenu.h"

#include <QPoint>
#include <QRect>

#include <functional>
#include <optional>
#include <vector>

namespace tarnwick {

struct TimelineScene;

// The timers of the widget's interaction; each runs once at a time.
enum class WidgetTimer { pointer, hold, scrollEnd };

// What the widget's interaction needs of its window and the desktop, so that
// every rule runs in tests without a window, a pointer or a clock.
// Frames and points are Qt's global coordinates (origin top left, y down).
class WidgetHost {
public:
    virtual ~WidgetHost() = default;

    virtual QRect frame() const = 0;
    virtual void setFrame(const QRect& frame) = 0;
    // The usable area of the display under a point, else of the widget's
    // display; none without any display.
    virtual std::optional<QRect> usableBounds(QPoint point) const = 0;
    // The remembered placement of a frame on its display.
    virtual std::optional<Placement> placementOf(const QRect& frame) const = 0;

    virtual QPoint cursorPosition() const = 0;
    virtual bool leftButtonDown() const = 0;
    // Seconds on a monotonic clock.
    virtual double uptime() const = 0;

    // What was painted last, and a number that changes with every repaint.
    virtual const TimelineScene& scene() const = 0;
    virtual int sceneGeneration() const = 0;

    // Pointer input falls through to the windows beneath, or stays with us.
    virtual void setInputPassThrough(bool passThrough) = 0;
    // The resize cursor of an edge; the arrow without one.
    virtual void setResizeCursor(std::optional<WidgetResizeEdge> edge) = 0;

    // A pointer timer repeats; the others fire once. Starting a running timer
    // restarts it with the new interval.
    virtual void startTimer(WidgetTimer timer, double seconds) = 0;
    virtual void stopTimer(WidgetTimer timer) = 0;

    // Pops up a meeting's menu at a global point; `chosen` hears the entry.
    virtual void showMeetingMenu(const std::vector<EventMenuItem>& items, QPoint at,
        std::function<void(EventMenuAction)> chosen) = 0;
    // A tray host shows the status item (and its menu) somewhere.
    virtual bool trayAvailable() const = 0;
    // Pops up the status menu; false when there is none.
    virtual bool showStatusMenu(QPoint at) = 0;
};

} // namespace tarnwick
