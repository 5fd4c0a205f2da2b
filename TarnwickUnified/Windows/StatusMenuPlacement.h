#pragma once

#include "Windows/DisplayArea.h"

#include <QPoint>
#include <QSize>

#include <vector>

namespace tarnwick {

// Where a menu of `size` opens for a click on the tray item at `at`: right of
// and below the point where it fits into the work area of the display the
// point is on (else the nearest one), otherwise left of or above it, and
// never outside that work area. A click on a bottom panel, below the work
// area, so opens the menu right above the panel.
QPoint statusMenuOrigin(QPoint at, QSize size, const std::vector<DisplayArea>& displays);

} // namespace tarnwick
