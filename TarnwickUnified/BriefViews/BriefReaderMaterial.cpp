/*
 * Fills a widget with one flat tint: the appearance and opacity flags choose a colour, which is
 * stored, and a repaint is asked for only when it differs from the one before.
 */
#include "BriefViews/BriefReaderMaterial.h"

#include <QPainter>

namespace tarnwick {

namespace {

QColor blendedTowards(const QColor& base, const QColor& partner, double fraction)
{
    // Each channel moves the given fraction of the way: a red of 0.125 towards black at 0.3788
    // becomes about 0.078. Alpha is mixed in the same manner.
    const auto mix = [fraction](double a, double b) { return float(a * (1 - fraction) + b * fraction); };
    return QColor::fromRgbF(mix(base.redF(), partner.redF()), mix(base.greenF(), partner.greenF()),
        mix(base.blueF(), partner.blueF()), mix(base.alphaF(), partner.alphaF()));
}

} // namespace

BriefReaderMaterial::BriefReaderMaterial(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Starts with the opaque light tint, so a paint before the first environment arrives has a
    // full colour.
    apply(false, true, false);
}

bool BriefReaderMaterial::opaque(const Environment& environment)
{
    return environment.forceOpaque || environment.display.reduceTransparency || environment.display.increaseContrast
        || !environment.compositing;
}

QColor BriefReaderMaterial::tint(bool dark, bool opaque, bool morning)
{
    if (morning)
        return opaque ? QColor(27, 32, 40) : QColor(24, 30, 39, 204);
    const QColor base = dark ? QColor::fromRgbF(0.125f, 0.137f, 0.176f) : QColor::fromRgbF(0.965f, 0.969f, 0.976f);
    if (opaque)
        return base;
    QColor tint = dark ? blendedTowards(base, Qt::black, 0.3788) : blendedTowards(base, Qt::white, 0.1734);
    // Set after the blend, because mixing two opaque colours leaves alpha at 1.
    tint.setAlphaF(dark ? 0.4752f : 0.692f);
    return tint;
}

void BriefReaderMaterial::setEnvironment(const Environment& environment)
{
    apply(environment.dark, opaque(environment), environment.morning);
}

void BriefReaderMaterial::apply(bool dark, bool opaque, bool morning)
{
    const QColor next = tint(dark, opaque, morning);
    if (next == m_tint)
        return;
    m_tint = next;
    update();
}

void BriefReaderMaterial::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The tint replaces what the window held: over a translucent window the
    // desktop shows through it, not an earlier frame.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), m_tint);
}

} // namespace tarnwick
