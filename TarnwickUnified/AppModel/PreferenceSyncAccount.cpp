/*
 * Loads and saves the sync address and login as two text preferences that count only as a pair:
 * with either one absent, there is no account.
 */
#include "AppModel/PreferenceSyncAccount.h"

namespace tarnwick {

std::optional<SyncAccountPreferences::Account> PreferenceSyncAccount::read() const
{
    const auto address = m_domain.text(addressKey);
    const auto login = m_domain.text(loginKey);
    if (!address || !login)
        return std::nullopt;
    return Account{*address, *login};
}

bool PreferenceSyncAccount::write(const Account& account)
{
    // Both keys go in one call, so a single file rewrite carries the pair.
    return bool(m_domain.set({{addressKey, json::Value(account.address.toStdString())},
        {loginKey, json::Value(account.login.toStdString())}}));
}

} // namespace tarnwick
