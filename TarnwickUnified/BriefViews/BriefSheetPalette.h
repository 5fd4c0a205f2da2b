#pragma once

#include <QPalette>

namespace tarnwick {

// The dark glass colours of the brief panel's sheets: a sheet is its own
// window, so it does not inherit the reader's backdrop and sets them itself.
QPalette briefSheetPalette(QPalette base);

} // namespace tarnwick
