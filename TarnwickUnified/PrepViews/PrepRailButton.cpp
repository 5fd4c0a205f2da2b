/*
 * Paints a status as one coloured capsule and puts its words into the tooltip and the accessible
 * texts. New content and new line widths are only stored and followed by a repaint request; colour
 * and geometry are worked out again at each paint. The button keeps its fixed size when the
 * capsule widens, so the layout around it does not move.
 */
#include "PrepViews/PrepRailButton.h"

#include "BriefViews/BriefChromeColors.h"
#include "MeetingDetailViews/PanelFocusRing.h"
#include "TimelineGeometry/PrepPanelGeometry.h"

#include <QPainter>

namespace tarnwick {

PrepRailButton::PrepRailButton(QWidget* parent) : PrepDockedButton(parent)
{
    setObjectName(QStringLiteral("prepRail"));
    setFixedSize(sizeHint());
    // Gives the button its accessible texts and tooltip before any meeting is known.
    setContent(std::nullopt, QString(), m_status);
}

QColor PrepRailButton::lineColor(const PrepRailStatus& status, const QPalette& palette)
{
    using Kind = PrepRailStatus::Kind;
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // later; the return below the switch covers a value that matches no case.
    switch (status.kind()) {
    case Kind::ready:
        // The desktop green, a little brighter on a dark palette as the orange is.
        return BriefChromeColors::dark(palette) ? QColor(48, 209, 88) : QColor(52, 199, 89);
    // These three share one colour, so only the tooltip and the accessible description tell them
    // apart.
    case Kind::stale:
    case Kind::refreshFailed:
    case Kind::failed:
        return BriefChromeColors::orange(palette);
    case Kind::notGenerated:
        return BriefChromeColors::withOpacity(BriefChromeColors::primary(palette), 0.48);
    case Kind::generating:
        return BriefChromeColors::accent(palette);
    }
    return BriefChromeColors::primary(palette);
}

void PrepRailButton::setContent(const std::optional<QString>& title, const QString& time, const PrepRailStatus& status)
{
    m_status = status;
    setAccessibleName(QStringLiteral("Open meeting preparation for ") + title.value_or(QStringLiteral("meeting")));
    setAccessibleDescription(time + QStringLiteral(" \u00b7 ") + status.text());
    setToolTip(status.text());
    update();
}

void PrepRailButton::setLineWidth(double width)
{
    // A caller may set the width repeatedly; an unchanged value costs no repaint.
    if (width == m_lineWidth)
        return;
    m_lineWidth = width;
    update();
}

QRectF PrepRailButton::lineRect() const
{
    // Converted to QRectF first, because the centre of an integer QRect is rounded down: 8 wide
    // gives 3, not 4. From 4, a width of 4 starts at x = 2 and a width of 6 at x = 1.
    const QPointF centre = QRectF(rect()).center();
    return QRectF(centre.x() - m_lineWidth / 2, centre.y() - lineHeight / 2, m_lineWidth, lineHeight);
}

QSize PrepRailButton::sizeHint() const
{
    return QSize(int(PrepPanelGeometry::rail.width), int(PrepPanelGeometry::rail.height));
}

void PrepRailButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brightened(lineColor(m_status, palette())));
    const QRectF line = lineRect();
    // Half the width as radius keeps the ends fully round at either width: 2 for 4, 3 for 6.
    painter.drawRoundedRect(line, line.width() / 2, line.width() / 2);
    PanelFocusRing::paintIfShown(painter, *this, PrepPanelGeometry::rail.width / 2);
}

} // namespace tarnwick
