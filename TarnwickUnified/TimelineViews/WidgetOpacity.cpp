/*
 * Sets a widget's opacity by reusing, creating or removing its graphics effect.
 */
#include "TimelineViews/WidgetOpacity.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tarnwick {

void setWidgetOpacity(QWidget& widget, double opacity)
{
    // NaN is tested first because std::clamp would pass it through.
    opacity = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
    // Also null for an effect of another kind, which is replaced below full opacity and left alone
    // at 1.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    if (opacity >= 1) {
        if (effect)
            widget.setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(&widget);
        widget.setGraphicsEffect(effect); // owned by the widget
    }
    effect->setOpacity(opacity);
}

} // namespace tarnwick
