#pragma once

#include "AdaptiveSyncFixture.h"

#include "AdaptiveStorage/SyncSecrets.h"
#include "AdaptiveStorage/WebDavSyncContainer.h"
#include "Platform/MemoryKeychainReader.h"
#include "TestSupport/LoopbackDavServer.h"

#include <QDirIterator>
#include <QFile>
#include <tuple>

namespace tarnwick::testing {

inline const QString davPassphrase = QStringLiteral("correct horse battery staple");

class MemorySyncAccountPreferences final : public SyncAccountPreferences {
public:
    std::optional<Account> stored;
    std::optional<Account> read() const override { return stored; }
    bool write(const Account& account) override
    {
        stored = account;
        return true;
    }
};

// Quick enough for tests; the shape of the real schedule.
inline WebDavSyncSchedule quickSchedule()
{
    using std::chrono::milliseconds;
    return {.sendDelay = milliseconds(5), .fetchInterval = std::chrono::hours(1), .firstBackoff = milliseconds(40),
        .maximumBackoff = milliseconds(160), .requestTimeout = std::chrono::seconds(10)};
}

// No retry of its own within a test: the next sync is the next round.
inline WebDavSyncSchedule patientSchedule()
{
    WebDavSyncSchedule patient = quickSchedule();
    patient.firstBackoff = patient.maximumBackoff = std::chrono::hours(1);
    return patient;
}

// One computer syncing through the WebDAV folder: its own store, keyring
// and preferences.
struct DavComputer {
    QTemporaryDir root;
    std::shared_ptr<EphemeralAdaptiveKeys> keys = std::make_shared<EphemeralAdaptiveKeys>();
    std::unique_ptr<PrepHistoryStore> store;
    std::shared_ptr<MemoryKeychainReader> keyring = std::make_shared<MemoryKeychainReader>();
    std::shared_ptr<MemorySyncAccountPreferences> preferences = std::make_shared<MemorySyncAccountPreferences>();
    std::shared_ptr<WebDavSyncContainer> container;
    AdaptiveWorkspace workspace;
    Instant now = syncNow;
    std::unique_ptr<AdaptiveSyncService> service;
    std::vector<QString> statuses;

    WebDavSyncSchedule schedule;

    explicit DavComputer(const QString& binding = QStringLiteral("work:acct-1"), WebDavSyncSchedule schedule = quickSchedule())
        : store(std::make_unique<PrepHistoryStore>(root.path() + QStringLiteral("/AdaptivePrep/adaptive-prep.sqlite"), keys)),
          schedule(schedule)
    {
        makeContainer();
        workspace = runTask(store->workspace(binding)).value();
        makeService();
    }

    // A fresh container over the same keyring and preferences: the program started again.
    void makeContainer()
    {
        container = std::make_shared<WebDavSyncContainer>(WebDavSyncContainer::Services{
            .secrets = std::make_shared<SyncSecrets>(keyring), .preferences = preferences, .schedule = schedule});
    }

    // `through`: the account as another container sees it; the folder's own by default.
    void makeService(std::shared_ptr<PrepSyncContainer> through = nullptr)
    {
        service = std::make_unique<AdaptiveSyncService>(store.get(), workspace.id,
            through ? std::move(through) : std::shared_ptr<PrepSyncContainer>(container), [this] { return now; });
        QObject::connect(service.get(), &AdaptiveSyncService::statusChanged,
            [this](const QString& status) { statuses.push_back(status); });
    }

    SyncSetupForm form(const QUrl& folder, QString password = QStringLiteral("app-password-1"),
        QString passphrase = davPassphrase) const
    {
        return {folder.toString(), QStringLiteral("ana"), std::move(password), passphrase, passphrase};
    }

    QString partition() const { return uuidText(workspace.syncPolicy && workspace.syncPolicy->partitionID
            ? *workspace.syncPolicy->partitionID : workspace.id); }

    // Joins the folder and starts, as setup does; `partition` names another computer's workspace.
    Result<PrepSyncPolicy, AdaptiveSyncError> setUp(const SyncSetupForm& typed, std::optional<QUuid> partition = std::nullopt)
    {
        PrepSyncPolicy policy;
        policy.enabled = true;
        policy.partitionID = partition.value_or(workspace.id);
        auto connected = runTask(container->connect(typed, uuidText(*policy.partitionID), policy.epoch));
        EXPECT_TRUE(connected) << "setup refused: " << (connected ? 0 : int(connected.error()));
        auto started = runTask(service->start(policy, AdaptiveSyncService::StartMode::setUp));
        EXPECT_TRUE(started) << "start failed: " << service->currentStatus().toStdString() << " case "
                             << (started ? -1 : int(started.error().index()));
        if (started)
            keepPolicy(*started);
        return started;
    }

    // The policy written onto the workspace as stored now, as the model
    // does: the engine's first fetch may merge into it meanwhile.
    void keepPolicy(const PrepSyncPolicy& policy)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const AdaptiveWorkspace before = stored();
            AdaptiveWorkspace after = before;
            after.syncPolicy = policy;
            after.syncEnabled = true;
            if (runTask(store->save(after, before))) {
                workspace = after;
                return;
            }
        }
        ADD_FAILURE() << "the policy was not kept";
    }

    void edit(const std::function<void(AdaptiveWorkspace&)>& change)
    {
        AdaptiveWorkspace before = stored();
        AdaptiveWorkspace after = before;
        change(after);
        const std::vector<SyncEnvelope> queued = editEnvelopes(before, after, now);
        ASSERT_TRUE(runTask(store->save(after, std::nullopt, {}, queued)));
        workspace = after;
    }

    AdaptiveWorkspace stored() { return runTask(store->workspace(workspace.id)).value(); }
    std::vector<SyncEnvelope> outbox() { return runTask(store->outbox(service->policy()->namespace_, workspace.id)).value(); }
    // Sends what waits, then fetches, and lets the engine finish. A step
    // that fails shows in what the computers then hold, which the tests check.
    void sync()
    {
        std::ignore = runTask(service->enqueuePendingChanges());
        runTask(container->settle());
        std::ignore = runTask(service->syncNow());
        runTask(container->settle());
    }
    std::optional<QByteArray> engineState()
    {
        return runTask(store->syncState(service->engineStateKey(), workspace.id)).value();
    }
};

// Every file under `folder`, as bytes.
inline std::vector<std::pair<QString, QByteArray>> filesUnder(const QString& folder)
{
    std::vector<std::pair<QString, QByteArray>> files;
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        QFile file(walk.next());
        if (file.open(QIODevice::ReadOnly))
            files.emplace_back(file.fileName(), file.readAll());
    }
    return files;
}

} // namespace tarnwick::testing
