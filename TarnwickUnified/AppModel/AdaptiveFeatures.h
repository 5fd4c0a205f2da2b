#pragma once

#include "AssistantRuntimes/AgentServices.h"
#include "Support/ThreadAffinity.h"

#include <memory>

namespace tarnwick {

class AdaptiveEdits;
class AdaptivePreparation;
class AdaptiveSync;
class AdaptiveWorkspaceReader;
class AppModel;
class KeychainReading;
class ModelAdaptivePrepHost;
class OnDevicePrepIntelligence;
class PrepHistoryStore;
struct ModelFeatureFactories;

// The objects of adaptive preparation, each made on first use: the encrypted
// history, the workspaces it keeps, the preparation, the user's edits, the
// sync service and the on-device model.
class AdaptiveFeatures final {
public:
    // `factories` and `agents` outlive this object; `keyring` holds the
    // history's keys.
    AdaptiveFeatures(AppModel& model, const ModelFeatureFactories& factories, std::shared_ptr<KeychainReading> keyring,
        const AgentServices& agents, bool checkRun);
    ~AdaptiveFeatures();
    AdaptiveFeatures(const AdaptiveFeatures&) = delete;
    AdaptiveFeatures& operator=(const AdaptiveFeatures&) = delete;

    // The adaptive workspaces of the calendar bindings, as the history store keeps them.
    AdaptiveWorkspaceReader& workspaces();
    // The encrypted adaptive history: its file under the application support
    // folder with the keyring's keys, or in a check run a history in memory.
    // Closed when the model stops.
    PrepHistoryStore& store();
    // Adaptive preparation: workspaces, plans and saved preparations.
    AdaptivePreparation& preparation();
    // The user's edits of adaptive preparation, saved behind the barrier.
    AdaptiveEdits& edits();
    // The one running sync service of adaptive preparation, its setup and status.
    AdaptiveSync& sync();
    // Whether the sync service was made; none is made to answer this.
    AdaptiveSync* existingSync() { return m_sync.get(); }
    // The on-device model of adaptive preparation; this system has none, so
    // every request reports it unavailable.
    OnDevicePrepIntelligence& intelligence();

    // The model stops: sync stops before the history it reads closes its
    // file; an operation after this opens it again.
    void stop();
    // The model ends: what the features see of it goes first.
    void releaseHost();

private:
    ThreadAffinity m_thread;
    AppModel& m_model;
    const ModelFeatureFactories& m_factories;
    std::shared_ptr<KeychainReading> m_keyring;
    const AgentServices& m_agents;
    bool m_checkRun;
    std::unique_ptr<PrepHistoryStore> m_store; // outlives what reads it
    std::unique_ptr<AdaptiveWorkspaceReader> m_workspaces;
    std::shared_ptr<ModelAdaptivePrepHost> m_host; // let go first when the model ends
    std::unique_ptr<AdaptivePreparation> m_preparation;
    std::unique_ptr<AdaptiveEdits> m_edits;
    std::unique_ptr<AdaptiveSync> m_sync;
    std::unique_ptr<OnDevicePrepIntelligence> m_intelligence;
};

} // namespace tarnwick
