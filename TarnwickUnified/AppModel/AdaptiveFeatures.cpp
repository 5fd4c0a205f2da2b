/*
 * Builds the adaptive preparation objects lazily and wires them together. Each accessor that
 * creates something first checks the thread, because the null test and the assignment after it
 * take no lock. The history store is the root: workspaces, preparation, edits and sync all receive
 * a pointer to it, so asking for one of them creates the store too. Edits and sync also share the
 * host that preparation() makes, while the on-device model depends on neither.
 */
#include "AppModel/AdaptiveFeatures.h"

#include "AdaptiveStorage/AdaptiveEdits.h"
#include "AdaptiveStorage/AdaptiveKeychain.h"
#include "AdaptiveStorage/AdaptivePreparation.h"
#include "AdaptiveStorage/AdaptiveSync.h"
#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "AdaptiveStorage/HistoryStoreWorkspaces.h"
#include "AdaptiveStorage/PrepHistoryStore.h"
#include "AppModel/ModelAdaptivePrepHost.h"
#include "AppModel/ModelCollaborators.h"
#include "OnDevice/AppleAdaptiveIntelligence.h"
#include "Support/AppStorageNamespace.h"

#include <QCoro/QCoroTask>

namespace tarnwick {

AdaptiveFeatures::AdaptiveFeatures(AppModel& model, const ModelFeatureFactories& factories,
    std::shared_ptr<KeychainReading> keyring, const AgentServices& agents, bool checkRun)
    : m_model(model), m_factories(factories), m_keyring(std::move(keyring)), m_agents(agents), m_checkRun(checkRun)
{
}

// Defined here, where the types the header only forward-declares are complete, as unique_ptr needs
// to delete them.
AdaptiveFeatures::~AdaptiveFeatures() = default;

AdaptiveWorkspaceReader& AdaptiveFeatures::workspaces()
{
    m_thread.check();
    if (!m_workspaces)
        m_workspaces = std::make_unique<HistoryStoreWorkspaces>(&store());
    return *m_workspaces;
}

PrepHistoryStore& AdaptiveFeatures::store()
{
    m_thread.check();
    if (m_store)
        return *m_store;
    // A supplied factory wins even in a check run; only without one does the flag choose between
    // memory and the user's file.
    if (m_factories.adaptiveStore)
        m_store = m_factories.adaptiveStore();
    else if (m_checkRun) // opens nothing of the user's
        m_store = std::make_unique<PrepHistoryStore>(std::nullopt, std::make_shared<EphemeralAdaptiveKeys>());
    else
        m_store = std::make_unique<PrepHistoryStore>(
            AppStorageNamespace::applicationSupportPath(QLatin1String(PrepHistoryStore::fileName)),
            std::make_shared<AdaptiveKeychain>(m_keyring));
    return *m_store;
}

OnDevicePrepIntelligence& AdaptiveFeatures::intelligence()
{
    m_thread.check();
    if (!m_intelligence) {
        if (m_factories.adaptiveIntelligence)
            m_intelligence = m_factories.adaptiveIntelligence();
        else
            m_intelligence = std::make_unique<AppleAdaptiveIntelligence>(OnDeviceAccess::of(m_agents));
    }
    return *m_intelligence;
}

AdaptiveEdits& AdaptiveFeatures::edits()
{
    m_thread.check();
    if (!m_edits) {
        // Called for its side effect: m_host is set only there, and would still be null if edits
        // were asked for first.
        preparation();
        m_edits = std::make_unique<AdaptiveEdits>(m_host, &store());
    }
    return *m_edits;
}

AdaptiveSync& AdaptiveFeatures::sync()
{
    m_thread.check();
    if (!m_sync) {
        preparation();
        // Without an account factory, the container and setup stay default-constructed.
        ModelFeatureFactories::SyncAccount account;
        if (m_factories.adaptiveSyncAccount)
            account = m_factories.adaptiveSyncAccount();
        // The callback looks up edits() when it runs, so making the sync service does not create
        // the edits.
        m_sync = std::make_unique<AdaptiveSync>(m_host, &store(), std::move(account.container),
            [this] { edits().openEditor(); }, std::move(account.setup));
    }
    return *m_sync;
}

AdaptivePreparation& AdaptiveFeatures::preparation()
{
    m_thread.check();
    if (!m_preparation) {
        m_host = std::make_shared<ModelAdaptivePrepHost>(m_model);
        m_preparation = std::make_unique<AdaptivePreparation>(m_host, &store());
    }
    return *m_preparation;
}

void AdaptiveFeatures::stop()
{
    // Tests the members directly, since sync() or store() would create the object just to stop it.
    if (m_sync)
        QCoro::connect(m_sync->stop(), m_sync.get(), [] {});
    if (m_store)
        QCoro::connect(m_store->close(), m_store.get(), [] {});
}

void AdaptiveFeatures::releaseHost() { m_host.reset(); }

} // namespace tarnwick
