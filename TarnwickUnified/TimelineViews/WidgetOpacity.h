#pragma once

class QWidget;

namespace tarnwick {

// Draws a widget and its children at `opacity` (clamped to 0...1, NaN as 0)
// through an opacity effect; at full opacity the effect goes, so the widget
// paints directly again.
void setWidgetOpacity(QWidget& widget, double opacity);

} // namespace tarnwick
