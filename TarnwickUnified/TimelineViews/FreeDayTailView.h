#pragma once

#include "TimelineGeometry/DayFreeTail.h"

#include <QString>

class QPainter;

namespace tarnwick {

// Marks today's empty stretch after the last meeting: a short text, the
// umbrella drawing and, in the evening on glass, a faint dark wash.
struct FreeDayTailView {
    DayFreeTail tail;
    double width = 0;
    double height = 0;
    double scale = 1;
    bool darkText = false;
    // Glass background and not high contrast.
    bool ambient = false;
    bool reduceTransparency = false;
    bool increasedContrast = false;

    bool showsWash() const;
    bool showsText() const;
    // The full label from 150 × scale, else the compact one.
    QString visibleText() const;
    bool showsIllustration() const { return !tail.hasAllDayCommitment; }
    // Read in full even when the compact text shows.
    QString accessibilityLabel() const { return tail.label(); }

    // Draws in (0, 0, width, height), clipped to it.
    void paint(QPainter& painter) const;
};

} // namespace tarnwick
