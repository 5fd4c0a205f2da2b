/*
 * Gives docked buttons their input rules and brightening. Mouse events are ignored so that they
 * travel on to the parents, while the activation keys click on the press and are swallowed on the
 * release.
 */
#include "PrepViews/PrepDockedButton.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace tarnwick {

namespace {

bool prepDockedActivationKey(const QKeyEvent& event)
{
    return event.key() == Qt::Key_Space || event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

} // namespace

PrepDockedButton::PrepDockedButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held, and pointerMoved() would miss
    // plain hovering.
    setMouseTracking(true);
}

void PrepDockedButton::setBrightness(double brightness)
{
    if (brightness == m_brightness)
        return;
    m_brightness = brightness;
    update();
}

QColor PrepDockedButton::brightened(const QColor& color) const
{
    if (m_brightness == 0)
        return color;
    // Clamped because the lift can leave the range: 0.95 plus 0.14 gives 1, not 1.09. Alpha stays
    // as it was.
    const auto lift = [this](float component) { return std::clamp(component + float(m_brightness), 0.0f, 1.0f); };
    return QColor::fromRgbF(lift(color.redF()), lift(color.greenF()), lift(color.blueF()), color.alphaF());
}

// Not accepted, so that the hosting window sees the press and decides
// between a click and a drag.
void PrepDockedButton::mousePressEvent(QMouseEvent* event) { event->ignore(); }

void PrepDockedButton::mouseMoveEvent(QMouseEvent* event)
{
    pointerMoved(event->position());
    event->ignore();
}

void PrepDockedButton::mouseReleaseEvent(QMouseEvent* event) { event->ignore(); }

void PrepDockedButton::keyPressEvent(QKeyEvent* event)
{
    if (!prepDockedActivationKey(*event)) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    // A held key clicks once; its repeats are accepted without a click.
    if (!event->isAutoRepeat())
        click();
    event->accept();
}

void PrepDockedButton::keyReleaseEvent(QKeyEvent* event)
{
    if (!prepDockedActivationKey(*event)) {
        QAbstractButton::keyReleaseEvent(event);
        return;
    }
    // The press has already clicked, so the base class's own Space handling must not see the
    // release.
    event->accept();
}

} // namespace tarnwick
