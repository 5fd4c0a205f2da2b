/*
 * Provides the top and bottom bars of the morning brief panel. Both build their widgets in the
 * constructor, take heights and fonts from applyMetrics, and get changing content through small
 * setters. Neither acts on a click: refresh, close and sources are passed on as signals for the
 * owner to handle. The header also keeps a drag area fitted to its title, so the panel can be
 * moved by it.
 */
#include "PrepViews/MorningSurfaceHeader.h"

#include "BriefViews/BriefRefreshButton.h"
#include "BriefViews/CompactBriefIconButton.h"
#include "PrepViews/MorningSurfaceStyle.h"
#include "PrepViews/PanelDragRegion.h"
#include "TimelineViews/TimelineSymbols.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>

namespace tarnwick {

namespace {

const QString refreshLabel = QStringLiteral("Refresh morning brief");
const QString closeLabel = QStringLiteral("Close morning brief");

} // namespace

// The stretch after the title pushes status, refresh and close to the right edge, so a longer
// status grows leftwards and the buttons stay where they are.
MorningSurfaceHeader::MorningSurfaceHeader(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this); // owned by this
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_icon = new QLabel(this); // owned by this
    m_icon->setFixedSize(22, 22);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setAccessibleName(QStringLiteral("Morning brief"));
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_title = MorningSurfaceStyle::label(QStringLiteral("Morning brief"), MorningSurfaceStyle::foreground(), this);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    // Lies over the title, so pressing and dragging the title moves the panel.
    m_drag = new PanelDragRegion(m_title); // owned by the title
    row->addStretch(1);
    m_status = MorningSurfaceStyle::label({}, MorningSurfaceStyle::ink(), this);
    row->addWidget(m_status, 0, Qt::AlignVCenter);
    m_refresh = new BriefRefreshButton(refreshLabel, this); // owned by this
    row->addWidget(m_refresh, 0, Qt::AlignVCenter);
    m_close = new CompactBriefIconButton(QStringLiteral("xmark"), closeLabel, this); // owned by this
    m_close->setFixedSize(CompactBriefIconButton::side, CompactBriefIconButton::side);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_refresh, &QAbstractButton::clicked, this, &MorningSurfaceHeader::refreshRequested);
    connect(m_close, &QAbstractButton::clicked, this, &MorningSurfaceHeader::closeRequested);
}

// Redraws the icon as well as setting fonts, since the sun depends on the screen's scale at the
// time of the call. At scale 1.5 it is drawn 30 pixels wide and marked with ratio 1.5, so it still
// takes up 20 units inside the 22 unit label but stays sharp.
void MorningSurfaceHeader::applyMetrics(const MorningBriefLayoutMetrics& metrics)
{
    setFixedHeight(qRound(metrics.headerHeight()));
    m_title->setFont(TimelineTypeface::systemFont(metrics.panelTitleSize(), FontWeight::medium));
    m_status->setFont(TimelineTypeface::systemFont(metrics.smallTextSize()));
    const qreal scale = devicePixelRatioF();
    QImage sun = TimelineSymbols::image(QStringLiteral("sun.horizon"), qRound(20 * scale), MorningSurfaceStyle::accent());
    // Without the ratio the enlarged image would be taken at its pixel size and overflow the label
    // on a scaled screen.
    sun.setDevicePixelRatio(scale);
    m_icon->setPixmap(QPixmap::fromImage(sun));
}

void MorningSurfaceHeader::setStatus(const QString& status) { MorningSurfaceStyle::setText(*m_status, status); }

// Passes on changes only, so an owner can call this on each update without setting a state the
// button already has.
void MorningSurfaceHeader::setBusy(bool busy)
{
    if (m_refresh->busy() != busy)
        m_refresh->setBusy(busy);
}

// The drag area is a child of the title and sits in no layout, so it has to be sized by hand. The
// title's rect starts at 0, 0, which is right for a child's geometry; the title's position in the
// header would shift it.
void MorningSurfaceHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_drag->setGeometry(m_title->rect());
}

// The text keeps to the left and the sources button to the right, with the stretch between them
// taking the difference.
MorningSurfaceFooter::MorningSurfaceFooter(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this); // owned by this
    row->setContentsMargins(0, 0, 0, 0);
    MorningSurfaceStyle::setColor(*this, MorningSurfaceStyle::ink());
    m_text = MorningSurfaceStyle::label({}, MorningSurfaceStyle::ink(), this);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_sources = new MorningTextButton(QStringLiteral("Sources"), false, this); // owned by this
    m_sources->setTextColor(MorningSurfaceStyle::ink());
    // The chevron follows the word; the button dims itself while disabled.
    m_sources->setIcon(QIcon(QPixmap::fromImage(TimelineSymbols::image(QStringLiteral("chevron.right"), 20, MorningSurfaceStyle::ink()))));
    // The chevron is drawn at 20 pixels and shown at 10, which leaves enough pixels for screens up
    // to scale 2.
    m_sources->setIconSize(QSize(10, 10));
    row->addWidget(m_sources, 0, Qt::AlignVCenter);
    connect(m_sources, &QAbstractButton::clicked, this, &MorningSurfaceFooter::sourcesRequested);
}

// The text and the button share one font, so the two ends of the bar match.
void MorningSurfaceFooter::applyMetrics(const MorningBriefLayoutMetrics& metrics)
{
    setFixedHeight(qRound(metrics.footerHeight()));
    const QFont small = TimelineTypeface::systemFont(metrics.smallTextSize());
    m_text->setFont(small);
    m_sources->setFont(small);
}

void MorningSurfaceFooter::setText(const QString& text) { MorningSurfaceStyle::setText(*m_text, text); }

// Without sources the button is disabled rather than hidden, so the bar keeps its layout and
// sourcesRequested is not emitted by a click. Until the first call it is enabled, as Qt widgets
// are by default.
void MorningSurfaceFooter::setHasSources(bool has)
{
    m_sources->setEnabled(has);
}

} // namespace tarnwick
