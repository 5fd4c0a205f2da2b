#pragma once

#include "Windows/WidgetHost.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>

class QMenu;

namespace tarnwick {

class TimelineCanvas;
class TimelinePanel;

// The widget's window, the desktop's pointer and Qt's timers and menus, as
// the interaction sees them.
class PanelWidgetHost final : public WidgetHost {
public:
    struct Wiring {
        // The status menu to show without a tray host; none when there is none.
        std::function<QMenu*()> statusMenu;
        std::function<std::optional<Placement>(const QRect&)> placementOf;
        std::function<void(WidgetTimer)> timerFired;
        // One of the widget's menus opened (true) or closed: the timeline
        // holds still while one is open.
        std::function<void(bool open)> menuOpen;
    };

    PanelWidgetHost(TimelinePanel& panel, TimelineCanvas& canvas, Wiring wiring);
    ~PanelWidgetHost() override;

    QRect frame() const override;
    void setFrame(const QRect& frame) override;
    std::optional<QRect> usableBounds(QPoint point) const override;
    std::optional<Placement> placementOf(const QRect& frame) const override;
    QPoint cursorPosition() const override;
    bool leftButtonDown() const override;
    double uptime() const override;
    const TimelineScene& scene() const override;
    int sceneGeneration() const override;
    void setInputPassThrough(bool passThrough) override;
    void setResizeCursor(std::optional<WidgetResizeEdge> edge) override;
    void startTimer(WidgetTimer timer, double seconds) override;
    void stopTimer(WidgetTimer timer) override;
    void showMeetingMenu(const std::vector<EventMenuItem>& items, QPoint at,
        std::function<void(EventMenuAction)> chosen) override;
    bool trayAvailable() const override;
    bool showStatusMenu(QPoint at) override;

    // Set again when the window is shown: X keeps no shape of an unmapped window's past.
    void reapplyInputShape();

private:
    void trackMenu(QMenu& menu);

    TimelinePanel& m_panel;
    TimelineCanvas& m_canvas;
    Wiring m_wiring;
    QElapsedTimer m_clock;
    std::array<QTimer, 3> m_timers;
    bool m_passThrough = false;
    QPointer<QMenu> m_meetingMenu;
};

} // namespace tarnwick
