#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace tarnwick::TimelineSymbols {

// Symbol names of the views mapped to freedesktop icon names. Painting uses
// our own small SVG for each: a theme icon cannot be recoloured to the ink
// of a tile, and the drawing must not depend on the installed theme.
QString themeIconName(const QString& symbol);

// Our SVG source for a symbol, drawn in `color`; empty for an unknown name.
QByteArray svg(const QString& symbol, const QColor& color);

// Renders the symbol centred in `rect`, as large as fits while square.
// Returns false for an unknown symbol.
bool paint(QPainter& painter, const QString& symbol, const QRectF& rect, const QColor& color);

} // namespace tarnwick::TimelineSymbols
