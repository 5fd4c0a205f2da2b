#pragma once

#include <QRectF>

namespace tarnwick {

// The widget's calendar connection row and where its action capsule sits.
// `row` is in widget content coordinates (origin top left, y down); lengths
// follow the timeline scale.
struct CalendarConnectionGeometry {
    QRectF row;
    double scale = 1;

    bool operator==(const CalendarConnectionGeometry&) const = default;

    // The action capsule, where the provider chooser is anchored: 76 wide,
    // 28 tall or the row's height if less, 8 inside the row's right edge and
    // centred vertically (all × scale).
    QRectF menuAnchor() const;
};

} // namespace tarnwick
