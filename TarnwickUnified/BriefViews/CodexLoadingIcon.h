#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace tarnwick {

// The Codex writer's still icon while it works: our terminal glyph,
// "codex.svg" from the core bundle's icon folder, read once per process and
// drawn as a template in the caller's ink; the "terminal" symbol when the
// file is missing or unreadable.
//
//   CodexLoadingIcon::paint(painter, QRectF(0, 0, 16, 16), ink);
namespace CodexLoadingIcon {

bool loaded();

// Scaled to fit `rect`, keeping its proportions.
void paint(QPainter& painter, const QRectF& rect, const QColor& ink);

} // namespace CodexLoadingIcon

} // namespace tarnwick
