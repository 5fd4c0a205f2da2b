#include "BriefViews/BriefAgendaHeaderButton.h"

#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefMarkdownText.h"
#include "MeetingDetailViews/PanelFocusRing.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace tarnwick {

namespace {

constexpr int agendaChevronBox = 12;

} // namespace

BriefAgendaHeaderButton::BriefAgendaHeaderButton(int position, const BriefAgendaItem& item, OpenBriefLink openLink,
                                                 QWidget* parent)
    : QAbstractButton(parent), m_position(position), m_hasSupport(hasSupportingContent(item)),
      m_heading(new BriefMarkdownText(headingText(item), std::move(openLink), this))
{
    setCheckable(m_hasSupport);
    setEnabled(m_hasSupport);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(accessibleLabel(position, item));
    setToolTip(accessibleHelp(m_hasSupport));

    m_heading->setTextFont(TimelineTypeface::systemFont(14, FontWeight::semibold));
    m_heading->setSelectable(false);
    m_heading->viewport()->installEventFilter(this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(badgeDiameter) + headingGap, headingTopInset,
                            m_hasSupport ? headingGap + agendaChevronBox : 0, 0);
    row->setSpacing(0);
    row->addWidget(m_heading, 1, Qt::AlignTop);
    connect(this, &QAbstractButton::toggled, this, &BriefAgendaHeaderButton::followState);
    followState();
}

QString BriefAgendaHeaderButton::headingText(const BriefAgendaItem& item) { return item.title.value_or(item.summary); }

bool BriefAgendaHeaderButton::hasSupportingContent(const BriefAgendaItem& item)
{
    return !item.details.isEmpty() || !item.references.isEmpty();
}

QString BriefAgendaHeaderButton::accessibleLabel(int position, const BriefAgendaItem& item)
{
    return QStringLiteral("Item %1: ").arg(position + 1) + headingText(item);
}

QString BriefAgendaHeaderButton::accessibleValue(bool expanded, bool hasSupportingContent)
{
    if (!hasSupportingContent)
        return {};
    return expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed");
}

QString BriefAgendaHeaderButton::accessibleHelp(bool hasSupportingContent)
{
    return hasSupportingContent ? QStringLiteral("Show or hide supporting points and source labels") : QString();
}

void BriefAgendaHeaderButton::setExpanded(bool on)
{
    if (!m_hasSupport)
        return;
    setChecked(on);
}

void BriefAgendaHeaderButton::followState()
{
    // AT-SPI reads the help, then the state in words.
    const QString value = accessibleValue(expanded(), m_hasSupport);
    const QString help = accessibleHelp(m_hasSupport);
    setAccessibleDescription(value.isEmpty() ? help : help + QStringLiteral(" (") + value + u')');
    update();
}

QRectF BriefAgendaHeaderButton::badgeRect() const { return {0, 0, badgeDiameter, badgeDiameter}; }

QRectF BriefAgendaHeaderButton::chevronRect() const
{
    return {double(width() - agendaChevronBox), double(chevronTopInset), double(agendaChevronBox),
            double(agendaChevronBox)};
}

bool BriefAgendaHeaderButton::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void BriefAgendaHeaderButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette palette = this->palette();
    const QColor accent = BriefChromeColors::accent(palette);
    const bool open = expanded();

    // The number badge: tinted with the accent while open.
    const QRectF badge = badgeRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(open ? BriefChromeColors::withOpacity(accent, 0.17)
                          : BriefChromeColors::withOpacity(BriefChromeColors::primary(palette), 0.08));
    painter.drawEllipse(badge);
    if (open) {
        const double line = 0.8;
        painter.setPen(QPen(BriefChromeColors::withOpacity(accent, 0.6), line));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(badge.adjusted(line / 2, line / 2, -line / 2, -line / 2));
    }
    painter.setPen(BriefChromeColors::primary(palette));
    painter.setFont(TimelineTypeface::systemFont(11, FontWeight::semibold));
    painter.drawText(badge, Qt::AlignCenter, QString::number(m_position + 1));

    if (m_hasSupport)
        TimelineSymbols::paint(painter, open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                               chevronRect().adjusted(1, 1, -1, -1), BriefChromeColors::secondary(palette));
    PanelFocusRing::paintIfShown(painter, *this, 6);
}

bool BriefAgendaHeaderButton::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the heading outside its links toggles the row, as the
    // heading is part of the button's label.
    if (watched == m_heading->viewport() && event->type() == QEvent::MouseButtonRelease && isEnabled()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && m_heading->anchorAt(mouse->position().toPoint()).isEmpty()) {
            click();
            return false;
        }
    }
    return QAbstractButton::eventFilter(watched, event);
}

} // namespace tarnwick
