/*
 * Holds one paint function per timeline layer in an array whose slots follow timelineLayerOrder,
 * and runs them from the first slot to the last. The order array therefore decides both where a
 * painter is stored and when it runs, whatever the order in which painters were set. For a day
 * zoom the whole stack is drawn under one extra transform.
 */
#include "TimelineViews/TimelineLayerStack.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>

namespace tarnwick {

QString timelineLayerName(TimelineLayer layer)
{
    switch (layer) {
    case TimelineLayer::timeRuler: return QStringLiteral("timeRuler");
    case TimelineLayer::freeDayTail: return QStringLiteral("freeDayTail");
    case TimelineLayer::allDayBlockers: return QStringLiteral("allDayBlockers");
    case TimelineLayer::meetings: return QStringLiteral("meetings");
    case TimelineLayer::shortMeetingHints: return QStringLiteral("shortMeetingHints");
    case TimelineLayer::overlapStacks: return QStringLiteral("overlapStacks");
    case TimelineLayer::contextEvents: return QStringLiteral("contextEvents");
    case TimelineLayer::overflowMarkers: return QStringLiteral("overflowMarkers");
    case TimelineLayer::conflictMarkers: return QStringLiteral("conflictMarkers");
    case TimelineLayer::currentTimeHalo: return QStringLiteral("currentTimeHalo");
    case TimelineLayer::currentTimeMarker: return QStringLiteral("currentTimeMarker");
    case TimelineLayer::morningShortcut: return QStringLiteral("morningShortcut");
    case TimelineLayer::footer: return QStringLiteral("footer");
    case TimelineLayer::movingOutline: return QStringLiteral("movingOutline");
    }
    return {};
}

namespace {

// The slot is the layer's position in the order array, so each enum value must be listed there: an
// unlisted one would give 14, one past the last slot.
std::size_t indexOf(TimelineLayer layer)
{
    return std::size_t(std::find(timelineLayerOrder.begin(), timelineLayerOrder.end(), layer) - timelineLayerOrder.begin());
}

} // namespace

void TimelineLayerStack::set(TimelineLayer layer, LayerPainter painter) { m_painters[indexOf(layer)] = std::move(painter); }

bool TimelineLayerStack::has(TimelineLayer layer) const { return bool(m_painters[indexOf(layer)]); }

// QTransform applies the last call first: shift the plot to zero, scale, then move to the frame.
// With plotMinX 40, plotWidth 400 and a frame at x 100 of width 200, x 40 maps to 100 and x 440 to
// 300. The floor of 1 avoids dividing by zero.
QTransform TimelineLayerStack::zoomTransform(const TimelineScene& scene, const QRectF& zoomFrame)
{
    const double sx = zoomFrame.width() / std::max(scene.plotWidth, 1.0);
    const double sy = zoomFrame.height() / std::max(scene.height, 1.0);
    QTransform t;
    t.translate(zoomFrame.x(), zoomFrame.y());
    t.scale(sx, sy);
    t.translate(-scene.plotMinX, 0);
    return t;
}

void TimelineLayerStack::paint(QPainter& painter, const TimelineScene& scene, std::optional<QRectF> zoomFrame) const
{
    painter.save();
    if (zoomFrame)
        painter.setTransform(zoomTransform(scene, *zoomFrame), true);
    for (const LayerPainter& layer : m_painters) {
        if (layer)
            layer(painter, scene);
    }
    painter.restore();
}

} // namespace tarnwick
