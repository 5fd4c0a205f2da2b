/*
 * Draws the free-day picture and the fading divider from one ink colour at varying opacity, apart
 * from the leaves, which have a fixed green. paint() clips to the frame, maps a 200 by 100 grid
 * onto it and picks one of two scenes, which then draw in plain grid coordinates from back to
 * front. The scenes get their stroke and fill colours from paint() and leave the outer save and
 * restore of the painter to it.
 */
#include "TimelineViews/EmptyDayIllustration.h"

#include "TimelineViews/TimelineEffects.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace tarnwick {

using TimelineEffects::withOpacity;

namespace {

QPen softStroke(const QColor& colour)
{
    // The width is in grid units and scales with the drawing: in a 100 by 50 frame the line comes
    // out 0.85 wide.
    QPen pen(colour, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    return pen;
}

QPainterPath polyline(std::initializer_list<QPointF> points, bool closed = false)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& p : points) {
        if (first)
            path.moveTo(p);
        else
            path.lineTo(p);
        first = false;
    }
    // Closing adds the edge back to the first point and gives that corner a round join instead of
    // two line ends.
    if (closed)
        path.closeSubpath();
    return path;
}

QLinearGradient gradient(QPointF from, QPointF to, const QColor& a, const QColor& b)
{
    // Past its two points a gradient continues with the end colours, so the ground's, which ends
    // at (160, 100), still covers the grid up to x = 200.
    QLinearGradient g(from, to);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    return g;
}

void weekendScene(QPainter& p, const QColor& ink, const QColor& stroke, const QColor& fill)
{
    QPainterPath ground;
    ground.moveTo(0, 100);
    ground.lineTo(0, 86);
    ground.cubicTo(75, 39, 90, 115, 200, 82);
    ground.lineTo(200, 100);
    ground.closeSubpath();
    p.fillPath(ground, gradient({0, 70}, {160, 100}, withOpacity(ink, 0.04), fill));

    QPainterPath canopy;
    canopy.moveTo(112, 32);
    canopy.cubicTo(138, -8, 174, 10, 184, 43);
    // Closing draws the straight rim from (184, 43) back to (112, 32).
    canopy.closeSubpath();
    p.fillPath(canopy, gradient({130, 8}, {166, 43}, withOpacity(ink, 0.32), withOpacity(ink, 0.06)));
    p.strokePath(canopy, QPen(stroke, 1.6));

    // The pole starts near the middle of that rim, (148, 37.5), so moving the canopy means moving
    // this point too.
    p.strokePath(polyline({{148, 38}, {132, 85}}), softStroke(stroke));
    const QPainterPath back = polyline({{77, 81}, {94, 52}, {111, 52}, {94, 79}}, true);
    p.fillPath(back, fill);
    p.strokePath(back, softStroke(stroke));
    p.strokePath(polyline({{63, 81}, {96, 81}}), softStroke(stroke));
    p.strokePath(polyline({{70, 91}, {77, 81}, {93, 91}}), softStroke(stroke));
}

void workdayScene(QPainter& p, const QColor& ink, const QColor& stroke, const QColor& fill)
{
    p.strokePath(polyline({{8, 84}, {196, 84}}), QPen(withOpacity(ink, 0.22), 1.2, Qt::SolidLine, Qt::FlatCap));

    QPainterPath screen;
    screen.moveTo(37, 82);
    screen.lineTo(57, 31);
    screen.quadTo(58, 28, 63, 28);
    screen.lineTo(119, 28);
    screen.quadTo(125, 28, 123, 33);
    screen.lineTo(105, 82);
    screen.closeSubpath();
    p.fillPath(screen, gradient({50, 28}, {112, 82}, withOpacity(ink, 0.34), withOpacity(ink, 0.09)));
    p.strokePath(screen, QPen(withOpacity(ink, 0.25), 1));

    // Drawn after the screen, so the stroke covers its lower edge, which also lies at y = 82.
    p.strokePath(polyline({{26, 82}, {109, 82}}), softStroke(stroke));
    const QPainterPath mug = polyline({{152, 57}, {155, 82}, {172, 82}, {177, 57}}, true);
    p.fillPath(mug, fill);
    p.strokePath(mug, softStroke(withOpacity(ink, 0.22)));
    p.strokePath(polyline({{165, 59}, {162, 27}, {167, 15}}), softStroke(withOpacity(ink, 0.38)));

    struct Leaf {
        QPointF at;
        double radians;
    };
    const QColor green = QColor::fromRgbF(0.35f, 0.65f, 0.60f, 0.65f);
    for (const Leaf& leaf : {Leaf{{155, 32}, -0.6}, Leaf{{172, 24}, 0.65}, Leaf{{173, 44}, 0.8}, Leaf{{155, 49}, -0.7}}) {
        p.save();
        // The ellipse is centred on the origin, so moving first and rotating second turns each
        // leaf about its own centre; the other order would swing it around the grid's corner.
        // QPainter wants degrees: -0.6 radians is about -34, a tilt to the left.
        p.translate(leaf.at);
        p.rotate(qRadiansToDegrees(leaf.radians));
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawEllipse(QRectF(-4, -12, 8, 24));
        p.restore();
    }
}

} // namespace

void EmptyDayIllustration::paint(QPainter& painter, QSizeF size) const
{
    if (size.width() <= 0 || size.height() <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before scaling, because the rectangle is in the frame's units and would otherwise be
    // stretched as well.
    painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    painter.scale(size.width() / 200, size.height() / 100);
    const QColor stroke = withOpacity(ink, 0.48);
    const QColor fill = withOpacity(ink, 0.17);
    if (weekend)
        weekendScene(painter, ink, stroke, fill);
    else
        workdayScene(painter, ink, stroke, fill);
    painter.restore();
}

void FadingDayDivider::paint(QPainter& painter, const QRectF& rect) const
{
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    // The middle third holds full strength: at a height of 90 the line fades in until 30, stays at
    // 0.22 until 60 and is gone at 90.
    g.setStops({{0, withOpacity(ink, 0)}, {1.0 / 3, withOpacity(ink, 0.22)}, {2.0 / 3, withOpacity(ink, 0.22)},
                {1, withOpacity(ink, 0)}});
    painter.fillRect(rect, g);
}

} // namespace tarnwick
