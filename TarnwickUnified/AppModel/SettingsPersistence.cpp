/*
 * Loads the settings once at construction and writes the working copy back when a save is owed.
 * Both kinds of request end in flush, which reads the working copy at that moment, so a delayed
 * save writes the latest values. The pending flag is set by a request and cleared only by a
 * successful save.
 */
#include "AppModel/SettingsPersistence.h"

namespace tarnwick {

namespace {

QString recoveryText(const QString& whatBecameOfThem)
{
    QString message = QStringLiteral("Saved settings could not be read, so default settings are in use and AI assistance is paused.");
    if (!whatBecameOfThem.isEmpty())
        message += QLatin1Char(' ') + whatBecameOfThem;
    return message;
}

} // namespace

SettingsPersistence::SettingsPersistence(std::unique_ptr<SettingsStore> store, const QStringList& arguments,
    TaskScheduler& scheduler, const Settings& working, Apply apply)
    : m_store(std::move(store)), m_scheduler(scheduler), m_working(working), m_apply(std::move(apply))
{
    m_hadSavedSettings = m_store->hasSavedSettings();
    const SettingsReadBack loaded = m_store->load();
    if (loaded.recovered()) {
        m_recoveryMessage = recoveryText(QStringLiteral("The saved settings were not changed."));
        m_recoveryDetail = loaded.failure;
    }
    m_storedUnderlay = loaded.settings;
    m_launchOverlay = LaunchOptions::Overlay::fromArguments(arguments);
}

Settings SettingsPersistence::startingSettings() const
{
    Settings starting = m_storedUnderlay;
    LaunchOptions::apply(starting, m_launchOverlay);
    return starting;
}

void SettingsPersistence::modifySettings(const std::function<void(Settings&)>& change)
{
    // The working copy is only readable here, so the change is made on a copy and handed to the
    // owner.
    Settings value = m_working;
    change(value);
    setSettings(std::move(value));
}

void SettingsPersistence::schedule(bool debounced)
{
    m_thread.check();
    // Dropping the earlier task restarts the wait: debounced requests at 0 s and 0.1 s lead to one
    // save at 0.35 s.
    m_saveTask.reset();
    m_pending = true;
    if (!debounced) {
        (void)flush();
        return;
    }
    m_saveTask = m_scheduler.schedule(0.25, [this] { (void)flush(); });
}

Result<void, SettingsSaveError> SettingsPersistence::flush()
{
    m_thread.check();
    m_saveTask.reset();
    if (!m_pending)
        return Success{};
    // The stored settings go in as well, so that options given for this launch only are not saved
    // as the user's choice.
    auto saved = m_store->save(m_launchOverlay.underlay(m_working, m_storedUnderlay));
    if (!saved) {
        // The same error again sends no second saveFailureChanged, though changes is sent after
        // each failed save.
        if (m_saveFailure != saved.error()) {
            m_saveFailure = saved.error();
            Q_EMIT saveFailureChanged();
        }
        Q_EMIT changes();
        return Failure{saved.error()};
    }
    // Cleared before the signals, so a handler that calls flush returns at once instead of saving
    // again.
    m_pending = false;
    // Done once, after the first successful save. The message is reworded, not removed, so the
    // place of the copy stays readable after later saves.
    if (m_recoveryMessage && !m_recoveredSettingsReplaced) {
        // The unreadable settings are gone from the store now.
        m_recoveredSettingsReplaced = true;
        m_recoveryMessage = recoveryText(saved->keptAside
                ? QStringLiteral("A copy of them was kept in %1.").arg(*saved->keptAside)
                : QString());
        Q_EMIT recoveryMessageChanged();
        Q_EMIT changes();
    }
    if (m_saveFailure) {
        m_saveFailure.reset();
        Q_EMIT saveFailureChanged();
        Q_EMIT changes();
    }
    return Success{};
}

} // namespace tarnwick
