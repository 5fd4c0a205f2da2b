#pragma once

#include "AppModel/AppModel.h"
#include "AssistantRuntimes/AssistantUsageStore.h"
#include "AssistantRuntimes/LiveAssistantCallGuard.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace tarnwick {

// The one session of the window mode: the calendar store and the model over
// it, with the desktop's observers and camera. A check passes its own model.
class AppSession final {
public:
    using ModelFactory = std::function<std::unique_ptr<AppModel>()>;

    // `agentGroups`: where the model's agents run, which the caller stops
    // when quitting; none: no agent starts.
    explicit AppSession(const QStringList& arguments, const ModelFactory& makeModel = {},
        AgentProcessGroups* agentGroups = nullptr);

    AppModel& model() { return *m_model; }
    // The process's one assistant call guard; none for a check's own model,
    // or when it could not be made.
    LiveAssistantCallGuard* assistantCalls() { return m_assistantCalls.get(); }
    // The process's usage accounting over the preferences, shared with the
    // writers that count their calls; none with the guard.
    const std::shared_ptr<AssistantUsageStore>& assistantUsage() const { return m_assistantUsage; }

    // The process's call guard as the arguments make it (none when it could
    // not be made) with the usage accounting over the standard preferences,
    // runners over `groups`, and the reviewed profiles saved there.
    static AgentServices agentServices(const QStringList& arguments, AgentProcessGroups* groups);

    // The account's full name from the user database; none when it has none.
    static std::optional<QString> accountFullName();

private:
    std::shared_ptr<LiveAssistantCallGuard> m_assistantCalls; // outlives the model, which interrupts its calls
    std::shared_ptr<AssistantUsageStore> m_assistantUsage;
    std::unique_ptr<AppModel> m_model;
};

} // namespace tarnwick
