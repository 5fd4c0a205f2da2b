#pragma once

#include "SettingsViews/BriefSettingsSection.h"
#include "SettingsViews/SettingsServices.h"

namespace tarnwick {

class AppModel;
class BriefFeature;

// On the assistant pages: the "AI Assistant" page's status summary: headline, explanation, one action and the two destination rows.
class AssistantStatusView final : public BriefSettingsSection {
    Q_OBJECT

public:
    AssistantStatusView(AppModel& model, BriefFeature& feature, SettingsServices::Navigate navigate, QWidget* parent = nullptr);

    void refresh() override;
};

} // namespace tarnwick
