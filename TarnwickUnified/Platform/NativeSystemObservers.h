#pragma once

#include "Platform/SystemObservers.h"

class QGuiApplication;

namespace tarnwick {

class EventKitProvider;

// The sources of this machine: the desktop calendar store's change signal
// (absent without a store), the clock and zone watches, the application's
// activation (absent without a GUI application), logind on the system bus,
// and the network reachability (absent in a check run). Main thread.
SystemObservers nativeSystemObservers(EventKitProvider* calendarStore, QGuiApplication* application, bool checkRun);

} // namespace tarnwick
