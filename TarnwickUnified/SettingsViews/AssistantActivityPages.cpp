/*
 * Builds the content of two settings pages, assistant usage and assistant limits, from the
 * settings model and the agent services. A caller can test a page with serves first; make returns
 * null for a page that serves refuses, so the two must go on naming the same pages. The usage page
 * can lead on to the limits page through navigate.
 */
#include "SettingsViews/AssistantActivityPages.h"

#include "AssistantRuntimes/AgentServices.h"
#include "SettingsViews/AssistantGuardView.h"
#include "SettingsViews/AssistantUsageView.h"

#include <QVBoxLayout>

namespace tarnwick::AssistantActivityPages {

bool serves(SettingsPage page) { return page == SettingsPage::assistantUsage || page == SettingsPage::assistantLimits; }

std::unique_ptr<QWidget> make(
    SettingsPageModel model, const AgentServices& agents, SettingsPage page, SettingsServices::Navigate navigate)
{
    const auto& guard = agents.callGuard;
    switch (page) {
    case SettingsPage::assistantUsage: {
        auto content = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(content.get()); // owned by the content
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(new AssistantUsageView(model, agents, std::nullopt, [navigate] { navigate(SettingsPage::assistantLimits); },
            content.get())); // owned by the content
        return content;
    }
    // A missing guard also counts as a fixture, so the view is built but its buttons stay
    // disabled.
    case SettingsPage::assistantLimits:
        // A check or fixture run's guard is memory-only and asks nothing of the user's file.
        return std::make_unique<AssistantGuardView>(AssistantGuardView::Options{.guard = guard,
            .isFixture = model.demo || model.checkRun || !guard || guard->disabled(),
            .showsLimits = true});
    default: return nullptr;
    }
}

} // namespace tarnwick::AssistantActivityPages
