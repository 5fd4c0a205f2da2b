#include "TimelineGeometry/PrepPanelGeometry.h"

#include "TimelineGeometry/PlacementEngine.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::PrepPanelGeometry {

double expandedWidth(const Rect& visible) { return std::min(std::max(visible.width - widthInset, 1.0), maximumWidth); }

double expandedHeightLimit(const Rect& visible)
{
    return std::min(std::max(visible.height - heightInset, 1.0), heightLimit);
}

Size expandedSize(std::optional<double> contentHeight, const Rect& visible)
{
    double height = unfittedHeight;
    if (contentHeight && std::isfinite(*contentHeight))
        height = std::max(std::ceil(*contentHeight), smallestFittedHeight);
    return {.width = expandedWidth(visible), .height = std::min(expandedHeightLimit(visible), height)};
}

Size fittedSize(std::optional<double> readerFittingHeight, double contentHeight, double readerHeight, const Rect& visible)
{
    if (!readerFittingHeight || readerHeight <= 0)
        return expandedSize(std::nullopt, visible);
    return expandedSize(*readerFittingHeight + std::max(contentHeight - readerHeight, 0.0), visible);
}

Size railBarSize(double titleWidth, double detailWidth, double maximumBarWidth)
{
    const double width = std::ceil(std::max(titleWidth, detailWidth)) + railBarPadding;
    return {.width = std::min(width, maximumBarWidth), .height = railBarHeight};
}

double anchorBottom(const Rect& visible, std::optional<double> widgetTop)
{
    const double bottom = visible.minY() + bottomMargin;
    return widgetTop ? std::max(bottom, *widgetTop + widgetGap) : bottom;
}

Rect openedFrame(Size size, const Rect& visible, std::optional<double> widgetTop)
{
    const Rect frame{.x = visible.maxX() - size.width, .y = anchorBottom(visible, widgetTop), .width = size.width,
        .height = size.height};
    return PlacementEngine::clamp(frame, visible);
}

Rect railFrame(Size size, const Rect& visible, std::optional<double> widgetTop, std::optional<Point> railOrigin)
{
    const double right = railOrigin ? railOrigin->x + rail.width : visible.maxX();
    const double bottom = railOrigin ? railOrigin->y : anchorBottom(visible, widgetTop);
    return PlacementEngine::clamp({.x = right - size.width, .y = bottom, .width = size.width, .height = size.height}, visible);
}

Point railOriginAfterDrag(Point origin, double width) { return {.x = origin.x + width - rail.width, .y = origin.y}; }

Rect morphTarget(const Rect& source, Size size, const Rect& visible)
{
    return PlacementEngine::clamp(
        {.x = source.midX() - size.width / 2, .y = source.minY(), .width = size.width, .height = size.height}, visible);
}

Size morningContentSize(std::optional<Size> remembered, const Rect& visible)
{
    const Size wanted = remembered.value_or(morningDefault);
    return {.width = std::min(std::max(visible.width - morningInset, 1.0), std::max(wanted.width, morningMinimum.width)),
        .height = std::min(std::max(visible.height - morningInset, 1.0), std::max(wanted.height, morningMinimum.height))};
}

Size morningMinimumSize(const Rect& visible)
{
    return {.width = std::max(std::min(visible.width - morningInset, morningMinimum.width), 1.0),
        .height = std::max(std::min(visible.height - morningInset, morningMinimum.height), 1.0)};
}

std::optional<Size> morningPreference(const json::Value& stored)
{
    if (!stored.is_array() || stored.size() != 2 || !stored[0].is_number() || !stored[1].is_number())
        return std::nullopt;
    const double width = stored[0].get<double>();
    const double height = stored[1].get<double>();
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return std::nullopt;
    return Size{.width = width, .height = height};
}

json::Value morningPreferenceValue(Size size) { return json::Value::array({size.width, size.height}); }

} // namespace tarnwick::PrepPanelGeometry
