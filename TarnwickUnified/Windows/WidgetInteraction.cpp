/*
 * Turns mouse, wheel and timer events of the widget into resizing, dragging, clicks, long presses,
 * scrolling and hover. WidgetEventRouter translates Qt's window events for route, which serves a
 * running gesture first and then tries to start something new. A left press can start a drag and a
 * meeting press together; its click is fixed at the press and normally runs on release.
 * updatePointer works out edges, click-through and hovered meetings, both from events and from a
 * polling timer that startTracking begins. stop drops every gesture and ends the timers for good.
 */
#include "Windows/WidgetInteraction.h"
#include "AppModel/EventActivation.h"
#include "AppModel/TimelineNavigation.h"

#include "AppModel/AppModel.h"
#include "AppModel/ModelMessages.h"
#include "AppModel/TimelineLayout.h"
#include "AppModel/DaySchedules.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/MorningShortcutModel.h"
#include "TimelinePresentation/TimelineMetrics.h"

#include <QInputDevice>
#include <QMouseEvent>
#include <QWheelEvent>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnwick {

namespace {

// The core's geometry runs y upwards; flipping y keeps every distance.
Point toCore(QPoint p) { return {.x = double(p.x()), .y = -double(p.y())}; }
// The core's y is the lower edge with its sign turned: y 100 and height 50 give -150. The sum is
// used because QRect::bottom() is one less than y plus height.
Rect toCore(const QRect& r)
{
    return {.x = double(r.x()), .y = -double(r.y() + r.height()), .width = double(r.width()), .height = double(r.height())};
}
// Undoes toCore: y -150 with height 50 gives 100 again. Position and size are each rounded to
// whole pixels.
QRect fromCore(const Rect& r)
{
    const Rect s = r.standardized();
    return QRect(int(std::lround(s.x)), int(std::lround(-(s.y + s.height))), int(std::lround(s.width)),
        int(std::lround(s.height)));
}

double distance(QPoint a, QPoint b) { return std::hypot(double(a.x() - b.x()), double(a.y() - b.y())); }

} // namespace

// No timer starts here; polling begins with startTracking. Both references are kept, so the model
// and the host must outlive this object.
WidgetInteraction::WidgetInteraction(AppModel& model, WidgetHost& host)
    : m_model(model)
    , m_host(host)
{
    // The first run's minutes: the edges show themselves at once.
    if (!model.settings().resizeSetupCompleted)
        m_resizeSetupUntil = host.uptime() + resizeSetupPeriod;
}

WidgetInteraction::~WidgetInteraction() { stop(); }

double WidgetInteraction::blockHeight(const Settings& settings, double height)
{
    const double chrome = TimelineMetrics::preferredHeight(settings.compact, settings.showFooter, 0, settings.textScale);
    const double rows = (settings.compact ? 1.0 : 2.0) * settings.textScale;
    return std::clamp((height - chrome) / rows, minBlockHeight, maxBlockHeight);
}

// Built anew for each evaluation, because it points at the host's scene instead of holding its own
// copy and takes the model's state of that moment.
WidgetSurface WidgetInteraction::surface() const
{
    const TimelineScene& scene = m_host.scene();
    WidgetSurface surface{.scene = &scene,
        .size = QSizeF(m_host.frame().size()),
        .moving = m_model.moving(),
        .dayZoom = m_model.interactionState().dayZoomActive(),
        .positionLocked = m_model.settings().positionLocked};
    switch (scene.state) {
    case WidgetState::setup:
        surface.setupRect = m_model.widgetGeometry().blockLayout();
        break;
    case WidgetState::nextDaysOverview:
        // Without a known next day the area stays unset, so a click there finds nothing to open.
        if (m_model.daySchedules().upNextDay())
            surface.upNextRect = m_model.timelineLayout().dayOverviewGeometry().upNextRect();
        break;
    default:
        break;
    }
    // A previewed day offers the way back whatever state the scene has, and leaves out the morning
    // shortcut.
    if (m_model.previewDay())
        surface.backRect = m_model.timelineLayout().dayOverviewGeometry().backRect();
    else if (scene.state == WidgetState::timeline) {
        // The shortcut's frame starts at the plot, so it is moved into widget coordinates: x 10
        // with a plotMinX of 40 becomes 50.
        if (auto shortcut = m_model.morningShortcut().frame())
            surface.morningShortcut = shortcut->translated(m_model.timelineLayout().plotMinX(), 0);
    }
    return surface;
}

QPointF WidgetInteraction::panelPoint(QPoint screen) const { return QPointF(screen - m_host.frame().topLeft()); }

bool WidgetInteraction::inside(QPointF point) const
{
    // Both edges are included, so on a strip 300 wide x 300 is still inside.
    const QSize size = m_host.frame().size();
    return point.x() >= 0 && point.y() >= 0 && point.x() <= size.width() && point.y() <= size.height();
}

bool WidgetInteraction::active() const { return !m_stopped && m_model.visible() && !m_model.isStopped(); }

// ---- Routing -----------------------------------------------------------------------

bool WidgetInteraction::route(const Input& input)
{
    using K = InputKind;
    // 1. Hidden or stopped: nothing of ours, and no gesture survives.
    if (!active()) {
        if (m_resize || m_drag || m_press)
            dropGestures();
        return false;
    }
    // One position serves the whole routing. It comes from the host rather than the event, so
    // events of other windows need no conversion.
    const QPoint screen = m_host.cursorPosition();
    // 2. Resize in progress.
    if (m_resize) {
        // Only drag and release belong to the resize; other events go on to the steps below.
        if (input.kind == K::leftDragged) {
            continueResize(screen);
            return true;
        }
        if (input.kind == K::leftUp) {
            endResize();
            return true;
        }
    }
    // 3. Meeting press in progress.
    if (m_press) {
        if (input.kind == K::leftDragged) {
            // The distance is checked before the drag moves on, so one event can both cancel the
            // click and move the widget. Once the hold has selected the meetings, further movement
            // is swallowed.
            pressMoved(screen);
            if (m_press && m_press->handled)
                return true;
            continueDrag(screen);
            return true;
        }
        if (input.kind == K::leftUp) {
            releaseMeetingPress();
            return true;
        }
        if (input.kind == K::rightDown || input.kind == K::wheel) {
            // A right press or the wheel gives up the press and its click without running either,
            // and is then routed on as an event of its own.
            cancelMeetingPress();
            m_drag.reset();
            m_dragClick.reset();
        }
    }
    // 4. Drag in progress.
    if (m_drag) {
        // Reached without a press when the left button went down in move mode or on something like
        // a badge or the footer, where only a drag was started.
        if (input.kind == K::leftDragged) {
            continueDrag(screen);
            return true;
        }
        if (input.kind == K::leftUp) {
            endDrag();
            return true;
        }
    }
    // 5. A click ends a scroll.
    if (input.kind == K::leftDown || input.kind == K::rightDown)
        resetScroll();
    // 6. Every event keeps the pointer state current.
    const QPointF p = panelPoint(screen);
    // Has to run before handleMouseDown, which starts a resize only from the edge left armed here.
    updatePointer(p);
    // 7. Other windows' events pass.
    if (!input.onPanel)
        return false;
    // Control with the left button stands for a secondary click, so it starts no drag, press or
    // resize.
    const bool controlClick = input.kind == K::leftDown && input.control;
    // 8. A plain left press: resize, press, drag or click.
    if (input.kind == K::leftDown && !controlClick && handleMouseDown(p, screen))
        return true;
    const WidgetSurface surface = this->surface();
    const bool moving = m_model.moving();
    // 9. and 10. The setup row resolves the setup; the rest of it is inert.
    // The row answers only the primary button, so a secondary click anywhere
    // on it is free for the status menu.
    if (m_model.calendarConnection().setupState() && !moving) {
        // The first read's loading message takes no press.
        if (input.kind == K::leftDown && surface.scene->state == WidgetState::setup && m_model.widgetGeometry().blockLayout().contains(p)) {
            // Reached on a locked strip or with Control held. An unlocked strip has already taken
            // the press as a drag and resolves the setup on release.
            m_model.calendarConnection().resolveSetup();
            return true;
        }
        return showStatusMenuWithoutTray(input, true, screen);
    }
    // 11. The day overview's own areas.
    if (input.kind == K::leftDown && !moving && !surface.dayZoom) {
        const WidgetClick click = WidgetHitTest::clickAt(surface, p);
        if (click.kind == WidgetClickKind::upNextDay || click.kind == WidgetClickKind::back) {
            // On a locked strip this runs at the press itself, so the day shown now is passed on
            // and the check for a late click holds.
            perform(click, p, m_model.previewDay());
            return true;
        }
    }
    // 12. The empty day has nothing more to hit.
    if (m_model.timelineLayout().showsEmptyDayState() && !moving)
        return showStatusMenuWithoutTray(input, WidgetHitTest::emptyStripAt(surface, p), screen);
    // 13. Secondary and control clicks.
    if (input.kind == K::rightDown || controlClick) {
        const QStringList ids = WidgetHitTest::hitEvents(*surface.scene, p);
        // Only a single meeting gets its preparation or menu; several go to the selection below.
        if (ids.size() == 1) {
            const std::vector<Event>& events = m_model.presentation().timelineEvents();
            const auto event = std::find_if(events.begin(), events.end(), [&](const Event& e) { return e.id == ids.front(); });
            // If the id is not among the timeline events, the click falls through to selecting it.
            if (event != events.end()) {
                if (!controlClick) {
                    if (m_model.settings().preparationEnabled()) {
                        // Keeps the hover bubble away from the meeting being opened until the
                        // pointer leaves it. Dropping the pointer memo makes the next pass look
                        // again even if the pointer rests.
                        m_suppressedHoverID = event->id;
                        clearHover();
                        m_lastPointer.reset();
                    }
                    // Opens preparation, or selects the meeting without it.
                    if (m_model.openPrep(*event))
                        return true;
                }
                // Control click comes straight here; a right click does so when openPrep returns
                // false.
                openMeetingMenu(*event);
                return true;
            }
        }
        if (!ids.isEmpty()) {
            m_model.activation().select(ids);
            return true;
        }
        if (showStatusMenuWithoutTray(input, WidgetHitTest::emptyStripAt(surface, p), screen))
            return true;
    }
    // 14. Scrolling.
    if (input.kind == K::wheel && scrollWheel(input.wheel, p))
        return true;
    // 15. A left press no gesture took (a locked strip, move mode).
    if (input.kind == K::leftDown && !controlClick) {
        // Footer pieces, badges and the like run at the press here, because a locked strip starts
        // neither a drag nor a press for them and no release would follow.
        const WidgetClick click = WidgetHitTest::clickAt(surface, p);
        if (click.kind != WidgetClickKind::none) {
            perform(click, p, m_model.previewDay());
            return true;
        }
    }
    // 16. Everything else passes.
    return false;
}

bool WidgetInteraction::showStatusMenuWithoutTray(const Input& input, bool emptyStrip, QPoint screen)
{
    // The menu needs a right press, an empty spot and no tray icon that already offers it. If none
    // pops up, the result is false and the event passes on.
    if (input.kind != InputKind::rightDown || !emptyStrip || m_host.trayAvailable())
        return false;
    return m_host.showStatusMenu(screen);
}

// One press can start two things, the drag of the strip and the press on its meetings. True means
// that at least one gesture took it.
bool WidgetInteraction::handleMouseDown(QPointF point, QPoint screen)
{
    // 1. An armed edge starts a resize.
    if (beginResize(point, screen))
        return true;
    // 2. Only presses on the strip.
    if (!active() || !inside(point))
        return false;
    const WidgetSurface surface = this->surface();
    // 3. The click this press stands for, run on release.
    const WidgetClick click = WidgetHitTest::clickAt(surface, point);
    // 4. A badge click rotates; it is no press on the meeting below.
    QStringList candidates;
    // In move mode no meeting is pressed, so the button can only drag or end the mode.
    if (!surface.moving && click.kind != WidgetClickKind::rotateStack)
        candidates = WidgetHitTest::hitEvents(*surface.scene, point);
    std::vector<Event> pressed;
    for (const Event& event : m_model.presentation().timelineEvents()) {
        if (candidates.contains(event.id))
            pressed.push_back(event);
    }
    // 5. The whole strip drags unless its position is locked.
    const bool dragging = beginDrag(click, point, screen);
    // A press on the strip where nothing is clicked is held for move mode;
    // in move mode it only drags.
    const bool strip = pressed.empty() && click.kind == WidgetClickKind::none && !surface.moving && moveModeToggled;
    // Footer, marker or badge without a pressed meeting has no hold. On a locked strip this
    // returns false, which lets route run the click at once.
    if (pressed.empty() && !strip)
        return dragging;
    // 6. The press and its hold.
    cancelMeetingPress();
    // The revision lets the release notice data that changed in between. The click is kept here as
    // well as in the drag, because a locked strip has no drag to carry it.
    m_press = MeetingPress{.events = std::move(pressed),
        .sourceRevision = m_model.sourceRevision(),
        .origin = screen,
        .began = m_host.uptime(),
        .click = click,
        .clickPoint = point};
    m_pressDay = m_model.previewDay();
    // The strip must keep the input until the release; a release falling through to the window
    // beneath would leave the press open.
    setPassThrough(false);
    m_host.startTimer(WidgetTimer::hold, holdDelay);
    return true;
}

// Runs a click decided earlier, often at the press. previewDay is the day shown at that moment,
// and the state is checked again because it may have changed by the release.
void WidgetInteraction::perform(const WidgetClick& click, QPointF point, std::optional<Instant> previewDay)
{
    if (!active())
        return;
    switch (click.kind) {
    case WidgetClickKind::none:
        return;
    case WidgetClickKind::calendarSetup:
        // The setup may have been resolved between press and release.
        if (m_model.calendarConnection().setupState())
            m_model.calendarConnection().resolveSetup();
        return;
    case WidgetClickKind::upNextDay:
        if (auto day = m_model.daySchedules().upNextDay())
            m_model.navigation().openPreviewDay(*day, point);
        return;
    case WidgetClickKind::back:
        // A late click after the user already went back does nothing.
        if (m_model.previewDay() && m_model.previewDay() == previewDay)
            m_model.navigation().returnToCurrentDay();
        return;
    case WidgetClickKind::morningBrief:
        m_model.morningShortcut().openBrief();
        return;
    case WidgetClickKind::rotateStack:
        clearHover();
        // clickAt gives rotateStack exactly one id, so front() is valid.
        m_model.navigation().rotateOverlapStack(click.ids.front());
        // Another meeting may lie under the resting pointer after the turn, so the next pass must
        // not be skipped as unchanged.
        m_lastPointer.reset();
        return;
    case WidgetClickKind::markers:
        m_model.activation().select(click.ids);
        return;
    case WidgetClickKind::events: {
        std::vector<Event> events;
        // The ids are looked up among the present events, so meetings that have gone drop out. If
        // one of three is left, it is activated like a single one.
        for (const Event& event : m_model.presentation().timelineEvents()) {
            if (click.ids.contains(event.id))
                events.push_back(event);
        }
        if (events.size() == 1) {
            // Joins when the meeting can be joined now, else opens its details.
            if (auto task = m_model.activation().activate(events.front()))
                QCoro::connect(std::move(*task), &m_model, [] {});
        } else if (!events.empty()) {
            QStringList ids;
            for (const Event& event : events)
                ids.push_back(event.id);
            m_model.activation().select(ids);
        }
        return;
    }
    case WidgetClickKind::footer: {
        const TimelineScene& scene = m_host.scene();
        // The scene is read anew, and a repaint since the press may have removed the footer.
        if (scene.footer && click.footer)
            scene.footer->activate(TimelineScene::footerActions(m_model), *click.footer);
        return;
    }
    }
}

void WidgetInteraction::openMeetingMenu(const Event& event)
{
    // The menu answers later, so the callback keeps its own copy of the event instead of a
    // reference into a list that may change by then.
    const std::weak_ptr<bool> alive = m_alive;
    AppModel* model = &m_model;
    m_host.showMeetingMenu(EventContextMenu::describe(event, m_model.prepMenuTitle(event)),
        m_host.cursorPosition(), [alive, model, event](EventMenuAction action) {
            if (alive.lock())
                EventContextMenu::perform(*model, event, action);
        });
}

// ---- Resize and drag ---------------------------------------------------------------

bool WidgetInteraction::beginResize(QPointF point, QPoint screen)
{
    // An armed edge is the condition for a resize. updateResizeHover arms it beforehand, so a
    // quick press at the border drags or clicks instead.
    if (!active() || m_model.interactionState().dayZoomActive() || m_drag || m_resize || !m_armedEdge)
        return false;
    const QSize size = m_host.frame().size();
    // The edge may have been armed at an earlier point, so the press itself must still be on it.
    if (hitResizeEdge({.x = point.x(), .y = point.y()}, {.width = double(size.width()), .height = double(size.height())})
        != m_armedEdge)
        return false;
    resetScroll();
    clearHover();
    // Kept for cancelResize, which puts both sizes back.
    m_resizeOriginalWidth = m_model.widgetGeometry().availableWidth();
    m_resizeOriginalHeight = m_model.widgetGeometry().availableHeight();
    m_resize = WidgetResize{.edge = *m_armedEdge, .start = toCore(screen), .initialFrame = toCore(m_host.frame())};
    setPassThrough(false);
    return true;
}

void WidgetInteraction::continueResize(QPoint screen)
{
    if (!m_resize)
        return;
    // The limits come from the display under the pointer. Without a display the frame stays as it
    // is and the gesture goes on.
    const auto bounds = m_host.usableBounds(screen);
    if (!bounds)
        return;
    const Settings& settings = m_model.settings();
    // The limits for blocks become limits for the whole strip, so chrome, rows and text scale are
    // counted in.
    const double minHeight = TimelineMetrics::preferredHeight(settings.compact, settings.showFooter, minBlockHeight, settings.textScale);
    const double maxHeight = TimelineMetrics::preferredHeight(settings.compact, settings.showFooter, maxBlockHeight, settings.textScale);
    const auto next = m_resize->update(toCore(screen), toCore(*bounds), minHeight, maxHeight);
    if (!next)
        return;
    const QRect frame = fromCore(*next);
    if (frame == m_host.frame())
        return;
    m_host.setFrame(frame);
    // The frame is read back because the host may place it differently from what was asked; the
    // model must lay out for the real size.
    const QRect placed = m_host.frame();
    // A block height is set only when the dragged edge is not a horizontal one; otherwise a change
    // of width would alter the blocks.
    if (!horizontal(m_resize->edge))
        m_model.widgetGeometry().setResizeBlockHeight(blockHeight(settings, placed.height()));
    m_model.widgetGeometry().setAvailableHeight(placed.height());
    m_model.widgetGeometry().setAvailableWidth(placed.width());
}

void WidgetInteraction::endResize()
{
    if (!m_resize)
        return;
    const bool resized = m_resize->didResize;
    // Cleared before refreshPointer below, which would otherwise still find a resize and keep the
    // edge cursor.
    m_resize.reset();
    // One settings write for the whole gesture, and none when nothing changed.
    if (resized)
        writeGestureSettings(true);
    // Dropped only after the settings hold the new height. The other way round, the old block
    // height would apply in between.
    m_model.widgetGeometry().setResizeBlockHeight(std::nullopt);
    // The edge has to be hovered anew before it arms again.
    m_resizeHover = {};
    setArmedEdge(std::nullopt);
    if (placementWanted)
        placementWanted();
    refreshPointer();
}

// Restores the frame and the sizes from the start and writes no settings. Without a resize it only
// disarms the edge, so dropGestures can call it at any time.
void WidgetInteraction::cancelResize()
{
    if (m_resize) {
        m_host.setFrame(fromCore(m_resize->initialFrame));
        m_model.widgetGeometry().setAvailableWidth(m_resizeOriginalWidth);
        m_model.widgetGeometry().setAvailableHeight(m_resizeOriginalHeight);
    }
    m_resize.reset();
    m_model.widgetGeometry().setResizeBlockHeight(std::nullopt);
    m_resizeHover = {};
    setArmedEdge(std::nullopt);
}

void WidgetInteraction::writeGestureSettings(bool resized)
{
    const QRect frame = m_host.frame();
    const std::optional<Placement> placement = m_host.placementOf(frame);
    m_model.modifySettings([&](Settings& s) {
        s.width = std::clamp(double(frame.width()), WidgetResize::minWidth, WidgetResize::maxWidth);
        // A drag keeps the block height and the setup flag; only a resize changes them.
        if (resized) {
            s.eventBlockHeight = blockHeight(s, frame.height());
            s.fitDockHeight = true;
            s.resizeSetupCompleted = true;
        }
        // If the host knows no placement for the frame, the remembered one stays.
        if (placement)
            s.placement = placement;
    });
}

bool WidgetInteraction::beginDrag(const WidgetClick& click, QPointF point, QPoint screen)
{
    if (m_model.settings().positionLocked)
        return false;
    resetScroll();
    clearHover();
    m_drag = WidgetDrag{.start = toCore(screen), .initialFrame = toCore(m_host.frame())};
    // The drag carries the click along until endDrag knows whether the strip really moved.
    m_dragClick = std::pair{click, point};
    m_dragClickDay = m_model.previewDay();
    setPassThrough(false);
    return true;
}

void WidgetInteraction::continueDrag(QPoint screen)
{
    if (m_model.settings().positionLocked || !m_drag)
        return;
    const auto bounds = m_host.usableBounds(screen);
    if (!bounds)
        return;
    const auto next = m_drag->update(toCore(screen), toCore(*bounds));
    if (!next)
        return;
    m_host.setFrame(fromCore(*next));
    // The width is read back from the host, so the model follows if the move also changed it.
    m_model.widgetGeometry().setAvailableWidth(m_host.frame().width());
}

// The release has three possible outcomes: a still click in move mode ends the mode, a move is
// saved, and a press that did not move runs its click.
void WidgetInteraction::endDrag()
{
    if (!m_drag)
        return;
    // Taken out of the members before callbacks run, so the click cannot run twice or be left for
    // the next drag.
    const auto click = std::exchange(m_dragClick, std::nullopt);
    const bool moved = m_drag->didDrag;
    const bool enteredMoveMode = std::exchange(m_dragEnteredMoveMode, false);
    m_drag.reset();
    cancelMeetingPress();
    // The release that belongs to the long press which began move mode must not end it again;
    // enteredMoveMode tells the two apart.
    if (!moved && !enteredMoveMode && m_model.moving() && moveModeToggled) {
        // A click in move mode ends it where the widget now is.
        moveModeToggled();
    } else if (moved) {
        writeGestureSettings(false);
        if (placementWanted)
            placementWanted();
    } else if (click && !m_model.settings().positionLocked) {
        perform(click->first, click->second, m_dragClickDay);
    }
    refreshPointer();
}

void WidgetInteraction::pressMoved(QPoint screen)
{
    // Distance is straight from the origin: 3 across and 4 down count as 5. Small movement below
    // the limit keeps the click and the hold.
    if (!m_press || m_press->handled || distance(screen, m_press->origin) < pressCancelDistance)
        return;
    m_host.stopTimer(WidgetTimer::hold);
    // The press stays in place, only marked, so its release still comes to releaseMeetingPress.
    // Moving back to the origin does not revive it.
    m_press->cancelled = true;
}

void WidgetInteraction::releaseMeetingPress()
{
    if (!m_press) {
        endDrag();
        return;
    }
    // A press over data that changed underneath clicks nothing.
    const bool valid = !m_press->handled && !m_press->cancelled && m_press->sourceRevision == m_model.sourceRevision();
    // No drag means a locked strip, so the press runs its own click. It is copied first because
    // cancelMeetingPress clears it.
    if (!m_drag) {
        const MeetingPress press = *m_press;
        cancelMeetingPress();
        if (valid)
            perform(press.click, press.clickPoint, m_pressDay);
        refreshPointer();
        return;
    }
    // An invalid press loses only its click; endDrag still saves a move.
    if (!valid)
        m_dragClick.reset();
    endDrag();
}

void WidgetInteraction::cancelMeetingPress()
{
    m_host.stopTimer(WidgetTimer::hold);
    m_press.reset();
}

// Called when the hold timer fires. It first measures the distance again, because the pointer may
// have moved without an event reaching the strip.
void WidgetInteraction::pressHeld(QPoint screen)
{
    pressMoved(screen);
    if (!m_press || m_press->handled || m_press->cancelled)
        return;
    if (m_host.uptime() - m_press->began < holdDelay)
        return;
    // The button may have come up over a foreign window without a release arriving here, so its
    // real state is asked.
    if (!m_host.leftButtonDown() || !active() || m_model.timelineMenuActive())
        return;
    // Held on the strip itself: move mode, and the same press drags on.
    if (m_press->events.empty()) {
        // Copied and cleared before the callback, as the drag below still needs the point and
        // origin of the press.
        const MeetingPress press = *m_press;
        cancelMeetingPress();
        m_dragClick.reset();
        if (!moveModeToggled || m_model.moving())
            return;
        moveModeToggled();
        // The callback may decline to start the mode, so the model is asked whether it did.
        if (!m_model.moving())
            return;
        // The press may have begun without a drag, on a locked strip. Starting from the press's
        // origin counts the distance already covered.
        if (!m_drag)
            beginDrag({}, press.clickPoint, press.origin);
        m_dragClick.reset();
        m_dragEnteredMoveMode = true;
        return;
    }
    // Newer data may mean other meetings at this place, so the hold selects nothing.
    if (m_press->sourceRevision != m_model.sourceRevision())
        return;
    const std::vector<Event>& presented = m_model.presentation().presentedEvents();
    for (const Event& event : m_press->events) {
        // Id, calendar and start must all still match. A meeting moved to another time counts as
        // gone, and one such meeting cancels the whole press.
        const bool still = std::any_of(presented.begin(), presented.end(), [&](const Event& e) {
            return e.id == event.id && e.calendarID == event.calendarID && e.start == event.start;
        });
        if (!still) {
            m_press->cancelled = true;
            return;
        }
    }
    // Marks the press as used, so the release does not also run the click and further movement
    // does not drag the strip.
    m_press->handled = true;
    m_dragClick.reset();
    QStringList ids;
    for (const Event& event : m_press->events)
        ids.push_back(event.id);
    m_model.activation().select(ids);
}

void WidgetInteraction::navigationChanged()
{
    resetScroll();
    clearHover();
}

// Ends everything without running a click or writing settings. A resize goes back to its first
// frame, while a dragged strip stays where it is.
void WidgetInteraction::dropGestures()
{
    cancelResize();
    cancelMeetingPress();
    m_drag.reset();
    m_dragClick.reset();
    m_dragEnteredMoveMode = false;
    resetScroll();
    clearHover();
    m_lastPointer.reset();
    // Shown again, the strip takes input until the pointer is read anew.
    setPassThrough(false);
}

// ---- Scrolling ---------------------------------------------------------------------------

bool WidgetInteraction::isOverTimelinePlot(QPointF point) const
{
    const TimelineScene& scene = m_host.scene();
    if (scene.state != WidgetState::timeline || m_model.moving())
        return false;
    // The footer is cut off and the result never exceeds the scene: content 44 in a scene of
    // height 60 leaves 44, and without a footer the full 60.
    const double height = std::min(scene.footer ? scene.metrics.contentHeight() : scene.height, scene.height);
    return QRectF(scene.plotMinX, 0, scene.plotWidth, height).contains(point);
}

// Starts, continues or ends one scroll. False lets the event pass on to the widgets.
bool WidgetInteraction::scrollWheel(const WheelStep& step, QPointF point)
{
    const TimelineScene& scene = m_host.scene();
    // 1. Only over a live strip showing a timeline.
    if (!active() || m_model.moving() || m_model.interactionState().dayZoomActive() || m_model.timelineLayout().showsEmptyDayState()
        || m_model.calendarConnection().setupState() || !inside(point)) {
        resetScroll();
        return false;
    }
    // 2. Not over the footer.
    if (scene.footer && point.y() >= scene.metrics.contentHeight()) {
        resetScroll();
        return false;
    }
    // 3. and 4. Another day, or a new gesture, starts over.
    if (m_scrollActive && m_scrollDay != m_model.previewDay())
        resetScroll();
    if (step.phase == Qt::ScrollBegin)
        resetScroll();
    // 5. Momentum alone never starts a scroll.
    if (!m_scrollActive) {
        // Momentum events can still arrive after a click has ended the scroll; taking them as a
        // start would undo that click.
        if (step.phase == Qt::ScrollMomentum || !isOverTimelinePlot(point))
            return false;
        m_scrollTranslation.reset();
        m_scrollDay = m_model.previewDay();
        m_scrollActive = true;
        m_scrollMomentum = false;
        m_model.setTimelineScrollActive(true);
    }
    // 6. The strip holds the pointer while it scrolls.
    m_model.navigation().recordInteraction();
    clearHover();
    // The strip must keep taking input, as the next wheel steps would otherwise go to the window
    // beneath once the pointer is over an empty part.
    setPassThrough(false);
    m_lastPointer.reset();
    // 7. Pan.
    const bool precise = step.touchpad && !step.pixelDelta.isNull();
    const QPointF delta = precise ? step.pixelDelta : step.angleDelta / 120.0;
    if (const double points = m_scrollTranslation.points(delta.x(), delta.y(), precise); points != 0)
        m_model.navigation().scrollByPoints(points);
    // 8. The end of momentum ends the scroll at once.
    if (step.phase == Qt::ScrollEnd && m_scrollMomentum) {
        resetScroll();
        updatePointer(point);
        return true;
    }
    // 9. Otherwise it ends a little after the last step.
    if (step.phase == Qt::ScrollMomentum)
        m_scrollMomentum = true;
    // Every step starts the timer again, so the scroll ends only after a pause. Plain wheel steps
    // and a finished gesture wait wheelEndDelay, a gesture under way gestureEndDelay.
    const bool plain = step.phase == Qt::NoScrollPhase || step.phase == Qt::ScrollEnd;
    m_host.startTimer(WidgetTimer::scrollEnd, plain ? wheelEndDelay : gestureEndDelay);
    return true;
}

void WidgetInteraction::resetScroll()
{
    // Many callers reset just in case. Only a scroll that really ran records an interaction and
    // flushes the held contexts.
    const bool was = m_scrollActive;
    if (was)
        m_model.navigation().recordInteraction();
    m_host.stopTimer(WidgetTimer::scrollEnd);
    m_scrollActive = false;
    m_scrollMomentum = false;
    m_scrollDay.reset();
    m_scrollTranslation.reset();
    // The content under a resting pointer may have moved, so the next pass must test it again.
    m_lastPointer.reset();
    // The end of a gesture also runs the summary refresh it held back.
    if (was)
        m_model.flushDeferredTimelineContexts();
}

// ---- Pointer tracking --------------------------------------------------------------------

void WidgetInteraction::startTracking()
{
    // A set interval means polling already runs, so repeated calls change nothing.
    if (!active() || m_pointerInterval)
        return;
    m_lastPlacementCheck = m_host.uptime();
    m_pointerInterval = fastInterval;
    m_host.startTimer(WidgetTimer::pointer, fastInterval);
}

void WidgetInteraction::timerFired(WidgetTimer timer)
{
    if (m_stopped)
        return;
    switch (timer) {
    case WidgetTimer::pointer:
        refreshPointer();
        // The placement is checked at most about once a second and not during a gesture, where it
        // could work against the user's own movement.
        if (m_host.uptime() - m_lastPlacementCheck >= 1.0) {
            m_lastPlacementCheck = m_host.uptime();
            if (placementWanted && !gestureActive())
                placementWanted();
        }
        return;
    case WidgetTimer::hold:
        pressHeld(m_host.cursorPosition());
        return;
    case WidgetTimer::scrollEnd:
        resetScroll();
        // The scroll had cleared the hover; this brings it back under a pointer that does not
        // move.
        refreshPointer();
        return;
    }
}

void WidgetInteraction::refreshPointer()
{
    if (!m_stopped)
        updatePointer(panelPoint(m_host.cursorPosition()));
}

// Each value is written only when it is set, so clearing repeatedly, as every pass outside the
// strip does, raises no needless changes.
void WidgetInteraction::clearHover()
{
    TimelineInteractionState& state = m_model.interactionState();
    if (state.nowMarkerHovered())
        state.setNowMarkerHovered(false);
    if (state.hoveredDay())
        state.setHoveredDay(std::nullopt);
    if (state.hoveredTimelineControl())
        state.setHoveredTimelineControl(std::nullopt);
    if (!state.hoverIDs().isEmpty())
        m_model.activation().updateHover({});
}

void WidgetInteraction::setPassThrough(bool passThrough)
{
    // The host hears only of changes. All switching has to go through here, or the remembered
    // value and the window would drift apart.
    if (passThrough == m_passThrough)
        return;
    m_passThrough = passThrough;
    m_host.setInputPassThrough(passThrough);
}

void WidgetInteraction::setArmedEdge(std::optional<WidgetResizeEdge> edge)
{
    if (edge == m_armedEdge)
        return;
    m_armedEdge = edge;
    m_lastPointer.reset();
    m_host.setResizeCursor(edge);
}

void WidgetInteraction::updateResizeHover(QPointF point)
{
    if (m_resize)
        return;
    const QSize size = m_host.frame().size();
    const Size panel{.width = double(size.width()), .height = double(size.height())};
    const Point at{.x = point.x(), .y = point.y()};
    const bool buttonDown = m_host.leftButtonDown();
    // A press on an armed edge keeps it armed for the resize to start.
    if (buttonDown && m_armedEdge && hitResizeEdge(at, panel) == m_armedEdge)
        return;
    // The set-up minutes are over: from now on, on every start, the edges wait.
    if (m_resizeSetupUntil && m_host.uptime() >= *m_resizeSetupUntil) {
        // Cleared so that the settings are written at most once for this period.
        m_resizeSetupUntil.reset();
        if (!m_model.settings().resizeSetupCompleted)
            m_model.modifySettings([](Settings& s) { s.resizeSetupCompleted = true; });
    }
    // Without a callback a selection stands for open details.
    const bool details = detailsShown ? detailsShown() : !m_model.selected().isEmpty();
    std::optional<WidgetResizeEdge> candidate;
    if (active() && !m_model.interactionState().dayZoomActive() && !m_scrollActive && !m_drag && !m_press
        && !details && !m_model.timelineMenuActive() && !buttonDown)
        candidate = hitResizeEdge(at, panel);
    // In move mode and during the first run's period the edge need not wait. A missing candidate
    // is passed on too, so that leaving the edge disarms it.
    setArmedEdge(m_resizeHover.update(candidate, m_host.uptime(), m_model.moving() || m_resizeSetupUntil));
}

std::optional<QString> WidgetInteraction::timelineControl(QPointF point) const
{
    if (m_model.moving())
        return std::nullopt;
    const WidgetSurface surface = this->surface();
    switch (WidgetHitTest::clickAt(surface, point).kind) {
    case WidgetClickKind::calendarSetup: return QStringLiteral("calendar-setup");
    case WidgetClickKind::back: return QStringLiteral("back");
    case WidgetClickKind::morningBrief: return QStringLiteral("morning-brief");
    // Among the footer's pieces only the live one has a hover name.
    case WidgetClickKind::footer:
        if (auto control = WidgetHitTest::footerControlAt(*surface.scene, point); control && control->piece == FooterPiece::live)
            return QStringLiteral("live");
        return std::nullopt;
    default: return std::nullopt;
    }
}

// The order of the steps matters: states that forbid hovering return first, edges come before the
// test for unchanged input, and only a pointer over a quiet strip reaches the hit tests.
void WidgetInteraction::updatePointer(QPointF p)
{
    if (m_stopped)
        return;
    TimelineInteractionState& state = m_model.interactionState();
    const bool in = inside(p);
    // The suppressed meeting is forgotten once the pointer leaves it.
    if (m_suppressedHoverID && !WidgetHitTest::isOverEvent(m_host.scene(), m_suppressedHoverID, p))
        m_suppressedHoverID.reset();

    // 1. Hidden or stopped: nothing is hovered, and input stays whole.
    if (!active()) {
        m_resizeHover = {};
        setArmedEdge(std::nullopt);
        m_model.setTimelinePointerActive(false);
        resetScroll();
        clearHover();
        setPassThrough(false);
        adjustPointerTimer(p);
        return;
    }
    // 2. Pointer activity and the day zoom.
    m_model.setTimelinePointerActive(in || m_drag || m_resize);
    // The day zoom takes over the strip, so edges and hover are cleared and click-through is left
    // as it stands.
    if (state.dayZoomActive()) {
        m_resizeHover = {};
        setArmedEdge(std::nullopt);
        clearHover();
        adjustPointerTimer(p);
        return;
    }
    // 3. A scroll does not outlive the state it started in.
    if (m_scrollActive
        && (m_scrollDay != m_model.previewDay() || m_model.timelineLayout().showsEmptyDayState() || m_model.moving()
            || m_model.calendarConnection().setupState()))
        resetScroll();
    // 4. Resize edges.
    updateResizeHover(p);
    if (m_resize || m_armedEdge) {
        m_host.setResizeCursor(m_resize ? m_resize->edge : *m_armedEdge);
        clearHover();
        setPassThrough(false);
        adjustPointerTimer(p);
        return;
    }
    // 5. Unchanged inputs: nothing to do.
    const PointerMemo memo{.point = p,
        .generation = m_host.sceneGeneration(),
        .viewport = m_model.viewport(),
        .frame = m_host.frame(),
        .moving = m_model.moving(),
        .second = qint64(std::floor(m_model.currentDate().unixSeconds())),
        .feedback = m_model.messages().feedback(),
        .readState = m_model.calendarState().readState()};
    // A drag is never skipped, and the polling interval is still checked because it depends on
    // more than the memo.
    if (!m_drag && m_lastPointer == memo) {
        adjustPointerTimer(p);
        return;
    }
    m_lastPointer = memo;
    // 6. A drag or a press holds the pointer.
    if (m_drag || m_press) {
        clearHover();
        setPassThrough(false);
    } else if (!in) {
        // 7. Outside: nothing hovered, and input stays whole so the first
        // click after entering reaches the strip before the next slow poll.
        resetScroll();
        setPassThrough(false);
        clearHover();
    } else if (m_scrollActive) {
        setPassThrough(false);
        clearHover();
    } else {
        // 8. Over the strip: control, click-through and the hovered meetings.
        const WidgetSurface surface = this->surface();
        const auto control = timelineControl(p);
        if (control != state.hoveredTimelineControl())
            state.setHoveredTimelineControl(control);
        // Empty parts of a locked strip let clicks through; polling goes on reading the pointer
        // there, so input comes back over a meeting.
        setPassThrough(!WidgetHitTest::acceptsMouse(surface, p));
        QStringList ids;
        if (surface.scene->state == WidgetState::timeline) {
            // Markers come before meetings, in the same order as in clickAt, so the hovered
            // meetings match what a click would take.
            if (auto marker = WidgetHitTest::markerAt(*surface.scene, p))
                ids = *marker;
            else
                ids = WidgetHitTest::hitEvents(*surface.scene, p);
        }
        // Only the suppressed meeting alone is hidden; together with others it stays in the list.
        if (m_suppressedHoverID && ids == QStringList{*m_suppressedHoverID})
            ids.clear();
        if (ids != state.hoverIDs())
            m_model.activation().updateHover(ids);
    }
    adjustPointerTimer(p);
    // Heard only after a full pass; the early returns above do not reach it.
    if (pointerTracked)
        pointerTracked();
}

void WidgetInteraction::adjustPointerTimer(QPointF point)
{
    if (!m_pointerInterval || !active())
        return;
    // The margin makes polling fast before the pointer arrives, so click-through and hover are up
    // to date on entering.
    const QRectF near = QRectF(QPointF(0, 0), QSizeF(m_host.frame().size()))
                            .adjusted(-nearMargin, -nearMargin, nearMargin, nearMargin);
    const bool busy = m_drag || m_resize || m_press || m_scrollActive || m_model.moving();
    const bool fast = near.contains(point) || busy || (bubbleHoldsPointer && bubbleHoldsPointer());
    const double interval = fast ? fastInterval : slowInterval;
    // Starting a timer restarts it. Doing so on each move would push the next poll back for as
    // long as the pointer moves.
    if (interval == *m_pointerInterval)
        return;
    m_pointerInterval = interval;
    m_host.startTimer(WidgetTimer::pointer, interval);
}

void WidgetInteraction::stop()
{
    // The destructor calls this too, so an earlier explicit stop must make it do nothing.
    if (m_stopped)
        return;
    dropGestures();
    setPassThrough(false);
    m_stopped = true;
    *m_alive = false;
    // Without an interval adjustPointerTimer returns at once, so a late pass cannot start the
    // polling again.
    m_pointerInterval.reset();
    for (const WidgetTimer timer : {WidgetTimer::pointer, WidgetTimer::hold, WidgetTimer::scrollEnd})
        m_host.stopTimer(timer);
}

// ---- Event routing ---------------------------------------------------------------------------

WidgetEventRouter::WidgetEventRouter(WidgetInteraction& interaction, QWindow* panel, QObject* parent)
    : QObject(parent)
    , m_interaction(interaction)
    , m_panel(panel)
{
}

// Returning true keeps the event from the widgets, so the result of route decides whether they see
// it.
bool WidgetEventRouter::eventFilter(QObject* watched, QEvent* event)
{
    // Each event is seen once, at its window, before any widget gets it.
    if (!watched->isWindowType())
        return false;
    using K = WidgetInteraction::InputKind;
    // Events of other windows are routed too: a running drag needs them, and a click anywhere ends
    // a scroll.
    WidgetInteraction::Input input{.onPanel = watched == m_panel};
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        // The second press already came as a press of its own.
        return input.onPanel;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only the left and right buttons have a meaning here; others pass untouched.
        if (mouse->button() == Qt::LeftButton)
            input.kind = K::leftDown;
        else if (mouse->button() == Qt::RightButton)
            input.kind = K::rightDown;
        else
            return false;
        input.control = mouse->modifiers().testFlag(Qt::ControlModifier);
        break;
    }
    case QEvent::MouseButtonRelease:
        // Only the left button ends a gesture, so letting go of another one must not end a drag.
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        input.kind = K::leftUp;
        break;
    case QEvent::MouseMove:
        // A move carries no button of its own; the buttons held at that moment tell a drag from
        // plain hovering.
        input.kind = static_cast<QMouseEvent*>(event)->buttons().testFlag(Qt::LeftButton) ? K::leftDragged : K::moved;
        break;
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        input.kind = K::wheel;
        // The deltas as the desktop delivers them, natural scrolling included,
        // so `inverted()` is not undone.
        input.wheel = {.pixelDelta = QPointF(wheel->pixelDelta()),
            .angleDelta = QPointF(wheel->angleDelta()),
            .phase = wheel->phase(),
            .touchpad = wheel->device() && wheel->device()->type() == QInputDevice::DeviceType::TouchPad};
        break;
    }
    default:
        return false;
    }
    return m_interaction.route(input);
}

} // namespace tarnwick
