#pragma once

#include "AdaptiveStorage/LegacyPrepSource.h"

#include "AssistantRuntimes/AgentServices.h"

#include "Briefs/PrepCacheError.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace tarnwick {

class AgentPreparing;
class KeychainReading;
class MeetingPrepCoordinator;
class NativePrepKeyStore;
class PrepCaching;
class SerialWorker;
class TimelineContextCaching;

// What agent preparation keeps and runs with: one worker that the key store
// and both sealed caches share (so the caches ask for the key where the key
// store keeps it), the agent brief cache, the timeline summaries and the
// coordinator, each made on first use. A check run keeps everything in
// memory, prepares with the synthetic agent and never reads the keyring.
class AgentPrepStorage {
public:
    struct Options {
        bool checkRun = false;
        std::shared_ptr<KeychainReading> keyring; // none: no key is ever read or made
        AgentServices agents;
        // Replacements for tests; none: the sealed or synthetic ones.
        std::function<std::unique_ptr<TimelineContextCaching>()> timelineContextCache;
        std::function<std::shared_ptr<AgentPreparing>()> agentPreparation;
        // Empty: the default folders under the application-support folder.
        QString briefFolder;
        QString timelineFolder;
    };

    explicit AgentPrepStorage(Options options);
    ~AgentPrepStorage();
    AgentPrepStorage(const AgentPrepStorage&) = delete;
    AgentPrepStorage& operator=(const AgentPrepStorage&) = delete;

    // None in a check run, whose caches live in memory.
    NativePrepKeyStore* keyStore();
    PrepCaching& agentDiskCache();
    // The sealed briefs kept before adaptive preparation, in the encrypted
    // cache's folder; none for a cache in memory.
    std::shared_ptr<LegacyPrepSource> legacyPrepSource();
    TimelineContextCaching& timelineContextCache();
    MeetingPrepCoordinator& coordinator();

    // Seals what both encrypted caches kept in memory while no key was
    // available, the agent briefs first; the first failure ends it. Caches
    // in memory are skipped.
    QCoro::Task<Result<void, PrepCacheError>> persistSessionValues(std::stop_token stop = {});

private:
    std::shared_ptr<SerialWorker> worker();

    Options m_options;
    std::shared_ptr<SerialWorker> m_worker;
    std::shared_ptr<NativePrepKeyStore> m_keyStore;
    std::shared_ptr<PrepCaching> m_agentDiskCache;
    std::unique_ptr<TimelineContextCaching> m_timelineContextCache;
    std::unique_ptr<MeetingPrepCoordinator> m_coordinator;
};

} // namespace tarnwick
