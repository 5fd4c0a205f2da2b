#pragma once

#include <Qt>

// How the program's own borderless windows beside the desktop's panel (the
// widget, the hover bubble, the details, the prep panel and its rail, the
// morph overlay) are made; `X11Desktop::applyWidgetHints` types them.
namespace tarnwick::FloatingWindow {

// A plain top-level window, not Qt's tool window: Qt makes every tool window
// transient for the program's group leader, and kwin then hides it while
// another application is active and keeps it off the other desktops,
// whatever desktop the window asked for.
inline constexpr Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;

} // namespace tarnwick::FloatingWindow
