#include "TimelineViews/FreeDayTailView.h"

#include "TimelineViews/EmptyDayIllustration.h"
#include "TimelineViews/PaintLayer.h"
#include "TimelineViews/TimelineEffects.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace tarnwick {

using TimelineEffects::withOpacity;

bool FreeDayTailView::showsWash() const
{
    return ambient && tail.evening && !reduceTransparency && !increasedContrast;
}

bool FreeDayTailView::showsText() const
{
    return width >= 150 * scale || tail.hasAllDayCommitment;
}

QString FreeDayTailView::visibleText() const
{
    return width >= 150 * scale ? tail.label() : QStringLiteral("No more meetings");
}

void FreeDayTailView::paint(QPainter& painter) const
{
    if (width <= 0 || height <= 0)
        return;
    const QRectF rect(0, 0, width, height);
    const double s = scale;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect, Qt::IntersectClip);

    if (showsWash()) {
        PaintLayer wash(painter, rect);
        wash.paint([&](QPainter& p) {
            QLinearGradient colour(rect.topLeft(), rect.topRight());
            colour.setStops({{0, Qt::transparent}, {0.5, withOpacity(Qt::black, 0.08)}, {1, withOpacity(Qt::black, 0.12)}});
            p.fillRect(rect, colour);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            QLinearGradient across(rect.topLeft(), rect.topRight());
            across.setStops({{0, Qt::black}, {0.78, Qt::black}, {1, Qt::transparent}});
            p.fillRect(rect, across);
            QLinearGradient down(rect.topLeft(), rect.bottomLeft());
            down.setStops({{0, Qt::black}, {0.5, Qt::black}, {1, Qt::transparent}});
            p.fillRect(rect, down);
        });
        wash.composite(painter);
    }

    // Content row, centred: text, then the drawing at 2 × height by height.
    const QFont font = TimelineTypeface::systemFont(11 * s);
    const QFontMetricsF m(font);
    const double illustrationWidth = showsIllustration() ? 2 * height : 0;
    const double spacing = (showsText() && showsIllustration()) ? 8 * s : 0;
    const double textRoom = std::max(width - 12 * s - illustrationWidth - spacing, 1.0);
    QRectF textBounds;
    if (showsText())
        textBounds = m.boundingRect(QRectF(0, 0, textRoom, 1e6), Qt::TextWordWrap, visibleText());
    const double rowWidth = textBounds.width() + spacing + illustrationWidth;
    double x = std::max((width - rowWidth) / 2, 6 * s);
    if (showsText()) {
        painter.setFont(font);
        painter.setPen(darkText ? withOpacity(Qt::black, 0.8) : withOpacity(Qt::white, 0.88));
        // Two lines at most, at their natural height.
        const double lineHeight = m.lineSpacing();
        const double textHeight = std::min(textBounds.height(), 2 * lineHeight);
        painter.drawText(QRectF(x, (height - textHeight) / 2, textBounds.width() + 1, textHeight),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, visibleText());
        x += textBounds.width() + spacing;
    }
    if (showsIllustration()) {
        painter.save();
        painter.translate(x, 0);
        EmptyDayIllustration{.weekend = true, .ink = darkText ? QColor(Qt::black) : QColor(Qt::white)}.paint(
            painter, QSizeF(illustrationWidth, height));
        painter.restore();
    }
    painter.restore();
}

} // namespace tarnwick
