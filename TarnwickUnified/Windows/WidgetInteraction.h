#pragma once

#include "DomainModel/Event.h"
#include "Support/Enum.h"
#include "TimelineGeometry/TimelineScrollTranslation.h"
#include "TimelineGeometry/WidgetDrag.h"
#include "TimelineGeometry/WidgetResize.h"
#include "Windows/WidgetHitTest.h"
#include "Windows/WidgetHost.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class AppModel;

// The pointer input of the floating widget: which gesture a press starts,
// edge resizing, dragging, press-and-hold, scrolling, menus, and whether the
// strip takes the pointer at all. The pointer is read on a timer (10 Hz near
// the strip or during a gesture, 1 Hz elsewhere), never through a global
// input hook. Main thread only.
class WidgetInteraction {
public:
    enum class InputKind { leftDown, leftUp, rightDown, leftDragged, moved, wheel };

    // Qt's deltas share the sign of the deltas the scroll translation
    // expects: positive up and left, toward earlier times.
    struct WheelStep {
        // Pixels moved on a touchpad. X11 drivers also report them for some
        // mouse wheels (120 a notch), so they count only from a touchpad.
        QPointF pixelDelta;
        QPointF angleDelta;          // eighths of a degree; 120 is one wheel line
        Qt::ScrollPhase phase = Qt::NoScrollPhase; // most X11 wheels have none
        bool touchpad = false;
    };

    // One event as the router sees it; positions come from the pointer.
    struct Input {
        InputKind kind = InputKind::moved;
        bool control = false;
        bool onPanel = true; // the event belongs to the widget's window
        WheelStep wheel;
    };

    // A left press on meetings: a click on a quick release, their details
    // when held for half a second.
    struct MeetingPress {
        std::vector<Event> events;
        qint64 sourceRevision = 0;
        QPoint origin;
        double began = 0;
        bool handled = false;
        bool cancelled = false;
        WidgetClick click;
        QPointF clickPoint;
    };

    static constexpr double holdDelay = 0.5;
    static constexpr double pressCancelDistance = 5;
    static constexpr double nearMargin = 24;
    static constexpr double fastInterval = 0.1;
    static constexpr double slowInterval = 1.0;
    static constexpr double wheelEndDelay = 0.16;
    static constexpr double gestureEndDelay = 0.7;
    static constexpr double minBlockHeight = 20;
    static constexpr double maxBlockHeight = 96;

    WidgetInteraction(AppModel& model, WidgetHost& host);
    ~WidgetInteraction();

    WidgetInteraction(const WidgetInteraction&) = delete;
    WidgetInteraction& operator=(const WidgetInteraction&) = delete;

    // Routes one event; true when it was used and must go no further.
    bool route(const Input& input);
    void timerFired(WidgetTimer timer);

    // Starts the pointer timer; nothing while hidden or stopped.
    void startTracking();
    // One evaluation at the pointer's current place.
    void refreshPointer();
    // One evaluation at a widget point.
    void updatePointer(QPointF point);
    // Every gesture ends without acting: a release that follows clicks nothing.
    void dropGestures();
    // The timeline moved to another day or window: a scroll under way ends
    // and nothing stays hovered.
    void navigationChanged();
    // For good: timers stop and no later call acts.
    void stop();

    // A resize or a drag moves the window; placement keeps out meanwhile.
    bool gestureActive() const { return m_resize || m_drag; }
    const std::optional<WidgetResize>& resize() const { return m_resize; }
    const std::optional<WidgetDrag>& drag() const { return m_drag; }
    const std::optional<MeetingPress>& press() const { return m_press; }
    bool scrollActive() const { return m_scrollActive; }
    std::optional<WidgetResizeEdge> armedEdge() const { return m_armedEdge; }
    std::optional<double> pointerInterval() const { return m_pointerInterval; }
    // The end of the first run's resize set-up: until then the edges arm at
    // once, without the usual dwell. None once it is over, or when it was
    // over before this run.
    std::optional<double> resizeSetupUntil() const { return m_resizeSetupUntil; }
    static constexpr double resizeSetupPeriod = 300;
    bool passThrough() const { return m_passThrough; }

    // The block height a widget height leaves room for, within 20...96.
    static double blockHeight(const Settings& settings, double height);
    // The surface as the model has it now.
    WidgetSurface surface() const;

    // Heard after every pointer evaluation, when the hover may have changed.
    std::function<void()> pointerTracked;
    // Whether the pointer rests on the hover bubble (keeps the fast timer).
    std::function<bool()> bubbleHoldsPointer;
    // Once a second while tracking, and after a gesture moved the window.
    std::function<void()> placementWanted;
    // Enters or leaves move mode: a hold on the strip away from any meeting
    // enters it, a click that moves nothing leaves it.
    std::function<void()> moveModeToggled;
    // Whether the meeting details show: their anchor must hold still, so no
    // edge arms meanwhile. A selection outlives them (the prep panel grown
    // out of them keeps it) and then leaves the edges free. Unset, any
    // selection holds the edges.
    std::function<bool()> detailsShown;

private:
    QPointF panelPoint(QPoint screen) const;
    bool inside(QPointF point) const;
    bool active() const;

    // Without a tray host the strip is the only way to the status menu, so
    // whatever the strip shows, a secondary click on a part of it that takes
    // no click of its own opens that menu.
    bool showStatusMenuWithoutTray(const Input& input, bool emptyStrip, QPoint screen);
    bool handleMouseDown(QPointF point, QPoint screen);
    void perform(const WidgetClick& click, QPointF point, std::optional<Instant> previewDay);
    void openMeetingMenu(const Event& event);

    bool beginResize(QPointF point, QPoint screen);
    void continueResize(QPoint screen);
    void endResize();
    void cancelResize();
    bool beginDrag(const WidgetClick& click, QPointF point, QPoint screen);
    void continueDrag(QPoint screen);
    void endDrag();
    void pressMoved(QPoint screen);
    void releaseMeetingPress();
    void cancelMeetingPress();
    void pressHeld(QPoint screen);
    void writeGestureSettings(bool resized);

    bool scrollWheel(const WheelStep& step, QPointF point);
    void resetScroll();
    bool isOverTimelinePlot(QPointF point) const;

    void updateResizeHover(QPointF point);
    void setArmedEdge(std::optional<WidgetResizeEdge> edge);
    void setPassThrough(bool passThrough);
    void clearHover();
    std::optional<QString> timelineControl(QPointF point) const;
    void adjustPointerTimer(QPointF point);

    // The inputs of the last full evaluation; an unchanged set skips it.
    struct PointerMemo {
        QPointF point;
        int generation = 0;
        Viewport viewport;
        QRect frame;
        bool moving = false;
        qint64 second = 0;
        QString feedback;
        QString readState;
        bool operator==(const PointerMemo&) const = default;
    };

    AppModel& m_model;
    WidgetHost& m_host;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_stopped = false;

    std::optional<WidgetResize> m_resize;
    std::optional<double> m_resizeOriginalWidth;
    std::optional<double> m_resizeOriginalHeight;
    WidgetResizeHover m_resizeHover;
    std::optional<WidgetResizeEdge> m_armedEdge;
    std::optional<WidgetDrag> m_drag;
    std::optional<std::pair<WidgetClick, QPointF>> m_dragClick;
    std::optional<Instant> m_dragClickDay;
    std::optional<MeetingPress> m_press;
    std::optional<Instant> m_pressDay;
    // The drag under way began with the hold that entered move mode; its
    // release leaves the mode on.
    bool m_dragEnteredMoveMode = false;
    std::optional<double> m_resizeSetupUntil;

    bool m_scrollActive = false;
    bool m_scrollMomentum = false;
    std::optional<Instant> m_scrollDay;
    TimelineScrollTranslation m_scrollTranslation;

    std::optional<double> m_pointerInterval;
    double m_lastPlacementCheck = 0;
    std::optional<PointerMemo> m_lastPointer;
    std::optional<QString> m_suppressedHoverID;
    bool m_passThrough = false;
};

// Routes the application's mouse and wheel events to one interaction: the
// widget's window gets the rules, every other window only refreshes the
// pointer. Installed on the application by the widget's controller.
class WidgetEventRouter final : public QObject {
public:
    WidgetEventRouter(WidgetInteraction& interaction, QWindow* panel, QObject* parent = nullptr);
    void setPanel(QWindow* panel) { m_panel = panel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WidgetInteraction& m_interaction;
    QPointer<QWindow> m_panel;
};

} // namespace tarnwick
