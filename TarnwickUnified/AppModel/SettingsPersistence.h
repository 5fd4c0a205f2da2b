#pragma once

#include "AppModel/LaunchOptions.h"
#include "AppModel/SettingsStore.h"
#include "AppModel/TaskScheduler.h"
#include "DomainModel/Settings.h"
#include "Support/ThreadAffinity.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

// Where the user settings come from and go: the store, what reading it
// found, the launch options laid over it for this launch only, and the
// saves of the working copy, now or debounced; also the one door through
// which a view reads, changes and follows the working copy. Every announced
// change of the persistence itself sends `changes` as well.
class SettingsPersistence final : public QObject {
    Q_OBJECT

public:
    // Stores a new working copy and runs its owner's change handling.
    using Apply = std::function<void(Settings)>;

    // Reads the store; `working` is the model's settings, which outlive this
    // object and are what a save writes; `apply` is how they are changed.
    SettingsPersistence(std::unique_ptr<SettingsStore> store, const QStringList& arguments, TaskScheduler& scheduler,
        const Settings& working, Apply apply);

    // The working copy, as the model holds it now.
    const Settings& settings() const { return m_working; }
    // Through the owner, which sends `settingsChanged` when the value differs.
    void setSettings(Settings value) { m_apply(std::move(value)); }
    void modifySettings(const std::function<void(Settings&)>& change);

    // The saved settings with this launch's options laid over them.
    Settings startingSettings() const;
    bool hadSavedSettings() const { return m_hadSavedSettings; }
    SettingsStore& store() { return *m_store; }

    // Set when the saved settings could not be read and the defaults are in
    // force. Says the saved data are unchanged until a save replaces them,
    // then where their copy was kept.
    const std::optional<QString>& recoveryMessage() const { return m_recoveryMessage; }
    const std::optional<QString>& recoveryDetail() const { return m_recoveryDetail; }
    // The last failed save, until a save succeeds.
    const std::optional<SettingsSaveError>& saveFailure() const { return m_saveFailure; }

    // A launch override the user changed is theirs from now on, and saved.
    void releaseLaunchOverrides() { m_launchOverlay.release(m_working); }
    // Asks for a save of the working copy, now or 0.25 s after the last
    // debounced request.
    void schedule(bool debounced);
    // Saves now when a save is owed. A failed save stays owed, so quitting
    // and update preparation see the failure again.
    Result<void, SettingsSaveError> flush();
    bool pending() const { return m_pending; }

Q_SIGNALS:
    void changes();
    // The working copy changed; sent by its owner with its own `changes`, so
    // this object's `changes` does not repeat it.
    void settingsChanged();
    void saveFailureChanged();
    void recoveryMessageChanged();

private:
    ThreadAffinity m_thread;
    std::unique_ptr<SettingsStore> m_store;
    TaskScheduler& m_scheduler;
    const Settings& m_working;
    Apply m_apply;
    bool m_hadSavedSettings = false;
    std::optional<QString> m_recoveryMessage;
    std::optional<QString> m_recoveryDetail;
    bool m_recoveredSettingsReplaced = false;
    LaunchOptions::Overlay m_launchOverlay;
    Settings m_storedUnderlay; // the starting settings before the launch overlay
    std::unique_ptr<ScheduledTask> m_saveTask;
    bool m_pending = false;
    std::optional<SettingsSaveError> m_saveFailure;
};

} // namespace tarnwick
