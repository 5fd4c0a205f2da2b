#pragma once

#include "Platform/SystemObservers.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tarnwick {

// Observers keyed by their order of creation; a token removes its own entry.
// The registry is shared, so a token that outlives its source is harmless.
template <class Handler>
struct ObserverRegistry {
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
class ObserverRegistryToken final : public ObservationToken {
public:
    ObserverRegistryToken(std::weak_ptr<ObserverRegistry<Handler>> registry, std::uint64_t key)
        : m_registry(std::move(registry))
        , m_key(key)
    {
    }
    ~ObserverRegistryToken() override
    {
        if (auto registry = m_registry.lock())
            registry->handlers.erase(m_key);
    }

private:
    std::weak_ptr<ObserverRegistry<Handler>> m_registry;
    std::uint64_t m_key;
};

template <class Handler>
std::unique_ptr<ObservationToken> enrollObserver(const std::shared_ptr<ObserverRegistry<Handler>>& registry, Handler handler)
{
    auto key = registry->next++;
    registry->handlers.emplace(key, std::move(handler));
    return std::make_unique<ObserverRegistryToken<Handler>>(registry, key);
}

} // namespace tarnwick
