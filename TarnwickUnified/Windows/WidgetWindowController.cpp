/*
 * Keeps one floating timeline panel in step with the model, the attached displays and the user's
 * gestures. Model signals are merged through `m_update` into `sync()`, which refreshes the canvas
 * and then places the panel; visibility, settings and display changes come in by their own hooks
 * and reach the same `updatePlacement()`. Placement runs both ways: `updatePlacement()` turns the
 * saved settings into a frame, and `savePlacement()` turns a dragged frame back into settings.
 * `m_restoring` keeps these two from setting each other off, and `m_stopped` bars both once
 * `stop()` has run.
 */
#include "Windows/WidgetWindowController.h"
#include "AppModel/EventActivation.h"

#include "AppModel/AppModel.h"
#include "AppModel/TimelineLayout.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/TimelineNavigation.h"
#include "CalendarSources/Google/GoogleCalendarProvider.h"
#include "SettingsViews/CalendarConnectionMenu.h"
#include "TimelineGeometry/CalendarConnectionGeometry.h"
#include "TimelineViews/DisplayOptions.h"
#include "TimelineViews/TimelineCanvas.h"
#include "TimelineViews/WidgetGlassBackground.h"
#include "Windows/MeetingHoverPreviewController.h"
#include "Windows/WidgetHoverPreview.h"
#include "Windows/PanelWidgetHost.h"
#include "Windows/RoundedWindowShape.h"
#include "Windows/WidgetInteraction.h"
#include "Platform/X11Desktop.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <algorithm>

namespace tarnwick {

// The parts are made in the order they need each other: the host takes the panel and canvas, the
// interaction takes the host, the router takes the interaction. `updatePlacement()` asks the
// interaction about gestures, so the first placement comes last. The panel is not shown here; that
// waits for `show()`.
WidgetWindowController::WidgetWindowController(AppModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_panel(std::make_unique<TimelinePanel>(model.settings().alwaysOnTop))
    , m_update([this] { sync(); })
{
    m_canvas = new TimelineCanvas(model);
    m_panel->setContent(m_canvas);
    m_panel->resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    // The outline is a closure, so a call measures the canvas's geometry and scale as they are
    // then, not as they were at construction.
    m_shape = new RoundedWindowShape(*m_panel, [this] {
        const QRectF glass = m_canvas->geometry();
        const double radius = WidgetGlassBackground{.scale = m_canvas->scene().scale}.cornerRadius(glass.height());
        QPainterPath outline;
        outline.addRoundedRect(glass, radius, radius);
        return outline;
    }, m_canvas);

    // These closures look their targets up when called. `m_interaction` does not exist yet at this
    // point, and `m_statusMenu` is empty until `setStatusMenu()`, in which case the host gets a
    // null menu.
    m_host = std::make_unique<PanelWidgetHost>(*m_panel, *m_canvas,
        PanelWidgetHost::Wiring{
            .statusMenu = [this]() -> QMenu* { return m_statusMenu ? m_statusMenu() : nullptr; },
            .placementOf = [this](const QRect& frame) { return placementOf(frame); },
            .timerFired = [this](WidgetTimer timer) { m_interaction->timerFired(timer); },
            .menuOpen =
                [&model](bool open) {
                    // Opening and closing both count as an interaction, as they do for the
                    // calendar chooser below.
                    model.setTimelineMenuActive(open);
                    model.navigation().recordInteraction();
                }});
    m_interaction = std::make_unique<WidgetInteraction>(model, *m_host);
    m_interaction->placementWanted = [this] { updatePlacement(false); };
    m_interaction->moveModeToggled = [this] { toggleMoveMode(); };
    m_panel->moved = [this] { windowDidMove(); };
    m_router = std::make_unique<WidgetEventRouter>(*m_interaction, nullptr);
    // Installed on the application, the filter sees the events of its objects before they do, not
    // just the panel's. `stop()` has to take it out again before the router goes.
    qGuiApp->installEventFilter(m_router.get());

    m_update.listen(&model, &AppModel::changes);
    // A re-read in the background writes the reading flag and the time of
    // the last read twice a minute; they rebuild the strip only when what it
    // shows of them changes. The other fields signal only real changes.
    const CalendarFeatureState& calendar = model.calendarState();
    m_update.listen(&calendar, &CalendarFeatureState::eventsChanged);
    m_update.listen(&calendar, &CalendarFeatureState::calendarsChanged);
    m_update.listen(&calendar, &CalendarFeatureState::readStateChanged);
    m_update.listen(&calendar, &CalendarFeatureState::connectingChanged);
    m_update.listen(&calendar, &CalendarFeatureState::googleConnectionErrorChanged);
    connect(&calendar, &CalendarFeatureState::lastReadChanged, this, &WidgetWindowController::readProgressed);
    connect(&calendar, &CalendarFeatureState::isRefreshingChanged, this, &WidgetWindowController::readProgressed);
    m_update.listen(&model.interactionState(), &TimelineInteractionState::changes);
    m_update.listen(&model.presentationClock(), &PresentationClock::revisionChanged);

    // The hooks are stored in the model, outside this object's lifetime, so they hold a QPointer,
    // which reads null once the controller is destroyed, instead of a bare `this`.
    const QPointer<WidgetWindowController> self(this);
    model.windowHooks().placementChanged = [self] {
        if (!self)
            return;
        self->applyAppearance();
        self->updatePlacement(false);
    };
    model.windowHooks().visibilityChanged = [self] {
        if (self)
            self->applyVisibility();
    };
    m_hoverPreview = std::make_unique<WidgetHoverPreview>(model, *m_canvas);
    model.windowHooks().hoverChanged = [self] {
        if (self)
            self->m_hoverPreview->hoverChanged();
    };
    // The pointer tracking reads the real pointer; the bubble follows it.
    m_interaction->pointerTracked = [self] {
        // Hands the preview its own current pointer position again, so the bubble is worked out
        // anew on the tracking's beat.
        if (self)
            self->m_hoverPreview->pointerMoved(self->m_hoverPreview->pointer());
    };
    m_interaction->bubbleHoldsPointer = [self] {
        if (!self)
            return false;
        MeetingHoverPreviewController* bubble = self->m_hoverPreview->bubble();
        return bubble && bubble->containsPointer(self->m_hoverPreview->pointer());
    };
    // The idle return to now plays the canvas's slide.
    model.windowHooks().prepareIdleReturn = [self] {
        if (self && !self->m_stopped)
            self->m_canvas->prepareIdleReturn();
    };
    // Once the slide has played the marker pops, unless the day overview
    // took the timeline's place.
    model.windowHooks().finishIdleReturn = [self] {
        if (!self || self->m_stopped)
            return;
        // The closure may run after the slide, when the widget may have stopped or the day turned
        // empty, so the conditions are tested again inside it. The cue is a counter: going from 3
        // to 4 marks a new return, where a flag already set would show no change.
        self->m_canvas->finishIdleReturn([self] {
            if (self && !self->m_stopped && !self->m_model.timelineLayout().showsEmptyDayState())
                self->m_model.setNowReturnCue(self->m_model.nowReturnCue() + 1);
        });
    };
    // Another day or window: a scroll under way and the hover belong to the old one.
    model.windowHooks().timelineNavigationChanged = [self] {
        if (self && !self->m_stopped)
            self->m_interaction->navigationChanged();
    };
    model.windowHooks().showCalendarConnectionMenu = [self] {
        if (self)
            self->presentCalendarChooser();
    };
    // A display attached later needs its own geometry connections; the loop below makes them for
    // those already present.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchDisplay(screen);
        displaysChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &WidgetWindowController::displaysChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &WidgetWindowController::displaysChanged);
    for (QScreen* screen : QGuiApplication::screens())
        watchDisplay(screen);

    applyAppearance();
    updatePlacement(false);
}

// Calling `stop()` here covers an owner that did not; after an earlier `stop()` it returns at
// once.
WidgetWindowController::~WidgetWindowController() { stop(); }

void WidgetWindowController::show()
{
    if (m_stopped)
        return;
    applyAppearance();
    m_canvas->setStatusMenuHelpShown(!m_host->trayAvailable());
    applyVisibility();
}

// The flag goes up first, so whatever the later steps set off finds the controller stopped.
// `placementWanted` and `moveModeToggled` stay connected, since the methods they call return on
// that flag.
void WidgetWindowController::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    // The application object may already be gone when the destructor gets here; qGuiApp is null
    // then.
    if (qGuiApp)
        qGuiApp->removeEventFilter(m_router.get());
    m_interaction->stop();
    m_update.stop();
    m_model.windowHooks().placementChanged = nullptr;
    m_model.windowHooks().visibilityChanged = nullptr;
    m_model.windowHooks().hoverChanged = nullptr;
    m_interaction->pointerTracked = nullptr;
    m_interaction->bubbleHoldsPointer = nullptr;
    m_hoverPreview->stop();
    m_model.windowHooks().prepareIdleReturn = nullptr;
    m_model.windowHooks().finishIdleReturn = nullptr;
    m_model.windowHooks().timelineNavigationChanged = nullptr;
    m_panel->moved = nullptr;
    m_model.windowHooks().showCalendarConnectionMenu = nullptr;
    // The member is cleared before closing, so the chooser's `dismissed` finds nothing left to
    // forget. The local QPointer then tells whether the menu outlived `close()` and still has to
    // be deleted.
    if (QPointer<CalendarConnectionMenu> menu = m_calendarMenu) {
        m_calendarMenu = nullptr;
        menu->close();
        if (menu)
            menu->deleteLater();
    }
    m_canvas->cancelReturnAnimation();
    m_panel->hide();
}

// Call it once per screen: a second call would connect the same signals twice. Qt drops the
// connections when the screen object is destroyed.
void WidgetWindowController::watchDisplay(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &WidgetWindowController::displaysChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &WidgetWindowController::displaysChanged);
}

void WidgetWindowController::displaysChanged()
{
    // Placed again even while an interaction holds the timeline.
    if (!m_stopped)
        updatePlacement(true);
}

void WidgetWindowController::applyAppearance()
{
    // Checked again here, since a compositing manager may have started or
    // ended since: settings and display changes come through this.
    m_opaque = X11Desktop::compositingManagerRunning() == false;
    m_canvas->setOpaque(m_opaque);
    m_canvas->setDisplayOptions(DisplayOptionsProvider().current());
    m_panel->setAlwaysOnTop(m_model.settings().alwaysOnTop);
    // The glass's scale may have changed its corners.
    m_shape->update();
}

// Hiding also clears the hover and the pointer flag, so neither stays set for a widget that is no
// longer there. Showing places and refreshes before `show()`, so the panel does not appear at an
// old position, and forces the placement so a frozen timeline cannot prevent it.
void WidgetWindowController::applyVisibility()
{
    if (m_stopped)
        return;
    if (!m_model.visible()) {
        // A gesture under way ends with the widget: a later release clicks nothing.
        m_interaction->dropGestures();
        m_panel->hide();
        m_model.activation().updateHover({});
        m_model.setTimelinePointerActive(false);
        closeStaleCalendarChooser();
        return;
    }
    updatePlacement(true);
    m_canvas->refresh();
    m_panel->show();
    // Taken after `show()`, because a QWidget has no window handle until its native window has
    // been created.
    m_router->setPanel(m_panel->windowHandle());
    m_host->reapplyInputShape();
    m_interaction->startTracking();
}

WidgetWindowController::ReadShown WidgetWindowController::readShown() const
{
    return {.read = m_model.calendarState().lastRead().has_value(), .setup = m_model.calendarConnection().setupState()};
}

// Compares with what the last `sync()` recorded. The first finished read turns `read` from false
// to true and schedules an update; a later one only moves the time, `read` stays true, and unless
// the set-up state differs nothing is rebuilt.
void WidgetWindowController::readProgressed()
{
    if (readShown() != m_readShown)
        m_update.schedule();
}

void WidgetWindowController::sync()
{
    if (m_stopped)
        return;
    // Recorded before the refresh, so later progress is measured against what this rebuild shows.
    m_readShown = readShown();
    closeStaleCalendarChooser();
    m_canvas->setStatusMenuHelpShown(!m_host->trayAvailable());
    m_canvas->refresh();
    updatePlacement(false);
}

namespace {

// Shared by opening and closing the chooser, so a state that lets it open does not at once count
// as stale.
bool setupOffersProviderChoice(AppModel& model)
{
    const auto state = model.calendarConnection().setupState();
    return state == CalendarSetupState::connect || state == CalendarSetupState::permissionUnavailable;
}

} // namespace

void WidgetWindowController::presentCalendarChooser()
{
    // 1. Only for a running, shown widget whose setup offers the choice, with
    // no connection under way and no chooser open.
    if (m_stopped || m_model.isStopped() || !m_model.visible() || !setupOffersProviderChoice(m_model)
        || m_model.calendarState().connecting() || m_calendarMenu)
        return;
    // 2. The chooser, with Google offered when it can sign in.
    const QPointer<WidgetWindowController> self(this);
    // The canvas is the menu's parent, so it goes with the canvas if it is still open then.
    auto* menu = new CalendarConnectionMenu(m_model.google().isAvailable(), [self](CalendarConnectionProvider provider) {
        if (self && !self->m_stopped)
            self->m_model.calendarConnection().connectSource(provider);
    }, m_canvas);
    m_calendarMenu = menu;
    // 3. Closing forgets it and ends the menu's hold on the timeline.
    const QPointer<CalendarConnectionMenu> weakMenu(menu);
    // This closure is stored in the menu it disposes of, so it uses `deleteLater()`: deleting at
    // once would destroy the closure while it runs. The menu is released before `self` is tested,
    // so it goes even when the controller is already gone.
    menu->dismissed = [self, weakMenu] {
        if (weakMenu)
            weakMenu->deleteLater();
        if (!self)
            return;
        if (self->m_calendarMenu == weakMenu)
            self->m_calendarMenu = nullptr;
        self->m_model.setTimelineMenuActive(false);
        self->m_model.navigation().recordInteraction();
    };
    // 4. Anchored at the row's capsule, in the canvas's coordinates.
    const QRectF anchor
        = CalendarConnectionGeometry{.row = m_model.widgetGeometry().blockLayout(), .scale = m_model.widgetGeometry().timelineScale().first}.menuAnchor();
    // 5. Held open over the timeline until it closes.
    m_model.setTimelineMenuActive(true);
    m_model.navigation().recordInteraction();
    // The replacement counts as closed when it returns. `dismissed()` must follow the hold set
    // above, or the timeline would stay held; it also queues the menu's deletion, so the
    // replacement must not keep the reference.
    if (presentCalendarMenu) {
        presentCalendarMenu(*menu, *m_canvas, anchor);
        menu->dismissed();
        return;
    }
    // Rounds outwards so the capsule stays covered: an anchor at 10.4, 5.2 sized 20 by 8 becomes
    // 10, 5 sized 21 by 9. Only the corner is mapped to the screen; the size carries over.
    const QRect local = anchor.toAlignedRect();
    menu->showAbove(QRect(m_canvas->mapToGlobal(local.topLeft()), local.size()));
}

void WidgetWindowController::closeStaleCalendarChooser()
{
    if (m_calendarMenu && (!m_model.visible() || !setupOffersProviderChoice(m_model)))
        m_calendarMenu->close();
}

// `force` overrides just the frozen timeline and the running scroll. Move mode, a gesture, a
// placement under way and a stopped controller still win, even when a display changes.
void WidgetWindowController::updatePlacement(bool force)
{
    // A resize or a drag owns the frame until it ends.
    if (m_stopped || m_restoring || m_model.moving() || m_interaction->gestureActive())
        return;
    if (!force && (m_model.frozenViewport() || m_model.timelineScrollActive()))
        return;

    const Settings& settings = m_model.settings();
    WidgetPlacement::Request request{.size = QSizeF(settings.width, m_model.widgetGeometry().widgetHeight()),
        .placement = settings.placement};
    // Fills the display list and, through the pointer, the index of the fallback display in that
    // same list.
    request.displays = currentDisplays(&request.fallback);
    const auto placed = WidgetPlacement::place(request);
    if (!placed)
        return;

    // Setting the frame can call back through `moved`; while the flag is up, saving and placing
    // again both return at once.
    m_restoring = true;
    m_panel->setFrame(placed->frame);
    m_restoring = false;
    // The widget keeps its natural height; only a resize in progress set one.
    if (m_model.widgetGeometry().availableHeight())
        m_model.widgetGeometry().setAvailableHeight(std::nullopt);
    // Read back from the panel, so the timeline is laid out for the width it really has. Writing
    // only a different value lets a repeated pass settle.
    const double width = m_panel->geometry().width();
    if (m_model.widgetGeometry().availableWidth() != width)
        m_model.widgetGeometry().setAvailableWidth(width);
}

// The display is the panel's current screen, found by name among the known ones. On a 1920 by 1080
// display with a 40 px bottom panel, a 500 by 40 frame at 1404, 992 gives `right` 1920 - 1904 = 16
// and `bottom` 1040 - 1032 = 8.
std::optional<Placement> WidgetWindowController::placementOf(const QRect& frame) const
{
    const QScreen* screen = m_panel->screen();
    if (!screen)
        return std::nullopt;
    const std::vector<DisplayArea> displays = currentDisplays();
    const auto display = std::find_if(displays.begin(), displays.end(),
        [&](const DisplayArea& d) { return d.name == screen->name(); });
    if (display == displays.end())
        return std::nullopt;
    return WidgetPlacement::saved(frame, *display, displays);
}

// Without a known display the settings keep their earlier placement. The flag is up during the
// write, so an `updatePlacement()` reached from the settings change does not move the panel being
// saved.
void WidgetWindowController::savePlacement()
{
    if (m_restoring || m_stopped)
        return;
    const auto placement = placementOf(m_panel->geometry());
    if (!placement)
        return;
    m_restoring = true;
    m_model.modifySettings([&](Settings& s) { s.placement = placement; });
    m_restoring = false;
}

void WidgetWindowController::toggleMoveMode()
{
    if (m_stopped)
        return;
    if (m_model.moving()) {
        // Move mode must end first, since `updatePlacement()` returns while it is on. Saving comes
        // before placing, so the panel is placed from where the user left it.
        m_model.setMoving(false);
        savePlacement();
        updatePlacement(false);
    } else {
        // Set before the settings change, so a placement that change leads to already finds move
        // mode on and leaves the frame alone.
        m_model.setMoving(true);
        m_model.modifySettings([](Settings& s) { s.positionLocked = false; });
    }
    m_canvas->announceMoveMode(m_model.moving());
    m_interaction->refreshPointer();
}

// `savePlacement()` does not look at move mode itself, so this test is what keeps other moves of
// the window out of the settings.
void WidgetWindowController::windowDidMove()
{
    if (m_model.moving())
        savePlacement();
}

} // namespace tarnwick
