/*
 * Turns a source label into a small button whose wording is derived from that label, then measures
 * and draws the text together with a trailing chevron. The base button supplies fill, border,
 * animation and clicks, and calls paintLabel for the content. Measuring and painting share the
 * same gap and chevron size, so the two calculations must change together.
 */
#include "BriefViews/BriefAgendaSourceChip.h"

#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarnwick {

BriefAgendaSourceChip::BriefAgendaSourceChip(const QString& sourceLabel, QWidget* parent)
    : BriefChromeButton(text(sourceLabel), BriefChromeButtonStyle{}, parent), m_sourceLabel(sourceLabel)
{
    setFont(TimelineTypeface::systemFont(TextStyle::caption));
    setToolTip(help(sourceLabel));
    // The base constructor has already set the visible text as accessible name, so this has to
    // follow it; a later setLabel would put the visible text back.
    setAccessibleName(accessibleLabel(sourceLabel));
    setAccessibleDescription(help(sourceLabel));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString BriefAgendaSourceChip::text(const QString& sourceLabel)
{
    return sourceLabel == QLatin1String("suggestion") ? QStringLiteral("Suggested") : sourceLabel;
}

QString BriefAgendaSourceChip::help(const QString& sourceLabel)
{
    return QStringLiteral("Show agenda context for ") + sourceLabel;
}

QString BriefAgendaSourceChip::accessibleLabel(const QString& sourceLabel)
{
    return QStringLiteral("Show source context: ") + sourceLabel;
}

QSize BriefAgendaSourceChip::sizeHint() const
{
    // With the regular padding of 12, a text 50.2 wide needs 50.2 + 4 + 8 + 24 = 86.2, rounded up
    // to 87.
    const QFontMetricsF metrics(font());
    const double width = metrics.horizontalAdvance(label()) + chevronGap + chevronSize + 2 * style().horizontalPadding();
    return {int(std::ceil(width)), std::max(style().minimumHeight(), int(std::ceil(metrics.height())))};
}

QSize BriefAgendaSourceChip::minimumSizeHint() const { return sizeHint(); }

void BriefAgendaSourceChip::paintLabel(QPainter& painter, const QRectF& content, const QColor& ink)
{
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(label());
    const double total = textWidth + chevronGap + chevronSize;
    // Text, gap and chevron are centred as one group; if the content is too narrow, the group
    // starts at its left edge instead of before it.
    const double left = content.left() + std::max(0.0, (content.width() - total) / 2);
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(QRectF(left, content.top(), textWidth + 1, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label());
    const QRectF chevron(left + textWidth + chevronGap, content.center().y() - chevronSize / 2, chevronSize,
                         chevronSize);
    TimelineSymbols::paint(painter, QStringLiteral("chevron.right"), chevron, ink);
}

} // namespace tarnwick
