#include "BriefViews/CompactBriefIconButton.h"

#include "TimelineViews/PlainText.h"
#include "TimelineViews/TimelineSymbols.h"

namespace tarnwick {

CompactBriefIconButton::CompactBriefIconButton(const QString& symbol, const QString& label, QWidget* parent)
    : BriefChromeButton(label, {.emphasized = false, .compact = true}, parent), m_symbol(symbol)
{
    PlainText::setToolTip(*this, label);
    setFixedSize(side, side);
}

void CompactBriefIconButton::paintLabel(QPainter& painter, const QRectF& content, const QColor& ink)
{
    // The symbol's frame is 14 wide and 24 high; the symbol is square in it.
    const QRectF frame(content.center().x() - 7, content.center().y() - 12, 14, 24);
    TimelineSymbols::paint(painter, m_symbol, frame, ink);
}

} // namespace tarnwick
