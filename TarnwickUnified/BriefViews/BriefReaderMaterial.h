#pragma once

#include "TimelineViews/DisplayOptions.h"

#include <QColor>
#include <QWidget>

namespace tarnwick {

// The backdrop behind brief and morning panels: one tint over the whole
// widget. X11 has no blur to put under it, and a translucent window blends
// with what lies below only while a compositing manager runs; so the tint is
// translucent only then, and opaque under reduced transparency, increased
// contrast or when the caller forces it. It never takes the mouse: clicks
// reach the widgets below.
class BriefReaderMaterial final : public QWidget {
    Q_OBJECT

public:
    // What the panel knows of its appearance and its desktop.
    struct Environment {
        bool dark = false;
        bool forceOpaque = false;
        bool morning = false; // the morning brief's own darker tint
        DisplayOptions display;
        // Whether a compositing manager blends windows; the window layer asks
        // the X server. False keeps the tint opaque.
        bool compositing = false;

        bool operator==(const Environment&) const = default;
    };

    explicit BriefReaderMaterial(QWidget* parent = nullptr);

    // Opaque when forced, when transparency is reduced or contrast increased,
    // or when nothing composites.
    static bool opaque(const Environment& environment);
    // The tint of each appearance:
    //   light: (0.965, 0.969, 0.976), blended 0.1734 toward white, alpha 0.692
    //   dark:  (0.125, 0.137, 0.176), blended 0.3788 toward black, alpha 0.4752
    //   morning: (24, 30, 39)/255 at 0.8, light or dark alike
    // and, opaque, the unblended base at alpha 1 (morning (27, 32, 40)/255).
    static QColor tint(bool dark, bool opaque, bool morning);

    void setEnvironment(const Environment& environment);
    // For a caller that decided opacity itself, as the reader surface does.
    void apply(bool dark, bool opaque, bool morning);
    QColor tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tint;
};

} // namespace tarnwick
