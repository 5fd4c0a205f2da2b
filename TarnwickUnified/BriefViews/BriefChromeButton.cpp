/*
 * Draws a button whose fill strength and scale glide between rest, hover and press. Events and
 * repaints call followInteraction, which computes the wanted look and either applies it at once or
 * runs an animation from the look now on screen. Painting reads the shown look for these two
 * values and takes the colours, border and padding straight from the style and palette. Subclasses
 * replace the content through paintLabel and inherit the rest.
 */
#include "BriefViews/BriefChromeButton.h"

#include "BriefViews/BriefChromeColors.h"
#include "MeetingDetailViews/PanelFocusRing.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr int chromeTransitionMilliseconds = 160;

} // namespace

QColor BriefChromeButtonStyle::fill(Interaction interaction, const QPalette& palette) const
{
    using enum Interaction;
    // Hover and rest share 0.14 here, so hovering an emphasized button starts no transition.
    if (emphasized)
        return BriefChromeColors::withOpacity(BriefChromeColors::accent(palette), interaction == pressed ? 0.28 : 0.14);
    const double opacity = interaction == pressed ? 0.13 : interaction == hovered ? 0.09 : compact ? 0 : 0.045;
    return BriefChromeColors::withOpacity(BriefChromeColors::primary(palette), opacity);
}

QColor BriefChromeButtonStyle::border(const QPalette& palette) const
{
    if (emphasized)
        return BriefChromeColors::withOpacity(BriefChromeColors::accent(palette), 0.38);
    return BriefChromeColors::withOpacity(BriefChromeColors::primary(palette), compact ? 0 : 0.08);
}

QFont BriefChromeButtonStyle::font() { return TimelineTypeface::systemFont(12, FontWeight::medium); }

BriefChromeButton::BriefChromeButton(const QString& label, BriefChromeButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), m_style(style)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setFont(BriefChromeButtonStyle::font());
    setLabel(label);
    // Starting with target and shown look equal means the first paint has nothing to animate.
    m_target = m_shown = targetLook();
}

void BriefChromeButton::setLabel(const QString& label)
{
    // Not QAbstractButton::setText: an "&" in a label would become a shortcut.
    m_label = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

void BriefChromeButton::setStyle(const BriefChromeButtonStyle& style)
{
    if (style == m_style)
        return;
    m_style = style;
    updateGeometry();
    followInteraction();
    // Needed besides followInteraction, which returns early if fill strength and scale are
    // unchanged although border, tint or padding may differ.
    update();
}

void BriefChromeButton::setReduceMotion(bool on)
{
    m_reduceMotion = on;
    // Switching this on during a press moves the wanted scale from 0.96 to 1, applied without a
    // transition.
    followInteraction();
}

BriefChromeButtonStyle::Interaction BriefChromeButton::interaction() const
{
    using enum BriefChromeButtonStyle::Interaction;
    // Press wins over hover, as a button held under the pointer is both.
    return isDown() ? pressed : m_hovered ? hovered : rest;
}

QSize BriefChromeButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const double width = metrics.horizontalAdvance(m_label) + 2 * m_style.horizontalPadding();
    return {int(std::ceil(width)), std::max(m_style.minimumHeight(), int(std::ceil(metrics.height())))};
}

QSize BriefChromeButton::minimumSizeHint() const { return sizeHint(); }

BriefChromeButton::Look BriefChromeButton::targetLook() const
{
    const bool pressed = interaction() == BriefChromeButtonStyle::Interaction::pressed;
    return {.fillOpacity = m_style.fill(interaction(), palette()).alphaF(),
        .scale = pressed && !m_reduceMotion ? BriefChromeButtonStyle::pressedScale : 1.0};
}

void BriefChromeButton::followInteraction()
{
    const Look target = targetLook();
    // Compared with the previous target, not with the shown look. Each animation frame repaints
    // and comes back here, and comparing with the shown look would restart the animation every
    // time.
    if (target == m_target)
        return;
    m_target = target;
    if (m_reduceMotion || !isVisible()) {
        // A running animation would overwrite the shown look on its next frame, so it is stopped
        // first.
        if (m_animation)
            m_animation->stop();
        m_shown = target;
        update();
        return;
    }
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setDuration(chromeTransitionMilliseconds);
        m_animation->setEasingCurve(QEasingCurve::OutQuad);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            // The animation runs from 0 to 1 and blends both values. Halfway through the time
            // OutQuad gives 0.75, so a regular button going from rest to hover has a fill of 0.045
            // + 0.045 * 0.75, about 0.079.
            const double t = value.toDouble();
            m_shown = {.fillOpacity = m_from.fillOpacity + (m_target.fillOpacity - m_from.fillOpacity) * t,
                .scale = m_from.scale + (m_target.scale - m_from.scale) * t};
            update();
        });
    }
    m_animation->stop();
    // Taken before start, which can deliver the first value immediately. Using the shown look lets
    // an interrupted transition carry on from where it stands, without a jump.
    m_from = m_shown;
    m_animation->start();
}

void BriefChromeButton::paintEvent(QPaintEvent*)
{
    // Pressing, releasing and re-enabling all repaint; the look follows here.
    followInteraction();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(BriefChromeButtonStyle::disabledOpacity);
    const QRectF bounds(rect());
    if (m_shown.scale != 1) {
        // Scales about the centre: at 0.96 a button 100 wide is drawn 96 wide, 2 in from either
        // side. Its geometry and layout stay the same.
        painter.translate(bounds.center());
        painter.scale(m_shown.scale, m_shown.scale);
        painter.translate(-bounds.center());
    }
    // Within one style the interaction alters just the opacity, so the rest colour serves as base
    // and its alpha is replaced by the animated one.
    QColor fill = m_style.fill(BriefChromeButtonStyle::Interaction::rest, palette());
    fill.setAlphaF(float(m_shown.fillOpacity));
    const double radius = BriefChromeButtonStyle::cornerRadius;
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(bounds, radius, radius);
    if (const QColor border = m_style.border(palette()); border.alpha() > 0) {
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        // A pen of width 1 straddles its path; moving the path in by 0.5 keeps the whole line
        // inside the widget, and the radius shrinks to match.
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    const double padding = m_style.horizontalPadding();
    // Runs under the scale and opacity set above, so subclass content shrinks and dims with the
    // button.
    paintLabel(painter, bounds.adjusted(padding, 0, -padding, 0), BriefChromeColors::primary(palette()));
    PanelFocusRing::paintIfShown(painter, *this, radius);
}

void BriefChromeButton::paintLabel(QPainter& painter, const QRectF& content, const QColor& ink)
{
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, m_label);
}

void BriefChromeButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    followInteraction();
    QAbstractButton::enterEvent(event);
}

void BriefChromeButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    followInteraction();
    QAbstractButton::leaveEvent(event);
}

void BriefChromeButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        m_target = m_shown = targetLook();
    QAbstractButton::changeEvent(event);
}

} // namespace tarnwick
