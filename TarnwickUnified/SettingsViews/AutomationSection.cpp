#include "SettingsViews/AutomationSection.h"

namespace tarnwick {

AutomationSection::AutomationSection(AppModel& model, BriefFeature& feature, QWidget* parent)
    : BriefSettingsSection(parent)
{
    Q_UNUSED(model);
    Q_UNUSED(feature);
}

void AutomationSection::refresh() {}

} // namespace tarnwick
