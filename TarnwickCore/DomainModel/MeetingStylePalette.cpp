#include "DomainModel/MeetingStylePalette.h"

#include "DomainModel/HexColor.h"
#include "DomainModel/TitleColorKind.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace tarnwick {

namespace {

const QString darkInk = QStringLiteral("10243A");

// One colour family of event colours and the colours each style derives
// from it.
struct HueBucket {
    const char* base;
    const char* monochrome;
    const char* gradientStart;
    const char* gradientEnd;
};

constexpr std::array<HueBucket, 7> hueBuckets{{
    {"9E71ED", "204C8A", "A578F5", "CCB3F8"}, // purple
    {"5CAAF4", "3673C1", "6C9FF8", "B5DDFC"}, // blue
    {"68D5B7", "5499E2", "56D4BB", "A7E8D0"}, // green
    {"F1CA6C", "8CCAF7", "F6C26D", "F5ACB1"}, // amber
    {"EC95AD", "639FC8", "F18DC6", "F7C5E5"}, // pink
    {"EEA58C", "16629B", "EDA797", "F4CBAC"}, // red
    {"CEDAE7", "D4E1EC", "BFD7EC", "E0E9F2"}, // neutral
}};

constexpr std::size_t neutralBucket = 6;

QString colorText(const char* hex)
{
    return QString::fromLatin1(hex);
}

QString categoryColor(TitleColorKind kind)
{
    switch (kind) {
    case TitleColorKind::people: return QStringLiteral("6051EB");
    case TitleColorKind::daily: return QStringLiteral("28BA58");
    case TitleColorKind::work: return QStringLiteral("0083F5");
    case TitleColorKind::lunch: return QStringLiteral("D4DDE7");
    case TitleColorKind::focus: return QStringLiteral("F5CD42");
    case TitleColorKind::leadership: return QStringLiteral("FF5D76");
    case TitleColorKind::interview: return QStringLiteral("59B8EB");
    case TitleColorKind::celebration: return QStringLiteral("E567C1");
    }
    return HexColor::fallback;
}

std::size_t bucketOf(const QString& color)
{
    const auto [r, g, b] = HexColor::channels(color);
    const double largest = std::max({r, g, b});
    const double delta = largest - std::min({r, g, b});
    if (delta <= 0.06)
        return neutralBucket;
    double hue = 0;
    if (r == largest)
        hue = std::fmod((g - b) / delta + 6, 6);
    else if (g == largest)
        hue = (b - r) / delta + 2;
    else
        hue = (r - g) / delta + 4;
    hue /= 6;
    if (hue >= 0.69 && hue < 0.81)
        return 0;
    if (hue >= 0.55 && hue < 0.69)
        return 1;
    if (hue >= 0.17 && hue < 0.55)
        return 2;
    if (hue >= 0.055 && hue < 0.17)
        return 3;
    if (hue >= 0.81 && hue < 0.97)
        return 4;
    return 5;
}

struct Hsv {
    double hue = 0;
    double saturation = 0;
    double value = 0;
};

Hsv hsvOf(const HexColor::Channels& channels)
{
    const auto [r, g, b] = channels;
    const double value = std::max({r, g, b});
    const double delta = value - std::min({r, g, b});
    const double saturation = value == 0 ? 0 : delta / value;
    double hue = 0;
    if (delta != 0) {
        if (r == value)
            hue = (g - b) / delta;
        else if (g == value)
            hue = (b - r) / delta + 2;
        else
            hue = (r - g) / delta + 4;
        hue = hue / 6 + 1;
        hue -= std::floor(hue);
    }
    return {.hue = hue, .saturation = saturation, .value = value};
}

QString textOfHsv(const Hsv& hsv)
{
    const double h6 = hsv.hue * 6;
    // A hue that wrapped to exactly 1 is red again, as sector 0.
    const int sector = int(h6) % 6;
    const double chroma = hsv.saturation * hsv.value;
    const double x = chroma * (1 - std::fabs(h6 - 2 * std::trunc(h6 / 2) - 1));
    const double m = hsv.value - chroma;
    double r = 0, g = 0, b = 0;
    switch (sector) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
    }
    return HexColor::text({.red = r + m, .green = g + m, .blue = b + m});
}

double wrapped(double hue)
{
    return hue - std::floor(hue);
}

double scaledSaturation(double saturation, double factor)
{
    return saturation >= 0.06 ? std::min(saturation * factor, 1.0) : saturation;
}

double strength(MeetingBlockStyle style)
{
    switch (style) {
    case MeetingBlockStyle::softGradient: return 0.72;
    case MeetingBlockStyle::modernPastel: return 0.85;
    default: return 1.0;
    }
}

// Text on a tile must stay readable: each pass moves the colour five per
// cent away from the ink while it misses the threshold.
QString repaired(QString color, const QString& ink, double threshold, int passes)
{
    const QString& target = ink == HexColor::white ? HexColor::black : HexColor::white;
    for (int pass = 0; pass < passes; ++pass) {
        if (HexColor::contrast(color, ink) < threshold)
            color = HexColor::contrastStep(color, target);
    }
    return color;
}

MeetingStylePalette resolvePreservingSource(MeetingBlockStyle style, const QString& color)
{
    const auto channels = HexColor::channels(color);
    const QString source = HexColor::text(channels);
    const Hsv hsv = hsvOf(channels);

    const QString ink = HexColor::contrast(source, HexColor::black) < HexColor::contrast(source, HexColor::white)
        ? HexColor::white
        : HexColor::black;

    const double k = strength(style);
    const Hsv first{
        .hue = wrapped(hsv.hue - 16 * k / 360),
        .saturation = scaledSaturation(hsv.saturation, 0.88),
        .value = std::clamp(hsv.value + (hsv.value > 0.94 ? -0.08 : 0.1) * k, 0.0, 1.0),
    };
    const Hsv last{
        .hue = wrapped(hsv.hue + 18 * k / 360),
        .saturation = scaledSaturation(hsv.saturation, 1.12),
        .value = std::clamp(hsv.value + (hsv.value >= 0.2 ? -0.22 : 0.22) * k, 0.0, 1.0),
    };

    const QString a = repaired(textOfHsv(first), ink, 4.5, 32);
    const QString b = repaired(textOfHsv(last), ink, 4.5, 32);
    return {.fill = {a, source, b}, .ink = ink, .highlight = HexColor::mix(a, HexColor::white, 0.4)};
}

std::optional<TitleColorKind> kindWithColor(const QString& color)
{
    const QString upper = color.toUpper();
    for (const auto kind : allCases<TitleColorKind>()) {
        if (hex(kind) == upper)
            return kind;
    }
    return std::nullopt;
}

double smallestContrast(const QStringList& stops, const QString& against)
{
    double smallest = 21;
    for (const auto& stop : stops)
        smallest = std::min(smallest, HexColor::contrast(stop, against));
    return smallest;
}

MeetingStylePalette resolveFromBucket(MeetingBlockStyle style, const QString& color)
{
    const HueBucket& bucket = hueBuckets[bucketOf(color)];

    QString primary;
    QString secondary;
    switch (style) {
    case MeetingBlockStyle::smooth:
    case MeetingBlockStyle::grain:
    case MeetingBlockStyle::luminous:
        primary = color;
        secondary = color;
        break;
    case MeetingBlockStyle::modernPastel:
        primary = HexColor::mix(colorText(bucket.base), HexColor::white, 0.13);
        secondary = colorText(bucket.base);
        break;
    case MeetingBlockStyle::softGradient:
        primary = colorText(bucket.gradientStart);
        secondary = colorText(bucket.gradientEnd);
        break;
    case MeetingBlockStyle::monochromeBlue:
        primary = colorText(bucket.monochrome);
        secondary = HexColor::mix(primary, HexColor::white, 0.1);
        break;
    case MeetingBlockStyle::categoryInspired: {
        const auto kind = kindWithColor(color);
        primary = kind ? categoryColor(*kind) : colorText(bucket.base);
        secondary = HexColor::mix(primary, HexColor::white, 0.08);
        break;
    }
    }

    QStringList stops{primary, HexColor::mix(primary, secondary, 0.35), HexColor::mix(primary, secondary, 0.72), secondary};
    const QString ink = smallestContrast(stops, darkInk) < smallestContrast(stops, HexColor::white) ? HexColor::white : darkInk;

    const QString& target = ink == HexColor::white ? HexColor::black : HexColor::white;
    for (int pass = 0; pass < 12; ++pass) {
        if (smallestContrast(stops, ink) >= 5.8)
            continue;
        for (auto& stop : stops)
            stop = HexColor::contrastStep(stop, target);
    }
    return {.fill = std::move(stops), .ink = ink, .highlight = HexColor::mix(primary, HexColor::white, 0.58)};
}

} // namespace

MeetingStylePalette MeetingStylePalette::resolve(MeetingBlockStyle style, const QString& color, bool preserveSourceColor)
{
    if (preserveSourceColor && style != MeetingBlockStyle::monochromeBlue)
        return resolvePreservingSource(style, color);
    return resolveFromBucket(style, color);
}

double MeetingStylePalette::contrast(const QString& a, const QString& b)
{
    return HexColor::contrast(a, b);
}

} // namespace tarnwick
