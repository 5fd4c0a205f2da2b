/*
 * Builds a TimelineScene from the model, paints it, and answers pointer, menu, tooltip and
 * accessibility requests from that same scene. refresh() is the one place that replaces m_scene:
 * it compares the old and new scenes for the stack roll and the screen reader, then asks for a
 * repaint. paintEvent() draws the glass, then the content through the return slide, then the
 * resize cue; the timeline itself is drawn by the layer functions that installLayers() registers.
 * Clicks and hovers look up items in m_scene and act on the model, so after a model change the
 * picture and the hit areas stay as they were until the next refresh().
 */
#include "TimelineViews/TimelineCanvas.h"

#include "Diagnostics/StartupMarks.h"
#include "AppModel/EventActivation.h"
#include "AppModel/TimelineNavigation.h"

#include "AppModel/TitleColorLookup.h"
#include "Briefs/MorningBriefControl.h"
#include "AppModel/AppModel.h"
#include "AppModel/TimelineLayout.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/DaySchedules.h"
#include "AppModel/MorningShortcutModel.h"
#include "TimelineViews/AllDayBlockerBanner.h"
#include "TimelineViews/CalendarConnectionView.h"
#include "TimelineViews/CalendarLoadingView.h"
#include "TimelineViews/CurrentTimeMarker.h"
#include "TimelineViews/DayViews.h"
#include "TimelineViews/FreeDayTailView.h"
#include "TimelineViews/EventContextMenu.h"
#include "TimelineViews/LoadDimming.h"
#include "TimelineViews/LuminousMeetingTile.h"
#include "TimelineViews/LuminousPalette.h"
#include "TimelineViews/MenuStyle.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelinePresentation/TimelineInk.h"
#include "TimelineViews/OverlapIndicator.h"
#include "TimelineViews/ShortMeetingHintView.h"
#include "TimelineViews/TimeRuler.h"
#include "TimelineViews/TimelineAccessible.h"
#include "TimelineViews/TimelineTypeface.h"
#include "TimelineViews/WidgetGlassBackground.h"
#include "TimelineViews/PlainText.h"

#include <QAccessible>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <utility>

namespace tarnwick {

namespace {

// How long the end of move mode stays in the strip's description.
constexpr int moveEndedSpokenFor = 5000;

} // namespace

// The layers and callbacks are set up before the closing refresh(), because that call already
// hands m_shortcut its first state and asks for a repaint. The widget is not yet visible then, so
// this first state carries no frame for the shortcut.
TimelineCanvas::TimelineCanvas(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    // QWidget::update has several overloads, so the one without arguments has to be picked
    // explicitly for the connection. Each step of the roll repaints the whole strip.
    connect(&m_roll, &OverlapStackRoll::advanced, this, qOverload<>(&QWidget::update));
    TimelineAccessible::install();
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Timeline"));
    installLayers();
    m_shortcut.repaint = [this](const QRect& area) { update(area); };
    m_shortcut.announce = [this](const QString& id) { announceMorningBrief(id); };
    m_slide.repaint = [this] { update(); };
    m_pop.repaint = [this] { update(); };
    // Every return to now pops the marker once, wherever the return came from.
    connect(&model, &AppModel::nowReturnCueChanged, this,
        [this] { m_pop.cue(reduceMotion(), isVisible() && m_scene.nowX.has_value()); });
    refresh();
}

// Must run after any model change that should become visible. The old scene is needed three times
// before it is replaced: as input to the build, for the stack roll and for the spoken comparison.
// Moving the new scene into m_scene any earlier would leave nothing to compare with.
void TimelineCanvas::refresh()
{
    TimelineScene next = TimelineScene::build(m_model, m_scene);
    m_roll.follow(m_scene, next, reduceMotion());
    // A strip that only moved along with the time says nothing new.
    const bool spokenChanged = !TimelineAccessible::speaksAlike(m_scene, next);
    m_scene = std::move(next);
    // The mark is set once, by the first scene that shows meetings without a reload running. Later
    // refreshes skip it.
    if (!m_laidOutMark && showsMeetings()) {
        m_laidOutMark = true;
        StartupMarks::mark("laidOut");
    }
    // Two counters run side by side: m_generation rises with every refresh, m_spokenGeneration
    // only when the accessible children would say something different. If only the clock moves the
    // tiles, for instance from 7 and 3 the counters go to 8 and 3.
    ++m_generation;
    if (spokenChanged)
        ++m_spokenGeneration;
    // The shortcut's state is built from scratch on each refresh, so a frame or hover from an
    // earlier scene can't linger. If the scene has no shortcut item, the frame keeps its default
    // value.
    MorningBriefControl& morning = m_model.morning().feature();
    MorningShortcutView::State shortcut{.busy = morning.busy(),
        .unreadID = morning.unreadID(),
        .notifiedID = morning.notifiedID(),
        .reduceMotion = m_options.reduceMotion,
        .sceneActive = isVisible() && !(window()->windowState() & Qt::WindowMinimized)};
    // In view only while the canvas is shown: showing it again starts the
    // announcement of an unread brief anew.
    for (const TimelineScene::Item& item : m_scene.items) {
        if (item.kind == TimelineScene::ItemKind::morningShortcut && isVisible()) {
            shortcut.frame = item.rect;
            shortcut.hovered = item.hovered;
        }
    }
    m_shortcut.setState(shortcut);
    update();
    // Sent after m_scene has been replaced, so a reader that asks for the children in response
    // gets the new ones. QAccessible::isActive() spares the work when no assistive client is
    // listening.
    if (spokenChanged && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

void TimelineCanvas::setOpaque(bool opaque)
{
    if (opaque == m_opaque)
        return;
    // Opacity is read while painting, by the glass, the overview, the free-day tail and the halo,
    // and is no part of the scene. A repaint is therefore enough, without a rebuild.
    m_opaque = opaque;
    update();
}

// Unlike setOpaque() this needs a full refresh(), since reduceMotion is also copied into the
// shortcut's state there. A running slide is cancelled first when motion is reduced, so it doesn't
// play on under the new setting.
void TimelineCanvas::setDisplayOptions(DisplayOptions options)
{
    if (options == m_options)
        return;
    m_options = options;
    if (m_options.reduceMotion)
        m_slide.cancel();
    refresh();
}

void TimelineCanvas::announceMorningBrief(const QString& id)
{
    // The readiness check is submitted whether or not a screen reader is listening; only the alert
    // below depends on that.
    m_model.morning().feature().submitReadinessCheck(id);
    if (!QAccessible::isActive())
        return;
    for (std::size_t i = 0; i < m_scene.items.size(); ++i) {
        if (m_scene.items[i].kind != TimelineScene::ItemKind::morningShortcut)
            continue;
        QAccessibleEvent event(this, QAccessible::Alert);
        // The item's index in the scene doubles as the child's index in the accessible tree. The
        // children must therefore stand in the same order as m_scene.items, or the alert would
        // name another region.
        event.setChild(int(i));
        QAccessible::updateAccessibility(&event);
    }
}

// The text goes into the accessible description, which also holds the status menu help. Entering
// move mode leaves its text in place until another call replaces it; leaving move mode shows the
// closing text for moveEndedSpokenFor milliseconds and then restores whichever description is due.
void TimelineCanvas::announceMoveMode(bool moving)
{
    const int announcement = ++m_moveAnnouncements;
    // Setting the description sends its change to the reader.
    setAccessibleDescription(moving ? QStringLiteral("Move mode: drag the widget where you want it, then click it to finish")
                                    : QStringLiteral("Move mode ended: the widget stays where it is"));
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
    if (!moving) {
        QTimer::singleShot(moveEndedSpokenFor, this, [this, announcement] {
            // A timer acts only if no later announcement has been made. If ending a move takes
            // number 4 and a new move starts two seconds later with number 5, the timer holding 4
            // finds 5 and leaves the new text alone. The help flag is read when the timer fires,
            // so a change made during the wait is respected.
            if (announcement == m_moveAnnouncements)
                setAccessibleDescription(m_statusMenuHelpShown ? statusMenuHelp : QString());
        });
    }
}

void TimelineCanvas::setStatusMenuHelpShown(bool shown)
{
    if (shown == m_statusMenuHelpShown)
        return;
    m_statusMenuHelpShown = shown;
    // A move-mode notice in flight keeps the description until it ends.
    const QString description = accessibleDescription();
    // Only an empty description or the help text itself may be replaced here; any other text
    // belongs to move mode. The new flag is already stored at this point, so the timer in
    // announceMoveMode() puts the right text back afterwards.
    if (description.isEmpty() || description == statusMenuHelp)
        setAccessibleDescription(shown ? statusMenuHelp : QString());
}

void TimelineCanvas::updateResizeHandle(std::optional<WidgetResizeEdge> edge)
{
    if (edge == m_resizeStrip.edge)
        return;
    m_resizeStrip.edge = edge;
    update();
}

bool TimelineCanvas::reduceMotion() const
{
    // Motion is reduced if either the display options or the window hook asks for it. The hook is
    // a callable that may be unset, so it is tested before it is called.
    return m_options.reduceMotion || (m_model.windowHooks().reduceMotion && m_model.windowHooks().reduceMotion());
}

void TimelineCanvas::rotateOverlapStack(const QString& stackID)
{
    // The model changes first and the scene is rebuilt from it right after, so the new front tile
    // is in m_scene when this returns.
    m_model.navigation().rotateOverlapStack(stackID);
    refresh();
}

void TimelineCanvas::scrollByPages(double pages)
{
    m_model.navigation().scrollByPages(pages);
    refresh();
}

// Has to be called while m_scene still shows the place being left, because the picture is taken
// from that scene. The caller then changes the viewport, refreshes, and calls
// completeReturnAnimation().
void TimelineCanvas::startReturnAnimation(Instant from, Instant to, double spanSeconds)
{
    if (m_options.reduceMotion) {
        m_slide.cancel();
        return;
    }
    // The picture of the content alone: the glass stays still beneath it.
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels and then told its ratio, so painting goes on in widget
    // coordinates and the picture stays sharp. A strip of 600 by 80 at a ratio of 1.5 gets 900 by
    // 120 pixels. It must be filled with transparency first, as a new QPixmap has undefined
    // contents.
    QPixmap picture(size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        paintContent(painter);
    }
    // The distance is worked out from the two start times, the seconds the window spans and the
    // widget's width, so the slide is measured at the strip's own scale.
    m_slide.start(picture, ReturnToNowSlide::distance(from, to, spanSeconds, width()), false);
}

void TimelineCanvas::completeReturnAnimation(std::function<void()> completion)
{
    m_slide.complete(std::move(completion));
}

void TimelineCanvas::cancelReturnAnimation() { m_slide.cancel(); }

// First half of an idle return: it runs before the model leaves the shown viewport and slides from
// that viewport's start to the live one's. finishIdleReturn() is the second half, for when the
// model is back at the live time.
void TimelineCanvas::prepareIdleReturn()
{
    const Viewport shown = m_model.viewport();
    startReturnAnimation(shown.start, m_model.liveViewport().start, shown.end - shown.start);
}

void TimelineCanvas::finishIdleReturn(std::function<void()> completion)
{
    // The scene must be rebuilt before the slide completes; otherwise the slide would run towards
    // content that still shows the old viewport.
    refresh();
    completeReturnAnimation(std::move(completion));
}

void TimelineCanvas::paintEvent(QPaintEvent*)
{
    // A hidden widget is clear: no glass, no content.
    if (m_scene.state == WidgetState::hidden)
        return;
    QPainter painter(this);
    const Settings& settings = m_model.settings();
    const QRectF bounds = rect();
    WidgetGlassBackground{.style = settings.widgetBackground,
        .appearance = settings.appearance,
        .scale = m_scene.scale,
        .reduced = m_opaque || m_options.reduceTransparency,
        .contrast = m_options.increaseContrast}
        .paint(painter, bounds);
    // The content is passed as a function, so the slide decides how and where it is drawn, while
    // the glass painted above takes no part in the movement.
    m_slide.paint(painter, bounds, [this](QPainter& p) { paintContent(p); });
    // Over everything, so the edge that will move is never hidden.
    m_resizeStrip.paintCue(painter, bounds, palette().color(QPalette::Active, QPalette::Highlight));
    // std::exchange returns the old flag while setting it, so the mark is made on the first frame
    // only. Frames of a hidden strip return before this point and don't count.
    if (!std::exchange(m_framedMark, true))
        StartupMarks::mark("firstFrame");
    // Separate from the first frame, because that one may show only a loading message or the setup
    // row. This mark waits for a frame with meetings and no reload running.
    if (!m_drawnMark && showsMeetings()) {
        m_drawnMark = true;
        StartupMarks::mark("meetingsDrawn");
    }
}

// Data kept on screen during a reload does not count, so the startup marks that rely on this wait
// for meetings that are no longer being reloaded.
bool TimelineCanvas::showsMeetings() const
{
    return m_scene.state == WidgetState::timeline && !m_scene.reloading
        && std::any_of(m_scene.items.begin(), m_scene.items.end(),
            [](const TimelineScene::Item& item) { return item.kind == TimelineScene::ItemKind::meeting; });
}

void TimelineCanvas::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt has already marked the widget visible when it delivers this event, so the refresh gives
    // the shortcut its frame again. In hideEvent() the same call finds the widget invisible and
    // leaves the frame out.
    refresh();
}

void TimelineCanvas::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_slide.cancel();
    refresh();
}

// Draws everything but the glass and the resize cue. Both paintEvent(), through the slide, and
// startReturnAnimation(), into a pixmap, use it, so it must draw only with the painter it is given
// and not assume that it is the widget's.
void TimelineCanvas::paintContent(QPainter& painter)
{
    const Settings& settings = m_model.settings();
    const QRectF bounds = rect();
    switch (m_scene.state) {
    case WidgetState::hidden:
        return;
    case WidgetState::timeline: {
        // Last-known data under a running reload is drawn dimmed, every
        // layer of it, with the loading message over it.
        LoadDimming{.loadPending = m_scene.reloading}.paint(
            painter, bounds, [this](QPainter& p) { paintTimeline(p); });
        if (m_scene.reloading) {
            CalendarLoadingView{.rect = bounds, .scale = m_scene.scale, .appearance = settings.appearance, .message = m_scene.loadingText}
                .paint(painter);
        }
        // A previewed day's header stands beside its plot, undimmed, and
        // fades in with the zoom that opens the day.
        if (!m_scene.previewHeader)
            return;
        const TimelineInteractionState& interaction = m_model.interactionState();
        painter.save();
        // The fade is multiplied into the opacity already set, so a painter that is itself faded
        // stays so: 0.5 with the zoom at 0.4 gives 0.2. The clamp keeps a progress outside 0 to 1
        // from giving an opacity out of range.
        if (interaction.dayZoomActive())
            painter.setOpacity(painter.opacity() * std::clamp(interaction.dayZoomProgress(), 0.0, 1.0));
        m_scene.previewHeader->paint(painter);
        painter.restore();
        return;
    }
    case WidgetState::nextDaysOverview:
        if (m_scene.overview) {
            // The view is copied so that the display options can be set for this paint while the
            // scene stays unchanged.
            DayOverviewView view = *m_scene.overview;
            view.increasedContrast = m_options.increaseContrast;
            view.reduceTransparency = m_opaque || m_options.reduceTransparency;
            view.paint(painter);
        }
        return;
    case WidgetState::emptyPreview: {
        if (!m_scene.emptyDay)
            return;
        // The empty day fades in with the zoom that opens it.
        const TimelineInteractionState& interaction = m_model.interactionState();
        painter.save();
        if (interaction.dayZoomActive())
            painter.setOpacity(painter.opacity() * std::clamp(interaction.dayZoomProgress(), 0.0, 1.0));
        m_scene.emptyDay->paint(painter);
        painter.restore();
        return;
    }
    case WidgetState::setup:
        if (m_scene.connection && !m_scene.items.empty()) {
            // In the setup state the first item is taken to be the connection row. Its rectangle
            // is both what is drawn here and what the pointer is tested against, so the two can't
            // drift apart.
            const TimelineScene::Item& row = m_scene.items.front();
            CalendarConnectionView{.row = *m_scene.connection,
                .rect = row.rect,
                .scale = m_scene.scale,
                .appearance = settings.appearance,
                .hovered = row.hovered}
                .paint(painter);
        }
        return;
    case WidgetState::firstLoad:
        CalendarLoadingView{.rect = QRectF(0, 0, m_scene.width, m_scene.height),
            .scale = m_scene.scale,
            .appearance = settings.appearance,
            .message = m_scene.loadingText}
            .paint(painter);
        return;
    }
}

void TimelineCanvas::paintTimeline(QPainter& painter)
{
    // During a day zoom the layers are drawn into the zooming frame.
    std::optional<QRectF> zoom;
    if (m_model.interactionState().dayZoomActive())
        zoom = m_model.navigation().dayZoomFrame();
    // Coverage is worked out once for all the meeting layers and is addressed by item index, so it
    // is valid only for this scene and this painter. It is cleared afterwards, and paintMeetings()
    // treats an index beyond the end as not covered.
    m_covered = coveredTiles(painter);
    m_layers.paint(painter, m_scene, zoom);
    m_covered.clear();
}

// Returns one entry per scene item, meeting or not, so that callers can use the item's own index.
// Items that are not considered, such as markers and context events, keep the value none and are
// drawn in full.
std::vector<TileOcclusion::Coverage> TimelineCanvas::coveredTiles(const QPainter& painter) const
{
    using TileOcclusion::Coverage;
    std::vector<Coverage> covered(m_scene.items.size(), Coverage::none);
    // Under a translucent painter, or while a stack rolls, every tile shows.
    if (painter.opacity() < 1 || m_roll.rolling())
        return covered;
    // The paint order of the meeting tiles: the meetings layer, then the
    // stacks' front tiles over it.
    std::vector<std::size_t> order;
    // The order must match how the layers paint, since a tile can be covered only by one painted
    // after it. With items 0 and 2 as stack fronts and item 1 behind, the passes give 1, 0, 2. A
    // change to which layer draws which tiles has to be made here too.
    for (const bool front : {false, true}) {
        for (std::size_t i = 0; i < m_scene.items.size(); ++i) {
            const TimelineScene::Item& item = m_scene.items[i];
            if (item.kind == TimelineScene::ItemKind::meeting && item.content && !item.context
                && item.stackFront == front)
                order.push_back(i);
        }
    }
    std::vector<TileOcclusion::Tile> tiles;
    tiles.reserve(order.size());
    for (const std::size_t i : order) {
        const TimelineEventContent& content = *m_scene.items[i].content;
        tiles.push_back({.rect = m_scene.items[i].rect,
            .cornerRadius = content.cornerRadius(),
            .innerInset = content.textMargin(),
            .opaque = content.opaque(m_options)});
    }
    const std::vector<Coverage> coverage = TileOcclusion::coverage(tiles);
    // Coverage comes back in paint order and is carried over to item order: with the order 1, 0,
    // 2, coverage[0] belongs to item 1. A tile that isn't hideable under the current options still
    // counts as a cover for others, but is itself painted in full.
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (m_scene.items[order[k]].content->hideable(m_options))
            covered[order[k]] = coverage[k];
    }
    return covered;
}

// Paints the meetings that the filter lets through, in scene order. The three layers that call it
// use filters that don't overlap, so each meeting is drawn by just one of them. Each tile paints
// from its own origin, hence the translation to the item's corner.
void TimelineCanvas::paintMeetings(QPainter& painter, const std::function<bool(const TimelineScene::Item&)>& which)
{
    const auto coverageOf = [this](std::size_t i) {
        return i < m_covered.size() ? m_covered[i] : TileOcclusion::Coverage::none;
    };
    const auto painted = [&](const TimelineScene::Item& item) {
        return item.kind == TimelineScene::ItemKind::meeting && item.content && which(item);
    };
    for (std::size_t i = 0; i < m_scene.items.size(); ++i) {
        const TimelineScene::Item& item = m_scene.items[i];
        if (!painted(item))
            continue;
        painter.save();
        painter.translate(item.rect.topLeft());
        const auto coverage = coverageOf(i);
        if (coverage == TileOcclusion::Coverage::whole) {
            // A crowded slot piles many alike covered blocks in one place:
            // their shadows are drawn as one.
            int copies = 1;
            for (std::size_t j = i + 1; j < m_scene.items.size(); ++j) {
                const TimelineScene::Item& next = m_scene.items[j];
                if (!painted(next))
                    continue;
                // The run ends at the first painted tile that isn't wholly covered, lies elsewhere
                // or casts a different shadow; tiles the filter rejects are stepped over. If items
                // 3, 4 and 5 are alike, copies becomes 3 and i becomes 5, so the outer loop goes
                // on at 6 and draws none of them twice.
                if (coverageOf(j) != TileOcclusion::Coverage::whole || next.rect != item.rect
                    || !next.content->shadowsAlike(*item.content))
                    break;
                ++copies;
                i = j;
            }
            item.content->paintCovered(painter, m_shadows, copies);
        } else if (!m_roll.paint(painter, *item.content, item.rect, m_shadows, m_options))
            item.content->paint(painter, m_shadows, m_options, coverage == TileOcclusion::Coverage::inner);
        painter.restore();
    }
}

// Each layer draws in widget coordinates; the plot starts at plotMinX.
void TimelineCanvas::installLayers()
{
    using Item = TimelineScene::Item;
    using Kind = TimelineScene::ItemKind;
    // The small helpers below are copied into the layer functions, not captured by reference,
    // because the layers run long after this method has returned.
    auto ink = [this](double opacity) {
        const InkColor color = timelineInk(m_model.settings().appearance);
        QColor c = Color::fromHex(color.hex);
        // The requested opacity scales the ink's own instead of replacing it: an ink of 0.8 asked
        // for at 0.5 is drawn at 0.4.
        c.setAlphaF(float(color.opacity * opacity));
        return c;
    };
    auto highContrast = [this] {
        return m_model.settings().appearance == Appearance::highContrast || m_options.increaseContrast;
    };
    auto eachOf = [](const TimelineScene& scene, Kind kind, QPainter& painter, const std::function<void(const Item&)>& draw) {
        for (const Item& item : scene.items) {
            if (item.kind != kind)
                continue;
            painter.save();
            painter.translate(item.rect.topLeft());
            draw(item);
            painter.restore();
        }
    };

    m_layers.set(TimelineLayer::timeRuler, [this](QPainter& painter, const TimelineScene& scene) {
        const Settings& settings = m_model.settings();
        painter.save();
        painter.translate(scene.plotMinX, 0);
        TimeRuler{.viewport = scene.viewport,
            .metrics = scene.metrics,
            .style = settings.meetingBlockStyle,
            .appearance = settings.appearance,
            .zone = m_model.timeZone(),
            .timeText = [this](Instant t) { return m_model.timeText(t, false); }}
            .paint(painter);
        painter.restore();
    });

    m_layers.set(TimelineLayer::freeDayTail, [this](QPainter& painter, const TimelineScene& scene) {
        const auto tail = m_model.timelineLayout().dayFreeTail();
        if (!tail)
            return;
        const auto visible = scene.metrics.freeTailRect(*tail, scene.viewport, m_model.presentation().presentedEvents());
        if (!visible)
            return;
        const Settings& settings = m_model.settings();
        painter.save();
        // The tail's rectangle is relative to the plot, so plotMinX is added to reach widget
        // coordinates. The view then draws from its own origin and needs only the width and
        // height.
        painter.translate(scene.plotMinX + visible->x(), visible->y());
        FreeDayTailView{.tail = *tail,
            .width = visible->width(),
            .height = visible->height(),
            .scale = scene.scale,
            .darkText = settings.appearance == Appearance::darkText,
            .ambient = settings.widgetBackground != WidgetBackground::transparent
                && settings.appearance != Appearance::highContrast,
            .reduceTransparency = m_opaque || m_options.reduceTransparency,
            .increasedContrast = m_options.increaseContrast}
            .paint(painter);
        painter.restore();
    });

    m_layers.set(TimelineLayer::allDayBlockers, [this, eachOf, highContrast](QPainter& painter, const TimelineScene& scene) {
        eachOf(scene, Kind::blocker, painter, [&](const Item& item) {
            std::vector<Event> members;
            // The members are collected in the order of timelineEvents(), not of the item's ids,
            // and an id with no matching event there is simply left out.
            for (const Event& event : m_model.presentation().timelineEvents()) {
                if (item.ids.contains(event.id))
                    members.push_back(event);
            }
            AllDayBlockerBanner{.events = std::move(members),
                .width = item.rect.width(),
                .height = item.rect.height(),
                .scale = scene.scale,
                .style = m_model.settings().meetingBlockStyle,
                .highContrast = highContrast(),
                .hovered = item.hovered}
                .paint(painter);
        });
    });

    // The front meeting of each stack is left to the stack's layer, so it is
    // drawn once, over the meetings behind it.
    m_layers.set(TimelineLayer::meetings, [this](QPainter& painter, const TimelineScene&) {
        paintMeetings(painter, [](const Item& item) { return !item.context && !item.stackFront; });
    });

    m_layers.set(TimelineLayer::shortMeetingHints, [this](QPainter& painter, const TimelineScene& scene) {
        painter.save();
        painter.translate(scene.plotMinX, 0);
        const QColor ink = Color::fromInk(timelineInk(m_model.settings().appearance));
        for (const ShortMeetingHint& hint : scene.hints)
            ShortMeetingHintView{.hint = hint, .scale = scene.scale, .ink = ink}.paint(painter);
        painter.restore();
    });

    m_layers.set(TimelineLayer::overlapStacks, [this, eachOf](QPainter& painter, const TimelineScene& scene) {
        paintMeetings(painter, [](const Item& item) { return !item.context && item.stackFront; });
        eachOf(scene, Kind::overlapBadge, painter, [&](const Item& item) { paintOverlapBadge(painter, item); });
    });

    m_layers.set(TimelineLayer::contextEvents, [this](QPainter& painter, const TimelineScene&) {
        paintMeetings(painter, [](const Item& item) { return item.context; });
    });

    // Overflow and conflict markers look the same and differ only in which items they are drawn
    // for, so one function makes both layers.
    auto markers = [this, eachOf, highContrast](Kind kind) {
        return [this, eachOf, highContrast, kind](QPainter& painter, const TimelineScene& scene) {
            eachOf(scene, kind, painter, [&](const Item& item) {
                OverlapIndicator{.width = item.rect.width(),
                    .height = item.rect.height(),
                    .scale = scene.scale,
                    .ink = m_model.settings().appearance == Appearance::darkText ? QColor(0, 0, 0, 190)
                                                                                 : QColor(255, 255, 255, 190),
                    .highContrast = highContrast()}
                    .paint(painter);
            });
        };
    };
    m_layers.set(TimelineLayer::overflowMarkers, markers(Kind::overflow));
    m_layers.set(TimelineLayer::conflictMarkers, markers(Kind::conflict));

    // The halo is drawn whether or not now lies in the window: its glow may
    // reach in from outside.
    m_layers.set(TimelineLayer::currentTimeHalo, [this, highContrast](QPainter& painter, const TimelineScene& scene) {
        const Settings& settings = m_model.settings();
        painter.save();
        painter.translate(scene.plotMinX, 0);
        // The position is computed from the current time and not taken from scene.nowX, which is
        // empty when now lies outside the window.
        m_halo.paint(painter,
            CurrentTimeHalo{.style = settings.currentTimeStyle,
                .x = plotX(scene.viewport, scene.now, scene.plotWidth),
                .metrics = scene.metrics,
                .opacity = settings.currentTimeShadowOpacity,
                .appearance = settings.currentTimeAppearance,
                .thickness = settings.currentTimeLineThickness,
                .blur = settings.currentTimeShadowBlur,
                .spread = settings.currentTimeGlowSpread,
                .highContrast = highContrast(),
                .leadingInset = m_model.previewDay() ? 0 : scene.plotMinX,
                .systemReducedTransparency = m_opaque || m_options.reduceTransparency,
                .increasedContrast = m_options.increaseContrast});
        painter.restore();
    });

    m_layers.set(TimelineLayer::currentTimeMarker, [this](QPainter& painter, const TimelineScene& scene) {
        if (!scene.nowX)
            return;
        const Settings& settings = m_model.settings();
        painter.save();
        painter.translate(scene.plotMinX, 0);
        // nowX is in widget coordinates while the painter has been moved to the plot, so the
        // plot's start is taken off again: 340 with a plot starting at 40 gives 300. When no pop
        // is running, the elapsed time is passed as -1.
        const CurrentTimeMarker marker{.style = settings.currentTimeStyle,
            .x = *scene.nowX - scene.plotMinX,
            .metrics = scene.metrics,
            .thickness = settings.currentTimeLineThickness,
            .appearance = settings.currentTimeAppearance};
        marker.paint(painter, marker.popAt(m_pop.elapsed().value_or(-1), reduceMotion()));
        painter.restore();
    });

    // No translation here: the shortcut was given its frame in widget coordinates by refresh() and
    // draws from that state, not from the scene passed in.
    m_layers.set(TimelineLayer::morningShortcut, [this](QPainter& painter, const TimelineScene&) { m_shortcut.paint(painter); });

    m_layers.set(TimelineLayer::footer, [](QPainter& painter, const TimelineScene& scene) {
        if (!scene.footer && !scene.timeRange)
            return;
        painter.save();
        painter.translate(scene.footerOrigin);
        if (scene.footer)
            scene.footer->paint(painter);
        else
            scene.timeRange->paint(painter);
        painter.restore();
    });

    m_layers.set(TimelineLayer::movingOutline, [this, ink](QPainter& painter, const TimelineScene& scene) {
        if (!m_model.moving())
            return;
        painter.save();
        // Dash lengths count in pen widths, so with a width of 1 they are 4 units on and 4 off.
        // The rectangle is drawn half a unit inside the plot, because a stroke is centred on its
        // path: at 0.5 it covers 0 to 1, while at 0 half of it would be cut off.
        QPen pen(ink(0.6), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({4, 4});
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(scene.plotMinX, 0, scene.plotWidth, scene.height).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.restore();
    });
}

// Picks the count's colour to suit the tile under it. Styles without a native tile use the
// timeline ink; high contrast gives white, unless the colours come from the Google Calendar
// source; otherwise the palette's ink for the front event's own colour is used.
QColor TimelineCanvas::badgeInk(const Event& front) const
{
    const Settings& settings = m_model.settings();
    const auto ink = [](const InkColor& color) {
        QColor c = Color::fromHex(color.hex);
        c.setAlphaF(float(color.opacity));
        return c;
    };
    if (!usesNativeTile(settings.meetingBlockStyle))
        return ink(timelineInk(settings.appearance));
    const bool google = m_model.titleColors().usesGoogleCalendarSource();
    if (settings.appearance == Appearance::highContrast && !google)
        return Color::fromHex(QStringLiteral("FFFFFF"));
    return Color::fromHex(LuminousPalette::colors(m_model.titleColors().color(front), settings.meetingBlockStyle, google).ink);
}

// "+n" on a faint white plate, in the front block's corner.
void TimelineCanvas::paintOverlapBadge(QPainter& painter, const TimelineScene::Item& item) const
{
    const double s = m_scene.scale;
    const QRectF plate(QPointF(0, 0), item.rect.size());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, qRound(0.24 * 255)));
    painter.drawRoundedRect(plate, 5 * s, 5 * s);
    painter.setFont(TimelineTypeface::systemFont(10 * s, FontWeight::semibold));
    painter.setPen(item.event ? badgeInk(*item.event) : QColor(Qt::white));
    painter.drawText(plate, Qt::AlignCenter, item.title);
}

void TimelineCanvas::showDetails(const QStringList& ids) { m_model.activation().select(ids); }

// Returns true if the press was taken. Kinds that act without event ids are handled first, since
// the check for empty ids further down would turn them away.
bool TimelineCanvas::activateAt(QPointF point)
{
    // A zooming day takes no clicks.
    if (m_model.interactionState().dayZoomActive())
        return false;
    const TimelineScene::Item* item = m_scene.itemAt(point);
    if (!item)
        return false;
    if (item->kind == TimelineScene::ItemKind::morningShortcut) {
        m_model.morningShortcut().openBrief();
        return true;
    }
    if (item->kind == TimelineScene::ItemKind::calendarSetup) {
        m_model.calendarConnection().resolveSetup();
        return true;
    }
    if (item->kind == TimelineScene::ItemKind::dayBack) {
        m_model.navigation().returnToCurrentDay();
        return true;
    }
    if (item->kind == TimelineScene::ItemKind::upNextDay) {
        if (const auto day = m_model.daySchedules().upNextDay())
            m_model.navigation().openPreviewDay(*day);
        return true;
    }
    if (item->control && m_scene.footer)
        return m_scene.footer->activate(TimelineScene::footerActions(m_model), item->control->piece);
    if (item->ids.isEmpty())
        return false;
    if (item->kind == TimelineScene::ItemKind::overlapBadge) {
        // The item points into m_scene, which the refresh() inside this call replaces, so the
        // branch returns without reading the item again.
        rotateOverlapStack(item->ids.first());
        return true;
    }
    // A marker stands for the meetings behind it: they are selected to choose from.
    if (item->kind == TimelineScene::ItemKind::overflow || item->kind == TimelineScene::ItemKind::conflict) {
        m_model.activation().select(item->ids);
        return true;
    }
    if (item->kind != TimelineScene::ItemKind::meeting && item->kind != TimelineScene::ItemKind::blocker)
        return false;
    // Activation may hand back a task that finishes later. The press counts as taken either way,
    // and this method doesn't wait for the outcome.
    if (auto task = m_model.activation().activateEvent(item->ids))
        QCoro::connect(std::move(*task), this, [] {});
    return true;
}

// Without a point, as when the pointer has left, everything starts out empty, so the hover and the
// cursor are cleared by the same path that sets them.
void TimelineCanvas::hoverAt(std::optional<QPointF> point)
{
    QStringList ids;
    std::optional<QString> control;
    if (point) {
        const TimelineScene::Item* item = m_scene.itemAt(*point);
        if (item && (item->kind == TimelineScene::ItemKind::meeting || item->kind == TimelineScene::ItemKind::blocker))
            ids = item->ids;
        if (item && item->control && item->control->piece == FooterPiece::live)
            control = QStringLiteral("live");
        if (item && item->kind == TimelineScene::ItemKind::morningShortcut)
            control = QStringLiteral("morning-brief");
        // Also while the row is disabled: the pointer is still on it.
        for (const TimelineScene::Item& row : m_scene.items) {
            if (row.kind == TimelineScene::ItemKind::calendarSetup && row.rect.contains(*point))
                control = QStringLiteral("calendar-setup");
        }
    }
    const auto edge = point ? m_resizeStrip.regionAt(*point, rect()) : std::nullopt;
    if (edge)
        setCursor(resizeCursor(edge));
    else
        unsetCursor();
    // Both values are compared before they are set, so moving the pointer within one tile doesn't
    // report the same hover again and again.
    if (control != m_model.interactionState().hoveredTimelineControl())
        m_model.interactionState().setHoveredTimelineControl(control);
    if (ids != m_model.interactionState().hoverIDs())
        m_model.activation().updateHover(ids);
}

// Gives a menu only over a meeting that has an event to show, and nullptr elsewhere; the caller
// owns the result.
std::unique_ptr<QMenu> TimelineCanvas::contextMenuAt(QPointF point)
{
    const TimelineScene::Item* item = m_scene.itemAt(point);
    const Event* shown = item && item->kind == TimelineScene::ItemKind::meeting ? item->shownEvent() : nullptr;
    if (!shown)
        return nullptr;
    std::unique_ptr<QMenu> menu(MenuStyle::make(this));
    // The action keeps its own copy of the event, because a refresh while the menu is open
    // replaces the scene that shown points into.
    EventContextMenu::fill(*menu, EventContextMenu::describe(*shown, m_model.prepMenuTitle(*shown)),
        [this, event = *shown](EventMenuAction action) { EventContextMenu::perform(m_model, event, action); });
    return menu;
}

bool TimelineCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const TimelineScene::Item* item = m_scene.itemAt(help->pos());
        // What takes no press still explains itself: a disabled setup row,
        // today's column, the upcoming line.
        for (auto it = m_scene.items.rbegin(); !item && it != m_scene.items.rend(); ++it) {
            if (it->inert && !it->help.isEmpty() && it->rect.contains(help->pos()))
                item = &*it;
        }
        if (item && !item->help.isEmpty())
            QToolTip::showText(help->globalPos(), PlainText::toolTip(item->help), this);
        else if (!item && m_statusMenuHelpShown)
            QToolTip::showText(help->globalPos(), statusMenuHelp, this);
        else
            QToolTip::hideText();
        // Every tooltip request ends here, also one that only hides the text, so QWidget's own
        // handling doesn't follow. An item without help hides the tooltip even while the status
        // menu help is on; that help appears only where there is no item.
        return true;
    }
    return QWidget::event(event);
}

} // namespace tarnwick
