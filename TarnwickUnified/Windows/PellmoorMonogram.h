#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

namespace tarnwick {

// The letter "P" every piece of the program's artwork is drawn from: an
// outline with a straight stem and a curved bowl, always stroked, never
// filled. Coordinates are fractions of the rectangle, y growing downwards.
struct PellmoorMonogram {
    // The outer outline and the inner counter, wound the same way.
    static QPainterPath path(const QRectF& rect);

    // "Pellmoor Calendar P monogram": the name every monogram image goes by.
    static QString accessibleName();
};

// Draws the mark into `rect`. `tile` adds the blue gradient tile under it;
// `rounded` rounds the tile's corners and gives it a faint border (nothing
// without a tile). The letter is stroked in `ink`. Without an active painter
// nothing is drawn.
void drawMonogramMark(QPainter* painter, bool tile, bool rounded, const QRectF& rect, const QColor& ink = Qt::white);

} // namespace tarnwick
