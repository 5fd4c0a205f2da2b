#pragma once

#include "TimelineGeometry/Geometry.h"

#include <ostream>

// Readable failure messages for the geometry values.
namespace tarnwick {

inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const Size& s, std::ostream* os) { *os << s.width << " × " << s.height; }
inline void PrintTo(const Rect& r, std::ostream* os) { *os << "(" << r.x << ", " << r.y << ", " << r.width << " × " << r.height << ")"; }

} // namespace tarnwick

// The screen the placement tests share: 1440 × 900 with a 70-point bottom
// panel and a 25-point top bar, and a widget at its top.
namespace tarnwick::testing {

inline const Rect visible{.x = 0, .y = 70, .width = 1440, .height = 805};
inline const Rect bounds{.x = 0, .y = 0, .width = 1440, .height = 875};
inline const Rect frame{.x = 400, .y = 8, .width = 600, .height = 60};

} // namespace tarnwick::testing
