#pragma once

#include "AppModel/SettingsStore.h"

#include <memory>

namespace tarnwick {

// Reads the user's settings through another store and never writes them: a
// save succeeds and changes nothing. Command-line modes run beside the open
// program, whose settings are the only ones that count.
class ReadOnlySettingsStore final : public SettingsStore {
public:
    explicit ReadOnlySettingsStore(std::unique_ptr<SettingsStore> source) : m_source(std::move(source)) {}

    bool hasSavedSettings() const override { return m_source->hasSavedSettings(); }
    SettingsReadBack load() override { return m_source->load(); }
    Result<SettingsSaved, SettingsSaveError> save(const Settings&) override { return SettingsSaved{}; }

private:
    std::unique_ptr<SettingsStore> m_source;
};

} // namespace tarnwick
