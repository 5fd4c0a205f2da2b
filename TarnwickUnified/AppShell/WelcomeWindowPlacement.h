#pragma once

#include <QRect>
#include <QSize>

#include <optional>

namespace tarnwick::WelcomeWindowPlacement {

// Where the welcome window goes on the work area of a display, so that it
// hides neither the desktop's panel nor the widget's strip (`strip`, its
// frame; none when the widget does not show on this display). `size` is the
// window's frame, decorations included. The window is centred in the space
// above the strip when it fits there, else in the space below it; when it
// fits in neither it takes the top of the taller one, shortened to it.
// Without a strip it is centred in the work area. Every result lies inside
// the work area.
QRect frame(QSize size, const QRect& workArea, const std::optional<QRect>& strip);

} // namespace tarnwick::WelcomeWindowPlacement
