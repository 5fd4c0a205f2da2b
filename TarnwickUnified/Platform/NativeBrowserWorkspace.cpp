/*
 * Passes a link to QDesktopServices and returns its answer unchanged.
 */
#include "Platform/NativeBrowserWorkspace.h"

#include <QDesktopServices>

namespace tarnwick {

bool NativeBrowserWorkspace::open(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace tarnwick
