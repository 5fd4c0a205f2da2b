#include "TimelineGeometry/HoverPreviewPlacement.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::HoverPreviewPlacement {

namespace {

constexpr double minimumWidth = 56;
constexpr double pointerCornerClearance = 28.6;
constexpr double corridorFlare = 6; // beyond the tile's sides
constexpr double corridorMouth = 18; // either side of the pointer

double margin(double effectInset) { return std::max(effectInset, 0.0); }

// The bubble's width, or none when the bubble is too small to show.
std::optional<double> bubbleWidth(Size size, const Rect& bounds)
{
    const double width = std::min(bounds.standardized().width - 2 * edgeInset, size.width);
    if (!(width > minimumWidth) || !(size.height > pointerHeight))
        return std::nullopt;
    return width;
}

double bubbleX(const Rect& anchor, double width, const Rect& bounds)
{
    const double x = std::max(anchor.midX() - width / 2, bounds.minX() + edgeInset);
    return std::min(x, bounds.maxX() - width - edgeInset);
}

} // namespace

Rect safeBounds(const Rect& screen, const Rect& visible)
{
    const auto common = intersection(screen, visible);
    if (!common || common->isEmpty())
        return {.x = screen.x, .y = screen.y, .width = 0, .height = 0};
    const double bottom = screen.minY();
    return {.x = common->minX(), .y = bottom, .width = common->width, .height = common->maxY() - bottom};
}

std::optional<Rect> frame(const Rect& anchor, double rulerTop, Size size, const Rect& bounds, double effectInset)
{
    const double e = margin(effectInset);
    const auto width = bubbleWidth(size, bounds);
    if (!width)
        return std::nullopt;
    double y = std::max(rulerTop, anchor.maxY()) + gap - e;
    y = std::max(y, bounds.minY() + edgeInset - e);
    if (y + size.height > bounds.maxY() - edgeInset + e)
        return std::nullopt;
    return Rect{.x = bubbleX(anchor, *width, bounds), .y = y, .width = *width, .height = size.height};
}

std::optional<Rect> belowFrame(const Rect& anchor, Size size, const Rect& bounds, double effectInset)
{
    const double e = margin(effectInset);
    const auto width = bubbleWidth(size, bounds);
    if (!width)
        return std::nullopt;
    const double y = std::min(anchor.minY() - gap - size.height + e, bounds.maxY() - edgeInset + e - size.height);
    if (y < bounds.minY() + edgeInset - e)
        return std::nullopt;
    return Rect{.x = bubbleX(anchor, *width, bounds), .y = y, .width = *width, .height = size.height};
}

double pointerX(const Rect& anchor, const Rect& window, double effectInset)
{
    const double clearance = margin(effectInset) + pointerCornerClearance;
    const double x = std::max(anchor.midX() - window.minX(), clearance);
    return std::min(x, window.standardized().width - clearance);
}

bool transferCorridorContains(Point mouse, const Rect& anchor, const Rect& window, double effectInset)
{
    const double e = margin(effectInset);
    const bool above = window.midY() >= anchor.midY();
    const double y0 = above ? anchor.maxY() : anchor.minY();
    const double y1 = above ? window.minY() + e : window.maxY() - e;
    if (!(std::fabs(y1 - y0) > 0.5))
        return false;
    const double t = (mouse.y - y0) / (y1 - y0);
    if (!(t >= 0 && t <= 1))
        return false;

    const double pointer = window.minX() + pointerX(anchor, window, effectInset);
    const double leftStart = anchor.minX() - corridorFlare;
    const double rightStart = anchor.maxX() + corridorFlare;
    const double left = leftStart + t * ((pointer - corridorMouth) - leftStart);
    const double right = rightStart + t * ((pointer + corridorMouth) - rightStart);
    return mouse.x >= left && mouse.x <= right;
}

} // namespace tarnwick::HoverPreviewPlacement
