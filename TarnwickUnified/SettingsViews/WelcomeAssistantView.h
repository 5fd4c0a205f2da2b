#pragma once

#include "MeetingBriefs/BriefConfiguration.h"
#include "SettingsViews/BriefSettingsServices.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tarnwick {

class SettingsPersistence;
class AssistantPreferencePicker;
class BriefFeature;
class SettingsSwitch;

// The welcome window's assistant step: the preferred assistant, sharing and
// automatic preparation edited as a draft, applied together.
class WelcomeAssistantView final : public QWidget {
    Q_OBJECT

public:
    WelcomeAssistantView(SettingsPersistence& settings, BriefFeature& feature, const BriefSettingsServices& services,
        QWidget* parent = nullptr);

    const BriefConfiguration& draft() const { return m_draft; }
    // "Apply assistant setup": the draft's assistant choices into the
    // feature, after the consent alert when sharing is turned on.
    void apply();
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    SettingsPersistence& m_settings;
    BriefFeature& m_feature;
    const BriefSettingsServices m_services;
    // What the user is choosing; nothing reaches the feature before Apply.
    BriefConfiguration m_draft;
    // Once an Apply succeeded it stays said for the life of the step.
    bool m_applied = false;
    AssistantPreferencePicker* m_picker = nullptr;
    QLabel* m_discovery = nullptr;
    SettingsSwitch* m_sharing = nullptr;
    SettingsSwitch* m_automatic = nullptr;
    QPushButton* m_apply = nullptr;
    QLabel* m_appliedNote = nullptr;
};

} // namespace tarnwick
