/*
 * Paints one figure of the usage page as a small card: a tinted symbol on top, then a title and a
 * value of up to two lines each. setCard stores the texts, hands them to the tooltip and the
 * accessibility properties and asks for a repaint. paintEvent then stacks the three parts from the
 * constants below, and sizeHint adds up the same constants to get the height.
 */
#include "SettingsViews/AssistantUsageSummaryCard.h"

#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/UsageCardSurface.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr int summaryInset = 10;
constexpr int summarySpacing = 6;
constexpr int summarySymbolHeight = 18;
constexpr int summaryTitleHeight = 26;
constexpr int summaryValueHeight = 40;
constexpr int summaryMinimumWidth = 64;

// Wraps `text` onto at most `lines` lines of `width`, the last one cut.
void drawSummaryLines(QPainter& painter, const QString& text, const QFont& font, const QRectF& box, int lines)
{
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    // The layout is used just to find the line breaks; the painter draws each piece, so y is
    // advanced by hand.
    QTextLayout layout(text, font);
    layout.beginLayout();
    double y = box.top();
    for (int n = 0; n < lines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        // The last permitted line takes all the remaining text, not just what wrapped onto it, so
        // that elidedText sees the overflow and ends it with an ellipsis.
        const QString piece = n + 1 == lines ? metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, box.width())
                                             : text.mid(line.textStart(), line.textLength());
        painter.drawText(QRectF(box.left(), y, box.width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop,
            piece.trimmed());
        y += metrics.lineSpacing();
    }
    layout.endLayout();
}

} // namespace

AssistantUsageSummaryCard::AssistantUsageSummaryCard(QString symbol, QColor tint, QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_tint(tint)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AssistantUsageSummaryCard::setCard(const AssistantUsageFigures::SummaryCard& card)
{
    if (card == m_card)
        return;
    m_card = card;
    setAccessibleName(card.title);
    setAccessibleDescription(card.spokenValue());
    setToolTip(card.toolTip());
    update();
}

QSize AssistantUsageSummaryCard::sizeHint() const
{
    // Insets 20, symbol 18, gaps 12, title 26 and value 40 make 116. The fixed vertical policy
    // holds the card to this height, so a change to the steps in paintEvent needs the same change
    // here.
    return QSize(summaryMinimumWidth * 2,
        2 * summaryInset + summarySymbolHeight + 2 * summarySpacing + summaryTitleHeight + summaryValueHeight);
}

QSize AssistantUsageSummaryCard::minimumSizeHint() const { return QSize(summaryMinimumWidth, sizeHint().height()); }

void AssistantUsageSummaryCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    UsageCardSurface::paint(painter, QRectF(rect()));
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF content = QRectF(rect()).adjusted(summaryInset, summaryInset, -summaryInset, -summaryInset);
    double y = content.top();
    painter.setFont(TimelineTypeface::systemFont(15));
    painter.setPen(m_tint);
    painter.drawText(QRectF(content.left(), y, content.width(), summarySymbolHeight), Qt::AlignLeft | Qt::AlignVCenter,
        m_symbol);
    y += summarySymbolHeight + summarySpacing;
    painter.setPen(SettingsStyle::secondaryText());
    drawSummaryLines(painter, m_card.title, TimelineTypeface::systemFont(10, FontWeight::medium),
        QRectF(content.left(), y, content.width(), summaryTitleHeight), 2);
    // At a height of 116 the title starts at 34 and the value at 66; the value's box ends at 106,
    // which leaves the lower inset of 10.
    y += summaryTitleHeight + summarySpacing;
    // The value shrinks to 85 % of its size before it is cut.
    QFont value = TimelineTypeface::systemFont(17, FontWeight::semibold, true);
    // Two lines hold twice the content width. On a card 128 wide that is 216: a value 240 wide is
    // scaled by 0.9, while one 300 wide would need 0.72, stops at 0.85 and is cut.
    const double wanted = QFontMetricsF(value).horizontalAdvance(m_card.value);
    if (wanted > content.width() * 2 && wanted > 0)
        value.setPointSizeF(value.pointSizeF() * std::max(0.85, content.width() * 2 / wanted));
    painter.setPen(SettingsStyle::primaryText());
    drawSummaryLines(painter, m_card.value, value, QRectF(content.left(), y, content.width(), summaryValueHeight), 2);
}

} // namespace tarnwick
