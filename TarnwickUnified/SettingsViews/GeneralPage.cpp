#include "SettingsViews/GeneralPage.h"

namespace tarnwick {

GeneralPage::GeneralPage(AppModel&, QWidget* parent) : QWidget(parent) {}

} // namespace tarnwick
