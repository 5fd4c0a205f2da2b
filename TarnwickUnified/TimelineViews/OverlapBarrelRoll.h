#pragma once

#include <QRectF>
#include <QSizeF>
#include <QTransform>

namespace tarnwick {

// One block of an overlap stack turning over like a barrel: the block going
// away rolls upward and fades, the block coming in rolls in from above. Pure
// geometry over the block's own rectangle (origin top left).
struct OverlapBarrelRoll {
    // 0: at rest; 1: fully rolled away (outgoing) or not yet in (incoming).
    double amount = 0;
    bool incoming = false;

    bool operator==(const OverlapBarrelRoll&) const = default;

    // Squashed vertically by 12 % at full roll.
    double verticalScale() const { return 1 - 0.12 * amount; }
    // About the horizontal axis: 65 degrees in for the incoming block, 35
    // back for the outgoing one.
    double angleDegrees() const { return amount * (incoming ? 65.0 : -35.0); }
    // Upward for the incoming block, a little downward for the outgoing one.
    double offsetY() const { return amount * (incoming ? -16.0 : 5.0); }
    double opacity() const { return 1 - amount; }

    // Scale, then the rotation seen in perspective (the eye max(w, h) / 0.35
    // from the block's plane), both about the block's centre, then the
    // offset. The identity at rest.
    QTransform transform(QSizeF size) const;
};

} // namespace tarnwick
