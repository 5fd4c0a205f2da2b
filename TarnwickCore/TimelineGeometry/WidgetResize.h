#pragma once

#include "Support/Enum.h"
#include "TimelineGeometry/Geometry.h"

#include <optional>

namespace tarnwick {

enum class WidgetResizeEdge { left, right, top, bottom };

template <>
struct EnumTraits<WidgetResizeEdge> {
    static constexpr std::array entries{
        EnumEntry<WidgetResizeEdge>{WidgetResizeEdge::left, "left"},
        EnumEntry<WidgetResizeEdge>{WidgetResizeEdge::right, "right"},
        EnumEntry<WidgetResizeEdge>{WidgetResizeEdge::top, "top"},
        EnumEntry<WidgetResizeEdge>{WidgetResizeEdge::bottom, "bottom"},
    };
};

// Left and right change the width, top and bottom the height.
constexpr bool horizontal(WidgetResizeEdge edge) { return edge == WidgetResizeEdge::left || edge == WidgetResizeEdge::right; }

// Seconds the pointer rests on an edge before its handle appears; the rarer
// height change asks for a longer rest.
constexpr double dwell(WidgetResizeEdge edge) { return horizontal(edge) ? 0.5 : 1.5; }

// The edge under a point given in the widget's own view coordinates, whose y
// runs down from the top edge. Corners belong to the left and right edges.
std::optional<WidgetResizeEdge> hitResizeEdge(Point point, Size size);

// Which edge the pointer rests on, and since when (seconds on the caller's
// clock).
struct WidgetResizeHover {
    std::optional<WidgetResizeEdge> edge;
    double enteredAt = 0;

    bool operator==(const WidgetResizeHover&) const = default;

    // The edge under the pointer once it has rested there for its dwell time
    // (at once with `immediate`); none before, and none off the edges.
    std::optional<WidgetResizeEdge> update(std::optional<WidgetResizeEdge> hovered, double now, bool immediate);
};

// One resize of the widget by dragging an edge; the opposite edge stays put.
struct WidgetResize {
    static constexpr double threshold = 5;
    static constexpr double minWidth = 360;
    static constexpr double maxWidth = 800;

    WidgetResizeEdge edge;
    Point start;
    Rect initialFrame;
    bool didResize = false;

    bool operator==(const WidgetResize&) const = default;

    // The widget's new frame: width within 360...800 points, height within the
    // given limits, and never beyond the room that `bounds` leaves on the
    // moving side. None until the mouse has moved 5 points along the edge's
    // axis, and none while the limits absorb the movement.
    std::optional<Rect> update(Point point, const Rect& bounds, double minHeight, double maxHeight);
};

} // namespace tarnwick
