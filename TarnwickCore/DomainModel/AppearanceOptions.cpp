#include "DomainModel/AppearanceOptions.h"

#include "DomainModel/HexColor.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

QString summary(MeetingBlockStyle style)
{
    switch (style) {
    case MeetingBlockStyle::smooth:
        return QStringLiteral("A subtle fill in your calendar colors.");
    case MeetingBlockStyle::grain:
        return QStringLiteral("Neighboring hues and tonal highlights under a fine, still texture.");
    case MeetingBlockStyle::luminous:
        return QStringLiteral("Opaque color gradients with a soft corner highlight and fine shifting-color edge.");
    case MeetingBlockStyle::modernPastel:
        return QStringLiteral("Soft modern colors with calm highlights and readable text.");
    case MeetingBlockStyle::softGradient:
        return QStringLiteral("Gentle multicolor transitions in each meeting\u2019s color family.");
    case MeetingBlockStyle::monochromeBlue:
        return QStringLiteral("Coordinated shades from midnight blue to pale sky blue.");
    case MeetingBlockStyle::categoryInspired:
        return QStringLiteral("Category colors for people, work, daily meetings, focus and lunch. Explicit calendar overrides take priority.");
    }
    return {};
}

bool usesNativeTile(MeetingBlockStyle style)
{
    return style != MeetingBlockStyle::smooth && style != MeetingBlockStyle::grain;
}

double verticalInset(EventTextSpacing spacing, double font, double scale)
{
    switch (spacing) {
    case EventTextSpacing::adaptive:
        return std::min(std::max(0.16 * font, 2 * scale), 4 * scale);
    case EventTextSpacing::tight:
        return 2 * scale;
    case EventTextSpacing::roomy:
        return 4 * scale;
    }
    return 0;
}

double horizontalInset(EventTextSpacing spacing, double font, double width, double scale)
{
    double cap = 0;
    switch (spacing) {
    case EventTextSpacing::adaptive:
        cap = std::min(std::max(0.33 * font, 2 * scale), 7 * scale);
        break;
    case EventTextSpacing::tight:
        cap = 3 * scale;
        break;
    case EventTextSpacing::roomy:
        cap = 7 * scale;
        break;
    }
    return std::min(std::max(0.06 * width, 0.0), cap);
}

QString TimelineHorizon::title(int minutes)
{
    if (minutes <= 59)
        return QStringLiteral("%1 minutes").arg(minutes);
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    if (rest != 0)
        return QStringLiteral("%1h %2m").arg(hours).arg(rest);
    return QStringLiteral("%1 %2").arg(hours).arg(minutes == 60 ? QStringLiteral("hour") : QStringLiteral("hours"));
}

namespace {

double bound(double value, double low, double high, double fallback)
{
    if (!std::isfinite(value))
        return fallback;
    return std::min(std::max(value, low), high);
}

} // namespace

HoverAppearance HoverAppearance::bounded() const
{
    const HoverAppearance defaults;
    HoverAppearance out;
    out.borderWidth = bound(borderWidth, 0, 3, defaults.borderWidth);
    out.borderOpacity = bound(borderOpacity, 0, 1, defaults.borderOpacity);
    out.shadowRadius = bound(shadowRadius, 0, 16, defaults.shadowRadius);
    out.shadowSpread = bound(shadowSpread, 0, 4, defaults.shadowSpread);
    out.shadowOpacity = bound(shadowOpacity, 0, 1, defaults.shadowOpacity);
    out.shadowOffset = bound(shadowOffset, -6, 6, defaults.shadowOffset);
    out.glowRadius = bound(glowRadius, 0, 16, defaults.glowRadius);
    out.glowSpread = bound(glowSpread, 0, 4, defaults.glowSpread);
    out.glowOpacity = bound(glowOpacity, 0, 1, defaults.glowOpacity);
    out.glowTint = glowTint.size() == 6 && HexColor::parse(glowTint) ? glowTint : defaults.glowTint;
    return out;
}

} // namespace tarnwick

namespace tarnwick::json {

TimelineFont Codec<TimelineFont>::decode(const Node& node)
{
    const auto text = node.as<std::string>();
    if (text == "system" || text == "inter")
        return TimelineFont::system;
    node.fail(DecodeError::Kind::InvalidValue, "Unknown timeline font");
}

Value Codec<HoverAppearance>::encode(const HoverAppearance& v)
{
    return ObjectWriter()
        .field("borderWidth", v.borderWidth)
        .field("borderOpacity", v.borderOpacity)
        .field("shadowRadius", v.shadowRadius)
        .field("shadowSpread", v.shadowSpread)
        .field("shadowOpacity", v.shadowOpacity)
        .field("shadowOffset", v.shadowOffset)
        .field("glowRadius", v.glowRadius)
        .field("glowSpread", v.glowSpread)
        .field("glowOpacity", v.glowOpacity)
        .field("glowTint", v.glowTint)
        .take();
}

HoverAppearance Codec<HoverAppearance>::decode(const Node& n)
{
    return HoverAppearance{
        .borderWidth = n.required<double>("borderWidth"),
        .borderOpacity = n.required<double>("borderOpacity"),
        .shadowRadius = n.required<double>("shadowRadius"),
        .shadowSpread = n.required<double>("shadowSpread"),
        .shadowOpacity = n.required<double>("shadowOpacity"),
        .shadowOffset = n.required<double>("shadowOffset"),
        .glowRadius = n.required<double>("glowRadius"),
        .glowSpread = n.required<double>("glowSpread"),
        .glowOpacity = n.required<double>("glowOpacity"),
        .glowTint = n.required<QString>("glowTint"),
    };
}

Value Codec<Placement>::encode(const Placement& v)
{
    return ObjectWriter()
        .field("screenID", v.screenID)
        .field("right", v.right)
        .field("bottom", v.bottom)
        .field("normalizedX", v.normalizedX)
        .field("normalizedY", v.normalizedY)
        .take();
}

Placement Codec<Placement>::decode(const Node& n)
{
    return Placement{
        .screenID = n.required<QString>("screenID"),
        .right = n.required<double>("right"),
        .bottom = n.required<double>("bottom"),
        .normalizedX = n.required<double>("normalizedX"),
        .normalizedY = n.required<double>("normalizedY"),
    };
}

} // namespace tarnwick::json
