#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace tarnwick::TimelineSymbols {

// Symbol names of the views mapped to freedesktop symbolic icon names. The
// theme's icon is used when installed, recoloured to the ink through its
// alpha; otherwise our own small SVG stands in.
QString themeIconName(const QString& symbol);

// Our SVG source for a symbol, drawn in `color`; empty for an unknown name.
QByteArray svg(const QString& symbol, const QColor& color);

// Renders the symbol centred in `rect`, as large as fits while square:
// the theme's icon when there is one, else our SVG.
// Returns false for an unknown symbol.
bool paint(QPainter& painter, const QString& symbol, const QRectF& rect, const QColor& color);

// The symbol drawn in `color` on a clear square image `pixels` wide; a null
// image for an unknown symbol. Views that draw one often keep it.
QImage image(const QString& symbol, int pixels, const QColor& color);

// The pixel size `paint` renders the symbol at in `rect` through `painter`.
int pixelSize(const QPainter& painter, const QRectF& rect);

// The square of `rect` that `paint` fills.
QRectF square(const QRectF& rect);

} // namespace tarnwick::TimelineSymbols
