#pragma once

#include "AppModel/PreferenceDomain.h"
#include "DomainModel/Event.h"
#include "TimelineGeometry/Geometry.h"
#include "TimelineGeometry/MeetingPresentationIdentity.h"
#include "TimelineGeometry/PrepPanelPresentation.h"
#include "Windows/CoalescedWindowUpdate.h"
#include "Windows/MeetingTransitionDriver.h"
#include "Windows/PanelTransitionCoordinator.h"
#include "Windows/PrepPanel.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class AppModel;
class DisplayOptionsMonitor;
class PrepMorphSource;
class WidgetWindowController;

// Owns the floating panel where a meeting's preparation and the morning
// brief are read. It lives at the right screen edge just above the widget in
// three looks: expanded (the reading panel), the rail (an 8 × 32 edge line,
// the panel minimised) and the hover bar (the rail widened while the pointer
// rests on it). It follows the model by itself: the model's change signals
// are merged into one refresh per event-loop turn, and the panel shows, hides,
// docks and undocks as the presentation rules decide. Every change to the
// model's panel presentation is read from the model, applied to a copy and
// stored back. Main thread only.
//
// The desktop's reduce-motion setting is followed while the program runs:
// turning it on finishes every running animation at once.
class PrepWindowController final : public QObject {
    Q_OBJECT

public:
    // What the controller reads of the preparation features, and what it
    // shows. Each one left empty has a default over the model.
    struct Options {
        // The meeting whose brief the panel follows; default the model's.
        std::function<std::optional<Event>()> currentBriefEvent;
        // Whether the event has a brief the panel may show; default the model's answer.
        std::function<bool(const Event&)> hasDisplayableBrief;
        // The pinned preparation's event as the brief feature resolves it;
        // default the model's pinned event.
        std::function<std::optional<Event>()> selectedBriefEvent;
        // Briefs are on; default the brief feature's configuration.
        std::function<bool()> briefsConfigured;
        // A brief is being prepared now; default the brief feature's.
        std::function<bool()> briefRunning;
        // The panel's content; default the meeting prep view, whose rail
        // hover comes back to this controller.
        std::function<std::unique_ptr<QWidget>()> makeContent;
        // Where the morning panel's size is kept; default the standard preferences.
        std::optional<PreferenceDomain> preferences;
        // Asked before every animation; default the model's answer, else the
        // desktop's setting as it is now.
        std::function<bool()> reduceMotion;
    };

    // The reading position saved when the panel is minimised, restored when
    // the same meeting is restored.
    struct ReadingPosition {
        MeetingPresentationIdentity identity;
        QPoint scroll;
        int selectionStart = 0;
        int selectionLength = 0;

        bool operator==(const ReadingPosition&) const = default;
    };

    // What the coalesced refresh compares: a refresh that finds it unchanged
    // does not run the presentation rules.
    struct PresentationState {
        std::optional<QString> currentID;
        bool hasBrief = false;
        std::optional<MeetingPresentationIdentity> pinned;
        bool pinAvailable = false;
        bool docked = false;
        bool hovered = false;
        QSize railSize;
        bool visible = false;
        bool enabled = false;
        bool configured = false;
        QRect widgetFrame;
        std::optional<QString> dismissedID;

        bool operator==(const PresentationState&) const = default;
    };

    static constexpr auto morningSizeKey = "PellmoorMorningContentSize";

    PrepWindowController(AppModel& model, WidgetWindowController& widget, Options options = {}, QObject* parent = nullptr);
    ~PrepWindowController() override;

    PrepWindowController(const PrepWindowController&) = delete;
    PrepWindowController& operator=(const PrepWindowController&) = delete;

    // Applies the presentation rules to the panel.
    void refreshPresentation();
    // Opens the expanded panel as a new window, faded in.
    void presentPanel();
    // Opens the expanded panel grown out of the meeting details showing the
    // meeting to prepare; falls back to `presentPanel` when they cannot hand over.
    void morph(PrepMorphSource& source);
    // Ends the hand-over from the meeting details; nothing when none runs.
    void makePanel(bool orderFront);
    // Closes the panel; the automatic rail may come back for another meeting.
    void close();
    // For good: nothing reacts afterwards.
    void stop();

    // Sizes and places the panel for its look; force also places a hidden one.
    void layoutPanel(bool force);
    // The pointer entered or left the rail.
    void railHoverChanged(bool entered);
    // Minimises to the rail (true) or restores the panel (false).
    void animateDock(bool docked);
    // Fits the expanded panel's height to the brief it shows.
    void fitContent(bool force);
    // Keeps the morning panel's size after the user resized it.
    void rememberMorningSize();
    QSize railBarSize() const;
    PresentationState makePresentationState();

    PrepPanel& panel() { return *m_panel; }
    MeetingTransitionDriver& transitionDriver() { return m_transitionDriver; }
    // Moves the rail as it widens into the hover bar and back.
    PanelTransitionCoordinator& railTransitions() { return *m_railTransition; }
    // Grows the panel out of the meeting details; none outside a morph.
    PanelTransitionCoordinator* morphTransitions() { return m_sharedTransition.get(); }
    const std::optional<Rect>& expandedFrame() const { return m_expandedFrame; }
    const std::optional<Point>& railOrigin() const { return m_railOrigin; }
    const std::optional<ReadingPosition>& savedReadingPosition() const { return m_savedReadingPosition; }
    const std::optional<Size>& morningUserSize() const { return m_morningUserSize; }
    const std::optional<QString>& dismissedRailID() const { return m_dismissedRailID; }
    bool automaticRail() const { return m_automaticRail; }
    bool shared() const { return m_sharedSource != nullptr; }
    // The follower of the desktop's setting; none when the options or the model answer.
    DisplayOptionsMonitor* displayOptions() const { return m_displayOptions.get(); }
    bool stopped() const { return m_stopped; }
    int refreshCount() const { return m_refreshCount; }

private:
    struct Desk;

    void refreshIfChanged();
    void buildPanel();
    void retirePanel();
    void wirePanel();
    void installContent();
    // The prep content out of the morph surface into the panel, and the
    // details' content back to their window; nothing after the morph.
    void settleMorph();
    // Fits the panel after each layout of its brief surface; the compact
    // toolbar's title moves it.
    void followReader();
    // The title drag ended: the panel is pulled back into the work area.
    void finishTitleDrag();
    void applyDockState(bool docked);
    void finishDockLayout(bool docked);
    void ensureContent();
    // The desktop asked for reduced motion (or stopped asking).
    void reduceMotionChanged(bool on);
    void redrawContent();
    bool reduceMotion() const;
    bool morningSizeStored() const;
    PrepPanelPresentation presentation() const;
    void storePresentation(const PrepPanelPresentation& presentation);
    std::optional<MeetingPresentationIdentity> identity(const std::optional<Event>& event) const;
    std::optional<MeetingPresentationIdentity> readingIdentity() const;
    Size morningContentSize(const Rect& visible);

    AppModel& m_model;
    WidgetWindowController& m_widget;
    Options m_options;
    std::unique_ptr<PrepPanel> m_panel;
    // Panels replaced while one of their own events may still run; deleted
    // later, or with the controller.
    std::vector<QPointer<PrepPanel>> m_retired;
    MeetingTransitionDriver m_transitionDriver;
    std::unique_ptr<PanelTransitionCoordinator> m_railTransition;
    // The rail frame the running rail animation heads for.
    std::optional<QRect> m_requestedRailFrame;
    std::unique_ptr<PanelTransitionCoordinator> m_sharedTransition;
    PrepMorphSource* m_sharedSource = nullptr;
    // Set when the shared source is a QObject: tells whether it is gone.
    QPointer<QObject> m_sharedGuard;
    bool m_sharedGuarded = false;
    std::optional<MeetingPresentationIdentity> m_sharedIdentity;
    QTimer m_hoverExit;
    // A drag of the compact toolbar's title: where it began, in global coordinates.
    struct TitleDrag {
        QPoint point;
        QPoint origin; // the panel's top-left at the press
    };
    std::optional<TitleDrag> m_titleDrag;
    std::optional<ReadingPosition> m_savedReadingPosition;
    std::unique_ptr<CoalescedWindowUpdate> m_update;
    std::optional<PresentationState> m_lastPresentationState;
    std::optional<Rect> m_expandedFrame;
    // The panel shows the morning brief, whose frame is never kept as the
    // meeting prep's.
    bool m_showingMorning = false;
    std::optional<Point> m_railOrigin;
    bool m_wasDocked = false;
    bool m_resizing = false;
    bool m_stopped = false;
    bool m_automaticRail = false;
    std::optional<QString> m_dismissedRailID;
    bool m_fittedContent = false;
    bool m_fittingContent = false;
    std::optional<Size> m_morningUserSize;
    int m_refreshCount = 0;
    // The desktop's setting, when neither the options nor the model answer.
    std::unique_ptr<DisplayOptionsMonitor> m_displayOptions;
};

} // namespace tarnwick
