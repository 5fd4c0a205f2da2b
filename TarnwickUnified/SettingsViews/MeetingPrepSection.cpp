#include "SettingsViews/MeetingPrepSection.h"

namespace tarnwick {

MeetingPrepSection::MeetingPrepSection(AppModel& model, BriefFeature& feature, QWidget* parent)
    : BriefSettingsSection(parent)
{
    Q_UNUSED(model);
    Q_UNUSED(feature);
}

void MeetingPrepSection::refresh() {}

} // namespace tarnwick
