/*
 * Lays out and paints the stretch after the last meeting as one centred row, text on the left and
 * drawing on the right. row() is the common source of the layout: contentRect() reports its
 * rectangle and paint() draws from the same values, so the two agree. Its text comes from
 * visibleText(), broken into lines by textLines() within the width from textRoom(). Nothing is
 * cached; a change to a public field takes effect on the next call.
 */
#include "TimelineViews/FreeDayTailView.h"

#include "TimelineViews/EmptyDayIllustration.h"
#include "TimelineViews/PaintLayer.h"
#include "TimelineViews/TimelineEffects.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

using TimelineEffects::withOpacity;

bool FreeDayTailView::showsWash() const
{
    return ambient && tail.evening && !reduceTransparency && !increasedContrast;
}

bool FreeDayTailView::showsText() const
{
    // A narrow tail can do without text because the drawing marks it. With an all-day commitment
    // there is no drawing, so the text stays at any width, in its compact form below the
    // threshold.
    return width >= 150 * scale || tail.hasAllDayCommitment;
}

QString FreeDayTailView::visibleText() const
{
    return width >= 150 * scale ? tail.label() : QStringLiteral("No more meetings");
}

QFont FreeDayTailView::textFont() const { return TimelineTypeface::systemFont(11 * scale); }

double FreeDayTailView::lineHeight() const { return QFontMetricsF(textFont()).lineSpacing(); }

double FreeDayTailView::textRoom() const
{
    // The drawing is twice as wide as high, like its grid. At scale 1, a tail of 300 by 40 leaves
    // 300 - 12 - 80 - 8 = 200 for the text. The lower bound of 1 keeps the line width positive in
    // a very narrow tail.
    const double illustrationWidth = showsIllustration() ? 2 * height : 0;
    const double spacing = showsIllustration() ? 8 * scale : 0;
    return std::max(width - 12 * scale - illustrationWidth - spacing, 1.0);
}

QStringList FreeDayTailView::textLines() const
{
    if (!showsText())
        return {};
    const QString text = visibleText();
    const QFont font = textFont();
    const QFontMetricsF m(font);
    const double room = textRoom();
    // The lane below an all-day band holds one line on a low strip.
    const int limit = std::clamp(int(std::floor(height / m.lineSpacing())), 1, 2);
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Setting the width is what breaks the line; textLength() and the start of the next line
        // depend on it.
        line.setLineWidth(room);
        // The last permitted line takes all the remaining text, not just what the layout put on
        // it, so an ellipsis appears when something is cut. With a line spacing of 14, a height of
        // 20 permits one line and a height of 30 two.
        if (lines.size() == limit - 1) {
            lines.push_back(m.elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, room));
            break;
        }
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

FreeDayTailView::Row FreeDayTailView::row() const
{
    const QFontMetricsF m(textFont());
    Row row{.lines = textLines(), .illustrationWidth = showsIllustration() ? 2 * height : 0};
    row.spacing = (!row.lines.isEmpty() && showsIllustration()) ? 8 * scale : 0;
    // The widest line counts, not the room available, so the drawing sits right beside the text
    // and the row is centred by what it really shows.
    for (const QString& line : row.lines)
        row.textWidth = std::max(row.textWidth, m.horizontalAdvance(line));
    const double rowWidth = row.textWidth + row.spacing + row.illustrationWidth;
    // At scale 1, a tail of 60 by 40 shows only the drawing, 80 wide: centring would give -10, so
    // the row starts at 6 and its rectangle is cut to a width of 54.
    const double x = std::max((width - rowWidth) / 2, 6 * scale);
    row.rect = QRectF(x, 0, rowWidth, height).intersected(QRectF(0, 0, width, height));
    return row;
}

QRectF FreeDayTailView::contentRect() const
{
    return row().rect;
}

void FreeDayTailView::paint(QPainter& painter) const
{
    if (width <= 0 || height <= 0)
        return;
    const QRectF rect(0, 0, width, height);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect, Qt::IntersectClip);

    if (showsWash()) {
        // The wash gets a layer of its own because the masks below erase; on the painter itself
        // they would also fade what is already there.
        PaintLayer wash(painter, rect);
        wash.paint([&](QPainter& p) {
            QLinearGradient colour(rect.topLeft(), rect.topRight());
            colour.setStops({{0, Qt::transparent}, {0.5, withOpacity(Qt::black, 0.08)}, {1, withOpacity(Qt::black, 0.12)}});
            p.fillRect(rect, colour);
            // From here each fill multiplies the layer by its own alpha. Halfway through both
            // fades, at 0.89 across and 0.75 down, a quarter of the colour is left.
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
    const QFont font = textFont();
    const QFontMetricsF m(font);
    // Bound by position, so the names must follow the order of Row's fields; swapping two of the
    // doubles would still compile.
    const auto [lines, textWidth, spacing, illustrationWidth, content] = row();
    double x = content.x();
    if (!lines.isEmpty()) {
        painter.setFont(font);
        painter.setPen(darkText ? withOpacity(Qt::black, 0.8) : withOpacity(Qt::white, 0.88));
        const double line = m.lineSpacing();
        // One line is kept even when it is taller than the tail; y is then negative and the clip
        // trims it equally above and below.
        double y = (height - line * double(lines.size())) / 2;
        for (const QString& text : lines) {
            painter.drawText(QRectF(x, y, textWidth + 1, line), Qt::AlignLeft | Qt::AlignTop, text);
            y += line;
        }
        x += textWidth + spacing;
    }
    if (showsIllustration()) {
        painter.save();
        // The drawing paints from the origin, so the painter is moved to its place in the row.
        painter.translate(x, 0);
        EmptyDayIllustration{.weekend = true, .ink = darkText ? QColor(Qt::black) : QColor(Qt::white)}.paint(
            painter, QSizeF(illustrationWidth, height));
        painter.restore();
    }
    painter.restore();
}

} // namespace tarnwick
