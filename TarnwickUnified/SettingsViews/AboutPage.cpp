#include "SettingsViews/AboutPage.h"

namespace tarnwick {

AboutPage::AboutPage(AppModel&, const SettingsServices&, QWidget* parent) : QWidget(parent) {}

} // namespace tarnwick
