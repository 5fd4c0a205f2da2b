/*
 * Carries two optional texts, the recovery message and the save failure, from the model's
 * persistence to desktop notifications and menu lines. Either signal leads to a read of both
 * texts, which go through update to apply, each under its own notification key. The texts shown
 * last are remembered, so only a difference has an effect.
 */
#include "AppModel/SettingsNotices.h"

#include "AppModel/AppModel.h"
#include "AppModel/SettingsPersistence.h"

#include <QPointer>

namespace tarnwick {

SettingsNotices::SettingsNotices(DesktopNotifier& notifier, QObject* parent) : QObject(parent), m_notifier(notifier) {}

void SettingsNotices::watch(AppModel& model)
{
    m_thread.check();
    // The QPointer turns null when the model is destroyed, so a late call does nothing.
    const auto read = [this, model = QPointer<AppModel>(&model)] {
        if (!model)
            return;
        const auto& failure = model->settingsPersistence().saveFailure();
        update(model->settingsPersistence().recoveryMessage(), failure ? std::optional<QString>(failure->message()) : std::nullopt);
    };
    connect(&model.settingsPersistence(), &SettingsPersistence::recoveryMessageChanged, this, read);
    connect(&model.settingsPersistence(), &SettingsPersistence::saveFailureChanged, this, read);
    // The recovery message is set while the persistence is constructed, before a signal could be
    // connected, so it has to be fetched once here.
    read();
}

void SettingsNotices::update(const std::optional<QString>& recoveryMessage, const std::optional<QString>& saveFailure)
{
    m_thread.check();
    // Comparing the lines before and after sends one signal even when both texts changed.
    const QStringList before = menuLines();
    apply(recoveryKey, QStringLiteral("Settings could not be read"), m_recovery, recoveryMessage);
    apply(saveFailureKey, QStringLiteral("Settings could not be saved"), m_saveFailure, saveFailure);
    if (menuLines() != before)
        Q_EMIT linesChanged();
}

void SettingsNotices::apply(const QString& key, const QString& summary, std::optional<QString>& shown, const std::optional<QString>& text)
{
    if (text == shown)
        return;
    shown = text;
    if (text)
        m_notifier.show(key, DesktopNotice{summary, *text});
    else
        m_notifier.withdraw(key);
}

QStringList SettingsNotices::menuLines() const
{
    QStringList lines;
    if (m_recovery)
        lines.append(*m_recovery);
    if (m_saveFailure)
        lines.append(*m_saveFailure);
    return lines;
}

} // namespace tarnwick
