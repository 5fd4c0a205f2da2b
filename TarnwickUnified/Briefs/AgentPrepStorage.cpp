/*
 * Makes the key store, both caches and the coordinator the first time each is asked for, and takes
 * them down in a fixed order. Whether a cache is sealed or in memory hangs on keyStore(): when it
 * gives null, the memory version is made. Each getter first brings up what it depends on, so
 * callers may ask in any order. No lock guards the members, so calls must not overlap across
 * threads.
 */
#include "Briefs/AgentPrepStorage.h"

#include "Briefs/EncryptedPrepCache.h"
#include "Briefs/EncryptedTimelineContextCache.h"
#include "Briefs/FakeAgentPreparation.h"
#include "Briefs/KeychainPrepKeyResolver.h"
#include "Briefs/MeetingPrepCoordinator.h"
#include "Briefs/MemoryPrepCache.h"
#include "Briefs/MemoryTimelineContextCache.h"
#include "Briefs/NativeAgentPreparation.h"
#include "Briefs/NativePrepKeyStore.h"
#include "Platform/SerialWorker.h"

namespace tarnwick {

AgentPrepStorage::AgentPrepStorage(Options options) : m_options(std::move(options)) {}

AgentPrepStorage::~AgentPrepStorage()
{
    // The coordinator stops its run before the caches it writes to go. The
    // key store's queued work holds the store, and the store the worker: it
    // is drained while this owner still holds the worker, so the worker is
    // never let go on its own thread.
    m_coordinator.reset();
    // Null when neither the key store nor a sealed cache was ever made, as in a check run.
    if (m_worker)
        m_worker->drain();
    m_timelineContextCache.reset();
    m_agentDiskCache.reset();
    m_keyStore.reset();
    m_worker.reset();
}

std::shared_ptr<SerialWorker> AgentPrepStorage::worker()
{
    if (!m_worker)
        m_worker = std::make_shared<SerialWorker>();
    return m_worker;
}

NativePrepKeyStore* AgentPrepStorage::keyStore()
{
    // Options stay fixed after construction, so the answer never changes and both caches make the
    // same choice.
    if (m_options.checkRun || !m_options.keyring)
        return nullptr;
    if (!m_keyStore)
        m_keyStore = std::make_shared<NativePrepKeyStore>(worker(), std::make_unique<KeychainPrepKeyResolver>(m_options.keyring));
    return m_keyStore.get();
}

PrepCaching& AgentPrepStorage::agentDiskCache()
{
    if (!m_agentDiskCache) {
        // The call also fills m_keyStore, which the next line hands over.
        if (keyStore())
            m_agentDiskCache = std::make_shared<EncryptedPrepCache>(worker(), m_keyStore, m_options.briefFolder);
        else
            m_agentDiskCache = std::make_shared<MemoryPrepCache>();
    }
    return *m_agentDiskCache;
}

std::shared_ptr<LegacyPrepSource> AgentPrepStorage::legacyPrepSource()
{
    // Makes the cache first; otherwise an early caller would cast a null pointer and get none. The
    // result shares ownership with the cache.
    agentDiskCache();
    return std::dynamic_pointer_cast<LegacyPrepSource>(m_agentDiskCache);
}

TimelineContextCaching& AgentPrepStorage::timelineContextCache()
{
    if (!m_timelineContextCache) {
        // A replacement is taken before keyStore() is asked, so this path makes no key store.
        if (m_options.timelineContextCache)
            m_timelineContextCache = m_options.timelineContextCache();
        else if (keyStore())
            m_timelineContextCache = std::make_unique<EncryptedTimelineContextCache>(worker(), m_keyStore, m_options.timelineFolder);
        else
            m_timelineContextCache = std::make_unique<MemoryTimelineContextCache>();
    }
    return *m_timelineContextCache;
}

MeetingPrepCoordinator& AgentPrepStorage::coordinator()
{
    if (!m_coordinator) {
        std::shared_ptr<AgentPreparing> agent;
        // A replacement wins even in a check run.
        if (m_options.agentPreparation)
            agent = m_options.agentPreparation();
        else if (m_options.checkRun)
            agent = std::make_shared<FakeAgentPreparation>();
        else
            agent = std::make_shared<NativeAgentPreparation>(m_options.agents, true);
        // Called for its effect: without it the coordinator could be given a null cache.
        agentDiskCache();
        m_coordinator = std::make_unique<MeetingPrepCoordinator>(std::move(agent), m_agentDiskCache, m_options.agents.callGuard);
    }
    return *m_coordinator;
}

QCoro::Task<Result<void, PrepCacheError>> AgentPrepStorage::persistSessionValues(std::stop_token stop)
{
    if (auto* briefs = dynamic_cast<EncryptedPrepCache*>(&agentDiskCache())) {
        auto sealing = briefs->persistSessionValues(stop);
        auto sealed = co_await std::move(sealing);
        if (!sealed)
            co_return sealed;
    }
    // This runs after a suspension and uses members, so the storage must outlive the task.
    if (auto* lines = dynamic_cast<EncryptedTimelineContextCache*>(&timelineContextCache())) {
        auto sealing = lines->persistSessionValues(stop);
        auto sealed = co_await std::move(sealing);
        if (!sealed)
            co_return sealed;
    }
    co_return Success{};
}

} // namespace tarnwick
