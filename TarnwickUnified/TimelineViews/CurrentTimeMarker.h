#pragma once

#include "DomainModel/AppearanceOptions.h"
#include "DomainModel/CurrentTimeAppearance.h"
#include "TimelinePresentation/TimelineMetrics.h"
#include "TimelineViews/TimelineEffects.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <array>
#include <vector>

class QPainter;

namespace tarnwick {

inline const QString currentTimeRed = QStringLiteral("FF625B");
inline const QString currentTimeShade = QStringLiteral("342020");

// Where the now marker, its line and its glow band lie. The window's hit
// testing builds the same geometry, so these rects are exactly the drawn ones.
struct CurrentTimeGeometry {
    CurrentTimeStyle style = CurrentTimeStyle::solidDot;
    double x = 0;
    TimelineMetrics metrics;
    double thickness = 1;
    double blur = 10;
    double spread = 1;
    CurrentTimeAppearance appearance;

    bool operator==(const CurrentTimeGeometry&) const = default;

    QRectF markerRect() const;
    QRectF lineRect() const;
    QRectF plotBand() const;
    QPainterPath markerPath() const;
};

// The line and marker shape in the marker red, outlined where they cross
// tiles when asked. Decorative.
struct CurrentTimeMarker {
    CurrentTimeStyle style = CurrentTimeStyle::solidDot;
    double x = 0;
    TimelineMetrics metrics;
    double thickness = 1;
    CurrentTimeAppearance appearance;
    std::vector<CurrentTimeReadability::Accent> accents;
    bool overlapOutlineEnabled = false;

    // The pop played on a cue change: phases 0, 1, 2; only phase 1 grows
    // (1.35) and lifts (5 × scale), and not at all under reduce motion.
    struct Pop {
        double scale = 1;
        double offsetY = 0;
    };
    Pop pop(int phase, bool reduceMotion) const;
    // The pop `elapsed` seconds after its cue: an ease-out into phase 1 over
    // 0.12 s, a spring (response 0.28, damping 0.8) back to rest, then a last
    // 0.01 s step to phase 0. At rest from `popDuration` on, and always
    // under reduce motion.
    Pop popAt(double elapsed, bool reduceMotion) const;
    static constexpr double popRise = 0.12;
    static constexpr double popDuration = 0.6;

    void paint(QPainter& painter, int phase = 0, bool reduceMotion = false) const;
    void paint(QPainter& painter, Pop pop) const;
};

// The warm glow behind the now line, blurred with separate radii. The
// rendered glow is cached by everything it depends on.
struct CurrentTimeHalo {
    CurrentTimeStyle style = CurrentTimeStyle::solidDot;
    double x = 0;
    TimelineMetrics metrics;
    double opacity = 0.42;
    CurrentTimeAppearance appearance;
    double thickness = 1;
    double blur = 10;
    double spread = 1;
    bool highContrast = false;
    bool reducedTransparency = false;
    // Room for the glow left of the timeline's origin.
    double leadingInset = 0;
    // From the desktop's display options.
    bool systemReducedTransparency = false;
    bool increasedContrast = false;

    bool operator==(const CurrentTimeHalo&) const = default;

    // 1 at the centre, 0 at the rim, 33 samples.
    static std::array<double, 33> falloff(double redFalloff);
    // The glow's red at u (0 centre ... 1 rim) for a warmth.
    static QColor glowColor(double u, double warmth);

    bool drawsNothing() const;
    double effectiveOpacity() const;
    // Blur radii in points: k·(b/10)·softness per axis.
    double blurRadiusX() const;
    double blurRadiusY() const;

    // The unblurred glow, drawn into a painter whose origin is the timeline's.
    void paintGlow(QPainter& painter) const;
};

// Paints halos through a single-entry cache of the blurred image.
class CurrentTimeHaloPainter {
public:
    void paint(QPainter& painter, const CurrentTimeHalo& halo);
    int renders() const { return m_cache.builds(); }

    // The blurred glow covering x -leadingInset ... width, one pixel per point.
    static QImage render(const CurrentTimeHalo& halo);

private:
    TimelineEffects::ImageCache<CurrentTimeHalo> m_cache;
};

} // namespace tarnwick
