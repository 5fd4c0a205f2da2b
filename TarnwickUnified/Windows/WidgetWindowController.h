#pragma once

#include "AppModel/CalendarConnection.h"
#include "SettingsViews/CalendarConnectionMenu.h"
#include "Windows/CoalescedWindowUpdate.h"
#include "Windows/TimelinePanel.h"
#include "Windows/WidgetPlacement.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QScreen;
class QWidget;

namespace tarnwick {

class AppModel;
class PanelWidgetHost;
class RoundedWindowShape;
class TimelineCanvas;
class WidgetHoverPreview;
class WidgetEventRouter;
class WidgetInteraction;

// Owns the floating timeline widget of one model: the panel, the canvas in
// it, its placement above the bottom panel and the merged repaint of model
// changes. Main thread only; made once after launch, stopped before the
// model goes away.
class WidgetWindowController final : public QObject {
    Q_OBJECT

public:
    explicit WidgetWindowController(AppModel& model, QObject* parent = nullptr);
    ~WidgetWindowController() override;

    WidgetWindowController(const WidgetWindowController&) = delete;
    WidgetWindowController& operator=(const WidgetWindowController&) = delete;

    // Shows the widget when the model says it is visible, placed first.
    void show();
    // For good: the panel hides, the model's closures to this controller are
    // removed and no update runs afterwards. Later calls do nothing.
    void stop();
    bool stopped() const { return m_stopped; }

    // Computes and applies the frame. Unless forced, a frozen timeline or a
    // running scroll keeps the widget where it is.
    void updatePlacement(bool force);
    // Remembers the panel's position for its display in the settings.
    void savePlacement();

    // Move mode: on, the widget is unlocked, every press drags all of it and
    // each move of the window is remembered; off, its place is remembered
    // and it is placed again. Entered and left from the strip itself (a hold
    // on it, then a click), since the status menu offers no move command.
    void toggleMoveMode();
    // The window moved: remembered while in move mode, and only then.
    void windowDidMove();

    // The provider chooser over the setup row's capsule, as the model's
    // `showCalendarConnectionMenu`. Nothing happens unless the model runs and
    // shows the widget, the setup state offers the choice, no connection is
    // under way and no chooser is open.
    void presentCalendarChooser();
    // The open chooser; none once it closed.
    CalendarConnectionMenu* calendarConnectionMenu() const { return m_calendarMenu; }
    // Replaces showing the chooser: it gets the chooser, the canvas and the
    // capsule in the canvas's coordinates, and the chooser counts as closed
    // at once.
    std::function<void(CalendarConnectionMenu&, QWidget&, const QRectF&)> presentCalendarMenu;

    // The placement of a frame on the display it lies on.
    std::optional<Placement> placementOf(const QRect& frame) const;

    // Where a secondary click on the empty strip finds the status menu when
    // no tray host shows the status item.
    void setStatusMenu(std::function<QMenu*()> statusMenu) { m_statusMenu = std::move(statusMenu); }

    TimelinePanel& panel() { return *m_panel; }
    WidgetInteraction& interaction() { return *m_interaction; }
    TimelineCanvas& canvas() { return *m_canvas; }
    // The hover bubble's synchronisation with the widget.
    WidgetHoverPreview& hoverPreview() { return *m_hoverPreview; }
    // Whether the widget paints its opaque tint (nothing composites it).
    bool opaque() const { return m_opaque; }
    // The panel's cut to the glass's rounded outline.
    RoundedWindowShape& shape() { return *m_shape; }

private:
    void watchDisplay(QScreen* screen);
    // A display came, went or changed its work area.
    void displaysChanged();
    void applyAppearance();
    void applyVisibility();
    // The coalesced update: one per event-loop turn however many signals.
    void sync();
    // What the strip makes of the read's progress: whether one ever ended,
    // and the set-up state the reading flag leads to.
    struct ReadShown {
        bool read = false;
        std::optional<CalendarSetupState> setup;

        bool operator==(const ReadShown&) const = default;
    };
    ReadShown readShown() const;
    void readProgressed();
    // Closes the chooser once the setup state no longer offers it or the
    // widget is gone.
    void closeStaleCalendarChooser();

    AppModel& m_model;
    std::unique_ptr<TimelinePanel> m_panel;
    TimelineCanvas* m_canvas = nullptr; // owned by the panel
    RoundedWindowShape* m_shape = nullptr; // owned by the panel
    std::function<QMenu*()> m_statusMenu;
    std::unique_ptr<PanelWidgetHost> m_host;
    std::unique_ptr<WidgetInteraction> m_interaction;
    std::unique_ptr<WidgetEventRouter> m_router;
    CoalescedWindowUpdate m_update;
    // As of the last rebuild.
    ReadShown m_readShown;
    std::unique_ptr<WidgetHoverPreview> m_hoverPreview;
    QPointer<CalendarConnectionMenu> m_calendarMenu; // a child of the canvas
    bool m_stopped = false;
    // Raised only while the controller moves its own panel, so the move is
    // not taken for the user's.
    bool m_restoring = false;
    bool m_opaque = false;
};

} // namespace tarnwick
