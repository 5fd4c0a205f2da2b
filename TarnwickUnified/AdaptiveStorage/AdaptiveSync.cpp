/*
 * Drives a sync service for the published workspace along two paths. An accepted setup question
 * runs as a guarded edit that starts a service, stores the policy it gives back and publishes the
 * result. Publishing a workspace whose policy is already enabled resumes a service without asking,
 * and a timer repeats this path after certain failed starts. Both paths empty m_service and wait
 * for the old service to stop before starting another. Coroutines that use the object after a
 * suspension first test a QPointer to it, since it can be destroyed meanwhile.
 */
#include "AdaptiveStorage/AdaptiveSync.h"

#include "AdaptiveStorage/AdaptiveEdits.h"
#include "AdaptiveStorage/HistoryStoreWorkspaces.h"

#include "Support/JsonUuid.h"

#include <QRegularExpression>
#include <functional>

namespace tarnwick {

namespace {

// Five groups of 8, 4, 4, 4 and 12 hexadecimal digits joined by hyphens,
// nothing around them.
std::optional<QUuid> partitionFrom(const QString& text)
{
    // QUuid::fromString also reads text in braces and turns malformed text into a null UUID, so
    // the shape is tested here first and a refusal stays distinct from a value.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

PersistenceOutcome setupFailure(const QString& why) { return Failure{PersistenceFailure{why}}; }

// The account, the partition's settings and the passphrase, checked before
// the edit is submitted. A partition text that is no UUID is left to the
// edit, which refuses it.
QCoro::Task<std::optional<SyncSetupProblem>> checkSetup(std::shared_ptr<PrepSyncAccountSetup> setup,
    AdaptiveWorkspace workspace, QString partitionText, SyncSetupForm form)
{
    // Blank text resolves to the partition runSetup will choose for the same workspace, so the
    // account is checked against the partition that will be used.
    const std::optional<QUuid> partition =
        partitionText.isEmpty() ? AdaptiveSync::partitionOf(workspace) : partitionFrom(partitionText);
    // An empty result means no problem was found, which lets the question go on to submitSetup.
    if (!partition)
        co_return std::nullopt;
    // A workspace with a policy is checked under the epoch it already has; a random one is made
    // just for a workspace that has none.
    const QUuid epoch = workspace.syncPolicy ? workspace.syncPolicy->epoch : QUuid::createUuid();
    auto connecting = setup->connect(std::move(form), uuidText(*partition), epoch);
    auto connected = co_await std::move(connecting);
    if (!connected)
        co_return connected.error();
    co_return std::nullopt;
}

} // namespace

// The host is held weakly and the store through a QPointer, so neither is kept alive from here and
// both are tested before use. The container and the account setup are shared owners.
AdaptiveSync::AdaptiveSync(std::weak_ptr<AdaptivePrepHost> host, QPointer<PrepHistoryStore> store,
    std::shared_ptr<PrepSyncContainer> container, std::function<void()> openEditor,
    std::shared_ptr<PrepSyncAccountSetup> accountSetup, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_store(std::move(store)), m_container(std::move(container)),
      m_openEditor(std::move(openEditor)), m_accountSetup(std::move(accountSetup))
{
    // Each failed resume arms the timer again with its own, longer wait, so it must not repeat by
    // itself.
    m_retry.setSingleShot(true);
    // The workspace is read when the timer fires, not when it was armed. If another one is
    // published by then, or sync was turned off, workspacePublished decides on that state.
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (const auto host = m_host.lock())
            workspacePublished(host->adaptiveWorkspace());
    });
}

AdaptiveSync::~AdaptiveSync() = default;

QUuid AdaptiveSync::partitionOf(const AdaptiveWorkspace& workspace)
{
    // Two cases fall back to the workspace's own id: no policy, and a policy that names no
    // partition.
    return workspace.syncPolicy ? workspace.syncPolicy->partitionID.value_or(workspace.id) : workspace.id;
}

void AdaptiveSync::publishStatus(const QString& status)
{
    if (const auto host = m_host.lock())
        host->setAdaptiveSyncStatus(status);
}

// Builds and wires a service but neither starts it nor puts it in m_service; the callers choose
// when, and that decides which of its status changes are shown.
std::unique_ptr<AdaptiveSyncService> AdaptiveSync::makeService(const QUuid& workspaceID)
{
    // The clock captures the weak host rather than this object, so it still works after either is
    // gone, falling back to the system time.
    std::function<Instant()> now = [host = m_host] {
        const auto model = host.lock();
        return model ? model->now() : Instant::now();
    };
    auto service = std::make_unique<AdaptiveSyncService>(m_store, workspaceID, m_container, std::move(now));
    // Every later change of the line shows, not only the one after the start.
    connect(service.get(), &AdaptiveSyncService::statusChanged, this, [this, service = service.get()](const QString& status) {
        // A service that is being stopped, or one that runSetup has not installed yet, must not
        // overwrite the line of the current one.
        if (service == m_service.get())
            publishStatus(status);
    });
    // What a merge wrote replaces the published copy, so the next edit
    // starts from it instead of writing it over.
    connect(service.get(), &AdaptiveSyncService::workspaceMerged, this, [this](const AdaptiveWorkspace& workspace) {
        const auto host = m_host.lock();
        // The user may have moved to another workspace since the merge began; its published copy
        // must not be replaced by this one.
        if (host && host->adaptiveWorkspace() && host->adaptiveWorkspace()->id == workspace.id)
            host->setAdaptiveWorkspace(workspace);
    });
    return service;
}

QCoro::Task<void> AdaptiveSync::replaceService(std::unique_ptr<AdaptiveSyncService> next)
{
    QPointer<AdaptiveSync> self(this);
    // Taken out of the member before the wait, so during the stop service() is null and
    // workspaceSaved does nothing. The coroutine owns the old service until its stop has finished,
    // even if this object goes.
    std::unique_ptr<AdaptiveSyncService> earlier = std::exchange(m_service, {});
    if (earlier) {
        auto stopping = earlier->stop();
        co_await std::move(stopping);
    }
    if (self)
        m_service = std::move(next);
}

// ---- Setup -------------------------------------------------------------------------------------

void AdaptiveSync::setUp()
{
    m_thread.check();
    const auto host = m_host.lock();
    if (!host)
        return;
    // 1. Only a build with an engine.
    if (!m_container) {
        host->setAdaptiveSyncStatus(notIncludedStatus);
        host->setAdaptiveMessage(notIncludedMessage);
        return;
    }
    // 2. Without a workspace the editor opens on one instead.
    if (!host->adaptiveWorkspace()) {
        if (m_openEditor)
            m_openEditor();
        return;
    }
    // 3. The user's consent, and the partition to join if any.
    if (m_accountSetup) {
        QCoro::connect(askWithAccount(), this, [] {});
        return;
    }
    QPointer<AdaptiveSync> self(this);
    host->askForText(setupQuestion, setupInformation, setupPlaceholder, setupConfirm, setupCancel,
        [self](std::optional<QString> answer) {
            // No value means the question was not accepted. An empty string is an answer and leads
            // to the existing or own partition.
            if (self && answer)
                self->submitSetup(*answer);
        });
}

QCoro::Task<void> AdaptiveSync::askWithAccount()
{
    QPointer<AdaptiveSync> self(this);
    auto reading = m_accountSetup->storedForm();
    SyncSetupForm form = co_await std::move(reading);
    const auto host = m_host.lock();
    // The workspace is tested again because it may have been unloaded while the stored form was
    // being read.
    if (!self || !host || !host->adaptiveWorkspace())
        co_return;
    AdaptivePrepHost::SyncSetupPrompt prompt{setupQuestion, setupInformation, setupPlaceholder, setupConfirm,
        setupCancel, std::move(form), partitionOf(*host->adaptiveWorkspace())};
    // The check captures the account setup and a copy of the workspace instead of this object, so
    // it can run while the question is open whatever happens here.
    host->askForSyncSetup(std::move(prompt),
        [setup = m_accountSetup, workspace = *host->adaptiveWorkspace()](QString partition, SyncSetupForm typed) {
            return checkSetup(setup, workspace, std::move(partition), std::move(typed));
        },
        [self](std::optional<QString> answer) {
            if (self && answer)
                self->submitSetup(*answer);
        });
}

void AdaptiveSync::submitSetup(const QString& partitionText)
{
    const auto model = m_host.lock();
    if (!model || !model->adaptiveWorkspace())
        return;
    // 4. Behind the barrier, after every earlier edit.
    QPointer<AdaptiveSync> self(this);
    // The edit may run later, so it takes the workspace as it is now. Its id and policy come from
    // this copy, while storePolicy reads the stored one afresh.
    const AdaptiveWorkspace workspace = *model->adaptiveWorkspace();
    const QString key = QStringLiteral("adaptive.sync.") + uuidText(workspace.id);
    const auto accepted = model->manualPersistence().submit(key, [self, workspace, text = partitionText]() {
        // The edit must still return a task when this object is gone. The inner lambda captures
        // nothing, so its coroutine does not depend on the temporary closure.
        if (!self)
            return []() -> QCoro::Task<PersistenceOutcome> { co_return Success{}; }();
        return self->runSetup(workspace, text);
    });
    if (!accepted)
        model->setActionMessage(AdaptiveEdits::refusedMessage);
}

QCoro::Task<PersistenceOutcome> AdaptiveSync::runSetup(AdaptiveWorkspace workspace, QString partitionText)
{
    QPointer<AdaptiveSync> self(this);
    // 5.1. A model that went takes nothing.
    if (m_host.expired())
        co_return Success{};
    // Shows the failure in the status line and builds the outcome in one step, so each failing
    // exit below can return it directly.
    const std::function<decltype(setupFailure(QString()))(const QString&)> fail = [self](const QString& why) {
        if (self)
            self->publishStatus(setupFailedStatus);
        return setupFailure(why);
    };
    // 5.3-5.4. The policy, and its partition: the one named, the one it has, or its own.
    PrepSyncPolicy policy = workspace.syncPolicy.value_or(PrepSyncPolicy{});
    if (!partitionText.isEmpty()) {
        const auto partition = partitionFrom(partitionText);
        if (!partition)
            co_return fail(QStringLiteral("The workspace UUID is not valid."));
        policy.partitionID = *partition;
    } else if (!policy.partitionID) {
        policy.partitionID = workspace.id;
    }
    // workspacePublished requires this flag as well as the workspace's syncEnabled, which
    // storePolicy sets, before it resumes sync in a later session.
    policy.enabled = true;

    // 5.2, 5.5. The earlier service stops before the new one starts.
    auto replacing = replaceService(nullptr);
    co_await std::move(replacing);
    if (!self)
        co_return Success{};
    // Kept in a local until the policy is stored, so a failed setup never installs it. The earlier
    // service has stopped by now and is not brought back by this method.
    std::unique_ptr<AdaptiveSyncService> service = makeService(workspace.id);
    auto starting = service->start(policy, AdaptiveSyncService::StartMode::setUp);
    auto started = co_await std::move(starting);
    if (!self)
        co_return Success{};
    if (!started) {
        auto stopping = service->stop();
        co_await std::move(stopping);
        co_return fail(QStringLiteral("Sync could not start."));
    }

    // 5.6. The policy kept with the workspace, as stored now: the engine's
    // first fetch may have merged into it already.
    auto storing = storePolicy(workspace.id, *started);
    auto saved = co_await std::move(storing);
    if (!self)
        co_return Success{};
    if (!saved || !*saved) {
        auto stopping = service->stop();
        co_await std::move(stopping);
        co_return fail(saved ? QStringLiteral("The adaptive history is closed.") : HistoryStoreWorkspaces::describe(saved.error()));
    }
    workspace = std::move(**saved);

    // 5.7. Published, with the service's line; the service is in place
    // first, so publishing starts no second one.
    const auto host = m_host.lock();
    if (!host)
        co_return Success{};
    m_service = std::move(service);
    m_retry.stop();
    host->setAdaptiveWorkspace(workspace);
    // Status changes during the start were dropped because the service was not yet in m_service,
    // so the current line is published once here.
    publishStatus(m_service->currentStatus());
    co_return Success{};
}

// ---- Running -----------------------------------------------------------------------------------

void AdaptiveSync::workspacePublished(const std::optional<AdaptiveWorkspace>& workspace)
{
    m_thread.check();
    if (!m_container || !workspace || !workspace->syncEnabled || !workspace->syncPolicy || !workspace->syncPolicy->enabled)
        return;
    // Covers the time in which the old service is stopping or the new one is starting, when the
    // running test below cannot yet tell.
    if (m_resuming == workspace->id)
        return;
    // A service left behind by a failed start is not running, so it does not block a new attempt;
    // the retry timer relies on this.
    if (m_service && m_service->workspaceID() == workspace->id && m_service->isRunning())
        return;
    QCoro::connect(resume(*workspace), this, [] {});
}

QCoro::Task<void> AdaptiveSync::resume(AdaptiveWorkspace workspace)
{
    QPointer<AdaptiveSync> self(this);
    // Set before the first suspension, so a second publication arriving during the stop already
    // sees it.
    m_resuming = workspace.id;
    auto replacing = replaceService(nullptr);
    co_await std::move(replacing);
    if (!self)
        co_return;
    std::unique_ptr<AdaptiveSyncService> service = makeService(workspace.id);
    AdaptiveSyncService* running = service.get();
    // Installed before the start, unlike in runSetup, so status changes during the start pass the
    // filter in makeService.
    m_service = std::move(service);
    auto starting = running->start(*workspace.syncPolicy, AdaptiveSyncService::StartMode::resume);
    auto started = co_await std::move(starting);
    if (!self)
        co_return;
    m_resuming.reset();
    // Another setup, resume or stop may have taken the service out and destroyed it during the
    // wait. Only the address is compared here; running must not be dereferenced before this test.
    if (m_service.get() != running)
        co_return;
    if (started) {
        m_nextRetry = std::chrono::milliseconds(0);
        publishStatus(running->currentStatus());
        // The start may give back a different policy. An unchanged one needs no write and no new
        // publication.
        if (*started != *workspace.syncPolicy) {
            auto keeping = keepPolicy(workspace.id, *started, *workspace.syncPolicy);
            co_await std::move(keeping);
        }
        co_return;
    }
    // A start that says nothing of its own still says it did not start; one
    // that could not reach the folder (no network at login) or found the
    // server unavailable (maintenance) is tried again.
    const auto* engineError = std::get_if<SyncEngineError>(&started.error());
    const bool retried = engineError && (*engineError == SyncEngineError::offline || *engineError == SyncEngineError::unavailable);
    const QString& said = running->currentStatus();
    publishStatus(said != AdaptiveSyncService::statusOff ? said
            : retried ? AdaptiveSyncService::failedOperationStatus(*engineError)
                      : setupFailedStatus);
    if (!retried)
        co_return;
    // With the default delays the waits are 30, 60, 120, 240 and 480 seconds; the next doubling
    // gives 960, which is cut to 900 and stays there. A successful resume sets the wait to zero,
    // so a later failure begins at 30 again.
    m_nextRetry = m_nextRetry.count() == 0 ? m_firstRetry : std::min(m_nextRetry * 2, m_longestRetry);
    m_retry.start(m_nextRetry);
}

QCoro::Task<void> AdaptiveSync::keepPolicy(QUuid workspaceID, PrepSyncPolicy started, PrepSyncPolicy before)
{
    QPointer<AdaptiveSync> self(this);
    // Wrapped explicitly so the outer optional says a condition is given and the inner one holds
    // the expected policy.
    auto storing = storePolicy(workspaceID, started, std::optional<PrepSyncPolicy>(before));
    const auto stored = co_await std::move(storing);
    const auto host = m_host.lock();
    // On a store error, or when the stored policy no longer equals the earlier one, nothing is
    // published.
    if (!self || !stored || !*stored || !host)
        co_return;
    if (host->adaptiveWorkspace() && host->adaptiveWorkspace()->id == workspaceID)
        host->setAdaptiveWorkspace(**stored);
}

// Gives the workspace as written, an empty value when the condition in unless did not hold, or the
// error.
QCoro::Task<HistoryStoreResult<std::optional<AdaptiveWorkspace>>> AdaptiveSync::storePolicy(QUuid workspaceID,
    PrepSyncPolicy policy, std::optional<std::optional<PrepSyncPolicy>> unless)
{
    QPointer<AdaptiveSync> self(this);
    const Failure<HistoryStoreError> closed{AdaptiveError::storage};
    // A merge that lands between the read and the write makes the write
    // stale: read again. Merges are rare, so a few tries settle it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!self || !m_store)
            co_return closed;
        auto reading = m_store->workspace(workspaceID);
        auto stored = co_await std::move(reading);
        if (!self || !m_store)
            co_return closed;
        if (!stored)
            co_return Failure{stored.error()};
        // An empty outer optional means write unconditionally. An outer one holding an empty inner
        // one would match just a workspace stored without a policy.
        if (unless && stored->syncPolicy != *unless)
            co_return std::optional<AdaptiveWorkspace>();
        AdaptiveWorkspace kept = *stored;
        kept.syncPolicy = policy;
        kept.syncEnabled = true;
        // The copy just read goes along as the expected state, so a change made since then is
        // reported as stale instead of being overwritten.
        auto saving = m_store->save(kept, *stored);
        auto saved = co_await std::move(saving);
        if (saved)
            co_return std::optional<AdaptiveWorkspace>(std::move(kept));
        const auto* adaptive = std::get_if<AdaptiveError>(&saved.error());
        // Only a stale write is worth another read; any other error ends the loop at once.
        if (!adaptive || *adaptive != AdaptiveError::stale)
            co_return Failure{saved.error()};
    }
    co_return Failure<HistoryStoreError>{AdaptiveError::stale};
}

// Takes effect when a later start fails; a timer already running keeps the wait it was armed with.
void AdaptiveSync::setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    m_firstRetry = first;
    m_longestRetry = longest;
}

void AdaptiveSync::workspaceSaved()
{
    m_thread.check();
    if (!m_service || !m_service->isRunning())
        return;
    // Sent off without waiting, so the save that led here is not held up; the result is not used.
    QCoro::connect(m_service->enqueuePendingChanges(), this, [](const auto&) {});
}

QCoro::Task<void> AdaptiveSync::stop()
{
    // Stopped first, so a pending retry cannot start a service while the old one is still
    // stopping. A resume waiting on its start later finds m_service changed and ends without
    // arming the timer again.
    m_retry.stop();
    auto replacing = replaceService(nullptr);
    co_await std::move(replacing);
}

} // namespace tarnwick
