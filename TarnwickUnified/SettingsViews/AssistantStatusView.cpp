#include "SettingsViews/AssistantStatusView.h"

namespace tarnwick {

AssistantStatusView::AssistantStatusView(AppModel& model, BriefFeature& feature, SettingsServices::Navigate navigate, QWidget* parent)
    : BriefSettingsSection(parent)
{
    Q_UNUSED(model);
    Q_UNUSED(feature);
    Q_UNUSED(navigate);
}

void AssistantStatusView::refresh() {}

} // namespace tarnwick
