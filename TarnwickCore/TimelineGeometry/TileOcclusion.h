#pragma once

#include <QRectF>

#include <vector>

namespace tarnwick {

// Which tiles of a crowded strip later tiles paint over whole, so that the
// strip need not draw them. Hundreds of meetings stacked on one lane would
// otherwise each be drawn in full on every repaint, to be painted over.
namespace TileOcclusion {

struct Tile {
    QRectF rect;
    double cornerRadius = 0;
    // How far inside its sides the tile keeps its inner content (its text).
    double innerInset = 0;
    // Paints every pixel of its rectangle opaquely, but for the rounded
    // corners.
    bool opaque = false;
};

enum class Coverage {
    none,
    inner, // all but the sides' `innerInset`
    whole,
};

// For tiles in paint order: how much of one the opaque tiles painted after
// it, in the same band (the same top and height), cover. Only the part of a
// cover clear of its rounded corners counts, but for a cover of the very
// same outline: that one leaves no more of the tile to see than the smoothed
// edge of its corners, which a pile of alike meetings need not darken.
std::vector<Coverage> coverage(const std::vector<Tile>& tiles);

} // namespace TileOcclusion

} // namespace tarnwick
