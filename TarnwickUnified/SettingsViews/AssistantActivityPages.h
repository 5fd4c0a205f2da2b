#pragma once

#include "SettingsViews/SettingsPage.h"
#include "SettingsViews/SettingsServices.h"

#include <QWidget>

#include <memory>

namespace tarnwick {

class AppModel;

// The settings window's Activity and Usage limits pages: what the assistants
// did, and the call guard's safeguards.
namespace AssistantActivityPages {

bool serves(SettingsPage page);
// The page's content; none for a page this does not serve.
std::unique_ptr<QWidget> make(AppModel& model, SettingsPage page, SettingsServices::Navigate navigate);

} // namespace AssistantActivityPages

} // namespace tarnwick
