#pragma once

#include "AdaptiveStorage/AdaptiveSyncService.h"
#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "AdaptiveStorage/MemorySyncContainer.h"
#include "AdaptiveStorage/MemorySyncServer.h"
#include "AdaptiveStorage/PrepHistoryStore.h"

#include "AdaptivePrep/LocalHistoryItem.h"
#include "AdaptivePrep/MeetingRecipe.h"
#include "AdaptivePrep/MeetingRule.h"
#include "AdaptivePrep/PrepSyncProjection.h"
#include "AdaptivePrep/SyncRecord.h"
#include "PreparationContract/PrepContract.h"
#include "Support/JsonUuid.h"
#include "TestSupport/AdaptiveFixtures.h"
#include "TestSupport/Coroutines.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tarnwick::testing {

inline const Instant syncNow = Instant::fromUnixSeconds(1765000000); // 2025-12-06T05:46:40Z

inline std::optional<AdaptiveError> syncFailure(const AdaptiveSyncError& error) { return adaptiveCase(error); }

template <class T>
std::optional<AdaptiveError> syncFailureOf(const Result<T, AdaptiveSyncError>& result)
{
    return result ? std::nullopt : adaptiveCase(result.error());
}

inline QString namespaceOf(const QString& account) { return PrepContract::digest(account.toUtf8()); }

// A recipe of the user's own, as a synced computer sends it.
inline MeetingRecipe ownRecipe(const QString& reason = QStringLiteral("Edited"))
{
    return AdaptiveRecipeLibrary::load()->front().fork(reason, QStringLiteral("user"));
}

inline MeetingRule ownRule(const QString& name = QStringLiteral("Standups"))
{
    return MeetingRule::make(name, 5, {test("title", "contains_phrase", {"standup"})}, QStringLiteral("team-sync"));
}

// The envelopes a save of `after` over `before` queues: its new recipe and rule revisions.
inline std::vector<SyncEnvelope> editEnvelopes(const AdaptiveWorkspace& before, const AdaptiveWorkspace& after, Instant now)
{
    std::vector<SyncEnvelope> queued;
    for (const auto& recipe : after.recipes)
        if (std::none_of(before.recipes.begin(), before.recipes.end(),
                [&](const auto& held) { return held.revisionID == recipe.revisionID; }))
            if (auto e = PrepSyncProjection::recipe(recipe, after.id, *after.syncPolicy, now).value())
                queued.push_back(*e);
    for (const auto& rule : after.rules)
        if (std::none_of(before.rules.begin(), before.rules.end(),
                [&](const auto& held) { return held.revisionID == rule.revisionID; }))
            if (auto e = PrepSyncProjection::rule(rule, after.id, *after.syncPolicy, now).value())
                queued.push_back(*e);
    return queued;
}

// A user's history item of the partition, made now and kept a day.
inline LocalHistoryItem sharedItem(const QUuid& partition, HistoryKind kind, const QString& text, Instant now)
{
    return LocalHistoryItem{.id = QUuid::createUuid(),
                            .revisionID = QUuid::createUuid(),
                            .workspaceID = partition,
                            .calendarBinding = QStringLiteral("work:acct-1"),
                            .kind = kind,
                            .text = text,
                            .provenance = QStringLiteral("user_authored"),
                            .createdAt = now,
                            .evidenceDate = now,
                            .expiresAt = now + 86400};
}

// An upsert of `item` under the policy, as the computer that made it sends it.
inline SyncEnvelope itemUpsert(const LocalHistoryItem& item, const PrepSyncPolicy& policy, const QString& kind, Instant now)
{
    return SyncEnvelope{.workspaceID = item.workspaceID,
                        .recordID = item.id,
                        .revisionID = item.revisionID,
                        .accountNamespace = policy.namespace_,
                        .epoch = policy.epoch,
                        .kind = kind,
                        .operation = QStringLiteral("upsert"),
                        .payload = QByteArray::fromStdString(PromptCompiler::canonical(item).value()),
                        .createdAt = now};
}

// Shares one history item of a computer's: its policy selects it and its envelope is queued.
template <class Computer>
void queueSharedItem(Computer& computer, const LocalHistoryItem& item)
{
    PrepSyncPolicy policy = *computer.service->policy();
    policy.history = true;
    policy.selectedHistory = {item.id};
    const auto envelope = PrepSyncProjection::history(item, policy, computer.now, false).value();
    ASSERT_TRUE(envelope);
    ASSERT_TRUE(runTask(computer.store->save(computer.stored(), std::nullopt, {}, {*envelope})));
}

// One computer: its own store and keys, its account on the shared server,
// one workspace and a sync service for it.
struct SyncComputer {
    QTemporaryDir root;
    std::shared_ptr<EphemeralAdaptiveKeys> keys = std::make_shared<EphemeralAdaptiveKeys>();
    std::unique_ptr<PrepHistoryStore> store;
    std::shared_ptr<MemorySyncContainer> container;
    AdaptiveWorkspace workspace;
    Instant now = syncNow;
    std::unique_ptr<AdaptiveSyncService> service;
    std::vector<QString> statuses;

    SyncComputer(std::shared_ptr<MemorySyncServer> server, std::optional<QString> account,
        MemorySyncContainer::Automatic automatic = MemorySyncContainer::Automatic::off,
        const QString& binding = QStringLiteral("work:acct-1"))
        : store(std::make_unique<PrepHistoryStore>(root.path() + QStringLiteral("/AdaptivePrep/adaptive-prep.sqlite"), keys)),
          container(std::make_shared<MemorySyncContainer>(std::move(server), std::move(account), automatic))
    {
        workspace = runTask(store->workspace(binding)).value();
        makeService();
    }

    void makeService()
    {
        service = std::make_unique<AdaptiveSyncService>(store.get(), workspace.id, container, [this] { return now; });
        QObject::connect(service.get(), &AdaptiveSyncService::statusChanged,
            [this](const QString& status) { statuses.push_back(status); });
    }

    // Starts with an enabled policy (a fresh one unless given) and keeps it in the workspace.
    Result<PrepSyncPolicy, AdaptiveSyncError> start(std::optional<PrepSyncPolicy> policy = std::nullopt,
        AdaptiveSyncService::StartMode mode = AdaptiveSyncService::StartMode::setUp)
    {
        PrepSyncPolicy chosen = policy.value_or(PrepSyncPolicy{});
        chosen.enabled = true;
        // As the setup does: a partition of its own unless one is named.
        if (!chosen.partitionID)
            chosen.partitionID = workspace.id;
        auto started = runTask(service->start(chosen, mode));
        if (started) {
            workspace = runTask(store->workspace(workspace.id)).value();
            workspace.syncPolicy = *started;
            workspace.syncEnabled = true;
            EXPECT_TRUE(runTask(store->save(workspace, std::nullopt)));
        }
        return started;
    }

    // Saves the workspace with `change` applied and the envelopes of its
    // new recipes and rules queued, as the user's edit does.
    void edit(const std::function<void(AdaptiveWorkspace&)>& change)
    {
        AdaptiveWorkspace before = runTask(store->workspace(workspace.id)).value();
        AdaptiveWorkspace after = before;
        change(after);
        const std::vector<SyncEnvelope> queued = editEnvelopes(before, after, now);
        ASSERT_TRUE(runTask(store->save(after, std::nullopt, {}, queued)));
        workspace = after;
    }

    AdaptiveWorkspace stored() { return runTask(store->workspace(workspace.id)).value(); }
    std::vector<SyncEnvelope> outbox()
    {
        return runTask(store->outbox(service->policy()->namespace_, workspace.id)).value();
    }
    void sync()
    {
        const auto synced = runTask(service->syncNow());
        EXPECT_TRUE(synced) << "sync failed";
    }
};

} // namespace tarnwick::testing
