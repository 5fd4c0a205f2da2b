/*
 * Draws the meeting cost badge and its explanatory tooltip, and decides when the tooltip shows.
 * The tooltip's text is built from the cost and the locale, given fonts by position, measured for
 * the window's height and measured again while painting, so both passes must agree. The window
 * needs its content set before it is placed, because placement uses the height fixed then. The
 * window and the presenter do not refer to each other; they report through signals.
 */
#include "TimelineViews/MeetingCostBadge.h"

#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineEffects.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarnwick {

using TimelineEffects::withOpacity;

namespace {

QFont badgeFont() { return TimelineTypeface::systemFont(12, FontWeight::medium, true); }

struct Line {
    QString text;
    QFont font;
    bool primary;
};

// Fonts go by index: 12 medium for the first line, 11 for the second, 10 after that. Measuring and
// painting both take their lines from here, so they cannot differ in font.
std::vector<Line> styledLines(const MeetingCostTooltipContent& content)
{
    const QStringList texts = content.lines();
    std::vector<Line> lines;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const double size = i == 0 ? 12 : (i == 1 ? 11 : 10);
        lines.push_back({texts[i], TimelineTypeface::systemFont(size, i == 0 ? FontWeight::medium : FontWeight::regular),
                         i == 0});
    }
    return lines;
}

constexpr double lineSpacing = 6;

} // namespace

QColor MeetingCostBadge::color() const
{
    return Color::fromHex(cost.isHigh() ? u"FF7B79" : u"E9AD58");
}

QSizeF MeetingCostBadge::size() const
{
    const double textWidth = QFontMetricsF(badgeFont()).horizontalAdvance(text());
    // Left to right: padding, text, gap, symbol, padding. A label 90 wide gives 127. The paint
    // method places the symbol with the same 10 and 6, so change them together.
    return {10 + textWidth + 6 + 11 + 10, 32};
}

void MeetingCostBadge::paint(QPainter& painter) const
{
    const QSizeF s = size();
    const QRectF rect(QPointF(0, 0), s);
    const QColor c = color();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(c, 0.08));
    painter.drawRoundedRect(rect, 8, 8);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(c, 0.4), 0.7));
    // A stroke is centred on its path, so the rect and the radius shrink by half the 0.7 pen to
    // keep the border inside the fill.
    painter.drawRoundedRect(rect.adjusted(0.35, 0.35, -0.35, -0.35), 7.65, 7.65);
    const QFont font = badgeFont();
    const QFontMetricsF m(font);
    painter.setFont(font);
    painter.setPen(c);
    // Text is placed by its baseline: with a height of 14 and an ascent of 11, the line starts at
    // 9 and the baseline is at 20.
    painter.drawText(QPointF(10, (32 - m.height()) / 2 + m.ascent()), text());
    const double iconX = 10 + m.horizontalAdvance(text()) + 6;
    TimelineSymbols::paint(painter, QStringLiteral("info.circle"), QRectF(iconX, 16 - 5.5, 11, 11), c);
    painter.restore();
}

QStringList MeetingCostTooltipContent::lines() const
{
    QStringList lines;
    lines << QString::number(cost.participants) + QStringLiteral(" participants · estimated ") + cost.formattedAmount();
    QString minutes = locale.toString(cost.durationMinutes, 'f', 2);
    // Zero to two fraction digits: drop trailing zeros and a bare separator.
    const QString point = locale.decimalPoint();
    // Without a separator the zeros belong to the number, and trimming would turn 30 into 3. With
    // one, the loop stops at it: 30.00 becomes 30, and 45.50 becomes 45.5.
    if (minutes.contains(point)) {
        while (minutes.endsWith(u'0'))
            minutes.chop(1);
        if (minutes.endsWith(point))
            minutes.chop(point.size());
    }
    lines << minutes + QStringLiteral(" min × ") + cost.formattedRate() + QStringLiteral("/hour per participant");
    if (cost.usesCurrentGroupMembership)
        lines << QStringLiteral("Current group membership; unavailable RSVPs included.");
    return lines;
}

// Each line wraps in the 276 points between the paddings, under a height limit too large to
// matter. Spacing is added between lines only. The arrow is not included; setContent adds it.
double MeetingCostTooltipContent::contentHeight() const
{
    double height = 2 * padding;
    const auto lines = styledLines(*this);
    for (size_t i = 0; i < lines.size(); ++i) {
        const QFontMetricsF m(lines[i].font);
        height += m.boundingRect(QRectF(0, 0, width - 2 * padding, 1e6), Qt::TextWordWrap, lines[i].text).height();
        if (i + 1 < lines.size())
            height += lineSpacing;
    }
    return height;
}

void MeetingCostTooltipContent::paint(QPainter& painter, double arrowX) const
{
    const double bodyHeight = contentHeight();
    const QRectF body(0, 0, width, bodyHeight);
    // Keeps the arrow on the bubble: an arrowX of 0 puts the tip at 14 and the base from 6 to 22.
    const double tip = std::clamp(arrowX, 14.0, width - 14.0);
    QPainterPath bubble;
    bubble.addRoundedRect(body, 10, 10);
    QPainterPath arrow;
    // The base starts half a point inside the body so that the shapes overlap and unite into one
    // outline, with no border across the arrow.
    arrow.moveTo(tip - arrowHeight, bodyHeight - 0.5);
    arrow.lineTo(tip, bodyHeight + arrowHeight);
    arrow.lineTo(tip + arrowHeight, bodyHeight - 0.5);
    arrow.closeSubpath();
    bubble = bubble.united(arrow);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(Qt::white, 0.12), 1));
    painter.setBrush(QColor(0x24, 0x26, 0x2B, 0xF2));
    painter.drawPath(bubble);
    double y = padding;
    for (const Line& line : styledLines(*this)) {
        const QFontMetricsF m(line.font);
        // Must stay the same measurement as in contentHeight, or the lines would no longer fit the
        // bubble.
        const QRectF bounds =
            m.boundingRect(QRectF(0, 0, width - 2 * padding, 1e6), Qt::TextWordWrap, line.text);
        painter.setFont(line.font);
        painter.setPen(line.primary ? withOpacity(Qt::white, 0.92) : withOpacity(Qt::white, 0.6));
        painter.drawText(QRectF(padding, y, width - 2 * padding, bounds.height()),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, line.text);
        y += bounds.height() + lineSpacing;
    }
    painter.restore();
}

MeetingCostTooltipWindow::MeetingCostTooltipWindow(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Showing the tooltip does not take activation from the window in use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void MeetingCostTooltipWindow::setContent(const MeetingCostTooltipContent& content)
{
    m_content = content;
    // Rounding up and the spare pixel leave room for the outer half of the bubble's stroke at the
    // right and bottom.
    setFixedSize(int(MeetingCostTooltipContent::width) + 1,
                 int(std::ceil(m_content.contentHeight() + MeetingCostTooltipContent::arrowHeight)) + 1);
    update();
}

void MeetingCostTooltipWindow::showAt(QPoint globalTip)
{
    m_arrowX = MeetingCostTooltipContent::width / 2;
    // The height includes the arrow, so the tip ends at the given point, to within the rounding.
    // For (500, 300) and a height of 80, the window goes to (350, 220).
    move(globalTip.x() - int(m_arrowX), globalTip.y() - height());
    show();
}

void MeetingCostTooltipWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_content.paint(painter, m_arrowX);
}

void MeetingCostTooltipWindow::enterEvent(QEnterEvent*)
{
    Q_EMIT hoverChanged(true);
}

void MeetingCostTooltipWindow::leaveEvent(QEvent*)
{
    Q_EMIT hoverChanged(false);
}

void MeetingCostTooltipWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

MeetingCostTooltipPresenter::MeetingCostTooltipPresenter(QObject* parent)
    : QObject(parent)
{
    m_dismissal.setSingleShot(true);
    m_dismissal.setInterval(graceMs);
    connect(&m_dismissal, &QTimer::timeout, this, [this] { setShowing(false); });
}

// Each call first cancels a pending dismissal. A leave starts the 300 ms wait, and an enter 100 ms
// later stops it, which lets the pointer cross from badge to tooltip. Another leave starts the
// full wait again.
void MeetingCostTooltipPresenter::updateHover(bool hovering)
{
    m_dismissal.stop();
    if (hovering)
        setShowing(true);
    else
        m_dismissal.start();
}

void MeetingCostTooltipPresenter::toggle()
{
    // A wait left running could close the tooltip that this click opens.
    m_dismissal.stop();
    setShowing(!m_showing);
}

void MeetingCostTooltipPresenter::dismiss()
{
    m_dismissal.stop();
    setShowing(false);
}

// The flag changes only here, and before the signal, so receivers already read the new value.
// Repeated requests, such as dismissing a hidden tooltip, emit nothing.
void MeetingCostTooltipPresenter::setShowing(bool showing)
{
    if (m_showing == showing)
        return;
    m_showing = showing;
    Q_EMIT showingChanged(showing);
}

} // namespace tarnwick
