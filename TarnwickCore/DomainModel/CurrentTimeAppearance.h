#pragma once

#include "Support/Enum.h"
#include "Support/Json.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace tarnwick {

// The user-tunable look of the now marker. Only controls the user moved are
// stored; every other control reads its default.
class CurrentTimeAppearance {
public:
    enum class Control {
        dotSize,
        redWidth,
        redHeight,
        redPosition,
        redFalloff,
        redSweep,
        redWarmth,
        redIntensity,
        shadeIntensity,
        shadeWidth,
        shadeHeight,
        shadeOffset,
        shadePosition,
        horizontalSoftness,
        verticalSoftness,
    };

    struct ControlInfo {
        Control control;
        std::string_view raw;
        std::string_view title;
        double lower;
        double upper;
        double defaultValue;
        double step;
        std::string_view unit;
    };

    static const ControlInfo& info(Control control);

    double value(Control control) const;
    // Non-finite values store the default; others are clamped into range.
    void set(Control control, double value);

    // Stored entries by raw control name, as encoded.
    const std::map<QString, double>& storedValues() const { return m_values; }

    bool operator==(const CurrentTimeAppearance&) const = default;

private:
    std::map<QString, double> m_values;
};

inline constexpr std::array<CurrentTimeAppearance::ControlInfo, 15> currentTimeControls{{
    {CurrentTimeAppearance::Control::dotSize, "dotSize", "Dot size", 3, 12, 6.75, 0.25, " pt"},
    {CurrentTimeAppearance::Control::redWidth, "redWidth", "Red trail width", 60, 220, 130, 1, " pt"},
    {CurrentTimeAppearance::Control::redHeight, "redHeight", "Red trail height", 0.5, 1.8, 1.1, 0.01, ""},
    {CurrentTimeAppearance::Control::redPosition, "redPosition", "Red trail vertical position", 0.15, 0.7, 0.4, 0.01, ""},
    {CurrentTimeAppearance::Control::redFalloff, "redFalloff", "Red trail falloff", 1, 4, 2.27, 0.01, ""},
    {CurrentTimeAppearance::Control::redSweep, "redSweep", "Red trail downward sweep", 0, 0.6, 0.3, 0.01, ""},
    {CurrentTimeAppearance::Control::redWarmth, "redWarmth", "Red warmth", 0, 1, 0.67, 0.01, ""},
    {CurrentTimeAppearance::Control::redIntensity, "redIntensity", "Red strength", 0, 1.5, 0.97, 0.01, ""},
    {CurrentTimeAppearance::Control::shadeIntensity, "shadeIntensity", "Right shade strength", 0, 1, 0.75, 0.01, ""},
    {CurrentTimeAppearance::Control::shadeWidth, "shadeWidth", "Right shade width", 10, 60, 29, 1, " pt"},
    {CurrentTimeAppearance::Control::shadeHeight, "shadeHeight", "Right shade height", 0.2, 1, 0.57, 0.01, ""},
    {CurrentTimeAppearance::Control::shadeOffset, "shadeOffset", "Right shade horizontal offset", -5, 20, 5, 0.25, " pt"},
    {CurrentTimeAppearance::Control::shadePosition, "shadePosition", "Right shade vertical position", 0, 0.5, 0.16, 0.01, ""},
    {CurrentTimeAppearance::Control::horizontalSoftness, "horizontalSoftness", "Horizontal softness", 0.5, 6, 2.25, 0.25, " pt"},
    {CurrentTimeAppearance::Control::verticalSoftness, "verticalSoftness", "Vertical softness", 2, 12, 5.5, 0.25, " pt"},
}};

template <>
struct EnumTraits<CurrentTimeAppearance::Control> {
    using C = CurrentTimeAppearance::Control;
    static constexpr auto entries = [] {
        std::array<EnumEntry<C>, currentTimeControls.size()> table{};
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = EnumEntry<C>{currentTimeControls[i].control, currentTimeControls[i].raw, currentTimeControls[i].title};
        return table;
    }();
};

// Keeps the red now line readable where it crosses meeting tiles of a
// similar warm colour.
namespace CurrentTimeReadability {

// One painted surface the now line may cross (widget coordinates).
struct Backdrop {
    QRectF rect;
    QStringList colors;
    bool operator==(const Backdrop&) const = default;
};

// A band of the now line to outline, in "000000" or "FFFFFF".
struct Accent {
    QRectF rect;
    QString color;
    bool operator==(const Accent&) const = default;
};

double thickness(double value);
double blur(double value);
double spread(double value);

// The outline that keeps the marker readable over these surface colours, or
// none when the marker stands out on its own.
std::optional<QString> outlineColor(const QStringList& backgrounds, const QString& marker);

// Outline bands for a now line at `x`, top to bottom; each band is decided by
// the topmost layer covering it. Later layers lie above earlier ones.
std::vector<Accent> accents(const std::vector<Backdrop>& layers, double x, const QString& marker);

} // namespace CurrentTimeReadability

} // namespace tarnwick

namespace tarnwick::json {

template <>
struct Codec<CurrentTimeAppearance> {
    static Value encode(const CurrentTimeAppearance& value);
    static CurrentTimeAppearance decode(const Node& node);
};

} // namespace tarnwick::json
