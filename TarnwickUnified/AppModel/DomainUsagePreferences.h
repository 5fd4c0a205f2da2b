#pragma once

#include "AppModel/PreferenceDomain.h"
#include "AssistantRuntimes/AssistantUsagePreferences.h"

#include <utility>

namespace tarnwick {

// Usage accounting's values in the application's preference domain, under
// "assistantUsage.v2" (and the former "assistantUsage.v1"), each the JSON
// object itself. Main thread, as the domain is.
class DomainUsagePreferences final : public AssistantUsagePreferences {
public:
    explicit DomainUsagePreferences(PreferenceDomain domain) : m_domain(std::move(domain)) {}

    std::optional<json::Value> value() const override { return m_domain.value(key); }
    std::optional<json::Value> formerValue() const override { return m_domain.value(formerKey); }
    Result<void, PrivateFiles::FileError> set(json::Value value) override
    {
        auto written = m_domain.set({{key, std::move(value)}});
        if (!written)
            return Failure{written.error()};
        return Success{};
    }
    Result<QString, PrivateFiles::FileError> keepAside(const QByteArray& bytes) override { return m_domain.keepAside(bytes); }

private:
    PreferenceDomain m_domain;
};

} // namespace tarnwick
