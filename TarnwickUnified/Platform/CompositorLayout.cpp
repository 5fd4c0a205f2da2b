/*
 * Adjusts a window's flags by what the compositor reports, and leaves them untouched where
 * requested positions are kept.
 */
#include "Platform/CompositorLayout.h"

namespace tarnwick {

Qt::WindowFlags selfPlacedFlags(Qt::WindowFlags wanted, const CompositorLayout& compositor)
{
    if (!compositor.ignoresWindowPositions())
        return wanted;
    Qt::WindowFlags placed = wanted | Qt::X11BypassWindowManagerHint;
    const auto type = Qt::WindowType(int(wanted & Qt::WindowType_Mask));
    // Window types share bits (Tool contains Window), so the type is masked out whole, both to
    // compare and to replace it.
    if (type == Qt::Tool && !wanted.testFlag(Qt::WindowDoesNotAcceptFocus))
        placed = (placed & ~Qt::WindowFlags(Qt::WindowType_Mask)) | Qt::Window;
    return placed;
}

} // namespace tarnwick
