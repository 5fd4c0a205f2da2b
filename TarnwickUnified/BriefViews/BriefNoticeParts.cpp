/*
 * Paints the small symbols and buttons of the brief views by hand. Symbols go through
 * TimelineSymbols, and the icon and underlined buttons look up the secondary ink from their
 * palette at each paint, so they follow a palette change, while the plain symbol view keeps the
 * colour it was given. The symbol chrome button replaces only the size and the label painting of
 * its base class.
 */
#include "BriefViews/BriefNoticeParts.h"

#include "BriefViews/BriefChromeColors.h"
#include "MeetingDetailViews/PanelFocusRing.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetrics>
#include <QPainter>

namespace tarnwick {

BriefSymbolView::BriefSymbolView(const QString& symbol, int side, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_side(side)
    , m_color(color)
{
    setFixedSize(side, side);
    // Clicks pass to the widget beneath, so a mark placed on a clickable parent does not swallow
    // them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BriefSymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    TimelineSymbols::paint(painter, m_symbol, QRectF(rect()), m_color);
}

BriefPlainSymbolButton::BriefPlainSymbolButton(const QString& symbol, QSize frame, const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_frame(frame)
{
    setFixedSize(frame);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void BriefPlainSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ink = BriefChromeColors::secondary(palette());
    if (!isEnabled())
        ink = BriefChromeColors::withOpacity(ink, 0.4);
    // The symbol is 12 wide at most and shrinks with a smaller frame. A 20 by 24 frame gives side
    // 12, and the box moves by (10 - 6, 12 - 6) = (4, 6) to sit in the middle.
    const double side = std::min(12.0, double(std::min(width(), height())));
    const QRectF box(QPointF(), QSizeF(side, side));
    TimelineSymbols::paint(painter, m_symbol, box.translated(QRectF(rect()).center() - box.center()), ink);
    PanelFocusRing::paintIfShown(painter, *this, 4);
}

BriefUnderlinedButton::BriefUnderlinedButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    setAccessibleName(text);
    QFont font = TimelineTypeface::systemFont(TextStyle::caption);
    font.setUnderline(true);
    setFont(font);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize BriefUnderlinedButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The text is drawn centred, so the 4 extra leave 2 on each side.
    return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 4};
}

void BriefUnderlinedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(BriefChromeColors::secondary(palette()));
    painter.drawText(rect(), Qt::AlignCenter, text());
    PanelFocusRing::paintIfShown(painter, *this, 4);
}

BriefSymbolChromeButton::BriefSymbolChromeButton(const QString& symbol, const QString& label, QWidget* parent)
    : BriefChromeButton(label, {}, parent)
    , m_symbol(symbol)
{
}

QSize BriefSymbolChromeButton::sizeHint() const
{
    const QSize text = BriefChromeButton::sizeHint();
    return {text.width() + symbolSide + symbolGap, text.height()};
}

// The same as the hint, so a layout cannot squeeze the symbol into the label.
QSize BriefSymbolChromeButton::minimumSizeHint() const { return sizeHint(); }

void BriefSymbolChromeButton::paintLabel(QPainter& painter, const QRectF& content, const QColor& ink)
{
    painter.setFont(font());
    const double textWidth = QFontMetricsF(font()).horizontalAdvance(label());
    // Symbol, gap and text are centred as one group: with the content centre at 50 and text 43
    // wide, the group is 60, the symbol starts at 20 and the text at 37.
    const double left = content.center().x() - (symbolSide + symbolGap + textWidth) / 2;
    const QRectF symbolBox(left, content.center().y() - symbolSide / 2.0, symbolSide, symbolSide);
    TimelineSymbols::paint(painter, m_symbol, symbolBox, ink);
    painter.setPen(ink);
    // The spare point of width keeps rounding from cutting the last letter.
    painter.drawText(QRectF(left + symbolSide + symbolGap, content.top(), textWidth + 1, content.height()),
        Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label());
}

} // namespace tarnwick
