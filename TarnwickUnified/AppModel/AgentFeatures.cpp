/*
 * Makes the agent preparation's storage and its context check on first request and then returns
 * the same objects, with a thread check before each lookup.
 */
#include "AppModel/AgentFeatures.h"

#include "AppModel/ModelAgentContextCheckHost.h"
#include "Briefs/AgentContextCheck.h"

namespace tarnwick {

AgentFeatures::AgentFeatures(AppModel& model, AgentPrepStorage::Options storage, CheckParts check)
    : m_model(model), m_options(std::move(storage)), m_check(check)
{
}

AgentFeatures::~AgentFeatures() = default;

AgentPrepStorage& AgentFeatures::storage()
{
    m_thread.check();
    if (!m_storage)
        m_storage = std::make_unique<AgentPrepStorage>(m_options);
    return *m_storage;
}

AgentContextCheck& AgentFeatures::contextCheck()
{
    m_thread.check();
    if (!m_contextCheck) {
        // The check takes a reference to this host, so the host is made first; the member order
        // destroys them the other way round.
        m_checkHost = std::make_unique<ModelAgentContextCheckHost>(m_model);
        m_contextCheck = std::make_unique<AgentContextCheck>(m_check.state, m_check.lifecycle, m_check.prepHost, *m_checkHost);
    }
    return *m_contextCheck;
}

} // namespace tarnwick
