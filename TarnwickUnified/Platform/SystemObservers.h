#pragma once

#include <functional>
#include <memory>

namespace tarnwick {

// Ends its observation when dropped; nothing is reported after that.
class ObservationToken {
public:
    virtual ~ObservationToken() = default;
};

// Observes nothing: what a source hands out when its system service is missing.
class InertObservationToken final : public ObservationToken { };

// Every source reports on the main thread, and says once in the log when the
// system service it listens to is missing; it then reports nothing and the
// model keeps working without it.

// Something happened that makes the loaded day worth re-reading: the calendar
// store changed, the wall clock was set, the time zone changed, or the
// application became active.
class SystemNotificationSource {
public:
    virtual ~SystemNotificationSource() = default;
    virtual std::unique_ptr<ObservationToken> observe(std::function<void()> notified) = 0;
};

// The machine is about to sleep, and woke. The sleep waits until `willSleep`
// returns, so the model can pause its work first.
class SleepWakeSource {
public:
    virtual ~SleepWakeSource() = default;
    virtual std::unique_ptr<ObservationToken> observe(std::function<void()> willSleep, std::function<void()> didWake) = 0;
};

// Whether the network is reachable. The current answer may be reported at
// once, and again whenever it changes.
class NetworkPathSource {
public:
    virtual ~NetworkPathSource() = default;
    virtual std::unique_ptr<ObservationToken> observe(std::function<void(bool online)> changed) = 0;
};

// The sources the model listens to once started. An absent one is simply not
// observed (a check run has no network source).
struct SystemObservers {
    std::unique_ptr<SystemNotificationSource> calendarStore;
    std::unique_ptr<SystemNotificationSource> clockSet;
    std::unique_ptr<SystemNotificationSource> timeZone;
    std::unique_ptr<SystemNotificationSource> activation;
    std::unique_ptr<SleepWakeSource> sleepWake;
    std::unique_ptr<NetworkPathSource> network;
};

} // namespace tarnwick
