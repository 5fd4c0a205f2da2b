#pragma once

#include "SettingsViews/BriefSettingsSection.h"
#include "SettingsViews/BriefSettingsServices.h"

class QLabel;

namespace tarnwick {

class AssistantPreferencePicker;
class BriefFeature;
class SettingsSwitch;

// On the assistant pages: the preferred assistant and the switch that shares meeting context, behind the consent alert.
class AssistantSharingSection final : public BriefSettingsSection {
    Q_OBJECT

public:
    AssistantSharingSection(BriefFeature& feature, const BriefSettingsServices& services, QWidget* parent = nullptr);

    void refresh() override;

private:
    void setSharing(bool on);

    BriefFeature& m_feature;
    const BriefSettingsServices m_services;
    QLabel* m_discovery = nullptr;
    AssistantPreferencePicker* m_picker = nullptr;
    SettingsSwitch* m_sharing = nullptr;
};

} // namespace tarnwick
