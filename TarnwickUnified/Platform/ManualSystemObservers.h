#pragma once

#include "Platform/PowerSource.h"
#include "Platform/SystemObservers.h"

#include <memory>
#include <vector>

namespace tarnwick {

// In-memory sources, told by hand what happened; for tests and for runs that
// must not listen to the machine. Each delivers to every live observation,
// synchronously, in the order they were made.
class ManualNotificationSource final : public SystemNotificationSource {
public:
    ManualNotificationSource();
    std::unique_ptr<ObservationToken> observe(std::function<void()> notified) override;
    void notify();
    int observationCount() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

class ManualSleepWakeSource final : public SleepWakeSource {
public:
    ManualSleepWakeSource();
    std::unique_ptr<ObservationToken> observe(std::function<void()> willSleep, std::function<void()> didWake) override;
    void sleep();
    void wake();
    int observationCount() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

class ManualNetworkPathSource final : public NetworkPathSource {
public:
    ManualNetworkPathSource();
    std::unique_ptr<ObservationToken> observe(std::function<void(bool online)> changed) override;
    void setOnline(bool online);
    int observationCount() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// Low battery as the test or run sets it; not low at first. A change is
// reported to every live observation at once; setting the same answer again
// reports nothing.
class ManualPowerSource final : public PowerSource {
public:
    ManualPowerSource();
    bool lowBattery() const override;
    std::unique_ptr<ObservationToken> observe(std::function<void(bool low)> changed) override;
    void setLowBattery(bool low);
    int observationCount() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace tarnwick
