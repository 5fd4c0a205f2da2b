#pragma once

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace tarnwick {

// Where the "+n" count badge of an overlap stack sits on the stack's front
// block, in the block's coordinates (top-left origin). The painter, the
// block's title reserve and the window's hit test all build it the same way.
struct OverlapBadgeGeometry {
    // Width of the text at the semibold system font of the given point size.
    using Measure = std::function<double(const QString& text, double pointSize)>;

    double cardWidth = 0;
    bool stacked = false; // bottom-trailing below the title, else centred beside it
    double width = 0;
    std::optional<QRectF> rect; // absent: the block is too narrow for it

    bool operator==(const OverlapBadgeGeometry&) const = default;

    // The width a title beside the badge leaves it: the badge and a gap of
    // 2 × scale on a card narrower than 64 × scale, else 6 × scale; none
    // when the badge does not show or sits below the title.
    double titleReserve(double scale) const;

    static QString text(int additionalCount);
    static OverlapBadgeGeometry make(int additionalCount, const QRectF& block, double scale, const Measure& measure);
};

} // namespace tarnwick
