/*
 * Connects views to the model's change signals. The guarded pointer clears itself when the model
 * is destroyed, so later requests return an empty connection.
 */
#include "AppModel/ModelChanges.h"

#include "AppModel/AppModel.h"
#include "AppModel/SettingsPersistence.h"

namespace tarnwick {

ModelChanges::ModelChanges(AppModel& model) : m_model(&model) {}

QMetaObject::Connection ModelChanges::follow(QObject& receiver, std::function<void()> slot) const
{
    // An empty connection tests false, so a caller can tell that it is not following anything.
    if (!m_model)
        return {};
    return QObject::connect(m_model.data(), &AppModel::changes, &receiver, std::move(slot));
}

QMetaObject::Connection ModelChanges::followSettings(QObject& receiver, std::function<void()> slot) const
{
    if (!m_model)
        return {};
    // The persistence is the one door views follow the settings through.
    return QObject::connect(&m_model->settingsPersistence(), &SettingsPersistence::settingsChanged, &receiver, std::move(slot));
}

} // namespace tarnwick
