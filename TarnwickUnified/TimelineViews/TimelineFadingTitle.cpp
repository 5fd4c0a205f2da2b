/*
 * Measures and paints a one-line title that fades out where it runs past its width. The same
 * shortened text feeds the overflow test and the drawing, so both agree on what is shown. A title
 * that fits goes straight to the painter; one that overflows is drawn into a separate layer, faded
 * there and then composited.
 */
#include "TimelineViews/TimelineFadingTitle.h"

#include "TimelineViews/PaintLayer.h"
#include "TimelineViews/TimelineEffects.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tarnwick {

QString TimelineFadingTitle::normalizedText() const
{
    return text.simplified();
}

QString TimelineFadingTitle::displayedText() const
{
    const QString normalized = normalizedText();
    // A user-perceived character takes at least one UTF-16 unit, so a string of 512 units or fewer
    // needs no boundary search.
    if (normalized.size() <= characterCap)
        return normalized;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, normalized);
    int count = 0;
    qsizetype end = 0;
    while (count < characterCap) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return normalized;
        end = next;
        ++count;
    }
    return normalized.left(end);
}

bool TimelineFadingTitle::overflows() const
{
    const QString normalized = normalizedText();
    // More UTF-16 units than the cap can still be within 512 characters;
    // only a cut title overflows without measuring.
    const QString displayed = displayedText();
    if (displayed.size() < normalized.size())
        return true;
    return width < QFontMetricsF(font).horizontalAdvance(displayed);
}

double TimelineFadingTitle::fadeWidth() const
{
    if (width < 0 || !overflows())
        return 0;
    // At width 100 and scale 1 the fade is min(30, 12) = 12; at width 20 it is min(6, 12) = 6.
    return std::min(width * 0.3, scale * 12);
}

void TimelineFadingTitle::paint(QPainter& painter, QPointF origin) const
{
    const double frameWidth = std::max(width, 0.0);
    const QString displayed = displayedText();
    if (frameWidth <= 0 || displayed.isEmpty())
        return;
    const QFontMetricsF metrics(font);
    const QRectF frame(origin, QSizeF(frameWidth, metrics.height()));
    const double fade = fadeWidth();
    const auto drawText = [&](QPainter& p) {
        p.setFont(font);
        p.setPen(painter.pen());
        p.drawText(QPointF(origin.x(), origin.y() + metrics.ascent()), displayed);
    };
    painter.save();
    painter.setClipRect(frame, Qt::IntersectClip);
    if (fade <= 0) {
        drawText(painter);
        painter.restore();
        return;
    }
    PaintLayer layer(painter, frame);
    layer.paint(drawText);
    // The fade works in image pixels: with two pixels per point, width 100 and fade 12, it runs
    // from 176 to 200.
    const double layerScale = layer.image().width() / frame.width();
    TimelineEffects::applyTrailingFade(layer.image(), (frameWidth - fade) * layerScale, frameWidth * layerScale);
    layer.composite(painter);
    painter.restore();
}

} // namespace tarnwick
