/*
 * Turns the state of a brief's preparation into one line of text, a tool tip and the strings for a
 * screen reader. The static functions build each wording from a State alone. setState() stores the
 * state and its visible text, which sizeHint() and paintEvent() then use. No timer runs here, so
 * the age on screen moves on when a caller passes a State with a later now.
 */
#include "BriefViews/BriefUpdateTimestamp.h"

#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefDateText.h"
#include "TimelineViews/PlainText.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QPainter>

#include <cmath>

namespace tarnwick {

BriefUpdateTimestamp::BriefUpdateTimestamp(QWidget* parent) : QWidget(parent)
{
    setFont(TimelineTypeface::systemFont(11));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The default state has no preparation time, and setState() returns early for an equal state,
    // so the widget has to start hidden.
    setVisible(false);
}

QString BriefUpdateTimestamp::relativeTime(Instant generatedAt, Instant now)
{
    // Negative when generatedAt lies ahead of now: -90 gives the date, -30 and 59 both read "just
    // now", and 60 goes to the relative form.
    const double age = now - generatedAt;
    if (age < -60)
        return BriefDateText::shortDateTime(generatedAt);
    if (age < 60)
        return QStringLiteral("just now");
    return BriefDateText::relative(generatedAt, now);
}

QString BriefUpdateTimestamp::text(const State& state)
{
    if (!state.generatedAt)
        return {};
    const QString prefix = state.refreshFailed ? QStringLiteral("Saved ")
        : state.narrow                         ? QString()
                                               : QStringLiteral("Updated ");
    return prefix + relativeTime(*state.generatedAt, state.now);
}

QString BriefUpdateTimestamp::toolTipText(const State& state)
{
    if (!state.generatedAt)
        return {};
    QString tip = state.refreshFailed ? QStringLiteral("Last successful preparation. Latest update failed. ") : QString();
    tip += BriefDateText::fullDateTime(*state.generatedAt);
    if (state.explanation)
        tip += QStringLiteral(" · ") + *state.explanation;
    return tip;
}

QString BriefUpdateTimestamp::spokenLabel(const State& state)
{
    if (!state.generatedAt)
        return {};
    QString label = (state.refreshFailed ? QStringLiteral("Saved ") : QStringLiteral("Updated "))
        + relativeTime(*state.generatedAt, state.now);
    if (state.refreshFailed)
        label += QStringLiteral("; Latest update failed");
    if (state.stale)
        label += QStringLiteral("; May be outdated");
    return label;
}

void BriefUpdateTimestamp::setState(const State& state)
{
    if (state == m_state)
        return;
    m_state = state;
    m_text = text(state);
    // The explanation is the brief's own text: the tool tip shows it as written.
    PlainText::setToolTip(*this, toolTipText(state));
    setAccessibleName(spokenLabel(state));
    setAccessibleDescription(state.generatedAt ? BriefDateText::fullDateTime(*state.generatedAt) : QString());
    setVisible(state.generatedAt.has_value());
    // The size policy is Fixed, so the layout must ask sizeHint() again or the old width would
    // stay with the new text.
    updateGeometry();
    update();
}

QSize BriefUpdateTimestamp::sizeHint() const
{
    if (!m_state.generatedAt)
        return {0, 0};
    const QFontMetricsF metrics(font());
    double width = metrics.horizontalAdvance(m_text);
    // Dot and gap add 4 + 4 = 8, the same shift paintEvent() gives the text.
    if (m_state.stale)
        width += dotDiameter + spacing;
    // Rounded up: cutting a width of 61.3 to 61 could clip the last letter.
    return {int(std::ceil(width)), int(std::ceil(metrics.height()))};
}

void BriefUpdateTimestamp::paintEvent(QPaintEvent*)
{
    if (!m_state.generatedAt)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF textRect(rect());
    if (m_state.stale) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(BriefChromeColors::withOpacity(BriefChromeColors::orange(palette()), 0.8));
        // Centred on the height: at 14 the top is 14 / 2 - 4 / 2 = 5.
        painter.drawEllipse(QRectF(0, height() / 2.0 - dotDiameter / 2, dotDiameter, dotDiameter));
        textRect.setLeft(dotDiameter + spacing);
    }
    painter.setFont(font());
    painter.setPen(BriefChromeColors::secondary(palette()));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}

} // namespace tarnwick
