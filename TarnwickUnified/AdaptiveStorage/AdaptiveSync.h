#pragma once

#include "AdaptiveStorage/AdaptivePrepHost.h"
#include "AdaptiveStorage/AdaptiveSyncService.h"
#include "AdaptiveStorage/PrepSyncAccountSetup.h"
#include "AdaptiveStorage/PrepHistoryStore.h"
#include "AdaptiveStorage/PrepSyncEngine.h"

#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "Support/ThreadAffinity.h"

#include <QObject>
#include <QTimer>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

// The model's one running sync service: its setup from the settings, its
// restart when a synced workspace is loaded again, the changes it is asked
// to send after each workspace save, and its status line, republished on
// every change. Main thread only.
class AdaptiveSync final : public QObject {
    Q_OBJECT
public:
    inline static const QString notIncludedStatus = QStringLiteral("Setup required · sync not included in this build");
    inline static const QString notIncludedMessage = QStringLiteral(
        "Sync is unavailable in this build. Local preparation and history remain fully usable. See "
        "docs/adaptive-meeting-prep-sync-setup.md.");
    inline static const QString setupFailedStatus =
        QStringLiteral("Setup required or account changed · no transfers enabled");
    // A synced workspace whose sync folder could not be reached at start;
    // its start is tried again later.
    inline static const QString& unreachableStatus = AdaptiveSyncService::statusUnreachable;
    inline static const QString setupQuestion = QStringLiteral("Sync templates and rules through your own WebDAV folder?");
    inline static const QString setupInformation = QStringLiteral(
        "Custom text may contain private work information. Your organization may prohibit copying it to a personal cloud "
        "folder. History, participant mappings, effective prompts and assistant permissions are excluded. Each computer "
        "must approve its own assistant access.");
    inline static const QString setupPlaceholder = QStringLiteral("Existing workspace UUID, or blank for new");
    inline static const QString setupConfirm = QStringLiteral("Enable templates sync");
    inline static const QString setupCancel = QStringLiteral("Cancel");

    // No container: this build has no sync engine. `openEditor` loads a
    // workspace and shows the recipe editor. With `accountSetup` the setup
    // question asks for the account too, and checks it before anything runs.
    AdaptiveSync(std::weak_ptr<AdaptivePrepHost> host, QPointer<PrepHistoryStore> store,
        std::shared_ptr<PrepSyncContainer> container, std::function<void()> openEditor,
        std::shared_ptr<PrepSyncAccountSetup> accountSetup = nullptr, QObject* parent = nullptr);
    ~AdaptiveSync() override;

    // The partition `workspace` syncs in, or would with the setup's field
    // left blank: the one it joined, else its own id. Another computer
    // enters it to share the workspace.
    static QUuid partitionOf(const AdaptiveWorkspace& workspace);

    // Turns sync on for the published workspace after asking the user.
    void setUp();
    // A published workspace whose sync was set up before starts its service
    // again without asking: consent was given at setup.
    void workspacePublished(const std::optional<AdaptiveWorkspace>& workspace);
    // A workspace save queued envelopes: the running service offers them.
    void workspaceSaved();
    // Stops the running service; nothing syncs afterwards.
    QCoro::Task<void> stop();

    // How long a start that could not reach the folder waits before the
    // next try: the first wait, doubling up to the longest.
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);

    // The running service; null before any setup or restart.
    AdaptiveSyncService* service() const { return m_service.get(); }

private:
    QCoro::Task<void> askWithAccount();
    // The guarded edit of an accepted setup question.
    void submitSetup(const QString& partitionText);
    QCoro::Task<PersistenceOutcome> runSetup(AdaptiveWorkspace workspace, QString partitionText);
    QCoro::Task<void> resume(AdaptiveWorkspace workspace);
    // A start that gave the workspace's policy back changed (the account's
    // new identity): stored once and published, so later edits queue under it.
    QCoro::Task<void> keepPolicy(QUuid workspaceID, PrepSyncPolicy started, PrepSyncPolicy before);
    // `policy` (and sync on) written onto the workspace as stored now, never
    // over a copy read before: the running engine may merge into it meanwhile.
    // `unless`: a stored policy that is not this one is left alone (none).
    QCoro::Task<HistoryStoreResult<std::optional<AdaptiveWorkspace>>> storePolicy(QUuid workspaceID,
        PrepSyncPolicy policy, std::optional<std::optional<PrepSyncPolicy>> unless = std::nullopt);
    // Stops and lets go of the running service first: never two engines on
    // one workspace.
    QCoro::Task<void> replaceService(std::unique_ptr<AdaptiveSyncService> next);
    std::unique_ptr<AdaptiveSyncService> makeService(const QUuid& workspaceID);
    void publishStatus(const QString& status);

    ThreadAffinity m_thread;
    std::weak_ptr<AdaptivePrepHost> m_host;
    QPointer<PrepHistoryStore> m_store;
    std::shared_ptr<PrepSyncContainer> m_container;
    std::function<void()> m_openEditor;
    std::shared_ptr<PrepSyncAccountSetup> m_accountSetup;
    std::unique_ptr<AdaptiveSyncService> m_service;
    // The workspace whose restart is under way, so republishing it starts nothing twice.
    std::optional<QUuid> m_resuming;
    std::chrono::milliseconds m_firstRetry{std::chrono::seconds(30)};
    std::chrono::milliseconds m_longestRetry{std::chrono::minutes(15)};
    std::chrono::milliseconds m_nextRetry{0};
    QTimer m_retry;
};

} // namespace tarnwick
