#pragma once

#include "AdaptiveStorage/WebDavSyncContainer.h"
#include "AppModel/PreferenceDomain.h"

namespace tarnwick {

// The sync folder's address and login in the application's preferences;
// the secrets are on the keyring.
class PreferenceSyncAccount final : public SyncAccountPreferences {
public:
    static constexpr auto addressKey = "adaptiveSyncFolder";
    static constexpr auto loginKey = "adaptiveSyncLogin";

    explicit PreferenceSyncAccount(PreferenceDomain domain) : m_domain(std::move(domain)) {}

    std::optional<Account> read() const override;
    bool write(const Account& account) override;

private:
    PreferenceDomain m_domain;
};

} // namespace tarnwick
