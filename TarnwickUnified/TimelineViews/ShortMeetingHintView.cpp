/*
 * Paints one hint from the rect and side chosen during layout. The connector lies on the block's
 * side and the text takes the remaining width, mirrored when the hint is left of its block.
 */
#include "TimelineViews/ShortMeetingHintView.h"

#include "TimelineViews/TimelineTypeface.h"

#include <QPainter>

namespace tarnwick {

namespace {

// Dot, line and gap: 4 + 6 + 3 points at scale 1.
constexpr double connectorWidth = 13;

} // namespace

QRectF ShortMeetingHintView::textRect() const
{
    const double s = scale;
    // A hint narrower than its connector gets an empty text frame, not a negative one.
    const double width = std::max(0.0, hint.rect.width() - connectorWidth * s);
    return QRectF(hint.right ? connectorWidth * s : 0, 0, width, hint.rect.height());
}

QRectF ShortMeetingHintView::dotRect() const
{
    const double s = scale;
    const double y = hint.rect.height() / 2 - 2 * s;
    return QRectF(hint.right ? 0 : hint.rect.width() - 4 * s, y, 4 * s, 4 * s);
}

void ShortMeetingHintView::paint(QPainter& painter) const
{
    const double s = scale;
    const double mid = hint.rect.height() / 2;
    painter.save();
    painter.translate(hint.rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    const QRectF dot = dotRect();
    painter.drawEllipse(dot);
    const double lineX = hint.right ? dot.right() : dot.left() - 6 * s;
    painter.drawRect(QRectF(lineX, mid - s / 2, 6 * s, s));

    painter.setPen(ink);
    painter.setFont(TimelineTypeface::systemFont(10 * s));
    const QRectF text = textRect();
    // Cuts off text that overflows its frame, within any clip the caller has set.
    painter.setClipRect(text, Qt::IntersectClip);
    const Qt::Alignment side = hint.right ? Qt::AlignLeft : Qt::AlignRight;
    painter.drawText(text, int(side | Qt::AlignVCenter) | Qt::TextWordWrap, hint.title);
    painter.restore();
}

} // namespace tarnwick
