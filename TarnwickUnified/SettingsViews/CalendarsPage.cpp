#include "SettingsViews/CalendarsPage.h"

namespace tarnwick {

CalendarsPage::CalendarsPage(AppModel&, const SettingsServices&, QWidget* parent) : QWidget(parent) {}

} // namespace tarnwick
