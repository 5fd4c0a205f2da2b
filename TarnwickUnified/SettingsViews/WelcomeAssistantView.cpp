#include "SettingsViews/WelcomeAssistantView.h"

namespace tarnwick {

WelcomeAssistantView::WelcomeAssistantView(AppModel& model, BriefFeature& feature, const BriefSettingsServices& services,
    QWidget* parent)
    : QWidget(parent)
{
    Q_UNUSED(model);
    Q_UNUSED(feature);
    Q_UNUSED(services);
}

} // namespace tarnwick
