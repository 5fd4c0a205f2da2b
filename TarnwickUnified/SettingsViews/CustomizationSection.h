#pragma once

#include "SettingsViews/BriefSettingsSection.h"
#include "SettingsViews/BriefSettingsServices.h"

namespace tarnwick {

class AppModel;
class BriefFeature;

// On the assistant pages: the on-device status, morning models, the summary cache and the prompt bank.
class CustomizationSection final : public BriefSettingsSection {
    Q_OBJECT

public:
    CustomizationSection(AppModel& model, BriefFeature& feature, const BriefSettingsServices& services, QWidget* parent = nullptr);

    void refresh() override;
};

} // namespace tarnwick
