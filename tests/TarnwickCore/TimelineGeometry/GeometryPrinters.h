#pragma once

#include "TimelineGeometry/Geometry.h"

#include <ostream>

// Readable failure messages for the geometry values.
namespace tarnwick {

inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const Size& s, std::ostream* os) { *os << s.width << " × " << s.height; }
inline void PrintTo(const Rect& r, std::ostream* os) { *os << "(" << r.x << ", " << r.y << ", " << r.width << " × " << r.height << ")"; }

} // namespace tarnwick
