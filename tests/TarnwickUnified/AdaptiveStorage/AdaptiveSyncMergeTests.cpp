/*
 * Hands envelopes to a sync service that has already started and checks what merging them leaves
 * in the workspace, the history, the tombstones and the stored merge state. incoming() stamps an
 * envelope with the partition, namespace and epoch of the policy that SetUp() got from start(), so
 * it is accepted as belonging here unless a test alters a field. Most tests pass envelopes one at
 * a time through receive(), and one sends a whole fetch through handle(). Results are read back
 * from the store, so they show what was persisted and not just what the service holds in memory.
 */
#include "AdaptiveSyncFixture.h"

#include "AdaptivePrep/PromptPlaceholders.h"
#include "Platform/Sqlite.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A computer whose sync has started, receiving by hand.
struct MergeFixture : ::testing::Test {
    // Declared before here, whose initialiser takes it.
    std::shared_ptr<MemorySyncServer> server = std::make_shared<MemorySyncServer>();
    SyncComputer here{server, QStringLiteral("alice")};
    PrepSyncPolicy policy;

    void SetUp() override { policy = here.start().value(); }

    // A call without a record id makes up a new one, so two envelopes meant for the same record
    // must both be given its id. The revision id is new on each call and has to be set afterwards
    // where it must match the payload. A deletion passes an empty payload.
    SyncEnvelope incoming(QString kind, QByteArray payload, QUuid recordID = QUuid::createUuid(),
        QString operation = QStringLiteral("upsert"))
    {
        return SyncEnvelope{.workspaceID = policy.partitionID.value_or(here.workspace.id),
                            .recordID = recordID,
                            .revisionID = QUuid::createUuid(),
                            .accountNamespace = policy.namespace_,
                            .epoch = policy.epoch,
                            .kind = std::move(kind),
                            .operation = std::move(operation),
                            .payload = std::move(payload),
                            .createdAt = here.now};
    }

    template <class T>
    static QByteArray canonicalOf(const T& value)
    {
        return QByteArray::fromStdString(PromptCompiler::canonical(value).value());
    }

    // The binding and the eligible profile are values this computer does not use itself, so a test
    // can see that merging replaces the one and drops the other. An item without an expiry is
    // accepted only when it is pinned.
    LocalHistoryItem item(HistoryKind kind, std::optional<Instant> expires, bool pinned = false)
    {
        return LocalHistoryItem{.id = QUuid::createUuid(),
                                .revisionID = QUuid::createUuid(),
                                .workspaceID = here.workspace.id,
                                .calendarBinding = QStringLiteral("their-calendar"),
                                .occurrenceID = QStringLiteral("occ-1"),
                                .kind = kind,
                                .text = QStringLiteral("Send the budget"),
                                .provenance = QStringLiteral("user_authored"),
                                .createdAt = here.now - 60,
                                .evidenceDate = here.now - 60,
                                .expiresAt = expires,
                                .pinned = pinned,
                                .eligibleProfiles = {QStringLiteral("claude:abc")}};
    }

    // The envelope's record id must equal the id inside the item, or the service refuses it as out
    // of scope.
    SyncEnvelope itemEnvelope(const LocalHistoryItem& entry, const QString& kind)
    {
        return incoming(kind, canonicalOf(entry), entry.id);
    }

    // Returns nothing when no state was ever written, which lets a test tell an untouched merge
    // state from one that was written but is empty.
    std::optional<SyncConflictState> storedMergeState()
    {
        auto stored = runTask(here.store->syncState(here.service->mergeStateKey(), here.workspace.id)).value();
        if (!stored)
            return std::nullopt;
        return json::decode<SyncConflictState>(stored->toStdString()).value();
    }

    std::vector<HistoryRecord> history() { return runTask(here.store->records(here.workspace.id, here.now)).value(); }
};

} // namespace

TEST_F(MergeFixture, AnotherPartitionOrEpochIsRefusedBeforeTheMergeStateIsTouched)
{
    // Both envelopes carry a valid recipe and differ from an acceptable one in a single field, so
    // the refusal can only come from the partition or the epoch.
    auto otherPartition = incoming(QStringLiteral("recipe"), canonicalOf(ownRecipe()));
    otherPartition.workspaceID = QUuid::createUuid();
    auto otherEpoch = incoming(QStringLiteral("recipe"), canonicalOf(ownRecipe()));
    otherEpoch.epoch = QUuid::createUuid();
    for (const auto& envelope : {otherPartition, otherEpoch}) {
        EXPECT_EQ(syncFailureOf(runTask(here.service->receive(envelope))), AdaptiveError::scope);
    }
    EXPECT_FALSE(storedMergeState());
    EXPECT_TRUE(here.stored().recipes.empty());
}

TEST_F(MergeFixture, RecipesArriveOnceAsInactiveImportsAndRulesSwitchedOff)
{
    const MeetingRecipe recipe = ownRecipe();
    // A recipe travels under its revision id and a rule under its own id. Two revisions of a rule
    // therefore meet on the same record, as the conflict test below relies on.
    const auto envelope = incoming(QStringLiteral("recipe"), canonicalOf(recipe), recipe.revisionID);
    ASSERT_TRUE(runTask(here.service->receive(envelope)));
    auto again = envelope;
    // Only the envelope's id is new. The record and revision ids stay the same, and the recipe
    // must not be added a second time.
    again.id = QUuid::createUuid();
    ASSERT_TRUE(runTask(here.service->receive(again)));
    const MeetingRule rule = ownRule();
    ASSERT_TRUE(runTask(here.service->receive(incoming(QStringLiteral("rule"), canonicalOf(rule), rule.id))));

    const AdaptiveWorkspace stored = here.stored();
    ASSERT_EQ(stored.recipes.size(), 1u);
    EXPECT_EQ(stored.recipes[0].revisionID, recipe.revisionID);
    // The recipe keeps its revision id, but merging turns its learning off and rewrites its
    // author, so it does not pass for one made on this computer.
    EXPECT_EQ(stored.recipes[0].learningMode, PrepLearning::off);
    EXPECT_EQ(stored.recipes[0].author, "imported");
    EXPECT_TRUE(stored.activations.empty()) << "an import is never made active";
    ASSERT_EQ(stored.rules.size(), 1u);
    EXPECT_FALSE(stored.rules[0].enabled);
    // One entry is the recipe and the other the rule. The repeated envelope added none.
    EXPECT_EQ(storedMergeState()->records.size(), 2u);
    EXPECT_EQ(here.outbox().size(), 0u) << "what is merged is never sent back";
}

TEST_F(MergeFixture, AnInvalidRecipeOrRuleMergesNothingAndKeepsTheStoredState)
{
    MeetingRecipe recipe = ownRecipe();
    // The emptied recipe still encodes and its envelope is in scope, so it gets as far as the
    // check of its content. The same goes for the rule.
    recipe.questions.clear();
    MeetingRule rule = ownRule();
    rule.all.clear();
    EXPECT_EQ(syncFailureOf(runTask(here.service->receive(incoming(QStringLiteral("recipe"), canonicalOf(recipe))))),
        AdaptiveError::invalidRecipe);
    EXPECT_EQ(syncFailureOf(runTask(here.service->receive(incoming(QStringLiteral("rule"), canonicalOf(rule))))),
        AdaptiveError::invalidRule);
    // Even the merge state is left unwritten, so a refused envelope leaves no trace of having been
    // seen.
    EXPECT_FALSE(storedMergeState());
    EXPECT_TRUE(here.stored().recipes.empty());
}

TEST_F(MergeFixture, HistoryItemsAreCheckedThenKeptUnderThisComputersBinding)
{
    struct Case {
        const char* name;
        LocalHistoryItem entry;
        QString kind;
        bool accepted;
    };
    auto foreign = item(HistoryKind::outcome, here.now + 3600);
    foreign.workspaceID = QUuid::createUuid();
    // Each refused row breaks one rule and is otherwise in order. For example, the foreign item
    // has an hour left, so only its workspace is wrong, and the expired one is a single second
    // past its time.
    const std::vector<Case> cases{
        {"follow-up in date", item(HistoryKind::followup, here.now + 3600), "followup", true},
        {"pinned without expiry", item(HistoryKind::outcome, std::nullopt, true), "outcome", true},
        {"kind differs from the envelope's", item(HistoryKind::followup, here.now + 3600), "outcome", false},
        {"unpinned without expiry", item(HistoryKind::outcome, std::nullopt), "outcome", false},
        {"expired", item(HistoryKind::outcome, here.now - 1), "outcome", false},
        {"another workspace", foreign, "outcome", false},
    };
    for (const auto& c : cases) {
        const auto merged = runTask(here.service->receive(itemEnvelope(c.entry, c.kind)));
        EXPECT_EQ(merged.hasValue(), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(syncFailureOf(merged), AdaptiveError::scope) << c.name;
        }
    }
    // The item itself would be accepted, with a minute left and the right kind. Only the record id
    // outside it disagrees.
    auto wrongID = itemEnvelope(item(HistoryKind::outcome, here.now + 60), QStringLiteral("outcome"));
    wrongID.recordID = QUuid::createUuid();
    EXPECT_EQ(syncFailureOf(runTask(here.service->receive(wrongID))), AdaptiveError::scope);

    const auto kept = history();
    // The rows went through the same service one after another, so 2 also shows that the refusals
    // did not disturb the two accepted items.
    ASSERT_EQ(kept.size(), 2u);
    for (const auto& record : kept) {
        const auto entry = json::decode<LocalHistoryItem>(record.data.toStdString()).value();
        EXPECT_EQ(entry.calendarBinding, here.workspace.calendarBinding);
        EXPECT_EQ(entry.workspaceID, here.workspace.id);
        // Which profiles may see an item is not taken over from the sending computer. The item
        // arrived with one and is kept with none.
        EXPECT_TRUE(entry.eligibleProfiles.isEmpty());
    }
}

TEST_F(MergeFixture, ADeletionTakesDependentsAndLaterUpsertsOfTheIdAreIgnored)
{
    const auto note = item(HistoryKind::outcome, here.now + 3600);
    ASSERT_TRUE(runTask(here.service->receive(itemEnvelope(note, QStringLiteral("outcome")))));
    // A local follow-up depending on the received note.
    auto followUp = item(HistoryKind::followup, here.now + 3600);
    auto dependent = HistoryRecord::make(followUp.id, here.workspace.id, HistoryKind::followup, followUp, followUp.expiresAt,
        followUp.createdAt, {note.id}).value();
    // Saved straight to the store and not received, so the follow-up is unknown to the merge
    // state. It can disappear only through its dependency on the note.
    ASSERT_TRUE(runTask(here.store->save(here.stored(), std::nullopt, {dependent})));
    ASSERT_EQ(history().size(), 2u);

    ASSERT_TRUE(runTask(here.service->receive(incoming(QStringLiteral("outcome"), {}, note.id, QStringLiteral("delete")))));
    EXPECT_TRUE(history().empty());
    // Just the id named by the deletion is recorded here. The follow-up that went with it gets a
    // tombstone below but no entry in this set.
    EXPECT_EQ(storedMergeState()->deleted, std::set<QUuid>{note.id});
    // The tombstones carry the partition's epoch.
    {
        auto file = Sqlite::Connection::open(here.root.path() + QStringLiteral("/AdaptivePrep/adaptive-prep.sqlite"),
            Sqlite::Connection::Mode::readWrite).value();
        auto epochs = file.prepare("SELECT epoch FROM tombstones ORDER BY record_id").value();
        int count = 0;
        // A failed read ends the loop just as the last row does, and the count after it catches a
        // loop that ended early.
        while (epochs.step().valueOr(false)) {
            EXPECT_EQ(epochs.text(0), uuidText(policy.epoch));
            ++count;
        }
        EXPECT_EQ(count, 2);
    }
    // Brought back elsewhere: ignored, though the merge state is written.
    auto revived = note;
    // The new revision makes this a genuine later upsert and not a repeat of the first, so it is
    // the deleted id that keeps it out.
    revived.revisionID = QUuid::createUuid();
    ASSERT_TRUE(runTask(here.service->receive(itemEnvelope(revived, QStringLiteral("outcome")))));
    EXPECT_TRUE(history().empty());
}

TEST_F(MergeFixture, OneFetchIsStoredTogetherWithItsDeletionsInTheirPlace)
{
    const auto first = item(HistoryKind::outcome, here.now + 3600);
    const auto second = item(HistoryKind::followup, here.now + 3600);
    const MeetingRule rule = ownRule();
    std::vector<SyncRecord> fetched;
    // The order is the point: the first item is added, the rule follows, the first item is
    // deleted, the second is added, and the first comes again. The last step has to see the
    // deletion made earlier in the same fetch, so only the second item is left.
    for (const SyncEnvelope& envelope : {itemEnvelope(first, QStringLiteral("outcome")),
             incoming(QStringLiteral("rule"), canonicalOf(rule), rule.id),
             incoming(QStringLiteral("outcome"), {}, first.id, QStringLiteral("delete")),
             itemEnvelope(second, QStringLiteral("followup")), itemEnvelope(first, QStringLiteral("outcome"))})
        fetched.push_back(SyncRecord::of(envelope).value());

    const auto merged = runTask(here.service->handle(SyncEngineEvents::FetchedChanges{.modifications = fetched}));
    // Counts the records handled, not those kept. The deletion and the ignored revival are among
    // the five.
    EXPECT_EQ(merged, 5u);
    const auto kept = history();
    ASSERT_EQ(kept.size(), 1u) << "the deletion came after the first item and before its revival";
    EXPECT_EQ(kept[0].id, second.id);
    EXPECT_EQ(here.stored().rules.size(), 1u);
    const auto state = storedMergeState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->deleted, std::set<QUuid>{first.id});
    EXPECT_EQ(state->records.count(rule.id), 1u);
    EXPECT_EQ(state->records.count(second.id), 1u);
}

TEST_F(MergeFixture, UnsupportedKindsAndConflictingRevisionsAreReportedNotResolved)
{
    ASSERT_TRUE(runTask(here.service->receive(incoming(QStringLiteral("feedback"), QByteArrayLiteral("{}")))));
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusUnsupportedKind);
    // An unsupported kind is not an error to the caller. The status reports it, and the merge
    // state is still written.
    EXPECT_TRUE(storedMergeState());

    const MeetingRule rule = ownRule();
    MeetingRule changed = rule;
    changed.revisionID = QUuid::createUuid();
    ASSERT_TRUE(runTask(here.service->receive(incoming(QStringLiteral("rule"), canonicalOf(rule), rule.id))));
    auto second = incoming(QStringLiteral("rule"), canonicalOf(changed), rule.id);
    // incoming() made up a revision id of its own, so it is replaced to agree with the one in the
    // payload.
    second.revisionID = changed.revisionID;
    // The call succeeds although the revisions disagree. The conflict shows up in the status and
    // in the stored set, under the id that both envelopes share.
    ASSERT_TRUE(runTask(here.service->receive(second)));
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusConflicts);
    EXPECT_EQ(storedMergeState()->conflicts, std::set<QUuid>{rule.id});
}
