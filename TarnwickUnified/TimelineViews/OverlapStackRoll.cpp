/*
 * Keeps one timed roll per stack and draws the old and new front blocks from it. The follow method
 * finds changed fronts by comparing two scenes and calls rotate, which stores the outgoing block
 * and starts the timer. Ticks only drop finished rolls and emit advanced; the position in a roll
 * comes from the clock at paint time, so late ticks do not slow it.
 */
#include "TimelineViews/OverlapStackRoll.h"

#include "TimelineViews/PaintLayer.h"

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QPainter>

#include <algorithm>
#include <memory>

namespace tarnwick {

namespace {

OverlapStackRoll::Clock monotonicClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    // The closure shares ownership of the timer, so it outlives this function and copies of the
    // clock count from the same start.
    return [timer] { return timer->elapsed(); };
}

// The usual ease-in-out: a cubic Bézier through (0.42, 0) and (0.58, 1).
const QEasingCurve& easeInOut()
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve;
}

} // namespace

OverlapStackRoll::OverlapStackRoll(QObject* parent, Clock clock)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : monotonicClock())
{
    m_timer.setInterval(16);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &OverlapStackRoll::tick);
}

void OverlapStackRoll::rotate(const QString& stackID, TimelineEventContent outgoing, QRectF outgoingRect,
    QString incomingID, bool reduceMotion)
{
    if (reduceMotion) {
        // Dropping a running roll goes through tick so that the timer stops if this was the last
        // one and a repaint is requested.
        if (m_rolls.erase(stackID) > 0)
            tick();
        return;
    }
    m_rolls.insert_or_assign(stackID,
        Roll{.outgoing = std::move(outgoing),
            .outgoingRect = outgoingRect,
            .incomingID = std::move(incomingID),
            .startedMs = m_clock()});
    // A running timer is left alone; starting it again would delay the next tick for the other
    // stacks.
    if (!m_timer.isActive())
        m_timer.start();
    // Emitted at once so the first frame need not wait for the timer.
    Q_EMIT advanced();
}

double OverlapStackRoll::progress(const Roll& roll) const
{
    // After 160 ms t is 0.5, which the symmetric curve leaves at 0.5, so both blocks are then half
    // rolled and half opaque.
    const double t = double(m_clock() - roll.startedMs) / durationMs;
    return easeInOut().valueForProgress(std::clamp(t, 0.0, 1.0));
}

std::optional<OverlapStackRoll::Frame> OverlapStackRoll::frame(const QString& stackID) const
{
    const auto found = m_rolls.find(stackID);
    if (found == m_rolls.end())
        return std::nullopt;
    const Roll& roll = found->second;
    // A finished roll can stay in the map until the next tick, so it is treated as at rest here,
    // by the same test that tick uses to erase it.
    if (m_clock() - roll.startedMs >= durationMs)
        return std::nullopt;
    return Frame{.outgoing = roll.outgoing,
        .outgoingRect = roll.outgoingRect,
        .incomingID = roll.incomingID,
        .progress = progress(roll)};
}

void OverlapStackRoll::tick()
{
    const qint64 now = m_clock();
    std::erase_if(m_rolls, [&](const auto& entry) { return now - entry.second.startedMs >= durationMs; });
    if (m_rolls.empty())
        m_timer.stop();
    // Also emitted when the last roll has just been erased, so that the stack is painted once more
    // at rest.
    Q_EMIT advanced();
}

void OverlapStackRoll::follow(const TimelineScene& before, const TimelineScene& after, bool reduceMotion)
{
    // These point into before.items, so that scene must stay unchanged until the second loop ends,
    // including while rotate emits advanced.
    std::map<QString, const TimelineScene::Item*> fronts;
    for (const TimelineScene::Item& item : before.items) {
        if (item.content && item.content->stack)
            fronts[item.content->stack->id] = &item;
    }
    for (const TimelineScene::Item& item : after.items) {
        if (!item.content || !item.content->stack)
            continue;
        const auto old = fronts.find(item.content->stack->id);
        // A stack that was not in the earlier scene, or whose front is still the same event, does
        // not roll, even if its block moved.
        if (old == fronts.end() || old->second->content->event->id == item.content->event->id)
            continue;
        rotate(item.content->stack->id, *old->second->content, old->second->rect, item.content->event->id,
            reduceMotion);
    }
}

namespace {

// The block drawn once into a layer, then turned and faded as one image.
void paintRolled(QPainter& painter, const TimelineEventContent& content, const OverlapBarrelRoll& roll,
    TileShadowCache& shadows, const DisplayOptions& options)
{
    if (roll.opacity() <= 0)
        return;
    // Leaves room around the block so that what it paints just outside its bounds is not cut off
    // by the layer.
    const double margin = 12 * content.metrics.scale;
    PaintLayer layer(painter, QRectF(QPointF(0, 0), content.size).adjusted(-margin, -margin, margin, margin));
    layer.paint([&](QPainter& p) { content.paint(p, shadows, options); });
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Combined with the current transform rather than replacing it, since that already puts the
    // origin at the block's corner.
    painter.setTransform(roll.transform(content.size), true);
    layer.composite(painter, roll.opacity());
    painter.restore();
}

} // namespace

bool OverlapStackRoll::paint(QPainter& painter, const TimelineEventContent& front, QRectF frontRect,
    TileShadowCache& shadows, const DisplayOptions& options) const
{
    if (!front.stack)
        return false;
    const auto rolling = frame(front.stack->id);
    // A roll towards a different event does not belong to this block.
    if (!rolling || rolling->incomingID != front.event->id)
        return false;
    painter.save();
    // The painter stands at the new block's corner. If the old block was at y 40 and the new one
    // is at y 60, this moves it up by 20. The outgoing block is painted first, so the incoming one
    // lies on top.
    painter.translate(rolling->outgoingRect.topLeft() - frontRect.topLeft());
    paintRolled(painter, rolling->outgoing, rolling->outgoingRoll(), shadows, options);
    painter.restore();
    paintRolled(painter, front, rolling->incomingRoll(), shadows, options);
    return true;
}

void OverlapStackRoll::clear()
{
    // With nothing rolling no signal is sent, so repeated calls cause no repaints.
    if (m_rolls.empty())
        return;
    m_rolls.clear();
    m_timer.stop();
    Q_EMIT advanced();
}

} // namespace tarnwick
