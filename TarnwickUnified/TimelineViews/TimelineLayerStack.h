#pragma once

#include "TimelineViews/TimelineScene.h"

#include <QRectF>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QPainter;

namespace tarnwick {

// The timeline's fourteen layers, back to front. Painting goes in exactly
// this order, so a later layer always covers an earlier one where they meet:
// the ruler lies under everything, the front meeting of an overlap stack over
// the meetings behind it, the now line over the meetings it crosses, and the
// moving outline over all of it.
enum class TimelineLayer {
    timeRuler,
    freeDayTail,
    allDayBlockers,
    meetings,
    shortMeetingHints,
    overlapStacks,
    contextEvents,
    overflowMarkers,
    conflictMarkers,
    currentTimeHalo,
    currentTimeMarker,
    morningShortcut,
    footer,
    movingOutline,
};

inline constexpr std::array<TimelineLayer, 14> timelineLayerOrder{
    TimelineLayer::timeRuler,
    TimelineLayer::freeDayTail,
    TimelineLayer::allDayBlockers,
    TimelineLayer::meetings,
    TimelineLayer::shortMeetingHints,
    TimelineLayer::overlapStacks,
    TimelineLayer::contextEvents,
    TimelineLayer::overflowMarkers,
    TimelineLayer::conflictMarkers,
    TimelineLayer::currentTimeHalo,
    TimelineLayer::currentTimeMarker,
    TimelineLayer::morningShortcut,
    TimelineLayer::footer,
    TimelineLayer::movingOutline,
};

// The string form of a layer, for logs and test names.
QString timelineLayerName(TimelineLayer layer);

// Composes the timeline from one painter per layer. A painter draws in widget
// coordinates (the plot starts at `TimelineScene::plotMinX`) and leaves the
// painter's state as it found it; a layer without a painter is left out.
class TimelineLayerStack {
public:
    using LayerPainter = std::function<void(QPainter&, const TimelineScene&)>;

    // Replaces the layer's painter; an empty function removes the layer.
    void set(TimelineLayer layer, LayerPainter painter);
    bool has(TimelineLayer layer) const;

    // Paints every layer back to front. `zoomFrame`, during a day zoom, is
    // where the plot is drawn: the layers are scaled from the plot
    // (plotMinX, 0, plotWidth, height) into it, anchored top left.
    void paint(QPainter& painter, const TimelineScene& scene, std::optional<QRectF> zoomFrame = std::nullopt) const;

    // The transform that maps the plot onto `zoomFrame`.
    static QTransform zoomTransform(const TimelineScene& scene, const QRectF& zoomFrame);

private:
    std::array<LayerPainter, timelineLayerOrder.size()> m_painters;
};

} // namespace tarnwick
