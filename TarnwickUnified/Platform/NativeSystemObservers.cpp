#include "Platform/NativeSystemObservers.h"

#include "Platform/ApplicationActivationSource.h"
#include "Platform/ClockSetSource.h"
#include "Platform/LogindSleepWakeSource.h"
#include "Platform/NetworkReachabilitySource.h"
#include "Platform/SignalNotificationSource.h"
#include "Platform/TimeZoneChangeSource.h"
#include "CalendarSources/Desktop/EventKitProvider.h"

namespace tarnwick {

SystemObservers nativeSystemObservers(EventKitProvider* calendarStore, QGuiApplication* application, bool checkRun)
{
    SystemObservers observers;
    if (calendarStore)
        observers.calendarStore = SignalNotificationSource::of(calendarStore, &EventKitProvider::storeChanged);
    observers.clockSet = std::make_unique<ClockSetSource>();
    observers.timeZone = std::make_unique<TimeZoneChangeSource>();
    if (application)
        observers.activation = applicationActivationSource(application);
    observers.sleepWake = std::make_unique<LogindSleepWakeSource>();
    if (!checkRun)
        observers.network = std::make_unique<NetworkReachabilitySource>();
    return observers;
}

} // namespace tarnwick
