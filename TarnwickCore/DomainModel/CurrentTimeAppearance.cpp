#include "DomainModel/CurrentTimeAppearance.h"

#include "DomainModel/HexColor.h"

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

namespace {

bool isWarmRed(quint32 color)
{
    const double red = (color >> 16) & 0xFF;
    const double green = (color >> 8) & 0xFF;
    const double blue = color & 0xFF;
    return red != 0 && green <= red && blue * 1.08 < red && (red - std::min(green, blue)) / red > 0.15;
}

} // namespace

std::optional<QString> outlineColor(const QStringList& backgrounds, const QString& marker)
{
    const bool anyWarmRed = std::any_of(backgrounds.begin(), backgrounds.end(), [](const QString& background) {
        const auto parsed = HexColor::parse(background);
        return parsed && isWarmRed(*parsed);
    });
    if (!anyWarmRed)
        return std::nullopt;
    const bool anyLowContrast = std::any_of(backgrounds.begin(), backgrounds.end(),
        [&](const QString& background) { return HexColor::contrast(marker, background) < 3; });
    if (!anyLowContrast)
        return std::nullopt;

    QStringList surfaces{marker};
    surfaces.append(backgrounds);
    double darkWorst = 21;
    double lightWorst = 21;
    for (const auto& surface : surfaces) {
        darkWorst = std::min(darkWorst, HexColor::contrast(HexColor::black, surface));
        lightWorst = std::min(lightWorst, HexColor::contrast(HexColor::white, surface));
    }
    return darkWorst >= lightWorst ? HexColor::black : HexColor::white;
}

std::vector<Accent> accents(const std::vector<Backdrop>& layers, double x, const QString& marker)
{
    if (!std::isfinite(x))
        return {};

    std::vector<const Backdrop*> hits;
    std::vector<double> edges;
    for (const auto& layer : layers) {
        const QRectF& r = layer.rect;
        if (r.isNull() || r.width() == 0 || r.height() == 0 || !(r.left() <= x && x < r.right()))
            continue;
        hits.push_back(&layer);
        edges.push_back(r.top());
        edges.push_back(r.bottom());
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    std::vector<Accent> result;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const double y0 = edges[i];
        const double y1 = edges[i + 1];
        const double mid = (y0 + y1) * 0.5;
        const auto covering = std::find_if(hits.rbegin(), hits.rend(),
            [&](const Backdrop* hit) { return hit->rect.top() <= mid && mid < hit->rect.bottom(); });
        if (covering == hits.rend())
            continue;
        // The topmost layer decides alone, even when it needs no outline.
        const auto color = outlineColor((*covering)->colors, marker);
        if (color)
            result.push_back(Accent{QRectF((*covering)->rect.left(), y0, (*covering)->rect.width(), y1 - y0), *color});
    }
    return result;
}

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
