/*
 * Paints one line of status text and blends from the old message to the new, or hands the message
 * to a child label once it may be selected. Until m_revealed is set the text stays fully
 * transparent; reveal() sets it once, when the widget is visible or reduce motion is on.
 * setMessage() keeps the old text for the blend, and paintEvent() mixes the two by the progress of
 * m_fade. Whether m_label exists decides who draws the message, whether it wraps or is cut short,
 * and which of the two widgets names it to assistive tools.
 */
#include "BriefViews/BriefFeedbackText.h"

#include "TimelineViews/PlainText.h"
#include "TimelineViews/WidgetOpacity.h"

#include <QEasingCurve>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tarnwick {

BriefFeedbackText::BriefFeedbackText(const QString& message, QWidget* parent) : QWidget(parent), m_message(message)
{
    setAccessibleName(message);
}

void BriefFeedbackText::setMessage(const QString& message)
{
    if (message == m_message)
        return;
    // Saved before it is overwritten, because paintEvent() still draws the old text while it fades
    // out.
    m_previous = m_message;
    m_message = message;
    // A selectable label reads the message out itself.
    setAccessibleName(m_label ? QString() : message);
    followElision();
    updateGeometry();
    // A hidden or not yet revealed text has nothing on screen to blend from, so its fade is ended
    // at once. If this is the first reveal, reveal() below starts the fade again; for a text
    // already revealed it does nothing.
    if (m_revealed && !m_reduceMotion && isVisible())
        m_fade.start();
    else
        m_fade.finish();
    reveal();
    update();
}

void BriefFeedbackText::setReduceMotion(bool on)
{
    m_reduceMotion = on;
    if (on) {
        m_fade.finish();
        reveal();
        update();
    }
}

double BriefFeedbackText::messageOpacity() const { return m_revealed ? m_fade.progress() : 0.0; }

void BriefFeedbackText::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reveal();
}

void BriefFeedbackText::reveal()
{
    if (m_revealed)
        return;
    if (m_reduceMotion) {
        m_revealed = true;
        m_fade.finish();
        return;
    }
    // Revealing fades in from nothing, and only once the text is on screen.
    if (!isVisible())
        return;
    m_revealed = true;
    // Dropped so that a message replaced before the first showing does not appear fading out under
    // the first one shown.
    m_previous.clear();
    m_fade.start();
}

QSize BriefFeedbackText::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(m_message))), int(std::ceil(metrics.height()))};
}

QSize BriefFeedbackText::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    // A layout may shrink the widget down to the ellipsis alone, so a long message does not force
    // its container wider.
    return {int(std::ceil(metrics.horizontalAdvance(QStringLiteral("…")))), int(std::ceil(metrics.height()))};
}

QString BriefFeedbackText::shownText(const QString& message) const
{
    if (m_label)
        return message;
    return QFontMetrics(font()).elidedText(message, Qt::ElideRight, width());
}

void BriefFeedbackText::followElision()
{
    // A selectable message wraps instead: what is copied is all of it.
    if (m_label) {
        PlainText::setToolTip(*this, QString());
        m_label->setText(m_message);
        return;
    }
    const QString shown = shownText();
    PlainText::setToolTip(*this, shown != m_message ? m_message : QString());
}

bool BriefFeedbackText::hasHeightForWidth() const { return m_label != nullptr; }

int BriefFeedbackText::heightForWidth(int width) const
{
    if (!m_label)
        return QWidget::heightForWidth(width);
    const int lineHeight = int(std::ceil(QFontMetricsF(font()).height()));
    // Keeps at least one line of height, whatever the label reports for an empty message.
    return std::max(m_label->heightForWidth(width), lineHeight);
}

void BriefFeedbackText::setSelectable(bool on)
{
    if (on == (m_label != nullptr))
        return;
    if (!on) {
        delete m_label;
        // Cleared before the calls below, since followElision() and the height functions test
        // m_label to choose between the wrapped and the cut-short mode.
        m_label = nullptr;
        setAccessibleName(m_message);
        followElision();
        updateGeometry();
        update();
        return;
    }
    setAccessibleName(QString());
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_label->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_label->setGeometry(rect());
    m_label->show();
    followElision();
    // A label created in the middle of a fade takes the current opacity at once instead of showing
    // at full strength until the next paint.
    syncLabel();
    updateGeometry();
}

void BriefFeedbackText::syncLabel()
{
    if (m_label)
        setWidgetOpacity(*m_label, messageOpacity());
}

void BriefFeedbackText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_label)
        m_label->setGeometry(rect());
    followElision();
}

void BriefFeedbackText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        followElision();
}

void BriefFeedbackText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | (m_label ? Qt::TextWordWrap : Qt::TextSingleLine);
    if (m_revealed && m_fade.progress() < 1 && !m_previous.isEmpty()) {
        // At progress 0.25 the old message is drawn at 0.75 and the new one at 0.25.
        painter.setOpacity(1 - m_fade.progress());
        painter.drawText(rect(), flags, shownText(m_previous));
    }
    // The selectable label draws the message itself, at the fade's opacity.
    if (m_label) {
        syncLabel();
        return;
    }
    painter.setOpacity(messageOpacity());
    painter.drawText(rect(), flags, shownText(m_message));
}

} // namespace tarnwick
