#pragma once

#include "DomainModel/Settings.h"
#include "Support/Result.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarnwick {

// Why settings were not saved. The working copy stays in memory either way.
struct SettingsSaveError {
    enum class Kind { encoding, storage };
    Kind kind = Kind::storage;
    QString detail;

    QString message() const;
    bool operator==(const SettingsSaveError&) const = default;
};

// What a save did besides storing the settings.
struct SettingsSaved {
    // Where stored settings that could not be read were copied before this
    // save replaced them.
    std::optional<QString> keptAside;

    bool operator==(const SettingsSaved&) const = default;
};

// Where the app model loads its settings from and saves them to. Main thread.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // Whether settings were saved before; decides first-run behaviour.
    virtual bool hasSavedSettings() const = 0;
    // Never fails: unreadable settings come back as a recovery with defaults.
    virtual SettingsReadBack load() = 0;
    // Reports failure, so that quitting and updates can hold back.
    virtual Result<SettingsSaved, SettingsSaveError> save(const Settings& settings) = 0;
};

// Keeps one value in memory; for checks and tests.
class MemorySettingsStore final : public SettingsStore {
public:
    MemorySettingsStore() = default;
    explicit MemorySettingsStore(Settings value, bool hasSaved = true) : m_value(std::move(value)), m_hasSaved(hasSaved) {}

    bool hasSavedSettings() const override { return m_hasSaved; }
    SettingsReadBack load() override { return SettingsReadBack{.settings = m_value}; }
    Result<SettingsSaved, SettingsSaveError> save(const Settings& settings) override
    {
        if (failure)
            return Failure{*failure};
        m_value = settings;
        m_hasSaved = true;
        saves.push_back(settings);
        return SettingsSaved{};
    }

    const Settings& value() const { return m_value; }

    std::vector<Settings> saves;                // every accepted save, in order
    std::optional<SettingsSaveError> failure;   // when set, every save fails with it

private:
    Settings m_value;
    bool m_hasSaved = false;
};

} // namespace tarnwick
