#pragma once

#include <QColor>

class QPainter;

namespace tarnwick {

// Marks a range whose events were left out or conflict: three dots on a
// dashed line with room, one dot without. Decorative.
struct OverlapIndicator {
    double width = 0;
    double height = 0;
    double scale = 1;
    QColor ink;
    bool highContrast = false;

    bool operator==(const OverlapIndicator&) const = default;

    double dotDiameter() const;
    bool isWide() const { return width >= 8 * scale; }
    // Line segments appear only when the centre leaves room beside the dots.
    bool drawsLine() const { return isWide() && width / 2 > 4 * scale; }
    double lineWidth() const;

    void paint(QPainter& painter) const;
};

} // namespace tarnwick
