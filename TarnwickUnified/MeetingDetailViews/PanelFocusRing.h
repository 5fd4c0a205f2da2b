#pragma once

#include <QColor>
#include <QRectF>

class QAbstractScrollArea;
class QPainter;
class QWidget;

namespace tarnwick {

// The keyboard focus ring of every control in the panels (the details, the
// all-details sheet, the hover bubble, the prep panel): a line in the
// panels' accent colour just inside the control's outline. The panels are
// always dark and their controls draw themselves, so no style draws a focus
// indicator for them.
namespace PanelFocusRing {

// "9FC7FF", the details' link colour.
QColor color();
inline constexpr double lineWidth = 2;

// Whether the widget shows its ring: it has the keyboard focus and its
// window's focus last moved by the keyboard (Tab, Backtab or a shortcut).
// A click that focuses a control shows none until the keyboard moves the
// focus again.
bool shown(const QWidget& widget);

// Draws the ring along the inside of `bounds`, with the control's own
// corner radius.
void paint(QPainter& painter, const QRectF& bounds, double radius);

// Draws the ring over the whole widget when `shown`.
void paintIfShown(QPainter& painter, const QWidget& widget, double radius);

// For text areas, whose viewport covers them: draws the ring over the
// viewport when the area is `shown`. Called at the end of the area's own
// paint event.
void paintOnViewport(QAbstractScrollArea& area, double radius);

} // namespace PanelFocusRing

} // namespace tarnwick
