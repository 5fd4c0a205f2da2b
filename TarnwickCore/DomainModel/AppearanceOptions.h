#pragma once

#include "Support/Enum.h"
#include "Support/Json.h"

#include <QString>

namespace tarnwick {

// Text contrast of the widget; its raw text is also what the user sees.
enum class Appearance { lightText, darkText, highContrast };

enum class TimeRulerPosition { bottom, top };

enum class MeetingBlockStyle { smooth, grain, luminous, modernPastel, softGradient, monochromeBlue, categoryInspired };

enum class EventTextSpacing { adaptive, tight, roomy };

// A single case, kept as a type so older stored fonts ("inter") still read.
enum class TimelineFont { system };

enum class WidgetBackground { transparent, clearGlass, dockGlass };

enum class CurrentTimeStyle { solidDot, hollowDot, leadingShadow, triangle };

template <>
struct EnumTraits<Appearance> {
    static constexpr std::array entries{
        EnumEntry<Appearance>{Appearance::lightText, "Light Text"},
        EnumEntry<Appearance>{Appearance::darkText, "Dark Text"},
        EnumEntry<Appearance>{Appearance::highContrast, "High Contrast"},
    };
};

template <>
struct EnumTraits<TimeRulerPosition> {
    static constexpr std::array entries{
        EnumEntry<TimeRulerPosition>{TimeRulerPosition::bottom, "bottom", "Bottom"},
        EnumEntry<TimeRulerPosition>{TimeRulerPosition::top, "top", "Top"},
    };
};

template <>
struct EnumTraits<MeetingBlockStyle> {
    static constexpr std::array entries{
        EnumEntry<MeetingBlockStyle>{MeetingBlockStyle::smooth, "smooth", "Smooth"},
        EnumEntry<MeetingBlockStyle>{MeetingBlockStyle::grain, "grain", "Grain"},
        EnumEntry<MeetingBlockStyle>{MeetingBlockStyle::luminous, "luminous", "Luminous"},
        EnumEntry<MeetingBlockStyle>{MeetingBlockStyle::modernPastel, "modernPastel", "Modern Pastel"},
        EnumEntry<MeetingBlockStyle>{MeetingBlockStyle::softGradient, "softGradient", "Soft Gradient"},
        EnumEntry<MeetingBlockStyle>{MeetingBlockStyle::monochromeBlue, "monochromeBlue", "Monochrome Blue"},
        EnumEntry<MeetingBlockStyle>{MeetingBlockStyle::categoryInspired, "categoryInspired", "Category Inspired"},
    };
};

template <>
struct EnumTraits<EventTextSpacing> {
    static constexpr std::array entries{
        EnumEntry<EventTextSpacing>{EventTextSpacing::adaptive, "adaptive", "Adaptive"},
        EnumEntry<EventTextSpacing>{EventTextSpacing::tight, "tight", "Tight"},
        EnumEntry<EventTextSpacing>{EventTextSpacing::roomy, "roomy", "Roomy"},
    };
};

template <>
struct EnumTraits<TimelineFont> {
    static constexpr std::array entries{
        EnumEntry<TimelineFont>{TimelineFont::system, "system", "System"},
    };
};

template <>
struct EnumTraits<WidgetBackground> {
    static constexpr std::array entries{
        EnumEntry<WidgetBackground>{WidgetBackground::transparent, "transparent", "Transparent"},
        EnumEntry<WidgetBackground>{WidgetBackground::clearGlass, "clearGlass", "Clear Glass"},
        EnumEntry<WidgetBackground>{WidgetBackground::dockGlass, "dockGlass", "Panel Glass"},
    };
};

template <>
struct EnumTraits<CurrentTimeStyle> {
    static constexpr std::array entries{
        EnumEntry<CurrentTimeStyle>{CurrentTimeStyle::solidDot, "solidDot", "Solid dot"},
        EnumEntry<CurrentTimeStyle>{CurrentTimeStyle::hollowDot, "hollowDot", "Hollow dot"},
        EnumEntry<CurrentTimeStyle>{CurrentTimeStyle::leadingShadow, "leadingShadow", "Leading shadow"},
        EnumEntry<CurrentTimeStyle>{CurrentTimeStyle::triangle, "triangle", "Triangle"},
    };
};

// The settings window's one-line description of a block style.
QString summary(MeetingBlockStyle style);
// Whether the style draws the full native tile rather than a plain fill.
bool usesNativeTile(MeetingBlockStyle style);

double verticalInset(EventTextSpacing spacing, double font, double scale);
double horizontalInset(EventTextSpacing spacing, double font, double width, double scale);

// How far ahead the timeline reaches, in whole minutes.
namespace TimelineHorizon {
inline constexpr int minimum = 30;
inline constexpr int maximum = 1440;
QString title(int minutes);
} // namespace TimelineHorizon

// The highlight drawn around a meeting block under the pointer.
struct HoverAppearance {
    double borderWidth = 1.0;
    double borderOpacity = 0.65;
    double shadowRadius = 12.0;
    double shadowSpread = 1.0;
    double shadowOpacity = 0.32;
    double shadowOffset = 4.0;
    double glowRadius = 8.0;
    double glowSpread = 1.0;
    double glowOpacity = 0.16;
    QString glowTint = QStringLiteral("7E68D9");

    bool operator==(const HoverAppearance&) const = default;

    // Every field brought into its range; non-finite values and malformed
    // tints fall back to the defaults.
    HoverAppearance bounded() const;
};

// Where the user left the widget.
struct Placement {
    QString screenID;
    double right = 0;
    double bottom = 0;
    double normalizedX = 0;
    double normalizedY = 0;

    bool operator==(const Placement&) const = default;
};

} // namespace tarnwick

namespace tarnwick::json {

// "inter" was a second font once; it reads as the system font.
template <>
struct Codec<TimelineFont> {
    static Value encode(TimelineFont) { return "system"; }
    static TimelineFont decode(const Node& node);
};

template <>
struct Codec<HoverAppearance> {
    static Value encode(const HoverAppearance& value);
    static HoverAppearance decode(const Node& node);
};

template <>
struct Codec<Placement> {
    static Value encode(const Placement& value);
    static Placement decode(const Node& node);
};

} // namespace tarnwick::json
