/*
 * Paints a widget's backdrop in two layers, a tint filling a rounded shape and a rim stroked on
 * top. The colours and the radius are worked out from the struct's fields at each paint, so a
 * changed field shows at the next one.
 */
#include "TimelineViews/WidgetGlassBackground.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarnwick {

// The cap takes over at a height of 80 × scale: at scale 1, a height of 60 gives 18, while 100
// gives 24, not 30.
double WidgetGlassBackground::cornerRadius(double height) const { return std::min(0.3 * height, 24 * scale); }

QColor WidgetGlassBackground::tint() const
{
    if (style == WidgetBackground::transparent)
        return Qt::transparent;
    const double white = appearance == Appearance::darkText ? 0.94 : 0.13;
    // Without blur a faint wash would leave the text unreadable over a busy
    // desktop; these are the lightest that stay legible.
    const double alpha = reduced ? 1.0 : (style == WidgetBackground::dockGlass ? 0.82 : 0.62);
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

QColor WidgetGlassBackground::rim() const
{
    // Order decides: transparent beats contrast, and contrast beats the style's own value.
    const double alpha = style == WidgetBackground::transparent ? 0
        : contrast                                              ? 0.65
        : style == WidgetBackground::clearGlass                 ? 0.16
                                                                : 0.24;
    QColor color = appearance == Appearance::darkText ? QColor(Qt::black) : QColor(Qt::white);
    color.setAlphaF(float(alpha));
    return color;
}

void WidgetGlassBackground::paint(QPainter& painter, const QRectF& rect) const
{
    if (style == WidgetBackground::transparent)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = cornerRadius(rect.height());
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, tint());
    // A pen straddles its path, so moving in by half its width, 0.35 for a 0.7 rim, keeps the
    // stroke inside the rect.
    const double inset = rimWidth() / 2;
    painter.setPen(QPen(rim(), rimWidth()));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

} // namespace tarnwick
