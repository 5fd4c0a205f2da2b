#include "TimelineViews/CalendarLoadingView.h"

#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr double loadingIndicatorSide = 16;
constexpr double loadingSpacing = 8; // not scaled

} // namespace

QString CalendarLoadingView::text() { return QStringLiteral("Loading your meetings…"); }

QString CalendarLoadingView::accessibleLabel() { return QStringLiteral("Loading your meetings"); }

QString CalendarLoadingView::accessibleLabel(const QString& message)
{
    QString label = message;
    if (label.endsWith(u'…'))
        label.chop(1);
    return label;
}

void CalendarLoadingView::paintBusyIndicator(QPainter& painter, const QRectF& rect, const QColor& color)
{
    const double side = std::min(rect.width(), rect.height());
    const double line = std::max(1.5, side / 8);
    const QRectF ring = QRectF(rect.center() - QPointF(side, side) / 2, QSizeF(side, side))
                            .adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor faint = color;
    faint.setAlphaF(color.alphaF() * 0.25f);
    painter.setPen(QPen(faint, line));
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, line, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, 90 * 16, -270 * 16);
    painter.restore();
}

void CalendarLoadingView::paint(QPainter& painter) const
{
    const QColor ink = appearance == Appearance::darkText ? QColor(Qt::black) : QColor(Qt::white);
    const QFont font = TimelineTypeface::systemFont(12 * scale, FontWeight::medium);
    const QFontMetricsF metrics(font);
    const QString shown = message.isEmpty() ? text() : message;
    const double textWidth = std::min(metrics.horizontalAdvance(shown),
        std::max(0.0, rect.width() - loadingIndicatorSide - loadingSpacing));
    const double total = loadingIndicatorSide + loadingSpacing + textWidth;
    const double x = rect.center().x() - total / 2;
    paintBusyIndicator(painter,
        QRectF(x, rect.center().y() - loadingIndicatorSide / 2, loadingIndicatorSide, loadingIndicatorSide), ink);
    painter.save();
    painter.setFont(font);
    painter.setPen(ink);
    const QRectF textRect(x + loadingIndicatorSide + loadingSpacing, rect.top(), textWidth, rect.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
        metrics.elidedText(shown, Qt::ElideRight, textWidth + 0.5));
    painter.restore();
}

} // namespace tarnwick
