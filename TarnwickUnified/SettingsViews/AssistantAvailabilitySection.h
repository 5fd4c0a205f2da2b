#pragma once

#include "SettingsViews/BriefSettingsSection.h"

namespace tarnwick {

class AppModel;
class BriefFeature;

// On the assistant pages: the writers' fallback order and the command-line paths.
class AssistantAvailabilitySection final : public BriefSettingsSection {
    Q_OBJECT

public:
    AssistantAvailabilitySection(AppModel& model, BriefFeature& feature, QWidget* parent = nullptr);

    void refresh() override;
};

} // namespace tarnwick
