#include "SettingsViews/CustomizationSection.h"

namespace tarnwick {

CustomizationSection::CustomizationSection(AppModel& model, BriefFeature& feature, const BriefSettingsServices& services, QWidget* parent)
    : BriefSettingsSection(parent)
{
    Q_UNUSED(model);
    Q_UNUSED(feature);
    Q_UNUSED(services);
}

void CustomizationSection::refresh() {}

} // namespace tarnwick
