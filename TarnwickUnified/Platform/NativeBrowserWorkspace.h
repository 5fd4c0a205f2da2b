#pragma once

#include "Platform/BrowserWorkspace.h"

namespace tarnwick {

// Opens links through QDesktopServices: the desktop portal where one runs,
// else xdg-open started directly with the encoded URL as its one argument,
// never through a shell. Needs a QGuiApplication; main thread only.
class NativeBrowserWorkspace final : public BrowserWorkspace {
public:
    bool open(const QUrl& url) override;
};

} // namespace tarnwick
