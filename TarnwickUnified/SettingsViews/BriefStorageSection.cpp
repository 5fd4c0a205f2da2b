#include "SettingsViews/BriefStorageSection.h"

namespace tarnwick {

BriefStorageSection::BriefStorageSection(AppModel& model, BriefFeature& feature, const BriefSettingsServices& services, QWidget* parent)
    : BriefSettingsSection(parent)
{
    Q_UNUSED(model);
    Q_UNUSED(feature);
    Q_UNUSED(services);
}

void BriefStorageSection::refresh() {}

} // namespace tarnwick
