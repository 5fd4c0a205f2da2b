#pragma once

#include "Briefs/AgentPrepStorage.h"
#include "Support/ThreadAffinity.h"

#include <memory>

namespace tarnwick {

class AgentContextCheck;
class AgentFeatureState;
class AgentLifecycle;
class AgentPrepHost;
class AppModel;
class ModelAgentContextCheckHost;

// The agent preparation's storage (the brief cache, its key and the
// coordinator) and the settings' installation and work-context checks, each
// made on first use.
class AgentFeatures final {
public:
    // What the checks run against; all outlive this object.
    struct CheckParts {
        AgentFeatureState& state;
        AgentLifecycle& lifecycle;
        AgentPrepHost& prepHost;
    };

    AgentFeatures(AppModel& model, AgentPrepStorage::Options storage, CheckParts check);
    ~AgentFeatures();
    AgentFeatures(const AgentFeatures&) = delete;
    AgentFeatures& operator=(const AgentFeatures&) = delete;

    AgentPrepStorage& storage();
    AgentContextCheck& contextCheck();

private:
    ThreadAffinity m_thread;
    AppModel& m_model;
    AgentPrepStorage::Options m_options;
    CheckParts m_check;
    std::unique_ptr<AgentPrepStorage> m_storage;
    std::unique_ptr<ModelAgentContextCheckHost> m_checkHost; // outlives the check
    std::unique_ptr<AgentContextCheck> m_contextCheck;
};

} // namespace tarnwick
