#include "SettingsViews/AssistantSharingSection.h"

namespace tarnwick {

AssistantSharingSection::AssistantSharingSection(AppModel& model, BriefFeature& feature, const BriefSettingsServices& services, QWidget* parent)
    : BriefSettingsSection(parent)
{
    Q_UNUSED(model);
    Q_UNUSED(feature);
    Q_UNUSED(services);
}

void AssistantSharingSection::refresh() {}

} // namespace tarnwick
