/*
 * Gathers the machine's change sources into one SystemObservers value handed to the caller,
 * constructing them here and moving the calendar store's source in, null or not.
 */
#include "Platform/NativeSystemObservers.h"

#include "Platform/ApplicationActivationSource.h"
#include "Platform/ClockSetSource.h"
#include "Platform/LogindSleepWakeSource.h"
#include "Platform/NetworkReachabilitySource.h"
#include "Platform/TimeZoneChangeSource.h"

namespace tarnwick {

SystemObservers nativeSystemObservers(std::unique_ptr<SystemNotificationSource> calendarStore, QGuiApplication* application,
    bool checkRun)
{
    SystemObservers observers;
    observers.calendarStore = std::move(calendarStore);
    observers.clockSet = std::make_unique<ClockSetSource>();
    observers.timeZone = std::make_unique<TimeZoneChangeSource>();
    if (application)
        observers.activation = applicationActivationSource(application);
    observers.sleepWake = std::make_unique<LogindSleepWakeSource>();
    // Like activation above, network keeps its default when its condition fails, so a user of the
    // result has to allow for either being absent.
    if (!checkRun)
        observers.network = std::make_unique<NetworkReachabilitySource>();
    return observers;
}

} // namespace tarnwick
