/*
 * Draws a reminder pin, and paints a meeting face with its elapsed part treated and outlined. Both
 * work in local coordinates with the origin at the top left. For meetings the elapsed width is
 * computed first, then drives both the treatment of the face and the clip of the trace painted
 * over it.
 */
#include "TimelineViews/ReminderPinAndElapsedPaint.h"

#include "TimelineGeometry/TimelineEngine.h"
#include "TimelineViews/MeetingBlockSurface.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineEffects.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarnwick {

QColor TimelineReminderPin::color() const
{
    return Color::fromHex(past ? u"A9ADB5" : u"F6BC4D");
}

double TimelineReminderPin::headDiameter(QSizeF size) const
{
    // The smaller side of the rect limits the head, and a negative side gives 0. At scale 1 a 20 ×
    // 3 rect gets a head of 3, a 20 × 30 one a head of 5.
    return std::max(0.0, std::min({size.width(), size.height(), 5 * scale}));
}

void TimelineReminderPin::paint(QPainter& painter, QSizeF size) const
{
    const double d = headDiameter(size);
    const double r = d / 2;
    const double x = size.width() / 2;
    const QColor colour = color();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen stem(colour, stemWidth(), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    stem.setMiterLimit(10);
    painter.setPen(stem);
    // The stem starts at the head's centre and stops one scale unit above the bottom, which leaves
    // room for the round cap of at most 0.75 × scale. The maximum keeps it from running upwards in
    // a very low rect.
    painter.drawLine(QPointF(x, r), QPointF(x, std::max(r, size.height() - scale)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const QRectF head(x - r, 0, d, d);
    painter.drawEllipse(head);
    if (emphasised() || hovered) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, scale * 0.6));
        painter.drawEllipse(head);
    }
    painter.restore();
}

double ElapsedMeetingPaint::elapsedWidthFor(const Event& event, Instant now, const Viewport& viewport,
                                            double plotWidth, QSizeF size, bool current, bool past)
{
    // A meeting that began before the window has a negative x, while its visible part starts at
    // the plot's left edge, hence the clamp to 0.
    if (current) {
        const double startX = viewport.x(event.start, plotWidth);
        return TimelineEngine::elapsedWidth(event, now, viewport, plotWidth,
                                            QRectF(std::max(startX, 0.0), 0, size.width(), size.height()));
    }
    if (past && !event.allDay && !event.cancelled && event.attendance != Attendance::declined)
        return event.end > event.start ? size.width() : 0;
    return 0;
}

double ElapsedMeetingPaint::traceWidthFor(bool nativeTile, bool highContrast, double scale)
{
    if (!nativeTile)
        return scale * 1.5;
    return highContrast ? scale * 1.25 : scale * 0.6;
}

void ElapsedMeetingPaint::paint(QPainter& painter, const std::function<void(QPainter&)>& face) const
{
    ElapsedMeetingTreatment{.width = elapsedWidth, .totalWidth = size.width()}.paint(
        painter, QRectF(QPointF(0, 0), size), face);
    paintElapsedEdge(painter);
}

void ElapsedMeetingPaint::paintElapsedEdge(QPainter& painter) const
{
    if (elapsedWidth <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The whole outline is stroked but only its elapsed part shows, so no vertical line appears
    // where the elapsed part ends.
    painter.setClipRect(QRectF(0, 0, elapsedWidth, size.height()), Qt::IntersectClip);
    QPen pen(TimelineEffects::withOpacity(Color::fromHex(traceColor), 0.9), traceWidth, Qt::SolidLine, Qt::FlatCap,
             Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so half its width is taken off each side and off the radius to
    // keep the stroke inside the block. Radius 6 with a 1.5 trace draws at radius 5.25.
    const double inset = traceWidth / 2;
    const double r = std::max(radius - inset, 0.0);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size).adjusted(inset, inset, -inset, -inset), r, r);
    painter.restore();
}

} // namespace tarnwick
