#pragma once

#include "AppModel/PreferenceDomain.h"
#include "AssistantRuntimes/ProfilePreferences.h"

#include <utility>

namespace tarnwick {

// The profile store's value in the application's preference domain, under
// "agentContextProfiles". Main thread, as the domain is.
class DomainProfilePreferences final : public ProfilePreferences {
public:
    explicit DomainProfilePreferences(PreferenceDomain domain) : m_domain(std::move(domain)) {}

    std::optional<json::Value> value() const override { return m_domain.value(key); }
    Result<std::optional<QString>, PrivateFiles::FileError> set(json::Value value) override
    {
        return m_domain.set({{key, std::move(value)}});
    }
    Result<QString, PrivateFiles::FileError> keepAside(const QByteArray& bytes) override { return m_domain.keepAside(bytes); }

private:
    PreferenceDomain m_domain;
};

} // namespace tarnwick
