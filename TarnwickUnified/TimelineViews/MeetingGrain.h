#pragma once

#include "DomainModel/AppearanceOptions.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <array>
#include <optional>

namespace tarnwick::MeetingGrain {

// sRGB components, each 0...1.
using Components = std::array<double, 3>;

// The five colours of a block surface, tuned to the widget's text appearance
// so that its text stays readable.
struct Palette {
    QColor shadow;
    QColor base;
    QColor cool;
    QColor warm;
    QColor bloom;

    bool operator==(const Palette&) const = default;
};

// Component by component (1 - amount) * a + amount * b.
Components mix(const Components& a, const Components& b, double amount);

// WCAG relative luminance of sRGB components.
double relativeLuminance(const Components& c);

// The colour mixed into `base` (amount = the colour's share), then lifted
// toward white by a 12-step bisection to reach `minimumLuminance`, or scaled
// down by (max / L)^(1/2.2) to stay under `maximumLuminance`.
QColor tone(const QColor& color, const Components& base, double amount,
            std::optional<double> minimumLuminance = std::nullopt,
            std::optional<double> maximumLuminance = std::nullopt);

// Hue offsets of the cool, warm and bloom colours; none for a near-grey
// colour (saturation below 0.12).
struct HueShifts {
    double cool = 0;
    double warm = 0;
    double bloom = 0;

    bool operator==(const HueShifts&) const = default;
};
HueShifts hueShifts(double hue, double saturation);

Palette palette(const QString& hex, Appearance appearance);

// h = h * 31 + byte over the UTF-8 bytes, wrapping at 32 bits.
quint32 variantSeed(const QString& text);

} // namespace tarnwick::MeetingGrain
