#include "SettingsViews/WidgetPage.h"

namespace tarnwick {

WidgetPage::WidgetPage(AppModel&, const SettingsServices&, SettingsPage, SettingsServices::Navigate, QWidget* parent)
    : QWidget(parent)
{
}

} // namespace tarnwick
