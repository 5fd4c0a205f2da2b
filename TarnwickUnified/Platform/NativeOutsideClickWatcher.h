#pragma once

#include "Platform/OutsideClickWatcher.h"

#include <memory>

namespace tarnwick {

// The X server's watcher (XInput 2 raw presses on the root window, on a
// connection of its own); null off X11.
std::unique_ptr<OutsideClickWatcher> nativeOutsideClickWatcher();

} // namespace tarnwick
