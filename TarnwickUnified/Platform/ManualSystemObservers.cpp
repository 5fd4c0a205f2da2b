/*
 * Keeps the handlers of hand-driven system sources and calls them when told to. Each source owns
 * one shared registry; observe() enrols a handler there and returns the token for it, and the
 * trigger methods walk the registry and call the handlers before they return. Only the power
 * source also remembers a state, which lowBattery() reads back.
 */
#include "Platform/ManualSystemObservers.h"

#include "Platform/ObserverRegistry_p.h"

#include <utility>

namespace tarnwick {

// Outside an anonymous namespace: the shared registry's type names it.
struct ManualSleepWakeHandlers {
    std::function<void()> willSleep;
    std::function<void()> didWake;
};

struct ManualNotificationSource::Shared : ObserverRegistry<std::function<void()>> { };
struct ManualSleepWakeSource::Shared : ObserverRegistry<ManualSleepWakeHandlers> { };
struct ManualNetworkPathSource::Shared : ObserverRegistry<std::function<void(bool)>> { };
struct ManualPowerSource::Shared : ObserverRegistry<std::function<void(bool)>> {
    bool low = false;
};

ManualNotificationSource::ManualNotificationSource() : m_shared(std::make_shared<Shared>()) {}
ManualSleepWakeSource::ManualSleepWakeSource() : m_shared(std::make_shared<Shared>()) {}
ManualNetworkPathSource::ManualNetworkPathSource() : m_shared(std::make_shared<Shared>()) {}
ManualPowerSource::ManualPowerSource() : m_shared(std::make_shared<Shared>()) {}

std::unique_ptr<ObservationToken> ManualNotificationSource::observe(std::function<void()> notified)
{
    return enrollObserver<std::function<void()>>(m_shared, std::move(notified));
}

void ManualNotificationSource::notify()
{
    m_shared->each([](const auto& handler) { handler(); });
}

int ManualNotificationSource::observationCount() const { return int(m_shared->handlers.size()); }

std::unique_ptr<ObservationToken> ManualSleepWakeSource::observe(std::function<void()> willSleep, std::function<void()> didWake)
{
    // Both handlers go in as one entry, so one token stands for the pair and observationCount()
    // rises by one, not two.
    return enrollObserver<ManualSleepWakeHandlers>(m_shared, ManualSleepWakeHandlers{std::move(willSleep), std::move(didWake)});
}

void ManualSleepWakeSource::sleep()
{
    // Calls the handler without testing it: an empty std::function would throw here, so observers
    // must pass both.
    m_shared->each([](const ManualSleepWakeHandlers& handlers) { handlers.willSleep(); });
}

void ManualSleepWakeSource::wake()
{
    m_shared->each([](const ManualSleepWakeHandlers& handlers) { handlers.didWake(); });
}

int ManualSleepWakeSource::observationCount() const { return int(m_shared->handlers.size()); }

std::unique_ptr<ObservationToken> ManualNetworkPathSource::observe(std::function<void(bool online)> changed)
{
    return enrollObserver<std::function<void(bool)>>(m_shared, std::move(changed));
}

void ManualNetworkPathSource::setOnline(bool online)
{
    // Nothing is remembered here: setOnline(true) twice reports true twice, unlike
    // setLowBattery().
    m_shared->each([online](const auto& handler) { handler(online); });
}

int ManualNetworkPathSource::observationCount() const { return int(m_shared->handlers.size()); }

bool ManualPowerSource::lowBattery() const { return m_shared->low; }

std::unique_ptr<ObservationToken> ManualPowerSource::observe(std::function<void(bool low)> changed)
{
    return enrollObserver<std::function<void(bool)>>(m_shared, std::move(changed));
}

void ManualPowerSource::setLowBattery(bool low)
{
    // The new value is stored before any handler runs, so a handler that asks lowBattery() gets
    // the new answer. From the initial false, a first setLowBattery(true) gets false back and
    // reports; a second gets true back and stops here.
    if (std::exchange(m_shared->low, low) == low)
        return;
    m_shared->each([low](const auto& handler) { handler(low); });
}

int ManualPowerSource::observationCount() const { return int(m_shared->handlers.size()); }

} // namespace tarnwick
