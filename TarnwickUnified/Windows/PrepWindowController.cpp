/*
 * Keeps the prep panel's window in step with the model: hidden, expanded over a brief, docked as a
 * narrow rail, or at the morning brief's size. Model signals are gathered into one refresh, which
 * compares a snapshot, asks the presentation rules what to do and lays the panel out. Openings,
 * the growth out of the details and docking each begin a numbered revision in the model's
 * presentation state; while it is busy, ordinary layout stands back, and the completion holding
 * the current revision settles it. Frames kept between calls are in bottom-left coordinates and
 * are converted at the edge to Qt.
 */
#include "Windows/PrepWindowController.h"

#include "Briefs/BriefFeatureControl.h"
#include "AppModel/AppModel.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/PreparationLifecycle.h"
#include "TimelineGeometry/PanelMotion.h"
#include "TimelineGeometry/PlacementEngine.h"
#include "TimelineGeometry/PrepPanelGeometry.h"
#include "TimelineGeometry/PrepPresentationRules.h"
#include "TimelineGeometry/WindowTransitionMotion.h"
#include "TimelineViews/DisplayOptions.h"
#include "TimelineViews/DisplayOptionsMonitor.h"
#include "Windows/HiddenWindowRelease.h"
#include "Windows/MeetingPrepMorphSurface.h"
#include "Windows/PrepMorphSource.h"
#include "PrepViews/PrepSlimBar.h"
#include "BriefViews/BriefReaderSurface.h"
#include "BriefViews/CompactBriefToolbar.h"
#include "PrepViews/MeetingPrepView.h"
#include "Platform/NativeOutsideClickWatcher.h"
#include "Windows/WidgetWindowController.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace Geometry = PrepPanelGeometry;
namespace Rules = PrepPresentationRules;

namespace {

// The morning brief opens a little slower than a meeting's preparation.
constexpr double morningFade = 0.22;
constexpr double meetingFade = 0.15;

// The root is tested itself because `findChild` looks through descendants only. A null root gives
// null, so callers can pass `m_panel->content()` without a check of their own.
QAbstractScrollArea* firstScrollArea(QWidget* root)
{
    if (!root)
        return nullptr;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(root))
        return area;
    return root->findChild<QAbstractScrollArea*>();
}

// The content may be the surface itself or hold it somewhere below. A null result is an ordinary
// answer: docking and restoring then fall back to the first scroll area, and fitting leaves the
// panel's height alone.
BriefReaderSurface* briefSurface(QWidget* root)
{
    if (!root)
        return nullptr;
    if (auto* surface = qobject_cast<BriefReaderSurface*>(root))
        return surface;
    return root->findChild<BriefReaderSurface*>();
}

} // namespace

// The displays as the window system reports them, flipped once.
struct PrepWindowController::Desk {
    std::vector<DisplayArea> displays;
    std::size_t primary = 0;
    BottomLeftSpace space;

    Desk() : displays(currentDisplays(&primary)), space(displays) {}

    // The work area of the first of the screens found; the fallback without any.
    Rect visible(std::initializer_list<const QScreen*> screens, Rect fallback = Geometry::fallbackVisible) const
    {
        // The order of `screens` is the order of preference. A null entry or a screen whose name
        // is not in `displays` is passed over: `{nullptr, widget's, primary}` gives the widget's
        // work area, and the primary's when the widget's is not listed.
        for (const QScreen* screen : screens) {
            if (!screen)
                continue;
            for (const DisplayArea& display : displays) {
                if (display.name == screen->name())
                    return space.toBottomLeft(display.available);
            }
        }
        // Handed back unconverted, so a caller's own fallback must already be in bottom-left
        // coordinates, as the morph's start frame is.
        return fallback;
    }

    // Heights grow upward in the controller's space and downward in Qt's. `m_expandedFrame` and
    // `m_railOrigin` are kept in the bottom-left space, so a Qt geometry passes through here
    // before it is stored or compared, and through `toQt` before it reaches a window.
    Rect fromQt(const QRect& rect) const { return space.toBottomLeft(rect); }
    QRect toQt(const Rect& rect) const { return space.toTopLeft(rect); }
};

// Model and widget are held by reference and used as late as the destructor, through `stop()`, so
// both must outlive the controller. The panel is built before any signal is connected, because the
// slots reach for `m_panel`.
PrepWindowController::PrepWindowController(AppModel& model, WidgetWindowController& widget, Options options, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_widget(widget)
    , m_options(std::move(options))
{
    // 1. Defaults over the model for every source left empty.
    if (!m_options.currentBriefEvent)
        m_options.currentBriefEvent = [&model] { return model.preparationLifecycle().currentBriefEvent(); };
    if (!m_options.hasDisplayableBrief)
        m_options.hasDisplayableBrief = [&model](const Event& event) { return model.preparationLifecycle().displayableBrief(event).has_value(); };
    if (!m_options.selectedBriefEvent)
        m_options.selectedBriefEvent = [&model] { return model.preparationLifecycle().pinnedEvent(); };
    if (!m_options.briefsConfigured)
        m_options.briefsConfigured = [&model] { return model.briefFeature().enabled(); };
    if (!m_options.briefRunning)
        m_options.briefRunning = [&model] { return model.briefFeature().running(); };
    if (!m_options.makeContent) {
        m_options.makeContent = [this, &model]() -> std::unique_ptr<QWidget> {
            const QPointer<PrepWindowController> self(this);
            auto view = std::make_unique<MeetingPrepView>(model, [self](bool entered) {
                if (self)
                    self->railHoverChanged(entered);
            }, nativeOutsideClickWatcher);
            // Read when the content is made, not when the controller is: a view made at a later
            // opening starts with the setting of that moment. `reduceMotionChanged` tells a view
            // that is already in the panel.
            view->setReduceMotion(reduceMotion());
            return view;
        };
    }

    // The desktop's setting, followed.
    if (!m_options.reduceMotion && !model.windowHooks().reduceMotion) {
        // Made only when neither the options nor the model's hook supplies the setting;
        // `reduceMotion()` asks in the same order and takes a missing monitor as motion allowed.
        m_displayOptions = std::make_unique<DisplayOptionsMonitor>(DisplayOptionsProvider().current());
        connect(m_displayOptions.get(), &DisplayOptionsMonitor::changed, this,
            [this](const DisplayOptions& options) { reduceMotionChanged(options.reduceMotion); });
        m_displayOptions->start();
    }

    // 2. The first panel, hidden.
    buildPanel();

    // 3. The model minimises and restores through this controller.
    const QPointer<PrepWindowController> self(this);
    // The hook lives in the model and could be called after the controller is gone, hence the
    // guarded pointer. `stop()` clears it as well.
    model.windowHooks().animatePrepDock = [self](bool docked) {
        if (self)
            self->animateDock(docked);
    };

    // 4. One refresh per event-loop turn, however many signals.
    m_update = std::make_unique<CoalescedWindowUpdate>([this] { refreshIfChanged(); });
    m_update->listen(&model.presentationClock(), &PresentationClock::revisionChanged);
    m_update->listen(&model.calendarState(), &CalendarFeatureState::changes);
    m_update->listen(&model, &AppModel::hiddenChanged);
    m_update->listen(&model, &AppModel::settingsChanged);
    m_update->listen(&model, &AppModel::visibleChanged);
    m_update->listen(&model.preparationState(), &PreparationFeatureState::changes);
    m_update->listen(&model.widgetGeometry(), &WidgetGeometry::availableWidthChanged);
    m_update->listen(&model.widgetGeometry(), &WidgetGeometry::availableHeightChanged);
    m_update->listen(&model.briefFeature().changes(), &BriefFeatureChanges::configurationChanged);
    m_update->listen(&model.briefFeature().changes(), &BriefFeatureChanges::contentChanged);
    m_update->listen(&model.briefFeature().changes(), &BriefFeatureChanges::runningChanged);
    m_update->listen(&model.assistantState(), &AgentFeatureState::changes);

    // 5. A display change re-places the panel.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { layoutPanel(false); });
    // Both display signals go straight to `layoutPanel` and not through `m_update`: the snapshot
    // holds no display, so a coalesced refresh could find nothing changed and leave the panel
    // where it stood.
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { layoutPanel(false); });

    m_hoverExit.setSingleShot(true);
    // The grace is given in seconds and the timer wants milliseconds: 0.25 would become 250.
    m_hoverExit.setInterval(int(std::lround(PanelMotion::hoverGrace * 1000)));
    connect(&m_hoverExit, &QTimer::timeout, this, [this] {
        // Asked again when the time is up, because during the grace the rail may have been
        // restored or a transition begun, and a shrink would then work against it.
        if (m_stopped || !m_model.preparationState().presentation().docked() || presentation().busy())
            return;
        m_model.preparationState().setPresentationHovered(false);
        layoutPanel(false);
    });
}

PrepWindowController::~PrepWindowController()
{
    // Runs while the panel and its coordinators still exist, since closing uses them. Retired
    // panels wait for a deferred delete that may not come once the event loop has ended, so they
    // are deleted here; entries already gone read as null, which `delete` accepts.
    stop();
    for (const QPointer<PrepPanel>& retired : m_retired)
        delete retired.data();
}

// ---- Model access -------------------------------------------------------------------------------

PrepPanelPresentation PrepWindowController::presentation() const { return m_model.preparationState().presentation(); }

// The presentation is worked on by value: `presentation()` hands out a copy, and a `begin`,
// `animate`, `complete` or `close` on that copy reaches the model only when it is stored here. A
// step that depends on the new state must therefore come after this call.
void PrepWindowController::storePresentation(const PrepPanelPresentation& presentation)
{
    m_model.preparationState().setPresentation(presentation);
}

std::optional<MeetingPresentationIdentity> PrepWindowController::identity(const std::optional<Event>& event) const
{
    // No event gives no identity. Two empty optionals compare equal, so a caller comparing
    // identities has to make sure of its event first, as `presentPanel` does.
    if (!event)
        return std::nullopt;
    return MeetingPresentationIdentity{.scopeID = m_model.bindings().preparationBinding(*event), .occurrenceID = event->id};
}

// The key for the reading position: docking saves it with the position, and the restore scrolls
// back only if the key is still the same, so one meeting's place is not applied to another's
// brief.
std::optional<MeetingPresentationIdentity> PrepWindowController::readingIdentity() const
{
    // Without a pin (briefs are off in this build) the prep target stands in.
    if (const auto& pinned = m_model.preparationState().pinnedPrepIdentity())
        return pinned;
    return identity(m_model.preparationState().prepEvent());
}

// Order of precedence: the option, then the model's hook, then the desktop's monitor. Asked anew
// for each transition, so a change counts from the next one on.
bool PrepWindowController::reduceMotion() const
{
    if (m_options.reduceMotion)
        return m_options.reduceMotion();
    if (m_model.windowHooks().reduceMotion)
        return m_model.windowHooks().reduceMotion();
    return m_displayOptions && m_displayOptions->current().reduceMotion;
}

// In a demo or a check run a resized morning panel is remembered in `m_morningUserSize` alone; the
// stored preference is neither read nor written.
bool PrepWindowController::morningSizeStored() const { return !m_model.demo() && !m_model.checkRun(); }

// ---- Panels -------------------------------------------------------------------------------------

void PrepWindowController::buildPanel()
{
    // The coordinator refers to the panel it was made with, so it goes before that panel is
    // replaced. Assigning `m_panel` would destroy a panel still held there at once; callers
    // replacing one retire it first.
    m_railTransition.reset();
    m_requestedRailFrame.reset();
    m_panel = std::make_unique<PrepPanel>();
    m_panel->resize(int(Geometry::maximumWidth), int(Geometry::unfittedHeight));
    HiddenWindowRelease::install(*m_panel);
    m_railTransition = std::make_unique<PanelTransitionCoordinator>(*m_panel);
    wirePanel();
}

void PrepWindowController::retirePanel()
{
    if (!m_panel)
        return;
    // From here until `buildPanel` runs `m_panel` is null, so the two calls belong directly
    // together. Hidden, with its actions cleared and its content taken out, the old panel no
    // longer calls into the controller while it waits for deletion.
    PrepPanel* old = m_panel.release();
    old->hide();
    old->closeAction = nullptr;
    old->railAction = nullptr;
    old->railDidMove = nullptr;
    old->liveResizeEnded = nullptr;
    old->setContent(nullptr);
    // One of its own events may be running now.
    old->deleteLater();
    // Panels deleted since the last retirement are dropped, so the list holds those still waiting
    // and does not grow with each opening.
    std::erase_if(m_retired, [](const QPointer<PrepPanel>& p) { return p.isNull(); });
    m_retired.emplace_back(old);
}

void PrepWindowController::wirePanel()
{
    // Closing and restoring go to the model's lifecycle rather than to this controller, so the
    // model's state leads and the window follows it through the hook and the signals.
    const QPointer<AppModel> model(&m_model);
    const QPointer<PrepWindowController> self(this);
    m_panel->closeAction = [model] {
        if (model)
            model->preparationLifecycle().closePanel();
    };
    m_panel->railAction = [model] {
        if (model)
            model->preparationLifecycle().restorePanel();
    };
    m_panel->railDidMove = [self](const QRect& frame) {
        if (!self)
            return;
        const Desk desk;
        const Rect moved = desk.fromQt(frame);
        // The width goes along because the rail can be dragged in either form, narrow or widened
        // under the pointer. The origin kept here places the rail in later layouts and is where
        // the next docking ends.
        self->m_railOrigin = Geometry::railOriginAfterDrag(moved.origin(), moved.width);
    };
    m_panel->liveResizeEnded = [self] {
        if (self)
            self->rememberMorningSize();
    };
}

void PrepWindowController::installContent()
{
    std::unique_ptr<QWidget> content = m_options.makeContent();
    // The content must be in the panel before `followReader`, which connects to whatever
    // `m_panel->content()` returns.
    m_panel->setContent(content.release()); // owned by the panel
    followReader();
}

void PrepWindowController::followReader()
{
    // During a morph the content is the surface that holds both views, and this is not called for
    // it. `settleMorph` calls it once the prep content stands in the panel alone, so layouts
    // during the growth do not ask for a fit.
    QWidget* content = m_panel->content();
    if (!content)
        return;
    const QPointer<PrepWindowController> self(this);
    const auto startDrag = [self](QPoint global) {
        if (self)
            self->m_titleDrag = TitleDrag{.point = global, .origin = self->m_panel->pos()};
    };
    const auto moveDrag = [self](QPoint global) {
        // Measured from where the drag began, not from the last move, so no rounding adds up.
        // Pressed at (500, 300) with the panel at (400, 200), a pointer at (530, 290) puts the
        // panel at (430, 190). A move without a start is ignored.
        if (self && self->m_titleDrag)
            self->m_panel->move(self->m_titleDrag->origin + (global - self->m_titleDrag->point));
    };
    const auto finishDrag = [self](QPoint) {
        if (self)
            self->finishTitleDrag();
    };
    // The prep view reports each layout of whichever brief it shows now, and
    // the drags of its toolbar's title and of its local header.
    if (auto* prep = qobject_cast<MeetingPrepView*>(content)) {
        const QPointer<MeetingPrepView> watchedPrep(prep);
        connect(prep, &MeetingPrepView::contentLayout, this, [self, watchedPrep] {
            // A late layout report counts only while its view stands in the current panel; one
            // from a view in a retired panel would otherwise fit the new panel to a brief it does
            // not show.
            if (self && watchedPrep && watchedPrep->window() == self->m_panel.get())
                self->fitContent(false);
        });
        connect(prep, &MeetingPrepView::dragStarted, this, startDrag);
        connect(prep, &MeetingPrepView::dragMoved, this, moveDrag);
        connect(prep, &MeetingPrepView::dragFinished, this, finishDrag);
        // The prep view already passes on the drags and layouts of what it contains. Going on to
        // the searches below could connect to the same toolbar and surface directly and handle
        // each signal twice.
        return;
    }
    // The title of another content's compact toolbar moves the panel by hand.
    if (auto* toolbar = content->findChild<CompactBriefToolbar*>()) {
        connect(toolbar, &CompactBriefToolbar::titleDragStarted, this, startDrag);
        connect(toolbar, &CompactBriefToolbar::titleDragMoved, this, moveDrag);
        connect(toolbar, &CompactBriefToolbar::titleDragFinished, this, finishDrag);
    }
    // The surface lays out again after each render of its brief.
    BriefReaderSurface* surface = briefSurface(content);
    if (!surface)
        return;
    const QPointer<BriefReaderSurface> watched(surface);
    connect(surface, &BriefReaderSurface::contentLayout, this, [self, watched] {
        if (self && watched && watched->window() == self->m_panel.get())
            self->fitContent(false);
    });
}

void PrepWindowController::finishTitleDrag()
{
    // Even a click without a move pulls the panel back into the work area.
    m_titleDrag.reset();
    m_panel->setFrame(m_panel->geometry());
    // `fitContent` takes left and bottom from `m_expandedFrame`, so without this the next fit
    // would pull the panel back to where it was before the drag. A rail's or the morning panel's
    // place is kept out, since this frame is what a meeting's expanded panel returns to.
    if (!m_model.preparationState().presentation().docked() && !m_model.morning().panelOpen())
        m_expandedFrame = Desk().fromQt(m_panel->geometry());
}

// ---- Presentation -------------------------------------------------------------------------------

PrepWindowController::PresentationState PrepWindowController::makePresentationState()
{
    // What the coalesced refresh compares. A new input to the rules or to the rail's layout
    // belongs in this snapshot too, or a change of it alone is taken for no change. The widget's
    // frame is included so that the panel follows when the widget moves or grows.
    const std::optional<Event> current = m_options.currentBriefEvent();
    const bool docked = m_model.preparationState().presentation().docked();
    return {
        .currentID = current ? std::optional(current->id) : std::nullopt,
        .hasBrief = current && m_options.hasDisplayableBrief(*current),
        .pinned = m_model.preparationState().pinnedPrepIdentity(),
        .pinAvailable = m_model.preparationLifecycle().pinnedEvent().has_value(),
        .docked = docked,
        .hovered = m_model.preparationState().presentation().hovered(),
        // Only the rail reads it; measuring its text loads the bar's font.
        .railSize = docked ? railBarSize() : QSize(),
        .visible = m_model.visible(),
        .enabled = m_model.settings().preparationEnabled(),
        .configured = m_options.briefsConfigured(),
        .widgetFrame = m_widget.panel().geometry(),
        .dismissedID = m_dismissedRailID,
    };
}

void PrepWindowController::refreshIfChanged()
{
    if (m_stopped || presentation().busy())
        return;
    // The morning panel is laid out at each refresh without a comparison, and the rules are not
    // asked.
    if (m_model.morning().panelOpen()) {
        layoutPanel(false);
        return;
    }
    // Comes before the comparison because the snapshot says nothing about the brief's length: a
    // longer text can need a taller panel while all the compared values stay equal.
    fitContent(false);
    if (makePresentationState() == m_lastPresentationState)
        return;
    refreshPresentation();
}

void PrepWindowController::refreshPresentation()
{
    // 1. Nothing while stopped or while a transition runs.
    if (m_stopped || presentation().busy())
        return;
    ++m_refreshCount;
    // 2. The snapshot the next coalesced refresh compares.
    m_lastPresentationState = makePresentationState();
    const PresentationState& state = *m_lastPresentationState;

    // 3. The rules decide; the panel follows.
    const Rules::Decision decision = Rules::decide({
        .morningOpen = m_model.morning().panelOpen(),
        .docked = state.docked,
        .preparationEnabled = state.enabled,
        .widgetVisible = state.visible,
        .rendering = m_model.rendering(),
        .briefsConfigured = state.configured,
        .currentID = state.currentID,
        .currentHasBrief = state.hasBrief,
        .pinned = state.pinned.has_value(),
        .pinResolved = state.pinned && m_options.selectedBriefEvent().has_value(),
        .panelVisible = m_panel->isVisible(),
        .automaticRail = m_automaticRail,
        .dismissedID = m_dismissedRailID,
    });
    // An empty answer means the rules leave the flag as it is, which is different from an answer
    // of false.
    if (decision.automaticRail)
        m_automaticRail = *decision.automaticRail;
    switch (decision.action) {
    case Rules::Action::orderOut:
        m_panel->hide();
        return;
    case Rules::Action::showAutomaticRail:
        // Both flags come before the layout, which reads them to choose the rail's size and place.
        // The layout is forced because the panel may still be hidden, and the panel is shown last
        // so that it appears where it belongs.
        m_model.preparationState().setPresentationDocked(true);
        m_model.preparationState().setPresentationHovered(false);
        layoutPanel(true);
        m_panel->show();
        m_panel->raise();
        return;
    case Rules::Action::layout:
        layoutPanel(false);
        return;
    }
}

void PrepWindowController::close()
{
    // 1. The details take their window back.
    makePanel(false);
    // 2. Nothing pending continues.
    m_hoverExit.stop();
    m_transitionDriver.cancel();
    m_railTransition->cancel();
    // 3. No automatic rail for this meeting until it has a brief.
    const std::optional<Event> current = m_options.currentBriefEvent();
    m_dismissedRailID = current ? std::optional(current->id) : std::nullopt;
    // 4. The expanded frame is reopened where the user left it.
    if (m_panel->isVisible() && !m_panel->railMode() && !m_wasDocked && !m_showingMorning
        && presentation().phase != PrepPanelPresentation::Phase::mounting)
        m_expandedFrame = Desk().fromQt(m_panel->geometry());
    // 5. Hidden and closed.
    m_panel->hide();
    // Stored before the refresh below, which reads the model's presentation and returns at once if
    // it is still busy.
    PrepPanelPresentation closed = presentation();
    closed.close();
    storePresentation(closed);
    // 6. The rules may bring the rail back for another meeting.
    refreshPresentation();
}

void PrepWindowController::stop()
{
    if (m_stopped)
        return;
    if (m_model.windowHooks().animatePrepDock)
        m_model.windowHooks().animatePrepDock = nullptr;
    // Set before `close()`, whose last step is a refresh: that refresh then does nothing and
    // cannot bring an automatic rail back. The flag also makes a second call harmless, such as the
    // destructor's after an explicit stop.
    m_stopped = true;
    close();
    if (m_update) {
        m_update->stop();
        m_update.reset();
    }
    disconnect(qGuiApp, nullptr, this, nullptr);
}

// ---- Opening ------------------------------------------------------------------------------------

void PrepWindowController::presentPanel()
{
    // 1. The same meeting already grown out of its details only refreshes.
    const std::optional<Event>& prepEvent = m_model.preparationState().prepEvent();
    // After a finished morph `m_sharedSource` stays set until `makePanel` ends the sharing, which
    // is how a second request for the same meeting is recognised and does not replace the panel.
    if (m_sharedSource && !m_model.morning().panelOpen() && !m_model.preparationState().presentation().docked() && prepEvent
        && m_sharedIdentity == identity(prepEvent)) {
        refreshIfChanged();
        return;
    }
    // 2. Nothing of an earlier opening continues.
    makePanel(false);
    m_hoverExit.stop();
    m_railTransition->cancel();
    m_transitionDriver.cancel();
    // 3. Not after a stop.
    if (m_stopped)
        return;
    // 4. A new presentation revision, mounting.
    PrepPanelPresentation opening = presentation();
    // The revision marks this opening. If another opening or a docking begins before the fade
    // ends, the completion below holds an old number and leaves the newer transition to settle
    // itself.
    const std::uint64_t revision = opening.begin(true);
    if (!opening.docked())
        opening.setDocked(false);
    storePresentation(opening);
    // A height fitted to the previous brief must not size this one; until the new reader has
    // rendered, layouts use the default expanded height.
    m_fittedContent = false;

    // 5. A new panel in place of the old one.
    retirePanel();
    buildPanel();
    const Desk desk;
    const Rect visible = desk.visible({m_widget.panel().screen(), QGuiApplication::primaryScreen()});
    const bool morning = m_model.morning().panelOpen();
    m_panel->setSheetCornerRadius(morning ? 17 : 16);
    if (morning) {
        // Rounded up, so that the whole-pixel minimum is not below the computed one: 479.2 becomes
        // 480.
        const Size minimum = Geometry::morningMinimumSize(visible);
        m_panel->setResizable(true, QSize(int(std::ceil(minimum.width)), int(std::ceil(minimum.height))));
    } else {
        m_panel->setResizable(false);
    }

    // 6. Sized for its look against the right edge above the widget.
    const Size size = morning ? morningContentSize(visible) : Geometry::expandedSize(std::nullopt, visible);
    const Rect frame = Geometry::openedFrame(size, visible, desk.fromQt(m_widget.panel().geometry()).maxY());
    m_panel->setFrame(desk.toQt(frame));
    // The morning panel's frame is no place for meeting prep: another size,
    // another spot.
    m_showingMorning = morning;
    // Read back from the panel after `setFrame`, so it holds the place the panel reports rather
    // than the one computed above.
    m_expandedFrame = morning ? std::nullopt : std::optional(desk.fromQt(m_panel->geometry()));

    // 7. Its content, laid out before it shows.
    installContent();
    m_automaticRail = false;
    m_dismissedRailID.reset();
    // Taken from the flag as it is now, so the first layout after the opening does not mistake an
    // unchanged look for a docking or a restore and place the panel anew.
    m_wasDocked = m_model.preparationState().presentation().docked();
    m_panel->setRailMode(m_wasDocked);
    redrawContent();
    fitContent(false);

    // 8. Fades in; its completion settles the revision.
    PrepPanelPresentation animating = presentation();
    animating.animate(revision);
    storePresentation(animating);
    const QPointer<PrepWindowController> self(this);
    m_transitionDriver.transition({
        .destination = m_panel.get(),
        .reduceMotion = reduceMotion(),
        .activate = !m_wasDocked,
        .kind = MeetingTransitionKind::fade,
        .afterLayout = [self] {
            // Forced, because an unforced fit is refused in the transitioning phase.
            if (self)
                self->fitContent(true);
        },
        .finalFrame = m_panel->geometry(),
        .duration = morning ? morningFade : meetingFade,
        .completion = [self, revision] {
            if (!self)
                return;
            PrepPanelPresentation settled = self->presentation();
            const bool current = settled.complete(revision);
            self->storePresentation(settled);
            if (current && !self->m_stopped) {
                // Refreshes were turned away while the fade ran. With the settled state stored,
                // this one catches up with whatever changed in the meantime, and the fit after it
                // takes a brief that rendered during the fade.
                self->refreshPresentation();
                self->fitContent(false);
            }
        },
    });
}

void PrepWindowController::morph(PrepMorphSource& source)
{
    // 1. Only the meeting the details show, selected, grows out of them.
    const std::optional<Event> prepEvent = m_model.preparationState().prepEvent();
    // In each of these cases there is no matching details view to grow from, or the panel is
    // wanted in another form, and the ordinary opening decides.
    if (m_stopped || m_model.morning().panelOpen() || m_model.preparationState().presentation().docked() || !prepEvent
        || !m_model.selected().contains(prepEvent->id) || source.morphEventID() != prepEvent->id) {
        presentPanel();
        return;
    }
    // 2. Nothing of an earlier opening continues.
    makePanel(false);
    m_hoverExit.stop();
    m_railTransition->cancel();
    m_transitionDriver.cancel();
    // 3. The details' frame, then their content, lent.
    const std::optional<QRect> sourceFrame = source.morphFrame();
    // Without a frame the details are not asked to lend anything, so the fallback below has
    // nothing to give back.
    QWidget* outgoing = sourceFrame ? source.beginPrepPresentation() : nullptr;
    if (!outgoing) {
        presentPanel();
        return;
    }
    // Taken while the widget still sits in the details' window. A widget 12 to the right of and 40
    // below that window's corner gives (12, 40), which lets the surface draw it at the same spot
    // in the new panel.
    const QPoint outgoingOffset = outgoing->mapTo(outgoing->window(), QPoint(0, 0));
    PrepPanelPresentation opening = presentation();
    const std::uint64_t revision = opening.begin(true);
    storePresentation(opening);

    // 4. A new panel where the details were, shared with them until the hand-over ends.
    retirePanel();
    buildPanel();
    m_sharedSource = &source;
    // The source's interface is not itself a `QObject`, so its lifetime can be watched only if the
    // object behind it is one. `m_sharedGuarded` records that: a null guard means the source was
    // deleted if it had been watched, and says nothing if it had not.
    m_sharedGuard = dynamic_cast<QObject*>(&source);
    m_sharedGuarded = !m_sharedGuard.isNull();
    m_sharedIdentity = identity(prepEvent);
    m_panel->setResizable(false);
    m_panel->setSheetCornerRadius(WindowTransitionMotion::morphCornerRadius(0));
    m_panel->setGeometry(*sourceFrame);

    // 5. Grown around the card's centre, upward from its bottom edge.
    const Desk desk;
    const QScreen* sourceScreen = QGuiApplication::screenAt(sourceFrame->center());
    const Rect start = desk.fromQt(*sourceFrame);
    // With none of the screens found, the details' own frame serves as the work area.
    const Rect visible = desk.visible({sourceScreen, m_widget.panel().screen(), QGuiApplication::primaryScreen()}, start);
    const Rect target = Geometry::morphTarget(start, Geometry::expandedSize(std::nullopt, visible), visible);
    // Set to the goal before the growth begins: a fit or layout that follows works from where the
    // panel is going, not from a frame it passes on the way.
    m_expandedFrame = target;

    // 6. The prep content, laid out once at its final size, over the details' own.
    const QSize targetSize(int(std::lround(target.width)), int(std::lround(target.height)));
    auto surface = std::make_unique<MeetingPrepMorphSurface>(*outgoing, outgoingOffset, m_options.makeContent(), targetSize);
    // The surface leaves the panel when the morph settles, while the callbacks can live on in the
    // coordinator, so a step checks for it first.
    const QPointer<MeetingPrepMorphSurface> morphing(surface.get());
    m_panel->setContent(surface.release()); // owned by the panel
    m_fittedContent = false;
    m_automaticRail = false;
    m_dismissedRailID.reset();
    m_wasDocked = false;
    m_showingMorning = false;
    m_panel->setRailMode(false);

    // 7. One window grows while the details fade out and the prep content in.
    PrepPanelPresentation animating = presentation();
    animating.animate(revision);
    storePresentation(animating);
    const QPointer<PrepWindowController> self(this);
    // Compared in the finish but not dereferenced there, so it does no harm if the source is gone
    // by then.
    PrepMorphSource* shared = &source;
    m_sharedTransition = std::make_unique<PanelTransitionCoordinator>(*m_panel);
    m_sharedTransition->animate(PanelTransitionCoordinator::Mode::expanded, desk.toQt(target), PanelMotion::expand,
        reduceMotion(), {
            .activate = true,
            .interactive = false,
            .step = [self, morphing](double progress) {
                if (!self || !morphing)
                    return;
                morphing->setProgress(progress);
                self->m_panel->setSheetCornerRadius(WindowTransitionMotion::morphCornerRadius(progress));
                self->m_panel->update();
            },
            .finish = [self, revision, shared] {
                // A finish after the hand-over ended, or after a newer opening, does nothing.
                if (!self || self->m_sharedSource != shared)
                    return;
                PrepPanelPresentation settled = self->presentation();
                const bool current = settled.complete(revision);
                self->storePresentation(settled);
                if (!current || self->m_stopped)
                    return;
                // Swaps the contents but does not end the sharing. It comes before the fit, which
                // needs the prep view itself in the panel and not the surface that held both.
                self->settleMorph();
                self->fitContent(false);
                self->refreshPresentation();
            },
        });
}

void PrepWindowController::settleMorph()
{
    auto* surface = qobject_cast<MeetingPrepMorphSurface*>(m_panel->content());
    // Content of another kind means the morph has settled already, so the call from `makePanel`
    // after a finished morph changes nothing.
    if (!surface)
        return;
    // Both views have to leave the surface before `setContent` lets it go: the details' view
    // returns to its owner and the prep view is taken out to become the panel's content.
    surface->returnOutgoing();
    std::unique_ptr<QWidget> content = surface->takeIncoming();
    m_panel->setSheetCornerRadius(WindowTransitionMotion::morphCornerRadius(1));
    m_panel->setContent(content.release()); // owned by the panel; the surface goes
    m_panel->update();
    followReader();
}

void PrepWindowController::makePanel(bool orderFront)
{
    // 1. Nothing is shared.
    if (!m_sharedSource)
        return;
    // 2. A morph in flight ends at its last frame first.
    if (m_sharedTransition) {
        // `m_sharedSource` is still set here on purpose: the finish callback checks it, and
        // cleared earlier it would turn the finish away and leave the revision unsettled.
        m_sharedTransition->advance(1);
        m_sharedTransition.reset();
    }
    m_transitionDriver.cancel();
    m_railTransition->cancel();
    // 3. The prep content stays; the details' goes back to them, unless they are gone.
    settleMorph();
    // Cleared before the source is told, so that a call from there back into the controller finds
    // nothing shared and does not end the hand-over twice.
    PrepMorphSource* source = std::exchange(m_sharedSource, nullptr);
    const bool gone = m_sharedGuarded && m_sharedGuard.isNull();
    m_sharedGuard = nullptr;
    m_sharedGuarded = false;
    m_sharedIdentity.reset();
    if (!gone)
        source->endPrepPresentation();
    // 4. The panel is already the controller's own; it only shows when asked.
    if (orderFront) {
        m_panel->show();
        m_panel->raise();
    }
}

// ---- Placement ----------------------------------------------------------------------------------

Size PrepWindowController::morningContentSize(const Rect& visible)
{
    // The preference is looked up until a size is known, then the remembered one serves. That size
    // is kept as the user gave it and is combined with the work area at each call, so a stay on a
    // small display does not overwrite it.
    if (!m_morningUserSize && morningSizeStored()) {
        const PreferenceDomain preferences = m_options.preferences.value_or(PreferenceDomain::standard());
        if (const auto stored = preferences.value(morningSizeKey))
            m_morningUserSize = Geometry::morningPreference(*stored);
    }
    return Geometry::morningContentSize(m_morningUserSize, visible);
}

QSize PrepWindowController::railBarSize() const
{
    // Follows the text the bar shows, so its width changes with title, time and status. The docked
    // snapshot holds this size, which is how a renamed meeting leads to a new layout. With no
    // event a placeholder title is measured.
    const std::optional<Event> event = m_model.preparationLifecycle().panelEvent();
    return PrepSlimBar::size(event ? event->title : QStringLiteral("Meeting unavailable"), m_model.preparationLifecycle().panelTimeLabel(),
        m_model.preparationLifecycle().railStatus());
}

void PrepWindowController::reduceMotionChanged(bool on)
{
    if (m_stopped)
        return;
    if (auto* prep = qobject_cast<MeetingPrepView*>(m_panel->content()))
        prep->setReduceMotion(on);
    // Switched off, nothing running needs changing: the next transition asks `reduceMotion()` when
    // it starts.
    if (!on)
        return;
    // Every running animation ends where it was going.
    if (m_sharedTransition && m_sharedTransition->isAnimating())
        m_sharedTransition->advance(1);
    m_transitionDriver.complete();
    if (m_railTransition->isAnimating())
        m_railTransition->advance(1);
}

void PrepWindowController::ensureContent()
{
    if (!m_panel->content())
        installContent();
}

void PrepWindowController::redrawContent()
{
    // The docked form follows the flags at once, not a turn later.
    if (auto* prep = qobject_cast<MeetingPrepView*>(m_panel->content()))
        prep->refresh();
}

void PrepWindowController::layoutPanel(bool force)
{
    // 1. Not while stopped, busy, re-entered or resized by the user.
    if (m_stopped || presentation().busy() || m_resizing)
        return;
    // 2. Hidden panels are not laid out unless forced.
    if (!force && !m_panel->isVisible())
        return;
    // The setters and the frame change below can send signals that lead back here. Each way out
    // from this point must clear the flag; left set, it would stop later layouts and keep the
    // morning size from being remembered.
    m_resizing = true;
    const bool docked = m_model.preparationState().presentation().docked();
    // A forced layout or a change of look goes to the widget's display. Otherwise the panel's own
    // display comes first, so a panel the user moved to a second screen is not fetched back by an
    // ordinary refresh.
    const bool reposition = force || m_wasDocked != docked;
    const Desk desk;
    const Rect visible = reposition
        ? desk.visible({m_widget.panel().screen(), QGuiApplication::primaryScreen()})
        : desk.visible({m_panel->screen(), m_widget.panel().screen(), QGuiApplication::primaryScreen()});
    const double widgetTop = desk.fromQt(m_widget.panel().geometry()).maxY();

    // 3. The expanded size for the look.
    Size expanded;
    if (m_model.morning().panelOpen())
        expanded = morningContentSize(visible);
    else if (m_fittedContent && m_expandedFrame)
        expanded = Geometry::expandedSize(m_expandedFrame->height, visible);
    else
        expanded = Geometry::expandedSize(std::nullopt, visible);

    // 4. Rail behaviour follows the docked flag. Only the morning panel
    // keeps its minimum size: a window manager holds any other look to it.
    m_panel->setRailMode(docked);
    if (!m_model.morning().panelOpen() && m_panel->resizable()) {
        m_panel->setResizable(false);
        m_panel->setSheetCornerRadius(16);
    }
    ensureContent();
    redrawContent();

    // 5. The target frame.
    const Rect current = desk.fromQt(m_panel->geometry());
    Rect target;
    if (docked) {
        // Only on the step from expanded to docked. In later layouts `current` is the rail's own
        // frame and would overwrite the one the restore returns to.
        if (!m_wasDocked) {
            if (m_panel->isVisible() && !m_showingMorning)
                m_expandedFrame = current;
            m_showingMorning = false;
            m_model.preparationState().setPresentationHovered(false);
        }
        const QSize bar = railBarSize();
        const Size size = m_model.preparationState().presentation().hovered() ? Size{.width = double(bar.width()), .height = double(bar.height())}
                                                     : Geometry::rail;
        target = Geometry::railFrame(size, visible, widgetTop, m_railOrigin);
    } else if (reposition) {
        const Point origin = m_expandedFrame ? m_expandedFrame->origin()
                                             : Geometry::openedFrame(expanded, visible, widgetTop).origin();
        target = PlacementEngine::clamp(Rect::from(origin, expanded), visible);
    } else {
        // Keeps the lower left corner and changes the size alone, so the panel grows upward. At
        // (100, 200) a height going from 400 to 560 moves the top edge from 600 to 760, unless the
        // clamp has to shift it.
        target = PlacementEngine::clamp(Rect::from(current.origin(), expanded), visible);
    }

    // 6. A settled rail widens into the hover bar, or narrows back, in motion.
    const QRect targetFrame = desk.toQt(target);
    if (docked && m_wasDocked && !force && m_panel->geometry() != targetFrame) {
        // Refreshes can arrive while the rail is moving. Starting again for the same frame would
        // restart the motion each time, so the requested frame is compared and not the geometry,
        // which is still on its way.
        if (m_railTransition->isAnimating() && m_requestedRailFrame == targetFrame) {
            m_resizing = false; // already heading there
            return;
        }
        m_requestedRailFrame = targetFrame;
        if (m_railTransition->mode() == PanelTransitionCoordinator::Mode::hidden)
            m_railTransition->reset(PanelTransitionCoordinator::Mode::hover);
        const QPointer<PrepWindowController> self(this);
        m_railTransition->animate(PanelTransitionCoordinator::Mode::hover, targetFrame,
            m_model.preparationState().presentation().hovered() ? PanelMotion::hoverIn : PanelMotion::hoverOut, reduceMotion(),
            {.interactive = true, .finish = [self] {
                 if (self)
                     self->m_panel->update();
             }});
        m_resizing = false;
        return;
    }

    // 7. Applied at once otherwise.
    m_railTransition->cancel();
    m_requestedRailFrame.reset();
    if (target != current)
        m_panel->setFrame(targetFrame);
    // Updated last, since the steps above compare it with the new flag. The early returns need no
    // update: they are reached only when both already say docked.
    m_wasDocked = docked;
    m_panel->update();
    m_resizing = false;
}

void PrepWindowController::railHoverChanged(bool entered)
{
    // 1. A pending shrink is dropped.
    m_hoverExit.stop();
    // 2. Only a settled rail reacts.
    if (m_stopped || !m_model.preparationState().presentation().docked() || presentation().busy())
        return;
    // 3. Entering widens the rail at once; leaving shrinks it after a grace.
    if (entered) {
        // The flag comes first because `layoutPanel` reads it to choose between the hover bar and
        // the narrow rail.
        m_model.preparationState().setPresentationHovered(true);
        layoutPanel(false);
    } else {
        // The shrink itself happens in the timer's slot. A pointer that comes back within the
        // grace stops the timer at the top of this method, so the rail does not flicker.
        m_hoverExit.start();
    }
}

void PrepWindowController::applyDockState(bool docked)
{
    m_model.preparationState().setPresentationDocked(docked);
    m_model.preparationState().setPresentationHovered(false);
    m_panel->setRailMode(docked);
    if (docked && m_panel->hasFocus())
        m_panel->clearFocus();
    // Brought in line here, so the first layout after the transition sees no change of look: it
    // neither places the panel again nor saves the rail's frame as the expanded one.
    m_wasDocked = docked;
    redrawContent();
}

void PrepWindowController::finishDockLayout(bool docked)
{
    if (docked)
        return;
    // The fit comes before the scrolling, because a new height changes how far the reader can
    // scroll. A restore runs through here twice, after the layout and again at completion, with
    // the same saved position.
    fitContent(true);
    if (!m_savedReadingPosition || m_savedReadingPosition->identity != readingIdentity())
        return;
    if (BriefReaderSurface* surface = briefSurface(m_panel->content())) {
        surface->restoreReadingPosition({.selectionStart = m_savedReadingPosition->selectionStart,
            .selectionLength = m_savedReadingPosition->selectionLength,
            .origin = m_savedReadingPosition->scroll});
        return;
    }
    QAbstractScrollArea* reader = firstScrollArea(m_panel->content());
    if (!reader)
        return;
    reader->horizontalScrollBar()->setValue(m_savedReadingPosition->scroll.x());
    reader->verticalScrollBar()->setValue(m_savedReadingPosition->scroll.y());
    if (auto* text = qobject_cast<QTextEdit*>(reader)) {
        // Qt counts the closing paragraph mark too: a text of 11 characters has a count of 12, and
        // its last cursor position is 11. An end of 11 therefore passes the test below and 12 does
        // not.
        const int length = text->document()->characterCount();
        const int start = m_savedReadingPosition->selectionStart;
        const int end = start + m_savedReadingPosition->selectionLength;
        // A selection that no longer lies inside the text is dropped.
        if (start >= 0 && end < length) {
            QTextCursor cursor(text->document());
            cursor.setPosition(start);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            text->setTextCursor(cursor);
            // Set a second time because `setTextCursor` scrolls to make the cursor visible, which
            // can undo the values set above.
            text->horizontalScrollBar()->setValue(m_savedReadingPosition->scroll.x());
            text->verticalScrollBar()->setValue(m_savedReadingPosition->scroll.y());
        }
    }
}

void PrepWindowController::animateDock(bool docked)
{
    // 1. Only a change of look.
    if (m_stopped || m_model.preparationState().presentation().docked() == docked)
        return;
    // 2. The details take their window back; nothing pending continues.
    makePanel(true);
    m_hoverExit.stop();
    m_railTransition->cancel();
    m_transitionDriver.cancel();
    const Desk desk;
    // A hidden panel's screen is left out by passing null, and the widget's display decides
    // instead.
    const Rect visible = desk.visible({m_panel->isVisible() ? m_panel->screen() : nullptr, m_widget.panel().screen(),
        QGuiApplication::primaryScreen()});
    const double widgetTop = desk.fromQt(m_widget.panel().geometry()).maxY();

    Point origin;
    Size size;
    if (!docked) {
        // 3. Restoring: the frame the panel had.
        size = Geometry::expandedSize(m_expandedFrame ? std::optional(m_expandedFrame->height) : std::nullopt, visible);
        origin = m_expandedFrame ? m_expandedFrame->origin() : Geometry::openedFrame(size, visible, widgetTop).origin();
    } else {
        // 4. Docking: the frame and the reading position are kept for the restore.
        m_expandedFrame = desk.fromQt(m_panel->geometry());
        const auto readingFor = readingIdentity();
        // Without an identity nothing is saved. An older position may then remain, but the restore
        // compares identities and passes it over.
        if (BriefReaderSurface* surface = briefSurface(m_panel->content()); surface && readingFor) {
            const BriefReaderSurface::ReadingPosition reading = surface->readingPosition();
            m_savedReadingPosition = ReadingPosition{.identity = *readingFor,
                .scroll = reading.origin,
                .selectionStart = reading.selectionStart,
                .selectionLength = reading.selectionLength};
        } else if (QAbstractScrollArea* reader = firstScrollArea(m_panel->content()); reader && readingFor) {
            ReadingPosition position{.identity = *readingFor,
                .scroll = QPoint(reader->horizontalScrollBar()->value(), reader->verticalScrollBar()->value())};
            if (auto* text = qobject_cast<QTextEdit*>(reader)) {
                const QTextCursor cursor = text->textCursor();
                position.selectionStart = cursor.selectionStart();
                // Start and end are ordered whichever way the user selected, so the length is not
                // negative: from 20 back to 12 gives start 12 and length 8. The direction is not
                // kept.
                position.selectionLength = cursor.selectionEnd() - cursor.selectionStart();
            }
            m_savedReadingPosition = position;
        }
        size = Geometry::rail;
        // A rail the user has dragged returns to its place. Otherwise it stands at the right edge,
        // above the widget: a work area ending at 1920 and a rail 48 wide would give x = 1872.
        origin = m_railOrigin.value_or(Point{.x = visible.maxX() - Geometry::rail.width,
            .y = Geometry::anchorBottom(visible, widgetTop)});
    }

    // 5. A transition revision of the model's presentation.
    m_automaticRail = false;
    PrepPanelPresentation moving = presentation();
    const std::uint64_t revision = moving.begin(false);
    // Stored before the transition starts: from then on refreshes and `layoutPanel` stand back, so
    // the flag changes made in `prepare` do not place the panel while the driver is moving it.
    storePresentation(moving);
    const Rect target = PlacementEngine::clamp(Rect::from(origin, size), visible);
    // Restored there: the fitting that follows keeps to it, not to a frame
    // the window manager has yet to confirm.
    if (!docked)
        m_expandedFrame = target;

    // 6. Squeezed into the rail, or grown out of it.
    const QPointer<PrepWindowController> self(this);
    m_transitionDriver.transition({
        .source = m_panel.get(),
        .destination = m_panel.get(),
        .reduceMotion = reduceMotion(),
        .activate = !docked,
        .kind = docked ? MeetingTransitionKind::minimize : MeetingTransitionKind::restore,
        .prepare = [self, docked] {
            if (self)
                self->applyDockState(docked);
        },
        .afterLayout = [self, docked] {
            if (self)
                self->finishDockLayout(docked);
        },
        .finalFrame = desk.toQt(target),
        .duration = docked ? PanelMotion::prepMinimize : PanelMotion::prepRestore,
        .completion = [self, revision, docked] {
            if (!self)
                return;
            PrepPanelPresentation settled = self->presentation();
            const bool current = settled.complete(revision);
            self->storePresentation(settled);
            if (!current || self->m_stopped)
                return;
            // Shown now: the reader lays out at its real size before it scrolls back.
            self->finishDockLayout(docked);
            self->refreshPresentation();
        },
    });
}

// ---- Content fitting and the morning size -------------------------------------------------------

void PrepWindowController::fitContent(bool force)
{
    // 1. Only a settled, expanded meeting brief whose reader has rendered.
    const PrepPanelPresentation state = presentation();
    if (m_sharedSource && state.busy() && !force)
        return;
    // `m_fittingContent` stops the loop this method would cause: its own frame change makes the
    // surface lay out again, which reports a layout and asks for another fit.
    if (m_stopped || m_fittingContent || !m_panel->content() || state.docked() || m_model.morning().panelOpen())
        return;
    if (!force && state.phase == PrepPanelPresentation::Phase::transitioning)
        return;
    // While a run is under way the height would follow a text that is still changing. The end of a
    // run reaches `refreshIfChanged` through the signals the controller listens to, and the fit is
    // made then.
    if (m_model.preparationState().prepBusy() || m_model.assistantState().agentRunEventID() || m_options.briefRunning() || !m_model.preparationState().prepEvent())
        return;
    BriefReaderSurface* surface = briefSurface(m_panel->content());
    if (!surface || !surface->hasRenderedContent())
        return;
    m_fittingContent = true;

    // 2. The bottom stays; the height follows the brief.
    const Desk desk;
    const Rect current = desk.fromQt(m_panel->geometry());
    const Rect visible = desk.visible({m_panel->isVisible() ? m_panel->screen() : nullptr, m_widget.panel().screen(),
        QGuiApplication::primaryScreen()}, current);
    // In this space `minY` is the lower edge. Holding it while the height changes lets a longer
    // brief extend upward, away from the widget below.
    const double bottom = m_expandedFrame ? m_expandedFrame->minY()
                                          : Geometry::anchorBottom(visible, desk.fromQt(m_widget.panel().geometry()).maxY());
    const double fitting = surface->fittingHeight();
    const Size size = Geometry::fittedSize(surface->height() > 0 ? std::optional(fitting) : std::nullopt,
        m_panel->content()->height(), surface->height(), visible);
    // Across from where the controller put it: a window just mapped again may
    // still report the spot its window manager's frame gave it.
    const double left = m_expandedFrame ? m_expandedFrame->x : current.x;
    const Rect target = PlacementEngine::clamp(Rect{.x = left, .y = bottom, .width = size.width, .height = size.height}, visible);
    // Set even when the frame turns out unchanged: from now on `layoutPanel` takes the height from
    // `m_expandedFrame` and not the default, so the next refresh does not undo the fit.
    m_fittedContent = true;
    m_expandedFrame = target;

    // 3. Applied with the reading position kept.
    if (target != current) {
        // Read before the resize, which can move the text. Activating the layout gives the surface
        // its new size at once; restored earlier, the position would be applied to the old one.
        const BriefReaderSurface::ReadingPosition reading = surface->readingPosition();
        m_panel->setFrame(desk.toQt(target));
        if (QLayout* layout = m_panel->layout())
            layout->activate();
        surface->restoreReadingPosition(reading);
    }
    m_fittingContent = false;
}

void PrepWindowController::rememberMorningSize()
{
    // With `m_resizing` set the size comes from the controller's own layout and is not a choice of
    // the user's.
    if (!m_model.morning().panelOpen() || m_resizing)
        return;
    const QSize size = m_panel->size();
    // Remembered before the question of storing, so that a demo or check run still reopens the
    // morning panel at this size for as long as the controller lives.
    m_morningUserSize = Size{.width = double(size.width()), .height = double(size.height())};
    if (!morningSizeStored())
        return;
    PreferenceDomain preferences = m_options.preferences.value_or(PreferenceDomain::standard());
    if (!preferences.set({{morningSizeKey, Geometry::morningPreferenceValue(*m_morningUserSize)}}))
        qWarning("Pellmoor Calendar: the morning panel's size could not be saved.");
}

} // namespace tarnwick
