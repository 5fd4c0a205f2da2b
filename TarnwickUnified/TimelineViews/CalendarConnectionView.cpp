/*
 * Paints the calendar connection row from its row data, rectangle, scale and appearance. The icon
 * tile is fixed to the left edge and the capsule comes from the shared geometry; the text column
 * takes the space between them and is elided to fit. One ink colour, chosen by appearance, feeds
 * the icon, its tile and the text, while the capsule has colours of its own. Nothing is kept
 * between calls, so a new state shows at the next paint.
 */
#include "TimelineViews/CalendarConnectionView.h"

#include "TimelineGeometry/CalendarConnectionGeometry.h"
#include "TimelineViews/CalendarLoadingView.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarnwick {

QColor CalendarConnectionView::content() const
{
    if (appearance == Appearance::darkText)
        return QColor::fromRgbF(0, 0, 0, 0.88f);
    return QColor(Qt::white);
}

QColor CalendarConnectionView::detailColor() const
{
    // The detail line is the ink at 78% of its opacity, so dark text goes from 0.88 to about 0.69;
    // high contrast keeps the full ink.
    QColor color = content();
    if (appearance != Appearance::highContrast)
        color.setAlphaF(color.alphaF() * 0.78f);
    return color;
}

QRectF CalendarConnectionView::capsule() const
{
    // The capsule is the geometry's menu anchor itself, so the painted button and the anchor
    // cannot drift apart.
    return CalendarConnectionGeometry{.row = rect, .scale = scale}.menuAnchor();
}

QColor CalendarConnectionView::capsuleTop() const
{
    // Hovering changes only this upper end of the gradient; the lower end stays the same.
    return Color::fromHex(hovered ? u"459FFF" : u"3897FF");
}

QColor CalendarConnectionView::capsuleBottom() { return Color::fromHex(u"007AFF"); }

void CalendarConnectionView::paint(QPainter& painter) const
{
    const double s = scale;
    const QColor ink = content();
    const QRectF inner = rect.adjusted(8 * s, 0, -8 * s, 0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Icon tile: the calendar, or a busy ring while the calendars load.
    const double tileSide = 28 * s;
    const QRectF tile(inner.left(), inner.center().y() - tileSide / 2, tileSide, tileSide);
    QColor tileFill = ink;
    // Scaling the ink's own alpha keeps the tile a faint tint of the text colour: 0.1 for white
    // ink, 0.088 for dark.
    tileFill.setAlphaF(ink.alphaF() * 0.1f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tileFill);
    painter.drawRoundedRect(tile, 8 * s, 8 * s);
    const double glyph = 18 * s;
    // The glyph box is centred in the tile, with 5 units free on each side at scale 1; the busy
    // ring is inset by 2 more.
    const QRectF glyphRect(tile.center() - QPointF(glyph, glyph) / 2, QSizeF(glyph, glyph));
    if (row.loading)
        CalendarLoadingView::paintBusyIndicator(painter, glyphRect.adjusted(2 * s, 2 * s, -2 * s, -2 * s), ink);
    else
        TimelineSymbols::paint(painter, QStringLiteral("calendar"), glyphRect, ink);

    // Action capsule.
    const QRectF pill = capsule();
    const double radius = 9 * s;
    QLinearGradient gradient(pill.topLeft(), pill.bottomLeft());
    gradient.setColorAt(0, capsuleTop());
    gradient.setColorAt(1, capsuleBottom());
    painter.setBrush(gradient);
    painter.drawRoundedRect(pill, radius, radius);
    // The outline does not follow the scale, and the half-width inset below keeps it inside the
    // capsule.
    const double border = 0.7;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.22f), border));
    painter.drawRoundedRect(pill.adjusted(border / 2, border / 2, -border / 2, -border / 2), radius - border / 2,
        radius - border / 2);
    const QFont actionFont = TimelineTypeface::systemFont(12 * s, FontWeight::medium);
    const double actionWidth = QFontMetricsF(actionFont).horizontalAdvance(row.actionTitle);
    // Without a provider choice both lengths are zero, so the title alone is centred.
    const double chevron = row.offersProviderChoice ? 9 * s : 0;
    const double chevronGap = row.offersProviderChoice ? 6 * s : 0;
    // Title, gap and chevron are centred as one group: at scale 1 a title 60 wide with a chevron
    // starts 37.5 left of the capsule's centre.
    const double labelX = pill.center().x() - (actionWidth + chevronGap + chevron) / 2;
    painter.setFont(actionFont);
    painter.setPen(Qt::white);
    // The extra unit of width keeps a rounding difference in text layout from clipping the last
    // letter.
    painter.drawText(QRectF(labelX, pill.top(), actionWidth + 1, pill.height()), Qt::AlignVCenter | Qt::AlignLeft,
        row.actionTitle);
    if (row.offersProviderChoice) {
        const QRectF mark(labelX + actionWidth + chevronGap, pill.center().y() - chevron / 2, chevron, chevron);
        TimelineSymbols::paint(painter, QStringLiteral("chevron.down"), mark, Qt::white);
    }

    // Text column between the tile and the capsule, one line each.
    const QFont headlineFont = TimelineTypeface::systemFont(12 * s, FontWeight::medium);
    const QFont detailFont = TimelineTypeface::systemFont(11 * s);
    const QFontMetricsF headlineMetrics(headlineFont);
    const QFontMetricsF detailMetrics(detailFont);
    const double left = tile.right() + 8 * s;
    // A row too narrow for any text gives zero here instead of a negative width, which the
    // rectangles and eliding below rely on.
    const double width = std::max(0.0, pill.left() - 8 * s - left);
    const double spacing = 3 * s;
    // Both lines and their spacing are centred as one block: line heights of 15 and 13 with 3
    // between start 15.5 above the middle.
    const double top = inner.center().y() - (headlineMetrics.height() + spacing + detailMetrics.height()) / 2;
    const QRectF headlineRect(left, top, width, headlineMetrics.height());
    const QRectF detailRect(left, headlineRect.bottom() + spacing, width, detailMetrics.height());
    const QString headline = headlineMetrics.elidedText(row.headline, Qt::ElideRight, width);
    const QString detail = detailMetrics.elidedText(row.detail, Qt::ElideRight, width);
    // Shadow and text share the rectangles and elided strings, so the two passes differ only in
    // offset and colour.
    const auto drawColumn = [&](QPointF offset, const QColor& headlineInk, const QColor& detailInk) {
        painter.setFont(headlineFont);
        painter.setPen(headlineInk);
        painter.drawText(headlineRect.translated(offset), Qt::AlignLeft | Qt::AlignVCenter, headline);
        painter.setFont(detailFont);
        painter.setPen(detailInk);
        painter.drawText(detailRect.translated(offset), Qt::AlignLeft | Qt::AlignVCenter, detail);
    };
    // Light text carries a faint shadow half a point down; dark text none.
    if (appearance != Appearance::darkText) {
        const QColor shadow = QColor::fromRgbF(0, 0, 0, 0.18f);
        drawColumn(QPointF(0, 0.5), shadow, shadow);
    }
    // The real text comes after the shadow pass so that it lies on top.
    drawColumn(QPointF(), ink, detailColor());
    painter.restore();
}

} // namespace tarnwick
