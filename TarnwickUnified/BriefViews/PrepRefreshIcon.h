#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace tarnwick {

// The refresh glyph of the preparation controls: "prep-refresh.svg" from the
// core bundle's icon folder, read once per process and drawn in the caller's
// ink as a template; when the file is missing or unreadable, the
// "arrow.clockwise" symbol instead.
namespace PrepRefreshIcon {

// Whether the bundle's glyph was read.
bool loaded();

// Draws the glyph scaled to fit `rect`, keeping its proportions.
void paint(QPainter& painter, const QRectF& rect, const QColor& ink);

} // namespace PrepRefreshIcon

} // namespace tarnwick
