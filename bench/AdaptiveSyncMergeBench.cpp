// Merging what another computer sent against writing the same things
// directly through the history store, in the same run. 1,000 received
// envelopes: 100 recipes, 100 rules and 800 notes and follow-ups, each
// merged on its own (decoded, checked against the merge state, folded into
// the workspace, which is written once with the records, the merge state
// after it), beside the direct save of the same recipes, rules and records:
// the workspace holding them and the records, made from the same notes, in
// one save.
//
// The direct save reads nothing, so it is no floor for a merge: decoding
// the 1,000 envelopes and their payloads through the JSON library alone
// costs about twice the save. A third row does the least any merge of the
// same records must: each envelope and its payload decoded, the same save,
// and the merge state written after it. The goal is the merge within 1.2x
// of that, its own checks, folding and bookkeeping included; the direct
// save stays beside it for scale.
//
// The store works on a worker thread of its own, so every figure is wall
// time.
//
// goal: BM_MergeReceivedEnvelopes within 1.2x of BM_DecodeAndSaveSameRecords

#include "AdaptiveStorage/AdaptiveSyncService.h"
#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "AdaptiveStorage/MemorySyncContainer.h"
#include "AdaptiveStorage/MemorySyncServer.h"
#include "AdaptiveStorage/PrepHistoryStore.h"

#include "AdaptivePrep/HistoryRecord.h"
#include "AdaptivePrep/LocalHistoryItem.h"
#include "AdaptivePrep/MeetingRecipe.h"
#include "AdaptivePrep/MeetingRule.h"
#include "AdaptivePrep/PromptPlaceholders.h"
#include "AdaptivePrep/SyncConflictState.h"
#include "AdaptivePrep/SyncRecord.h"
#include "Support/Enum.h"
#include "OffscreenApplication.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

using namespace tarnwick;

namespace {

constexpr int recipes = 100;
constexpr int rules = 100;
constexpr int notes = 800;
const Instant benchNow = Instant::fromUnixSeconds(1780000000);

template <class T>
QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>* out)
{
    out->emplace(co_await std::move(task));
}

template <class T>
T runTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    QCoro::waitFor(keep(std::move(task), &result));
    return std::move(*result);
}

template <class T>
QByteArray canonicalOf(const T& value)
{
    return QByteArray::fromStdString(PromptCompiler::canonical(value).value());
}

struct Items {
    std::vector<MeetingRecipe> recipes;
    std::vector<MeetingRule> rules;
    std::vector<LocalHistoryItem> notes;
};

Items makeItems(const QUuid& partition)
{
    Items items;
    const MeetingRecipe base = AdaptiveRecipeLibrary::load()->front();
    for (int i = 0; i < recipes; ++i)
        items.recipes.push_back(base.fork(QStringLiteral("Revision %1").arg(i), QStringLiteral("user")));
    for (int i = 0; i < rules; ++i)
        items.rules.push_back(MeetingRule::make(QStringLiteral("Rule %1").arg(i), i,
            {RecipeCondition{.field = "title", .operation = "contains_phrase", .values = {QStringLiteral("sync %1").arg(i)}}},
            QStringLiteral("team-sync")));
    for (int i = 0; i < notes; ++i) {
        items.notes.push_back(LocalHistoryItem{.id = QUuid::createUuid(),
            .revisionID = QUuid::createUuid(),
            .workspaceID = partition,
            .calendarBinding = QStringLiteral("work:acct-1"),
            .kind = i % 2 ? HistoryKind::followup : HistoryKind::outcome,
            .text = QString(300, QLatin1Char('n')),
            .provenance = QStringLiteral("user_authored"),
            .createdAt = benchNow,
            .evidenceDate = benchNow,
            .expiresAt = benchNow + 30 * 86400});
    }
    return items;
}

struct Computer {
    QTemporaryDir root;
    std::unique_ptr<PrepHistoryStore> store = std::make_unique<PrepHistoryStore>(
        root.path() + QStringLiteral("/AdaptivePrep/adaptive-prep.sqlite"), std::make_shared<EphemeralAdaptiveKeys>());
    AdaptiveWorkspace workspace = runTask(store->workspace(QStringLiteral("work:acct-1"))).value();
};

// The records another computer sent of the items, as the engine hands them over.
std::vector<SyncRecord> receivedRecords(const Items& items, const QUuid& partition, const PrepSyncPolicy& policy)
{
    std::vector<SyncRecord> received;
    const auto add = [&](QString kind, QByteArray payload, QUuid record, QUuid revision) {
        received.push_back(SyncRecord::of(SyncEnvelope{.workspaceID = partition,
                                              .recordID = record,
                                              .revisionID = revision,
                                              .accountNamespace = policy.namespace_,
                                              .epoch = policy.epoch,
                                              .kind = std::move(kind),
                                              .operation = QStringLiteral("upsert"),
                                              .payload = std::move(payload),
                                              .createdAt = benchNow})
                .value());
    };
    for (const auto& recipe : items.recipes)
        add(QStringLiteral("recipe"), canonicalOf(recipe), recipe.revisionID, recipe.revisionID);
    for (const auto& rule : items.rules)
        add(QStringLiteral("rule"), canonicalOf(rule), rule.revisionID, rule.revisionID);
    for (const auto& note : items.notes)
        add(QString::fromLatin1(rawValue(note.kind).data()), canonicalOf(note), note.id, note.revisionID);
    return received;
}

void BM_MergeReceivedEnvelopes(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    for (auto _ : state) {
        state.PauseTiming();
        Computer computer;
        auto server = std::make_shared<MemorySyncServer>();
        auto container =
            std::make_shared<MemorySyncContainer>(server, QStringLiteral("alice"), MemorySyncContainer::Automatic::off);
        AdaptiveSyncService service(computer.store.get(), computer.workspace.id, container, [] { return benchNow; });
        PrepSyncPolicy policy;
        policy.enabled = true;
        policy.partitionID = computer.workspace.id;
        policy = runTask(service.start(policy, AdaptiveSyncService::StartMode::setUp)).value();
        SyncEngineEvents::FetchedChanges fetched;
        fetched.modifications = receivedRecords(makeItems(computer.workspace.id), computer.workspace.id, policy);
        const std::size_t count = fetched.modifications.size();
        state.ResumeTiming();
        // As the engine hands them over: one fetch of 1,000 records.
        if (runTask(service.handle(std::move(fetched))) != count)
            state.SkipWithError("a merge failed");
    }
    state.counters["envelopes"] = recipes + rules + notes;
}

// The least a merge of the same records can do: each envelope and its
// payload decoded, the direct save of what they hold, and the merge state
// recording every revision taken, written after it.
void BM_DecodeAndSaveSameRecords(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    for (auto _ : state) {
        state.PauseTiming();
        Computer computer;
        const PrepSyncPolicy policy = PrepSyncPolicy::make(QStringLiteral("bench-account")).value();
        const std::vector<SyncRecord> received = receivedRecords(makeItems(computer.workspace.id), computer.workspace.id, policy);
        AdaptiveWorkspace workspace = computer.workspace;
        state.ResumeTiming();
        SyncConflictState merged = SyncConflictState::make(policy.namespace_, policy.epoch);
        std::vector<HistoryRecord> records;
        records.reserve(notes);
        for (const SyncRecord& record : received) {
            SyncEnvelope envelope = record.envelope().value();
            const std::string_view payload(envelope.payload.constData(), std::size_t(envelope.payload.size()));
            if (envelope.kind == QLatin1String("recipe")) {
                workspace.recipes.push_back(json::decode<MeetingRecipe>(payload).value());
            } else if (envelope.kind == QLatin1String("rule")) {
                workspace.rules.push_back(json::decode<MeetingRule>(payload).value());
            } else {
                const LocalHistoryItem note = json::decode<LocalHistoryItem>(payload).value();
                records.push_back(HistoryRecord::make(note.id, workspace.id, note.kind, note, note.expiresAt, note.createdAt, {},
                    note.revisionID).value());
            }
            envelope.payload.clear();
            merged.records.insert_or_assign(envelope.recordID, std::move(envelope));
        }
        if (!runTask(computer.store->save(std::move(workspace), std::nullopt, std::move(records))))
            state.SkipWithError("the save failed");
        if (!runTask(computer.store->saveSyncState(QStringLiteral("bench-projection"), computer.workspace.id,
                QByteArray::fromStdString(merged.encoded().value()))))
            state.SkipWithError("the merge state was not written");
    }
    state.counters["records"] = recipes + rules + notes;
}

void BM_SaveSameRecordsDirectly(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    for (auto _ : state) {
        state.PauseTiming();
        Computer computer;
        const Items items = makeItems(computer.workspace.id);
        AdaptiveWorkspace workspace = computer.workspace;
        state.ResumeTiming();
        // What the store is asked at least: the workspace with every recipe
        // and rule, and every record, in one save, as the merge writes them.
        workspace.recipes.insert(workspace.recipes.end(), items.recipes.begin(), items.recipes.end());
        workspace.rules.insert(workspace.rules.end(), items.rules.begin(), items.rules.end());
        std::vector<HistoryRecord> records;
        records.reserve(items.notes.size());
        for (const auto& note : items.notes)
            records.push_back(HistoryRecord::make(note.id, workspace.id, note.kind, note, note.expiresAt, note.createdAt, {},
                note.revisionID).value());
        if (!runTask(computer.store->save(std::move(workspace), std::nullopt, std::move(records))))
            state.SkipWithError("the save failed");
    }
    state.counters["records"] = recipes + rules + notes;
}

} // namespace

BENCHMARK(BM_MergeReceivedEnvelopes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SaveSameRecordsDirectly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeAndSaveSameRecords)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
