#pragma once

#include "TimelinePresentation/ShortMeetingHints.h"

#include <QColor>

class QPainter;

namespace tarnwick {

// One short meeting hint: a dot and a line pointing at the block, then the
// title in at most two lines. Decorative: it takes no clicks and is not
// announced (the block itself is).
struct ShortMeetingHintView {
    ShortMeetingHint hint;
    double scale = 1;
    // The timeline ink.
    QColor ink;

    // The text's frame within the hint, beside the connector.
    QRectF textRect() const;
    // The dot, in the hint's coordinates; on the block's side.
    QRectF dotRect() const;

    // Draws at the hint's rect, in the painter's plot coordinates.
    void paint(QPainter& painter) const;
};

} // namespace tarnwick
