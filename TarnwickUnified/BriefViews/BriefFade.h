#pragma once

#include <QVariantAnimation>

class QWidget;

namespace tarnwick {

// The chrome's short ease-out cross-fade of a widget's content: `progress`
// runs from 0 to 1 over the panel feedback duration and repaints the widget
// at each step; a finished or skipped fade stands at 1.
class BriefFade {
public:
    explicit BriefFade(QWidget& widget);

    // From 0 again.
    void start();
    // At 1 at once, as under reduced motion.
    void finish();
    double progress() const { return m_progress; }

private:
    QVariantAnimation m_animation;
    double m_progress = 1;
};

} // namespace tarnwick
