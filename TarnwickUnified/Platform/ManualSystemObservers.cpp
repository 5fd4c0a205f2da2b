#include "Platform/ManualSystemObservers.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace tarnwick {

namespace {

// Observers keyed by their order of creation; a token removes its own entry.
// The registry is shared, so a token that outlives its source is harmless.
template <class Handler>
struct Registry {
    std::map<std::uint64_t, Handler> handlers;
    std::uint64_t next = 0;

    // Copies first: a handler may drop its own or another token.
    template <class Call>
    void each(Call call)
    {
        std::vector<std::uint64_t> keys;
        for (const auto& [key, handler] : handlers)
            keys.push_back(key);
        for (auto key : keys) {
            auto found = handlers.find(key);
            if (found != handlers.end()) {
                auto handler = found->second;
                call(handler);
            }
        }
    }
};

template <class Handler>
class RegistryToken final : public ObservationToken {
public:
    RegistryToken(std::weak_ptr<Registry<Handler>> registry, std::uint64_t key)
        : m_registry(std::move(registry))
        , m_key(key)
    {
    }
    ~RegistryToken() override
    {
        if (auto registry = m_registry.lock())
            registry->handlers.erase(m_key);
    }

private:
    std::weak_ptr<Registry<Handler>> m_registry;
    std::uint64_t m_key;
};

template <class Handler>
std::unique_ptr<ObservationToken> enroll(const std::shared_ptr<Registry<Handler>>& registry, Handler handler)
{
    auto key = registry->next++;
    registry->handlers.emplace(key, std::move(handler));
    return std::make_unique<RegistryToken<Handler>>(registry, key);
}

struct SleepHandlers {
    std::function<void()> willSleep;
    std::function<void()> didWake;
};

} // namespace

struct ManualNotificationSource::Shared : Registry<std::function<void()>> { };
struct ManualSleepWakeSource::Shared : Registry<SleepHandlers> { };
struct ManualNetworkPathSource::Shared : Registry<std::function<void(bool)>> { };

ManualNotificationSource::ManualNotificationSource() : m_shared(std::make_shared<Shared>()) {}
ManualSleepWakeSource::ManualSleepWakeSource() : m_shared(std::make_shared<Shared>()) {}
ManualNetworkPathSource::ManualNetworkPathSource() : m_shared(std::make_shared<Shared>()) {}

std::unique_ptr<ObservationToken> ManualNotificationSource::observe(std::function<void()> notified)
{
    return enroll<std::function<void()>>(m_shared, std::move(notified));
}

void ManualNotificationSource::notify()
{
    m_shared->each([](const auto& handler) { handler(); });
}

int ManualNotificationSource::observationCount() const { return int(m_shared->handlers.size()); }

std::unique_ptr<ObservationToken> ManualSleepWakeSource::observe(std::function<void()> willSleep, std::function<void()> didWake)
{
    return enroll<SleepHandlers>(m_shared, SleepHandlers{std::move(willSleep), std::move(didWake)});
}

void ManualSleepWakeSource::sleep()
{
    m_shared->each([](const SleepHandlers& handlers) { handlers.willSleep(); });
}

void ManualSleepWakeSource::wake()
{
    m_shared->each([](const SleepHandlers& handlers) { handlers.didWake(); });
}

int ManualSleepWakeSource::observationCount() const { return int(m_shared->handlers.size()); }

std::unique_ptr<ObservationToken> ManualNetworkPathSource::observe(std::function<void(bool online)> changed)
{
    return enroll<std::function<void(bool)>>(m_shared, std::move(changed));
}

void ManualNetworkPathSource::setOnline(bool online)
{
    m_shared->each([online](const auto& handler) { handler(online); });
}

int ManualNetworkPathSource::observationCount() const { return int(m_shared->handlers.size()); }

} // namespace tarnwick
