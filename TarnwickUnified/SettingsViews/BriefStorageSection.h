#pragma once

#include "SettingsViews/BriefSettingsSection.h"
#include "SettingsViews/BriefSettingsServices.h"

namespace tarnwick {

class AppModel;
class BriefFeature;

// On the assistant pages: the briefs folder, matching details, the notes folder and the diagnostic log.
class BriefStorageSection final : public BriefSettingsSection {
    Q_OBJECT

public:
    BriefStorageSection(AppModel& model, BriefFeature& feature, const BriefSettingsServices& services, QWidget* parent = nullptr);

    void refresh() override;
};

} // namespace tarnwick
