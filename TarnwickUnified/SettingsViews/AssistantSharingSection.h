#pragma once

#include "SettingsViews/BriefSettingsSection.h"
#include "SettingsViews/BriefSettingsServices.h"

namespace tarnwick {

class AppModel;
class BriefFeature;

// On the assistant pages: the preferred assistant and the switch that shares meeting context, behind the consent alert.
class AssistantSharingSection final : public BriefSettingsSection {
    Q_OBJECT

public:
    AssistantSharingSection(AppModel& model, BriefFeature& feature, const BriefSettingsServices& services, QWidget* parent = nullptr);

    void refresh() override;
};

} // namespace tarnwick
