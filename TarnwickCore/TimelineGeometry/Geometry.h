#pragma once

#include <algorithm>
#include <optional>

namespace tarnwick {

// Window and screen geometry of the core, in points: origin at the bottom
// left of the main screen, y growing upwards, so a rectangle's minimum y is
// its bottom edge. The window layer flips to top-left screen coordinates.

struct Point {
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

// A rectangle as stored. The edge readers (minX, maxY, ...) read a rectangle
// with a negative width or height in its standardized form; code that needs
// the standardized width and height calls `standardized()` first.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const Rect&) const = default;

    static Rect from(Point origin, Size size) { return {.x = origin.x, .y = origin.y, .width = size.width, .height = size.height}; }

    Point origin() const { return {.x = x, .y = y}; }
    Size size() const { return {.width = width, .height = height}; }

    Rect standardized() const
    {
        Rect r = *this;
        if (r.width < 0) {
            r.x += r.width;
            r.width = -r.width;
        }
        if (r.height < 0) {
            r.y += r.height;
            r.height = -r.height;
        }
        return r;
    }

    double minX() const { return std::min(x, x + width); }
    double maxX() const { return std::max(x, x + width); }
    double midX() const { return x + width / 2; }
    double minY() const { return std::min(y, y + height); }
    double maxY() const { return std::max(y, y + height); }
    double midY() const { return y + height / 2; }

    // No area: zero width or zero height.
    bool isEmpty() const { return width == 0 || height == 0; }

    Rect offsetBy(double dx, double dy) const { return {.x = x + dx, .y = y + dy, .width = width, .height = height}; }
};

// The common part of two rectangles, standardized. Rectangles that only touch
// along an edge or at a corner meet in an empty rectangle; none when they do
// not meet at all (or a coordinate is not a number).
std::optional<Rect> intersection(const Rect& a, const Rect& b);

inline bool intersects(const Rect& a, const Rect& b) { return intersection(a, b).has_value(); }

} // namespace tarnwick
