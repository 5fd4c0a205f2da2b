/*
 * Derives the five colours of a block surface from one event colour, and a repeatable seed from a
 * text. The event colour is split into components and into hue, saturation and brightness; each
 * role gets a candidate colour from these, which is mixed back with the event colour and then
 * brought towards a luminance limit where one is given. The functions share no state, so they can
 * be called in any order.
 */
#include "TimelineViews/MeetingGrain.h"

#include "TimelineViews/TimelineColor.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::MeetingGrain {

namespace {

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

Components components(const QColor& color)
{
    const QColor srgb = color.toRgb();
    return {srgb.redF(), srgb.greenF(), srgb.blueF()};
}

QColor fromComponents(const Components& c)
{
    return QColor::fromRgbF(float(clamp01(c[0])), float(clamp01(c[1])), float(clamp01(c[2])), 1.0f);
}

// Wraps the hue and clamps the rest, since callers scale past 1 (sat * 1.12, br + 0.1) and QColor
// rejects values out of range.
QColor hsb(double hue, double saturation, double brightness)
{
    const double h = hue - std::floor(hue);
    return QColor::fromHsvF(float(h), float(clamp01(saturation)), float(clamp01(brightness)), 1.0f);
}

// Adding 1 keeps a negative shift from giving a negative remainder: 0.02 shifted by -0.035 becomes
// 0.985.
double shifted(double hue, double shift) { return std::fmod(hue + shift + 1.0, 1.0); }

} // namespace

Components mix(const Components& a, const Components& b, double amount)
{
    Components out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (1 - amount) * a[i] + amount * b[i];
    return out;
}

double relativeLuminance(const Components& c)
{
    return 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
}

QColor tone(const QColor& color, const Components& base, double amount, std::optional<double> minimumLuminance,
            std::optional<double> maximumLuminance)
{
    Components result = mix(base, components(color), amount);
    // At t = 0 the colour is unchanged and at 1 it is white. Luminance never falls as t grows,
    // which the bisection relies on.
    const auto lifted = [&](double t) {
        Components c = result;
        for (auto& v : c)
            v = v + t * (1 - v);
        return c;
    };
    if (minimumLuminance && *minimumLuminance > relativeLuminance(result)) {
        // Twelve steps exactly; keeping the upper bound guarantees the minimum.
        double lo = 0, hi = 1;
        for (int step = 0; step < 12; ++step) {
            const double t = (lo + hi) / 2;
            if (relativeLuminance(lifted(t)) < *minimumLuminance)
                lo = t;
            else
                hi = t;
        }
        result = lifted(hi);
    }
    // Measured again after any lift, so the maximum has the last word when both limits are given.
    const double luminance = relativeLuminance(result);
    if (maximumLuminance && *maximumLuminance < luminance) {
        // The exponent is 1/2.2, because components are gamma encoded: going from 0.44 to 0.11
        // takes a factor of about 0.53, not 0.25.
        const double factor = std::pow(*maximumLuminance / luminance, 0.45454545454545453);
        for (auto& v : result)
            v *= factor;
    }
    return fromComponents(result);
}

HueShifts hueShifts(double hue, double saturation)
{
    if (saturation < 0.12)
        return {};
    return {
        .cool = hue > 0.5 ? -0.065 : (hue < 0.18 ? 0.028 : 0.045),
        .warm = hue > 0.5 ? 0.055 : -0.035,
        .bloom = 0.006,
    };
}

Palette palette(const QString& hex, Appearance appearance)
{
    // 1. Base components of the event colour.
    const QColor baseColor = Color::fromHex(hex);
    const Components base = components(baseColor);

    // 2. Hue, saturation and brightness of the base.
    float hf = 0, sf = 0, bf = 0;
    baseColor.getHsvF(&hf, &sf, &bf);
    // QColor reports a hue of -1 for greys. Their saturation is 0, so the substitute has no effect
    // on the colour.
    const double h = hf < 0 ? 0.0 : double(hf);
    const double sat = sf;
    const double br = bf;

    // 3. Hue shifts, none for a near-grey colour.
    const HueShifts shifts = hueShifts(h, sat);
    const double coolHue = shifted(h, shifts.cool);
    const double warmHue = shifted(h, shifts.warm);
    const double bloomHue = shifted(h, shifts.bloom);

    // 4. The five colours per appearance.
    switch (appearance) {
    // Only maxima, as light text needs a dark ground: white on a luminance of 0.145 has a contrast
    // of 1.05 / 0.195, about 5.4.
    case Appearance::lightText:
        return {
            .shadow = tone(hsb(h, sat * 0.95, br * 0.58), base, 0.58, std::nullopt, 0.065),
            .base = tone(hsb(h, sat, br * 0.85), base, 0.40, std::nullopt, 0.11),
            .cool = tone(hsb(coolHue, sat * 1.12, br * 0.87), base, 0.72, std::nullopt, 0.13),
            .warm = tone(hsb(warmHue, sat * 1.05, br * 1.02), base, 0.72, std::nullopt, 0.14),
            .bloom = tone(hsb(bloomHue, sat * 0.8, br + 0.1), base, 0.74, std::nullopt, 0.145),
        };
    // Only minima here: black on a luminance of 0.40 has a contrast of 0.45 / 0.05, or 9.
    case Appearance::darkText:
        return {
            .shadow = tone(Qt::white, base, 0.28, 0.40),
            .base = tone(Qt::white, base, 0.38, 0.48),
            .cool = tone(hsb(coolHue, sat * 0.72, 0.98), base, 0.62, 0.45),
            .warm = tone(hsb(warmHue, sat * 0.68, 0.99), base, 0.62, 0.45),
            .bloom = tone(hsb(bloomHue, sat * 0.56, 1.0), base, 0.68, 0.50),
        };
    // No limits: fixed brightness from 0.20 to 0.39, at shares of 0.78 or more, does the
    // darkening.
    case Appearance::highContrast:
        return {
            .shadow = tone(hsb(h, sat * 0.9, 0.20), base, 0.82),
            .base = tone(hsb(h, sat * 0.95, 0.30), base, 0.78),
            .cool = tone(hsb(coolHue, sat * 0.9, 0.34), base, 0.85),
            .warm = tone(hsb(warmHue, sat * 0.85, 0.36), base, 0.85),
            .bloom = tone(hsb(bloomHue, sat * 0.7, 0.39), base, 0.85),
        };
    }
    return {};
}

quint32 variantSeed(const QString& text)
{
    quint32 h = 0;
    // The unsigned cast keeps bytes above 127 from being sign-extended, so the seed does not
    // depend on the platform's char. For "ab" it is 97 * 31 + 98 = 3105.
    for (const char byte : text.toUtf8())
        h = h * 31u + quint32(static_cast<unsigned char>(byte));
    return h;
}

} // namespace tarnwick::MeetingGrain
