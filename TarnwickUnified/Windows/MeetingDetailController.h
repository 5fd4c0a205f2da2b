#pragma once

#include "Windows/CoalescedWindowUpdate.h"
#include "Windows/MeetingDetailPanel.h"
#include "Windows/MeetingDetailPlacement.h"
#include "Platform/OutsideClickWatcher.h"
#include "Windows/PanelTransitionCoordinator.h"
#include "Windows/PrepMorphSource.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class AppModel;
class HoverGlassSurface;
class MeetingDetailGrowth;
class WidgetWindowController;

// Shows the selected meetings' details in the floating `MeetingDetailPanel`
// next to their block on the timeline widget, keeps the panel there and
// sized to its content while the model changes, switches it to another
// selection and closes it: on Escape, on a click anywhere but the panel, the
// widget, the settings or one of the program's menus, or when the model asks.
// Every close ends the selection, so the timeline does not stay frozen.
// Made by the application delegate at the first request for details, lives
// until termination. Main thread only.
class MeetingDetailController final : public QObject, public PrepMorphSource {
    Q_OBJECT

public:
    // Builds the hosted details for the model's selection at a content width
    // and for a work area of `available`. Called again when the selection or
    // the work area's size changes.
    using ContentFactory = std::function<std::unique_ptr<QWidget>(
        AppModel& model, const QStringList& selected, int contentWidth, const QSize& available)>;

    // The meeting details view of the first selected meeting, in timeline
    // order (one selected from the menu may lie beyond the timeline's day);
    // none when no selected meeting is known.
    static std::unique_ptr<QWidget> meetingDetails(
        AppModel& model, const QStringList& selected, int contentWidth, const QSize& available);

    struct Options {
        // None: `meetingDetails`.
        ContentFactory content;
        // The desktop's reduce-motion setting; none: read once at creation.
        std::function<bool()> reduceMotion;
        // None: the X server's watcher when there is one; without a watcher
        // the details close when they lose the keyboard focus.
        std::unique_ptr<OutsideClickWatcher> clickWatcher;
        bool nativeClickWatcher = true;
        // Whether a compositing manager blends windows; none: asked at every
        // transition. Without one the panel just shows and hides.
        std::optional<bool> compositing;
    };

    MeetingDetailController(AppModel& model, WidgetWindowController& widget, Options options, QObject* parent = nullptr);
    ~MeetingDetailController() override;

    MeetingDetailController(const MeetingDetailController&) = delete;
    MeetingDetailController& operator=(const MeetingDetailController&) = delete;

    // Shows the details of the selection: a hidden panel takes the place of
    // the hover bubble showing the same meetings and grows out of it in one
    // window, or without one rises 6 px while it fades in (0.30 s); shown
    // details switch over 0.20 s.
    // `activate` gives the panel the keyboard at the end; false leaves the
    // focus where it is.
    void present(bool activate);
    // Shrinks the panel into the meeting's block (0.22 s), or fades it in
    // place when the block is on no display, then ends the selection.
    // Nothing while closed or closing.
    void dismiss();
    // Places the panel next to the selected block and sizes it to the
    // content. `force` rebuilds the content even when nothing it depends on
    // changed and runs for a panel not on screen yet; `applyFrame` moves the
    // panel (false: only `lastRequestedFrame` is computed).
    void updateLayout(bool force, bool applyFrame);
    // For good: the panel hides at once, the selection ends and nothing is
    // watched any more.
    void stop();

    // Whether a click at a global point closes the details.
    bool clickCloses(QPoint point) const;

    // Where the hover bubble shows the selected meetings: its window's
    // frame (global), its opacity, and its glass surface, whose shape and
    // content the details grow out of; without one the panel grows out of
    // the frame drawing only itself.
    struct GrowthOrigin {
        QRect frame;
        double opacity = 1;
        HoverGlassSurface* surface = nullptr;
        bool singleRow = false;
    };
    // The bubble the details grow out of when they open; none: they rise.
    std::function<std::optional<GrowthOrigin>()> growthOrigin;
    // Takes that bubble off the screen: the panel takes its place and the
    // bubble goes once the panel has painted, so one panel grows instead of
    // one hiding and another rising.
    std::function<void()> releaseGrowthOrigin;
    // Keeps that bubble on the screen while `pending` holds, whatever else
    // would take it away (its own fade at the selection among them).
    std::function<void(std::function<bool()> pending)> holdGrowthOrigin;
    // All three of them from the widget's own hover bubble.
    void growOutOfWidgetBubble();

    // Run at every close with the meetings whose details closed, so the
    // hover bubble does not open again over them until the pointer leaves.
    std::function<void(const QStringList&)> dismissHoverPreview;

    // PrepMorphSource.
    std::optional<QString> morphEventID() const override;
    std::optional<QRect> morphFrame() const override;
    QWidget* beginPrepPresentation() override;
    void endPrepPresentation() override;

    MeetingDetailPanel& panel() { return *m_panel; }
    PanelTransitionCoordinator& transitions() { return *m_transitions; }
    // While the details grow out of the hover bubble.
    MeetingDetailGrowth* growth() const { return m_growth.get(); }
    // From `present` until a close has run to its end.
    bool expanded() const { return m_expanded; }
    bool presentingPrep() const { return m_presentingPrep; }
    bool stopped() const { return m_stopped; }
    bool watchingClicks() const { return m_watching; }
    // Clicks are watched through the window system, not by focus loss.
    bool watchingPresses() const { return m_clickWatcher && m_clickWatcher->running(); }
    std::optional<QRect> eventAnchor() const { return m_eventAnchor; }
    std::optional<QRect> lastRequestedFrame() const { return m_lastRequestedFrame; }
    int layoutApplications() const { return m_layoutApplications; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect anchorRect() const;
    void watchClicks();
    void unwatchClicks();
    void focusChanged();
    void completeTransition();
    // The growth out of the bubble ends where it is: the details in the
    // panel, the bubble's content back in the bubble.
    void settleGrowth();
    bool reduceMotion() const;
    bool compositing() const;

    AppModel& m_model;
    WidgetWindowController& m_widget;
    ContentFactory m_content;
    std::function<bool()> m_reduceMotion;
    std::optional<bool> m_compositing;
    std::unique_ptr<MeetingDetailPanel> m_panel;
    std::unique_ptr<PanelTransitionCoordinator> m_transitions;
    std::unique_ptr<OutsideClickWatcher> m_clickWatcher;
    std::unique_ptr<MeetingDetailGrowth> m_growth;
    CoalescedWindowUpdate m_update;
    std::vector<QMetaObject::Connection> m_connections;
    QMetaObject::Connection m_focusWatch;

    bool m_expanded = false;
    bool m_presentingPrep = false;
    bool m_stopped = false;
    bool m_watching = false;
    // The panel had the keyboard focus since the details opened (focus-loss
    // closing only follows a focus the panel really had).
    bool m_hadFocus = false;
    std::optional<QRect> m_eventAnchor;
    std::optional<DetailPlacement::StableOrigin> m_stable;
    // What the hosted content was built for.
    std::optional<QSize> m_contentArea;
    QStringList m_contentSelection;
    int m_contentWidth = 0;
    std::optional<QRect> m_lastRequestedFrame;
    std::optional<QRect> m_lastAppliedFrame;
    int m_layoutApplications = 0;
};

} // namespace tarnwick
