/*
 * Decides, from the meetings hovered in the model and the pointer's place, when the hover bubble
 * appears, switches and goes away. Pointer moves, hover changes, gestures and two timers end in
 * `sync` or `fire`, which hand a snapshot of gate, hovered ids and bubble state to `m_sync`;
 * `perform` carries out its answer and arms the next deadline. The follow timer feeds the pointer
 * back in while the bubble is up. Another panel can hold the bubble with `keepBubbleWhile` and
 * then take its place through `handOverBubble`. After `stop`, these paths return early.
 */
#include "Windows/WidgetHoverPreview.h"
#include "AppModel/EventActivation.h"

#include "AppModel/AppModel.h"
#include "AppModel/TimelineLayout.h"
#include "HoverViews/HoverGlassSurface.h"
#include "Windows/MeetingHoverPreviewController.h"
#include "TimelineViews/TimelineCanvas.h"
#include "Windows/HiddenWindowRelease.h"
#include "Windows/PanelTransitionCoordinator.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

namespace tarnwick {

namespace {

// The pause between two pointer readings while the bubble shows: 50 ms gives about 20 readings a
// second.
constexpr int followInterval = 50; // ms

} // namespace

// `m_sync` reads its time from `m_elapsed`, the clock `schedule` also subtracts from, so deadlines
// and waits share one scale of milliseconds. The pointer source is a function, so it can be
// replaced without touching the logic.
WidgetHoverPreview::WidgetHoverPreview(AppModel& model, TimelineCanvas& canvas, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_canvas(canvas)
    , m_sync([this] { return m_elapsed.elapsed(); })
    , m_pointer([] { return QCursor::pos(); })
{
    m_elapsed.start();
    m_deadline.setSingleShot(true);
    // Qt's default coarse timers may be off by about five percent; the precise type keeps to the
    // millisecond where the system can.
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &WidgetHoverPreview::fire);
    m_follow.setInterval(followInterval);
    connect(&m_follow, &QTimer::timeout, this, [this] { pointerMoved(m_pointer()); });
}

WidgetHoverPreview::~WidgetHoverPreview() { stop(); }

void WidgetHoverPreview::stop()
{
    if (m_stopped)
        return;
    // Set before anything is torn down, so a call that comes back in while the bubble closes
    // returns early. A second `stop`, such as the destructor's after an explicit one, does
    // nothing.
    m_stopped = true;
    m_deadline.stop();
    m_follow.stop();
    m_sync.clear();
    if (m_bubble)
        m_bubble->close();
}

std::optional<WidgetHoverPreview::ShownBubble> WidgetHoverPreview::bubbleShowing(const QStringList& ids) const
{
    if (m_stopped || !m_bubble || !m_bubble->visible())
        return std::nullopt;
    std::vector<Event> events;
    for (const Event& event : m_model.presentation().presentedEvents()) {
        if (ids.contains(event.id))
            events.push_back(event);
    }
    QWidget* panel = m_bubble->panelShowing(events, m_model);
    if (!panel)
        return std::nullopt;
    // The outline the user sees, not the window's shadow margin.
    const QRect body = m_bubble->surface().outline().boundingRect().toAlignedRect();
    if (body.isEmpty())
        return std::nullopt;
    // The outline is measured inside the bubble's window, so the window's corner is added: a body
    // at (20, 12) in a window at (300, 700) lies at (320, 712) globally.
    return ShownBubble{.body = body.translated(panel->geometry().topLeft()),
        // Not the window's own while it waits, transparent, for its first
        // paint: what grows out of it would start as unseen.
        .opacity = m_bubble->transitionDriver().opacity(),
        .window = panel->geometry(),
        .surface = &m_bubble->surface(),
        .singleRow = m_bubble->displayedRows().size() == 1 && m_bubble->displayedExtra() == 0};
}

void WidgetHoverPreview::handOverBubble()
{
    // The hold ends even when there is no bubble, so a later hide is not held back by an old
    // condition.
    m_keepBubble = nullptr;
    if (!m_bubble)
        return;
    m_bubble->transitionDriver().hideUnderCover();
    m_follow.stop();
}

void WidgetHoverPreview::keepBubbleWhile(std::function<bool()> pending)
{
    if (!m_bubble || !m_bubble->visible())
        return;
    // Reached only with a visible bubble; otherwise `pending` is dropped and an earlier hold stays
    // as it was.
    m_keepBubble = std::move(pending);
    PanelTransitionCoordinator& driver = m_bubble->transitionDriver();
    // Still visible although the mode is already hidden means a fade-out is running; going back to
    // hover stops it.
    if (driver.mode() == PanelTransitionCoordinator::Mode::hidden)
        driver.reset(PanelTransitionCoordinator::Mode::hover);
}

// The first false answer discards the condition, so it is not asked again and cannot hold the
// bubble a second time.
bool WidgetHoverPreview::keepsBubble()
{
    if (m_keepBubble && !m_keepBubble())
        m_keepBubble = nullptr;
    return bool(m_keepBubble);
}

void WidgetHoverPreview::setGestures(bool resizing, bool resizeEdgeArmed)
{
    m_resizing = resizing;
    m_resizeEdgeArmed = resizeEdgeArmed;
    sync(false);
}

HoverGate WidgetHoverPreview::gate() const
{
    // An unknown desktop counts as the active one, so missing information does not close the gate.
    return {.onActiveDesktop = m_onActiveDesktop.value_or(true),
        .resizing = m_resizing,
        .resizeEdgeArmed = m_resizeEdgeArmed,
        .scrolling = m_model.timelineScrollActive(),
        .stopped = m_model.isStopped(),
        .visible = m_model.visible(),
        .moving = m_model.moving(),
        .selection = !m_model.selected().isEmpty(),
        .emptyDayShown = m_model.timelineLayout().showsEmptyDayState(),
        .setupStatePresent = m_model.calendarConnection().setupState().has_value(),
        .dismissedIDs = m_dismissedIDs,
        .suppressedID = m_suppressedID};
}

// The ids come in the order of the presented events, not in that of the hover. A hovered id
// without a presented event drops out.
QStringList WidgetHoverPreview::presentedIDs() const
{
    // The day's timeline events that are hovered and still presented.
    const QStringList& hovered = m_model.interactionState().hoverIDs();
    QStringList ids;
    const std::vector<Event>& presented = m_model.presentation().presentedEvents();
    for (const Event& event : m_model.presentation().presentedEvents()) {
        if (hovered.contains(event.id) && std::find(presented.begin(), presented.end(), event) != presented.end())
            ids << event.id;
    }
    return ids;
}

HoverBubbleState WidgetHoverPreview::bubbleState()
{
    if (!m_bubble)
        return {};
    // Read once, so both tests below judge the same pointer position.
    const QPoint pointer = m_pointer();
    return {.exists = true,
        .visible = m_bubble->visible(),
        .pointerOnBubble = m_bubble->containsPointer(pointer),
        .pointerInCorridor = m_bubble->pointerInTransferCorridor(pointer)};
}

void WidgetHoverPreview::hoverChanged() { sync(false); }

void WidgetHoverPreview::pointerMoved(QPoint global)
{
    if (m_stopped)
        return;
    // On the bubble the hovered meetings stay; the bubble keeps itself.
    if (m_bubble && m_bubble->containsPointer(global)) {
        sync(false);
        return;
    }
    // Elsewhere hover follows the pointer's real place over the strip.
    const QPointF local = m_canvas.mapFromGlobal(QPointF(global));
    const bool over = m_canvas.isVisible() && m_canvas.rect().contains(local.toPoint());
    // A copy taken before `hoverAt`, which can change the model's list; the comparison afterwards
    // needs the old ids.
    const QStringList before = m_model.interactionState().hoverIDs();
    m_canvas.hoverAt(over ? std::optional<QPointF>(local) : std::nullopt);
    // A change reached `hoverChanged` already; the corridor may have changed.
    if (m_model.interactionState().hoverIDs() == before)
        sync(false);
}

void WidgetHoverPreview::clearHover()
{
    if (m_stopped)
        return;
    // 1. The hovered control and day.
    if (m_model.interactionState().hoveredTimelineControl())
        m_model.interactionState().setHoveredTimelineControl(std::nullopt);
    // 2. No hovered meetings.
    m_model.activation().updateHover({});
    // 3. Nothing pending, the bubble gone.
    m_sync.clear();
    schedule();
    if (m_bubble)
        m_bubble->hide();
}

void WidgetHoverPreview::sync(bool immediate)
{
    if (m_stopped)
        return;
    const QStringList hovered = m_model.interactionState().hoverIDs();
    perform(m_sync.sync(gate(), hovered, presentedIDs(), bubbleState(), immediate));
}

void WidgetHoverPreview::fire()
{
    if (m_stopped)
        return;
    const QStringList hovered = m_model.interactionState().hoverIDs();
    perform(m_sync.fire(gate(), hovered, presentedIDs(), bubbleState()));
}

void WidgetHoverPreview::perform(const HoverDecision& decision)
{
    // A hide that is held back is skipped, not queued. The bubble stays visible, so the follow
    // timer goes on and later passes evaluate it again.
    if (decision.command == HoverCommand::show)
        showBubble(decision.ids);
    else if (decision.command == HoverCommand::hide && m_bubble && !keepsBubble())
        m_bubble->hide();
    schedule();
    // Following the pointer only while the bubble is up.
    const bool up = m_bubble && m_bubble->visible();
    if (up && !m_follow.isActive())
        m_follow.start();
    else if (!up)
        m_follow.stop();
}

void WidgetHoverPreview::schedule()
{
    const auto due = m_sync.nextDeadline();
    if (!due) {
        m_deadline.stop();
        return;
    }
    // Restarts the single timer for the wait left: due at 1200 with the clock at 950 gives 250 ms.
    // A deadline already past gives 0 and fires on the next turn of the event loop, not inside
    // this call.
    m_deadline.start(int(std::max<qint64>(*due - m_elapsed.elapsed(), 0)));
}

std::optional<std::pair<QRect, int>> WidgetHoverPreview::anchor(const QStringList& ids) const
{
    using Kind = TimelineScene::ItemKind;
    const auto hovered = [&](const TimelineScene::Item& item) {
        return std::any_of(item.ids.begin(), item.ids.end(), [&](const QString& id) { return ids.contains(id); });
    };
    // A meeting's tile first, then a blocker, then a marker.
    const TimelineScene::Item* found = nullptr;
    // The kinds form the outer loop, so a meeting's tile wins even when a marker for the same id
    // comes earlier in the scene.
    for (Kind kind : {Kind::meeting, Kind::blocker, Kind::overflow, Kind::conflict}) {
        for (const TimelineScene::Item& item : m_canvas.scene().items) {
            if (item.kind == kind && hovered(item)) {
                found = &item;
                break;
            }
        }
        if (found)
            break;
    }
    if (!found)
        return std::nullopt;
    const QRect local = found->rect.toAlignedRect();
    const QRect global(m_canvas.mapToGlobal(local.topLeft()), local.size());
    // The bubble stays above the ruler: above the footer band when there is one.
    int rulerTop = global.top();
    // Global y grows downward, so the smaller value is the higher edge: a tile top at 900 and a
    // footer at 880 give 880.
    if (m_canvas.scene().footer)
        rulerTop = std::min(rulerTop, m_canvas.mapToGlobal(m_canvas.scene().footerOrigin.toPoint()).y());
    return std::pair{global, rulerTop};
}

void WidgetHoverPreview::showBubble(const QStringList& ids)
{
    // 1. The widget's display, else the primary one.
    const QScreen* screen = m_canvas.screen() ? m_canvas.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // 2. and 3. The anchor on the screen.
    const auto placed = anchor(ids);
    // None of the ids has an item in the painted scene, so the bubble would have nothing to point
    // at.
    if (!placed) {
        if (m_bubble)
            m_bubble->hide();
        return;
    }
    std::vector<Event> events;
    for (const Event& event : m_model.presentation().presentedEvents()) {
        if (ids.contains(event.id))
            events.push_back(event);
    }
    // 4. The bubble, made on first use.
    if (!m_bubble) {
        // The photo source is handed over here, once; it has to be set before the first bubble is
        // shown.
        m_bubble = std::make_unique<MeetingHoverPreviewController>(m_photos);
        HiddenWindowRelease::install(m_bubble->panel());
        AppModel* model = &m_model;
        // Asked anew at each call, so a changed setting counts at once. Without a hook, motion is
        // not reduced.
        m_bubble->reduceMotion = [model] { return model->windowHooks().reduceMotion && model->windowHooks().reduceMotion(); };
    }
    m_bubble->show(events, m_model, placed->first, MeetingHoverPreviewController::safeBounds(*screen), placed->second);
}

} // namespace tarnwick
