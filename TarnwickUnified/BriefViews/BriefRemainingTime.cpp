/*
 * Shows a clock symbol and the time a run still needs, worked out anew from its start, its
 * estimate and the current clock at each tick(). followRun() ties visibility and the timer to
 * whether there is a start, while tick() refreshes the text, tool tip and accessible name. New
 * runs and show events go through both, in that order.
 */
#include "BriefViews/BriefRemainingTime.h"

#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefReaderTokens.h"
#include "TimelineViews/TimelineSymbols.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

namespace tarnwick {

namespace {

constexpr double remainingFontSize = 10;
constexpr double remainingSymbolSide = 10;
constexpr double remainingSymbolGap = 3;

} // namespace

BriefRemainingTime::BriefRemainingTime(QWidget* parent)
    : QWidget(parent)
    , m_clock([] { return Instant::now(); })
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &BriefRemainingTime::tick);
    setFont(BriefReaderTokens::readerFont(remainingFontSize, false, false));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followRun();
}

void BriefRemainingTime::setRun(std::optional<Instant> startedAt, BriefRunEstimate estimate)
{
    m_startedAt = startedAt;
    m_estimate = std::move(estimate);
    followRun();
    // The timer first fires a second after it starts, so the text is filled here at once.
    tick();
}

void BriefRemainingTime::setClock(std::function<Instant()> clock)
{
    // The clock must be callable: tick() calls it whenever there is a start.
    m_clock = std::move(clock);
    tick();
}

void BriefRemainingTime::tick()
{
    if (!m_startedAt) {
        m_text.clear();
        setToolTip({});
        setAccessibleName({});
        return;
    }
    const double seconds = elapsed(*m_startedAt, m_clock());
    const QString shown = m_estimate.remainingText(seconds);
    const QString description = m_estimate.description(seconds);
    if (shown != m_text) {
        // Only a change in the number of characters asks for a new layout; going from "~1m 30s
        // left" to "~1m 29s left" just repaints.
        const bool wider = shown.size() != m_text.size();
        m_text = shown;
        if (wider)
            updateGeometry();
    }
    setToolTip(description);
    setAccessibleName(description);
    update();
}

bool BriefRemainingTime::ticking() const { return m_timer->isActive(); }

void BriefRemainingTime::followRun()
{
    // Hiding a widget without a parent would be a window of its own.
    if (parentWidget())
        setVisible(m_startedAt.has_value());
    if (m_startedAt && isVisible())
        m_timer->start();
    else
        m_timer->stop();
}

QSize BriefRemainingTime::sizeHint() const
{
    if (!m_startedAt)
        return {0, 0};
    const QFontMetrics metrics(font());
    // Symbol and gap take 13, so a text 60 wide gives 74 with the spare pixel.
    return {int(remainingSymbolSide + remainingSymbolGap) + metrics.horizontalAdvance(m_text) + 1, metrics.height()};
}

void BriefRemainingTime::paintEvent(QPaintEvent*)
{
    if (!m_startedAt)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = BriefChromeColors::secondary(palette());
    const QRectF symbol(0, (height() - remainingSymbolSide) / 2, remainingSymbolSide, remainingSymbolSide);
    TimelineSymbols::paint(painter, QStringLiteral("clock"), symbol, ink);
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(QRectF(remainingSymbolSide + remainingSymbolGap, 0, width(), height()),
        Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

void BriefRemainingTime::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown without a start, a child widget hides itself again here.
    followRun();
    tick();
}

void BriefRemainingTime::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The timer is stopped directly, since followRun() would ask a widget that has a start to show
    // itself again.
    m_timer->stop();
}

} // namespace tarnwick
