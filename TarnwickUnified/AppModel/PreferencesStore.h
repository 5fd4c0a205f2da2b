#pragma once

#include "AppModel/PreferenceDomain.h"
#include "AppModel/SettingsStore.h"

#include <memory>

namespace tarnwick {

// The settings in the application's preference domain: the `Settings` JSON
// under "settings" and a second copy of the confirmed mailing lists under
// "confirmedMailingListEmails", which wins on load.
class PreferencesStore final : public SettingsStore {
public:
    explicit PreferencesStore(PreferenceDomain domain);
    // Over the standard preferences file of this build.
    static std::unique_ptr<PreferencesStore> make();

    bool hasSavedSettings() const override;
    SettingsReadBack load() override;
    Result<SettingsSaved, SettingsSaveError> save(const Settings& settings) override;

    const PreferenceDomain& domain() const { return m_domain; }

private:
    PreferenceDomain m_domain;
    // Stored settings that could not be read, to keep aside before the first
    // save replaces them.
    std::optional<QByteArray> m_unreadable;
    // Their copy, reported with the save that replaces them.
    std::optional<QString> m_keptAside;
};

} // namespace tarnwick
