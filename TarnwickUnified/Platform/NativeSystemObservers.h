#pragma once

#include "Platform/SystemObservers.h"

#include <memory>

class QGuiApplication;

namespace tarnwick {

// The sources of this machine: the desktop calendar store's change source as
// the shell hands it in (absent without a store), the clock and zone watches,
// the application's activation (absent without a GUI application), logind on
// the system bus, and the network reachability (absent in a check run). Main
// thread.
SystemObservers nativeSystemObservers(std::unique_ptr<SystemNotificationSource> calendarStore, QGuiApplication* application,
    bool checkRun);

} // namespace tarnwick
