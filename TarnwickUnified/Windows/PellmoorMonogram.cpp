#include "Windows/PellmoorMonogram.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

namespace tarnwick {

QPainterPath PellmoorMonogram::path(const QRectF& rect)
{
    const auto at = [&](double x, double y) { return QPointF(rect.left() + x * rect.width(), rect.top() + y * rect.height()); };
    QPainterPath path;
    // A capital P: the stem runs the full height, the bowl only its upper
    // half, so the lower right stays open.
    // The outer outline.
    path.moveTo(at(0.27, 0.78));
    path.lineTo(at(0.27, 0.22));
    path.lineTo(at(0.48, 0.22));
    path.cubicTo(at(0.66, 0.22), at(0.75, 0.31), at(0.75, 0.41));
    path.cubicTo(at(0.75, 0.52), at(0.66, 0.60), at(0.48, 0.60));
    path.lineTo(at(0.42, 0.60));
    path.lineTo(at(0.42, 0.78));
    path.closeSubpath();
    // The counter of the bowl.
    path.moveTo(at(0.42, 0.35));
    path.lineTo(at(0.49, 0.35));
    path.cubicTo(at(0.56, 0.35), at(0.60, 0.38), at(0.60, 0.41));
    path.cubicTo(at(0.60, 0.45), at(0.56, 0.47), at(0.49, 0.47));
    path.lineTo(at(0.42, 0.47));
    path.closeSubpath();
    return path;
}

QString PellmoorMonogram::accessibleName()
{
    return QStringLiteral("Pellmoor Calendar P monogram");
}

void drawMonogramMark(QPainter* painter, bool tile, bool rounded, const QRectF& rect, const QColor& ink)
{
    if (!painter || !painter->isActive())
        return;
    const double w = rect.width();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (tile) {
        QPainterPath tilePath;
        const double radius = rounded ? 0.24 * w : 0;
        tilePath.addRoundedRect(rect, radius, radius);
        // Light cyan at the top left to dark navy at the bottom right.
        QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
        gradient.setColorAt(0.0, QColor(0x65, 0xB8, 0xD2));
        gradient.setColorAt(0.5, QColor(0x3E, 0x7B, 0xD5));
        gradient.setColorAt(1.0, QColor(0x1C, 0x3D, 0x6D));
        painter->fillPath(tilePath, gradient);
        if (rounded) {
            QColor border = Qt::white;
            border.setAlphaF(0.4);
            painter->strokePath(tilePath, QPen(border, w / 512));
        }
    }

    QPen pen(ink, 0.048 * w);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter->strokePath(PellmoorMonogram::path(rect), pen);
    painter->restore();
}

} // namespace tarnwick
