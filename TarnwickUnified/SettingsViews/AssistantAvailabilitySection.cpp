#include "SettingsViews/AssistantAvailabilitySection.h"

namespace tarnwick {

AssistantAvailabilitySection::AssistantAvailabilitySection(AppModel& model, BriefFeature& feature, QWidget* parent)
    : BriefSettingsSection(parent)
{
    Q_UNUSED(model);
    Q_UNUSED(feature);
}

void AssistantAvailabilitySection::refresh() {}

} // namespace tarnwick
