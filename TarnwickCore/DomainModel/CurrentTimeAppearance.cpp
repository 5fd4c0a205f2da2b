#include "DomainModel/CurrentTimeAppearance.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

const CurrentTimeAppearance::ControlInfo& CurrentTimeAppearance::info(Control control)
{
    return currentTimeControls[std::size_t(control)];
}

double CurrentTimeAppearance::value(Control control) const
{
    const auto it = m_values.find(rawText(control));
    return it == m_values.end() ? info(control).defaultValue : it->second;
}

void CurrentTimeAppearance::set(Control control, double value)
{
    const auto& meta = info(control);
    m_values.insert_or_assign(rawText(control),
        std::isfinite(value) ? std::min(std::max(value, meta.lower), meta.upper) : meta.defaultValue);
}

namespace CurrentTimeReadability {

namespace {
double clampOr(double value, double low, double high, double fallback)
{
    return std::isfinite(value) ? std::min(std::max(value, low), high) : fallback;
}
} // namespace

double thickness(double value) { return clampOr(value, 1, 4, 1); }
double blur(double value) { return clampOr(value, 2, 24, 10); }
double spread(double value) { return clampOr(value, 0.5, 2, 1); }

} // namespace CurrentTimeReadability

} // namespace tarnwick

namespace tarnwick::json {

Value Codec<CurrentTimeAppearance>::encode(const CurrentTimeAppearance& value)
{
    return ObjectWriter().field("values", value.storedValues()).take();
}

CurrentTimeAppearance Codec<CurrentTimeAppearance>::decode(const Node& node)
{
    const auto stored = node.optional<std::map<QString, double>>("values").value_or(std::map<QString, double>{});
    CurrentTimeAppearance appearance;
    // Names that are no control are dropped; the rest are re-clamped.
    for (const auto control : allCases<CurrentTimeAppearance::Control>()) {
        const auto it = stored.find(rawText(control));
        if (it != stored.end())
            appearance.set(control, it->second);
    }
    return appearance;
}

} // namespace tarnwick::json
