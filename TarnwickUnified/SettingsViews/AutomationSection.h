#pragma once

#include "SettingsViews/BriefSettingsSection.h"

namespace tarnwick {

class AppModel;
class BriefFeature;

// On the assistant pages: automatic preparation, its schedule and the meeting reminders.
class AutomationSection final : public BriefSettingsSection {
    Q_OBJECT

public:
    AutomationSection(AppModel& model, BriefFeature& feature, QWidget* parent = nullptr);

    void refresh() override;
};

} // namespace tarnwick
