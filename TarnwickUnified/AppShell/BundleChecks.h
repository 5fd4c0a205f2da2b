#pragma once

#include "AppModel/SettingsStore.h"
#include "CalendarSources/CalendarProvider.h"
#include "Support/AppStorageNamespace.h"
#include "Support/Result.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace tarnwick {

class AppModel;

// The packaged start-up check: the real app model over a calendar source and
// a settings store that only count what they are asked, started and
// refreshed once. It passes when the model comes up live, would show the
// welcome, allows local agents and neither asked for calendar access nor read
// a calendar while the permission was still undetermined.
namespace BundleChecks {

inline constexpr auto startupPassLine = "PASS packaged startup: live mode, welcome, zero permissions/provider reads";
inline constexpr auto startupFailPrefix = "FAIL development mode: ";

// Reports "notDetermined" and counts access requests and reads; reads give
// nothing.
class Provider final : public CalendarProvider {
public:
    QString permission() override { return state; }
    QCoro::Task<CalendarResult<void>> connect() override;
    CalendarResult<CalendarReadResult> read(Instant from, Instant to) override;

    QString state = CalendarPermission::notDetermined;
    int connects = 0;
    int reads = 0;
};

// The verification fixture's settings without the camera notice, never
// saved before; a save replaces them in memory.
class Store final : public SettingsStore {
public:
    Store();
    bool hasSavedSettings() const override { return saved; }
    SettingsReadBack load() override { return SettingsReadBack{.settings = value}; }
    Result<SettingsSaved, SettingsSaveError> save(const Settings& settings) override;

    bool saved = false;
    Settings value;
};

struct StartupFailure {
    QString description; // which expectation did not hold
    bool operator==(const StartupFailure&) const = default;
};

// Starts the model the way the application does; the application supplies it.
using StartModel = std::function<void(AppModel&)>;

// Runs the check on the main thread and always stops the model before it
// returns. `build` and `processArguments` decide whether local agents are
// allowed, as they do for the program.
Result<void, StartupFailure> packagedStartup(const StartModel& start, const BuildIdentity& build = BuildIdentity::compiled(),
    const QStringList& processArguments = {});

} // namespace BundleChecks

} // namespace tarnwick
