/*
 * Keeps the label, tool tip, enabled state and spinner in step with two flags, busy and disabled
 * by the caller. The setters store their value and call refresh(), which writes all of these anew
 * and lets followSpinner() start or stop the arc. Painting reads the busy flag, the fade's
 * progress and the angle the animation advances.
 */
#include "BriefViews/BriefRefreshButton.h"

#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/PrepRefreshIcon.h"
#include "TimelineViews/PlainText.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

namespace tarnwick {

namespace {

constexpr int spinnerTurnMilliseconds = 1000;
// A small platform spinner is 16 points; the button shows it at 0.7.
constexpr double spinnerDiameter = 16 * 0.7;

} // namespace

BriefRefreshButton::BriefRefreshButton(const QString& label, QWidget* parent)
    : BriefChromeButton(label, {.emphasized = false, .compact = true}, parent), m_refreshLabel(label)
{
    setFixedSize(side, side);
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(360.0);
    m_spin.setDuration(spinnerTurnMilliseconds);
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
    });
    refresh();
}

void BriefRefreshButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    // A fade on a hidden button would go unseen, so it settles at once.
    if (reduceMotion() || !isVisible())
        m_fade.finish();
    else
        m_fade.start();
    refresh();
}

void BriefRefreshButton::setDisabledByCaller(bool disabled)
{
    m_disabled = disabled;
    refresh();
}

void BriefRefreshButton::setRefreshLabel(const QString& label)
{
    m_refreshLabel = label;
    refresh();
}

void BriefRefreshButton::refresh()
{
    // The flags stay separate, so the end of a busy spell does not enable a button the caller has
    // disabled.
    setEnabled(!m_busy && !m_disabled);
    PlainText::setToolTip(*this, m_busy ? QStringLiteral("Updating…") : m_refreshLabel);
    setLabel(m_busy ? QStringLiteral("Updating preparation") : m_refreshLabel);
    followSpinner();
    update();
}

void BriefRefreshButton::followSpinner()
{
    // Under reduce motion the arc stands still; the label still says it is busy.
    if (!(m_busy && isVisible()) || reduceMotion()) {
        m_spin.stop();
        update();
        return;
    }
    if (m_spin.state() != QAbstractAnimation::Running)
        m_spin.start();
}

void BriefRefreshButton::showEvent(QShowEvent* event)
{
    BriefChromeButton::showEvent(event);
    followSpinner();
}

void BriefRefreshButton::hideEvent(QHideEvent* event)
{
    BriefChromeButton::hideEvent(event);
    // isVisible() is already false once the button has been hidden, so the arc stops though m_busy
    // stays set; the next showEvent starts it again.
    followSpinner();
}

void BriefRefreshButton::paintLabel(QPainter& painter, const QRectF& content, const QColor& ink)
{
    const QRectF frame(content.center().x() - 7, content.center().y() - 12, 14, 24);
    const double opacity = painter.opacity();
    // The outgoing content is the one for !m_busy. At progress 0.25 it is painted at 0.75 of the
    // painter's own opacity and the incoming one at 0.25.
    if (m_fade.progress() < 1) {
        painter.setOpacity(opacity * (1 - m_fade.progress()));
        paintContent(painter, frame, ink, !m_busy);
    }
    painter.setOpacity(opacity * m_fade.progress());
    paintContent(painter, frame, ink, m_busy);
    painter.setOpacity(opacity);
}

void BriefRefreshButton::paintContent(QPainter& painter, const QRectF& frame, const QColor& ink, bool busy)
{
    const QPointF centre = frame.center();
    if (!busy) {
        PrepRefreshIcon::paint(painter, QRectF(centre.x() - 6, centre.y() - 6, 12, 12), ink);
        return;
    }
    // An indeterminate spinner: a faint ring with a turning arc.
    const double inset = 1.0;
    const QRectF ring(centre.x() - spinnerDiameter / 2 + inset, centre.y() - spinnerDiameter / 2 + inset,
                      spinnerDiameter - 2 * inset, spinnerDiameter - 2 * inset);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(BriefChromeColors::withOpacity(ink, 0.25), 1.6));
    painter.drawEllipse(ring);
    painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. Angle 0
    // starts at twelve, angle 90 at three, and the negative span runs 100 degrees clockwise.
    painter.drawArc(ring, int((90 - m_angle) * 16), -100 * 16);
    painter.restore();
}

} // namespace tarnwick
