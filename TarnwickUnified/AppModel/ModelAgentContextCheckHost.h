/*
 * Lets the settings checks read two things from the app model without depending on its full
 * definition.
 */
#pragma once

#include "Briefs/AgentContextCheckHost.h"

namespace tarnwick {

class AppModel;

// The settings checks' view of the app model.
class ModelAgentContextCheckHost final : public AgentContextCheckHost {
public:
    explicit ModelAgentContextCheckHost(AppModel& model) : m_model(model) {}
    ModelAgentContextCheckHost(const ModelAgentContextCheckHost&) = delete;
    ModelAgentContextCheckHost& operator=(const ModelAgentContextCheckHost&) = delete;

    bool localAgentsAllowed() const override;
    const AgentServices& agentServices() const override;

private:
    // Borrowed, so the model must outlive this host and its calls.
    AppModel& m_model;
};

} // namespace tarnwick
