#include "TimelineViews/TimelineCanvas.h"

#include "AppShell/AppModel.h"
#include "TimelineGeometry/DayOverview.h"
#include "TimelineGeometry/DayOverviewGeometry.h"
#include "TimelinePresentation/DaySchedule.h"
#include "TimelineViews/AllDayBlockerBanner.h"
#include "TimelineViews/CurrentTimeMarker.h"
#include "TimelineViews/DayViews.h"
#include "TimelineViews/EventContextMenu.h"
#include "TimelineViews/LoadDimming.h"
#include "TimelineViews/LuminousMeetingTile.h"
#include "TimelineViews/LuminousPalette.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelinePresentation/TimelineInk.h"
#include "TimelineViews/OverlapIndicator.h"
#include "TimelineViews/ShortMeetingHintView.h"
#include "TimelineViews/TimeRuler.h"
#include "TimelineViews/TimelineAccessible.h"
#include "TimelineViews/TimelineTypeface.h"
#include "TimelineViews/WidgetGlassBackground.h"

#include <QAccessible>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QToolTip>

#include <qcoro/qcorotask.h>

namespace tarnwick {

TimelineCanvas::TimelineCanvas(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    connect(&m_roll, &OverlapStackRoll::advanced, this, qOverload<>(&QWidget::update));
    TimelineAccessible::install();
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Timeline"));
    refresh();
}

void TimelineCanvas::refresh()
{
    TimelineScene next = TimelineScene::build(m_model);
    m_roll.follow(m_scene, next, reduceMotion());
    m_scene = std::move(next);
    ++m_generation;
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

void TimelineCanvas::setOpaque(bool opaque)
{
    if (opaque == m_opaque)
        return;
    m_opaque = opaque;
    update();
}

void TimelineCanvas::setDisplayOptions(DisplayOptions options)
{
    if (options == m_options)
        return;
    m_options = options;
    update();
}

bool TimelineCanvas::reduceMotion() const
{
    return m_options.reduceMotion || (m_model.reduceMotion && m_model.reduceMotion());
}

void TimelineCanvas::rotateOverlapStack(const QString& stackID)
{
    m_model.rotateOverlapStack(stackID);
    refresh();
}

void TimelineCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Settings& settings = m_model.settings();
    const QRectF bounds = rect();
    WidgetGlassBackground{.style = settings.widgetBackground,
        .appearance = settings.appearance,
        .scale = m_scene.scale,
        .reduced = m_opaque || m_options.reduceTransparency,
        .contrast = m_options.increaseContrast}
        .paint(painter, bounds);

    switch (m_scene.state) {
    case WidgetState::hidden:
        return;
    case WidgetState::timeline:
        // Last-known data under a running reload is drawn dimmed.
        LoadDimming{.loadPending = m_model.calendarLoadPending()}.paint(
            painter, bounds, [this](QPainter& p) { paintTimeline(p); });
        return;
    case WidgetState::nextDaysOverview:
        paintDayOverview(painter);
        return;
    case WidgetState::emptyPreview: {
        const auto day = m_model.previewDay();
        EmptyDayPreviewView view{
            .geometry = DayOverviewGeometry(width(), height(), m_scene.scale,
                DayOverview::previewDayCount(m_model.currentDate(), m_model.timeZone())),
            .appearance = settings.appearance,
            .backHovered = m_model.interactionState().hoveredTimelineControl() == QStringLiteral("back"),
            .weekend = day && QDateTime::fromSecsSinceEpoch(qint64(day->unixSeconds()), m_model.timeZone()).date().dayOfWeek() >= 6,
            .dayLabel = day ? QLocale().toString(
                                  QDateTime::fromSecsSinceEpoch(qint64(day->unixSeconds()), m_model.timeZone()).date(), QStringLiteral("dddd"))
                            : QString()};
        view.paint(painter);
        return;
    }
    case WidgetState::setup:
    case WidgetState::firstLoad:
        paintStatus(painter, m_scene.statusText);
        return;
    }
}

void TimelineCanvas::paintTimeline(QPainter& painter)
{
    const Settings& settings = m_model.settings();
    const bool highContrast = settings.appearance == Appearance::highContrast || m_options.increaseContrast;
    painter.save();
    painter.translate(m_scene.plotMinX, 0);
    TimeRuler{.viewport = m_scene.viewport,
        .metrics = m_scene.metrics,
        .style = settings.meetingBlockStyle,
        .appearance = settings.appearance,
        .zone = m_model.timeZone(),
        .timeText = [this](Instant t) { return m_model.timeText(t, false); }}
        .paint(painter);
    painter.restore();

    const auto paintHints = [&] {
        painter.save();
        painter.translate(m_scene.plotMinX, 0);
        for (const ShortMeetingHint& hint : m_scene.hints)
            ShortMeetingHintView{.hint = hint, .scale = m_scene.scale, .ink = Color::fromInk(timelineInk(settings.appearance))}
                .paint(painter);
        painter.restore();
    };
    for (std::size_t i = 0; i < m_scene.items.size(); ++i) {
        const TimelineScene::Item& item = m_scene.items[i];
        if (i == m_scene.hintsBefore)
            paintHints();
        painter.save();
        painter.translate(item.rect.topLeft());
        switch (item.kind) {
        case TimelineScene::ItemKind::blocker: {
            std::vector<Event> members;
            for (const Event& event : m_model.interactionTimelineEvents()) {
                if (item.ids.contains(event.id))
                    members.push_back(event);
            }
            AllDayBlockerBanner{.events = std::move(members),
                .width = item.rect.width(),
                .height = item.rect.height(),
                .scale = m_scene.scale,
                .style = settings.meetingBlockStyle,
                .highContrast = highContrast,
                .hovered = item.hovered}
                .paint(painter);
            break;
        }
        case TimelineScene::ItemKind::meeting:
            if (item.content && !m_roll.paint(painter, *item.content, item.rect, m_shadows, m_options))
                item.content->paint(painter, m_shadows, m_options);
            break;
        case TimelineScene::ItemKind::overlapBadge:
            paintOverlapBadge(painter, item);
            break;
        case TimelineScene::ItemKind::overflow:
        case TimelineScene::ItemKind::conflict:
            OverlapIndicator{.width = item.rect.width(),
                .height = item.rect.height(),
                .scale = m_scene.scale,
                .ink = settings.appearance == Appearance::darkText ? QColor(0, 0, 0, 190) : QColor(255, 255, 255, 190),
                .highContrast = highContrast}
                .paint(painter);
            break;
        case TimelineScene::ItemKind::nowMarker:
        case TimelineScene::ItemKind::footerControl:
            break;
        }
        painter.restore();
    }
    if (m_scene.hintsBefore >= m_scene.items.size())
        paintHints();

    if (m_scene.nowX) {
        painter.save();
        painter.translate(m_scene.plotMinX, 0);
        CurrentTimeMarker{.style = settings.currentTimeStyle,
            .x = *m_scene.nowX - m_scene.plotMinX,
            .metrics = m_scene.metrics,
            .thickness = settings.currentTimeLineThickness,
            .appearance = settings.currentTimeAppearance}
            .paint(painter, 0, m_options.reduceMotion);
        painter.restore();
    }

    if (m_scene.footer) {
        painter.save();
        painter.translate(m_scene.footerOrigin);
        m_scene.footer->paint(painter);
        painter.restore();
    }
}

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
    const bool google = settings.calendarSource == QStringLiteral("google");
    if (settings.appearance == Appearance::highContrast && !google)
        return Color::fromHex(QStringLiteral("FFFFFF"));
    return Color::fromHex(LuminousPalette::colors(front.color, settings.meetingBlockStyle, google).ink);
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

void TimelineCanvas::paintDayOverview(QPainter& painter)
{
    const Settings& settings = m_model.settings();
    const QTimeZone& zone = m_model.timeZone();
    const Instant now = m_model.currentDate();
    const bool lastKnown = DaySchedule::showsLastKnownSchedule(m_model.demo(), m_model.lastRead(), m_model.readState());
    const bool weekLoaded = DaySchedule::upcomingWeekLoaded(m_model.demo(), now, zone, m_model.loadedCalendarRange());
    std::optional<Event> upNext;
    for (const DaySummary& day : DaySchedule::upcoming(m_model.daySummaries(), now, zone)) {
        if ((upNext = day.first()))
            break;
    }
    const QLocale locale;
    DayOverviewView view{
        .geometry = DayOverviewGeometry(width(), height(), m_scene.scale, DayOverview::previewDayCount(now, zone)),
        .appearance = settings.appearance,
        .increasedContrast = m_options.increaseContrast,
        .reduceTransparency = m_opaque || m_options.reduceTransparency,
        .showsLastKnownSchedule = lastKnown,
        .emptyDayStatusText = DaySchedule::emptyDayStatusText(lastKnown, m_model.eligibleEvents(), now, zone),
        .upNextHeading = DaySchedule::upNextHeading(lastKnown, DaySchedule::upNextDay(upNext, zone), zone, locale),
        .upcomingEmptyStatusText = DaySchedule::upcomingEmptyStatusText(lastKnown, weekLoaded),
        .upcomingHelpText = DaySchedule::upcomingHelpText(lastKnown, weekLoaded, upNext, zone, locale)};
    if (upNext) {
        view.upNext = DayOverviewView::UpNext{.heading = view.upNextHeading,
            .time = m_model.timeText(upNext->start, false),
            .title = m_model.tileTitle(*upNext)};
    }
    view.paint(painter);
}

void TimelineCanvas::paintStatus(QPainter& painter, const QString& text)
{
    const Settings& settings = m_model.settings();
    painter.save();
    painter.setFont(TimelineTypeface::systemFont(12 * m_scene.scale, FontWeight::medium));
    painter.setPen(settings.appearance == Appearance::darkText ? QColor(0, 0, 0, 224) : QColor(255, 255, 255, 240));
    const QRectF area = QRectF(rect()).adjusted(12 * m_scene.scale, 0, -12 * m_scene.scale, 0);
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
        painter.fontMetrics().elidedText(text, Qt::ElideRight, int(area.width())));
    painter.restore();
}

bool TimelineCanvas::activateAt(QPointF point)
{
    const TimelineScene::Item* item = m_scene.itemAt(point);
    if (!item)
        return false;
    if (item->control && m_scene.footer)
        return m_scene.footer->activate(m_model, item->control->piece);
    if (item->ids.isEmpty())
        return false;
    if (item->kind == TimelineScene::ItemKind::overlapBadge) {
        rotateOverlapStack(item->ids.first());
        return true;
    }
    // A marker stands for the meetings behind it: they are selected to choose from.
    if (item->kind == TimelineScene::ItemKind::overflow || item->kind == TimelineScene::ItemKind::conflict) {
        m_model.select(item->ids);
        return true;
    }
    if (item->kind != TimelineScene::ItemKind::meeting && item->kind != TimelineScene::ItemKind::blocker)
        return false;
    if (auto task = m_model.activateEvent(item->ids))
        QCoro::connect(std::move(*task), this, [] {});
    return true;
}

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
    }
    if (control != m_model.interactionState().hoveredTimelineControl())
        m_model.interactionState().setHoveredTimelineControl(control);
    if (ids != m_model.interactionState().hoverIDs())
        m_model.updateHover(ids);
}

std::unique_ptr<QMenu> TimelineCanvas::contextMenuAt(QPointF point)
{
    const TimelineScene::Item* item = m_scene.itemAt(point);
    if (!item || item->kind != TimelineScene::ItemKind::meeting || !item->event)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    EventContextMenu::fill(*menu, EventContextMenu::describe(*item->event, m_model.settings().preparationEnabled()),
        [this, event = *item->event](EventMenuAction action) { EventContextMenu::perform(m_model, event, action); });
    return menu;
}

bool TimelineCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const TimelineScene::Item* item = m_scene.itemAt(help->pos());
        if (item && !item->help.isEmpty())
            QToolTip::showText(help->globalPos(), item->help, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace tarnwick
