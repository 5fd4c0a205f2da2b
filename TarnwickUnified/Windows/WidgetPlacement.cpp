#include "Windows/WidgetPlacement.h"

#include "TimelineGeometry/PlacementEngine.h"

#include <algorithm>

namespace tarnwick::WidgetPlacement {

namespace {

// The height of a bottom panel: the work area's distance from the display's
// bottom edge. None when the work area reaches the bottom, or when the gap
// is half the display or more (no panel is that high: the work area is
// stale or belongs to another display).
std::optional<double> bottomPanelHeight(const Rect& screen, const Rect& visible)
{
    const double gap = visible.minY() - screen.minY();
    if (gap < 1 || gap >= screen.height / 2)
        return std::nullopt;
    return gap;
}

// What placement measures against: the display, or above a bottom panel the
// work area's columns from the panel's top up to the display's top.
Rect reference(const Rect& screen, const Rect& visible)
{
    if (!bottomPanelHeight(screen, visible))
        return screen;
    return {.x = visible.x, .y = visible.y, .width = visible.width, .height = screen.maxY() - visible.y};
}

} // namespace

std::optional<Result> place(const Request& request)
{
    if (request.displays.empty())
        return std::nullopt;

    // 1. The display: the one the placement names, else the fallback.
    std::size_t index = std::min(request.fallback, request.displays.size() - 1);
    if (request.placement) {
        const auto named = std::find_if(request.displays.begin(), request.displays.end(),
            [&](const DisplayArea& d) { return d.name == request.placement->screenID; });
        if (named != request.displays.end())
            index = std::size_t(named - request.displays.begin());
    }
    const DisplayArea& display = request.displays[index];
    const BottomLeftSpace space(request.displays);
    const Rect screen = space.toBottomLeft(display.geometry);
    const Rect visible = space.toBottomLeft(display.available);
    const bool matching = request.placement && request.placement->screenID == display.name;
    const Size size{.width = request.size.width(), .height = request.size.height()};

    // 2. No bottom panel: the display's own rules.
    if (!bottomPanelHeight(screen, visible)) {
        const auto placed = PlacementEngine::widgetFrame({.screen = screen,
            .visible = visible,
            .screenID = display.name,
            .preferredSize = size,
            .placement = request.placement,
            .fitDockHeight = false});
        return Result{.frame = space.toTopLeft(placed.frame), .displayName = display.name};
    }

    // 3. Above the bottom panel: the frame against the work area, kept
    //    inside it.
    const Rect frame = PlacementEngine::frame(reference(screen, visible), size, request.placement, matching);
    const Rect clamped = PlacementEngine::clamp(frame, visible);
    return Result{.frame = space.toTopLeft(clamped), .displayName = display.name};
}

Placement saved(const QRect& frame, const DisplayArea& display, const std::vector<DisplayArea>& displays)
{
    const BottomLeftSpace space(displays);
    const Rect f = space.toBottomLeft(frame);
    const Rect r = reference(space.toBottomLeft(display.geometry), space.toBottomLeft(display.available));
    return Placement{.screenID = display.name,
        .right = r.maxX() - f.maxX(),
        .bottom = f.minY() - r.minY(),
        .normalizedX = (f.minX() - r.minX()) / std::max(r.width - f.width, 1.0),
        .normalizedY = (f.minY() - r.minY()) / std::max(r.height - f.height, 1.0)};
}

} // namespace tarnwick::WidgetPlacement
