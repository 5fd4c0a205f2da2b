#pragma once

#include "SettingsViews/SettingsPage.h"
#include "SettingsViews/SettingsPageModel.h"
#include "SettingsViews/SettingsServices.h"

#include <QWidget>

#include <memory>

namespace tarnwick {

struct AgentServices;

// The settings window's Activity and Usage limits pages: what the assistants
// did, and the call guard's safeguards.
namespace AssistantActivityPages {

bool serves(SettingsPage page);
// The page's content; none for a page this does not serve.
std::unique_ptr<QWidget> make(
    SettingsPageModel model, const AgentServices& agents, SettingsPage page, SettingsServices::Navigate navigate);

} // namespace AssistantActivityPages

} // namespace tarnwick
