/*
 * Drives a widget's fade by storing each animated value as the progress and asking for a repaint.
 */
#include "BriefViews/BriefFade.h"

#include "TimelineGeometry/PanelMotion.h"

#include <QWidget>

namespace tarnwick {

BriefFade::BriefFade(QWidget& widget)
{
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(int(PanelMotion::feedback * 1000));
    m_animation.setEasingCurve(QEasingCurve::OutQuad);
    QObject::connect(&m_animation, &QVariantAnimation::valueChanged, &widget, [this, &widget](const QVariant& value) {
        m_progress = value.toDouble();
        widget.update();
    });
}

void BriefFade::start()
{
    // Stopped first, because starting a running animation would not take it back to 0.
    m_animation.stop();
    m_progress = 0;
    m_animation.start();
}

void BriefFade::finish()
{
    // Asks for no repaint itself.
    m_animation.stop();
    m_progress = 1;
}

} // namespace tarnwick
