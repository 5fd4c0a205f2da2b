/*
 * The tests drive AdaptiveSyncService against an in-memory server that several SyncComputer
 * objects can share, so what one sends another fetches within one process. A typical test starts
 * the service, queues rows in the store's outbox through an edit, runs a sync, and then reads back
 * the server's records, the stored workspace and the status line. Other tests pass engine events
 * straight to handle(), so that one event's effect can be seen by itself. Starting has to come
 * first, because it settles the account namespace and the epoch that outgoing and incoming rows
 * are matched against. The final test compares the status texts with the setup guide.
 */
#include "AdaptiveSyncFixture.h"

#include "AdaptiveStorage/AdaptiveSync.h"
#include "TestSupport/Paths.h"

#include <QRegularExpression>

#include <set>
#include <tuple>

using namespace tarnwick;
using namespace tarnwick::testing;

using Automatic = MemorySyncContainer::Automatic;
using StartMode = AdaptiveSyncService::StartMode;

namespace {

// One server and one computer signed in to it. The server is declared first because members are
// initialised in declaration order and the computer's initialiser takes the pointer.
struct SyncServiceFixture : ::testing::Test {
    std::shared_ptr<MemorySyncServer> server = std::make_shared<MemorySyncServer>();
    SyncComputer here{server, QStringLiteral("alice")};

    QString zone() const { return here.service->zoneName(); }
    // The value() call unwraps the store's result, so an empty optional means that nothing is kept
    // under the key.
    std::optional<QByteArray> storedState(const QString& key)
    {
        return runTask(here.store->syncState(key, here.workspace.id)).value();
    }
    // A new rule of this account, as another computer of it sends one.
    SyncRecord receivedRule(const PrepSyncPolicy& policy) const
    {
        // The merge tests count one more rule for each received record, so they rely on ownRule()
        // giving a new rule ID at each call.
        const MeetingRule rule = ownRule();
        // The record and revision IDs are taken from the rule itself, so the envelope and its
        // payload name the same thing. Namespace and epoch come from the caller's policy, which
        // places the record in the partition being synced.
        const SyncEnvelope envelope{.workspaceID = here.workspace.id,
                                    .recordID = rule.id,
                                    .revisionID = rule.revisionID,
                                    .accountNamespace = policy.namespace_,
                                    .epoch = policy.epoch,
                                    .kind = QStringLiteral("rule"),
                                    .operation = QStringLiteral("upsert"),
                                    .payload = QByteArray::fromStdString(PromptCompiler::canonical(rule).value()),
                                    .createdAt = here.now};
        return SyncRecord::of(envelope).value();
    }
};

} // namespace

// Every case expects the error, the status line and a service that is not running, so a refusal
// can't leave a half-started service behind.
TEST_F(SyncServiceFixture, StartRefusesWhatIsNotSetUpSignedInOrTheSameAccount)
{
    struct Case {
        const char* name;
        // Runs before start() and may change the computer, the policy or both.
        std::function<void(SyncComputer&, PrepSyncPolicy&)> arrange;
        AdaptiveError error;
        QString status;
    };
    const std::vector<Case> cases{
        {"policy off", [](SyncComputer&, PrepSyncPolicy& p) { p.enabled = false; }, AdaptiveError::provisioning,
            AdaptiveSyncService::statusSetupRequired},
        {"no engine in this build",
            [](SyncComputer& c, PrepSyncPolicy&) {
                // A null container is how the service is told that there is no engine. The service
                // has to be made anew, since it receives the container in its constructor.
                c.service = std::make_unique<AdaptiveSyncService>(c.store.get(), c.workspace.id, nullptr);
            },
            AdaptiveError::provisioning, AdaptiveSyncService::statusSetupRequired},
        {"signed out", [](SyncComputer& c, PrepSyncPolicy&) { c.container->switchAccount(std::nullopt); },
            AdaptiveError::provisioning, AdaptiveSyncService::statusSignedOut},
        {"another account's policy", [](SyncComputer&, PrepSyncPolicy& p) { p.namespace_ = namespaceOf("bob"); },
            AdaptiveError::accountChanged, AdaptiveSyncService::statusAccountChangedReview},
    };
    for (const auto& c : cases) {
        // Each case gets its own computer, because a case may replace the service or sign the
        // account out, and that must not reach the next one.
        SyncComputer computer(server, QStringLiteral("alice"));
        PrepSyncPolicy policy;
        // Enabled before arrange() runs, so that the first case can turn it off again and the
        // others fail for their own reason.
        policy.enabled = true;
        c.arrange(computer, policy);
        const auto started = runTask(computer.service->start(policy, StartMode::setUp));
        EXPECT_EQ(syncFailureOf(started), c.error) << c.name;
        EXPECT_EQ(computer.service->currentStatus(), c.status) << c.name;
        EXPECT_FALSE(computer.service->isRunning()) << c.name;
    }
}

// The namespace is settled by start(), while the engine's state is first looked for under a key
// that exists only once the service has started.
TEST_F(SyncServiceFixture, AFreshStartTakesTheAccountsNamespaceAndMakesTheZoneWithItsEpoch)
{
    const auto policy = here.start();
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->namespace_, namespaceOf("alice"));
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusReady);
    EXPECT_TRUE(here.service->isRunning());
    EXPECT_FALSE(storedState(here.service->engineStateKey())) << "nothing stored before the engine moves";
    here.sync();
    // The zone carries the same epoch as the returned policy. A computer that joins later takes
    // its epoch from there.
    EXPECT_EQ(server->zoneEpoch("alice", zone()), policy->epoch);
    // With nothing to send the line is unchanged and nothing was written.
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusReady);
}

// The outbox holds three rows here: the rule's upsert, a copy under another epoch and a deletion.
// Two go out and one stays.
TEST_F(SyncServiceFixture, OnlyTheOutboxOfThePartitionsEpochGoesOutAsRevisionsAndTombstones)
{
    const auto policy = here.start().value();
    here.edit([](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    // A row of another epoch, and a deletion.
    SyncEnvelope stale = here.outbox().front();
    // A new ID makes the copy a row of its own beside the one it was copied from.
    stale.id = QUuid::createUuid();
    stale.epoch = QUuid::createUuid();
    SyncEnvelope deletion = here.outbox().front();
    deletion.id = QUuid::createUuid();
    deletion.operation = QStringLiteral("delete");
    // A deletion carries no payload; the record ID left in the envelope says what is deleted.
    deletion.payload.clear();
    // The workspace is saved as it stands, only to add the two rows to the outbox.
    ASSERT_TRUE(runTask(here.store->save(here.stored(), std::nullopt, {}, {stale, deletion})));

    here.sync();
    const auto sent = server->records("alice", zone());
    ASSERT_EQ(sent.size(), 2u);
    for (const SyncRecord& record : sent) {
        EXPECT_EQ(record.schemaVersion, 2);
        // Records are named after their envelope's ID, not the rule's, which is how the deletion
        // is told from the upsert.
        EXPECT_EQ(record.type, record.name == uuidText(deletion.id) ? "PrepTombstone" : "PrepRevision");
        EXPECT_NE(record.name, uuidText(stale.id));
    }
    // Sent rows leave the outbox; the other epoch's stays, unsent.
    const auto left = here.outbox();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, stale.id);
    // The time is 1765000000 seconds after the Unix epoch written in UTC, so it has to come from a
    // fixed clock and not from the system's.
    EXPECT_EQ(here.service->currentStatus(), "Last synced · 2025-12-06T05:46:40Z");
    EXPECT_NE(policy.epoch, stale.epoch);
}

// One service is led through its states in sequence, and later steps use what earlier ones left:
// the first rule's record is the one deleted on the server further down.
TEST_F(SyncServiceFixture, EventsSetTheirStatusLines)
{
    ASSERT_TRUE(here.start());
    here.edit([](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    // Kept because the record has this name on the server too, both for the failing save and for
    // the deletion.
    const QString name = uuidText(here.outbox().front().id);

    // A record save that fails keeps the row.
    here.container->failRecordSaves({name});
    here.sync();
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusRecordsFailed);
    EXPECT_EQ(here.outbox().size(), 1u);
    // An empty list lets saves through again. The next sync sends the same row without a new edit,
    // which shows that the failure left it queued.
    here.container->failRecordSaves({});
    here.sync();
    EXPECT_TRUE(here.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix));

    // Saved names that are not UUID text remove nothing.
    here.edit([](AdaptiveWorkspace& w) { w.rules.push_back(ownRule(QStringLiteral("Reviews"))); });
    const QString queued = uuidText(here.outbox().front().id);
    // The first name is the queued row's own in lower case. Names are matched in the exact form
    // uuidText() writes, so even this one doesn't clear the row.
    runTask(here.service->handle(SyncEngineEvents::SentRecords{.saved = {queued.toLower(), QStringLiteral("x")}}));
    EXPECT_EQ(here.outbox().size(), 1u);

    // Deletions on the server are reported, never applied.
    SyncComputer other(server, QStringLiteral("alice"));
    // Starting with the first computer's policy puts the second one in the same partition. It
    // fetches the rule before the deletion, so there is something that could wrongly be removed.
    ASSERT_TRUE(other.start(here.service->policy()));
    other.sync();
    server->deleteRecord("alice", zone(), name);
    other.sync();
    EXPECT_EQ(other.service->currentStatus(), AdaptiveSyncService::statusDeletionObserved);
    // Just the first rule is expected, since the second one is still waiting in the other
    // computer's outbox.
    EXPECT_EQ(other.stored().rules.size(), 1u);

    // A record that is not ours to read.
    server->saveRecord("alice", zone(),
        SyncRecord{.name = uuidText(QUuid::createUuid()), .type = "PrepOther", .schemaVersion = 2, .payload = "{}"},
        QUuid::createUuid());
    other.sync();
    EXPECT_EQ(other.service->currentStatus(), AdaptiveSyncService::statusValidationFailure);

    // The account changes under a running service.
    here.container->switchAccount(QStringLiteral("carol"));
    // The sync itself discovers the change of account. It fails, and the service gives up its
    // policy and offers no more batches, so rows of the former account can't go out under the new
    // one.
    const auto changed = runTask(here.service->syncNow());
    EXPECT_FALSE(changed);
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusAccountChangedPaused);
    EXPECT_FALSE(here.service->isRunning());
    EXPECT_FALSE(here.service->policy());
    EXPECT_FALSE(runTask(here.service->nextChangeBatch()));

    // Stopping after the pause still moves the status on, from paused to off.
    runTask(here.service->stop());
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusOff);
    // Every change was announced, not only the first.
    EXPECT_GE(here.statuses.size(), 5u);
    EXPECT_EQ(here.statuses.back(), AdaptiveSyncService::statusOff);
}

// A missing batch by itself could also mean that nothing waits, so the status line has to tell the
// two apart.
TEST_F(SyncServiceFixture, AnUnreadableOutboxGivesNoBatch)
{
    ASSERT_TRUE(here.start());
    here.edit([](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    here.store.reset();
    EXPECT_FALSE(runTask(here.service->nextChangeBatch()));
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusStorageUnavailable);
}

// State keys are the namespace, a colon and the workspace ID. Before a start there is no
// namespace, so both the key with an empty one and the key with the account's are checked.
TEST_F(SyncServiceFixture, AStateUpdateBeforeAnyStartWritesNothing)
{
    runTask(here.service->handle(SyncEngineEvents::StateUpdate{.state = "{}"}));
    EXPECT_FALSE(storedState(QStringLiteral(":") + uuidText(here.workspace.id)));
    EXPECT_FALSE(storedState(namespaceOf("alice") + QLatin1Char(':') + uuidText(here.workspace.id)));
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusOff);
}

// The limit is inclusive: 1048576 bytes (1024 × 1024) are read and 1048577 are refused. The
// feedback kind is used because its status, unsupported kind, shows that the record got past the
// size check.
TEST_F(SyncServiceFixture, ReceivedPayloadsUpToOneMebibyteAreRead)
{
    const auto policy = here.start().value();
    const auto record = [&](qsizetype size) {
        SyncEnvelope feedback{.workspaceID = here.workspace.id,
                              .recordID = QUuid::createUuid(),
                              .revisionID = QUuid::createUuid(),
                              .accountNamespace = policy.namespace_,
                              .epoch = policy.epoch,
                              .kind = QStringLiteral("feedback"),
                              .operation = QStringLiteral("upsert"),
                              .payload = QByteArrayLiteral("{}"),
                              .createdAt = here.now};
        SyncRecord made = SyncRecord::of(feedback).value();
        // Pads the payload to exactly the wanted size. Trailing spaces mean nothing in JSON, so
        // only the length differs between the two records.
        made.payload->append(QByteArray(size - made.payload->size(), ' '));
        return made;
    };
    const auto exact = runTask(here.service->handle(SyncEngineEvents::FetchedChanges{.modifications = {record(1048576)}}));
    // A record of an unsupported kind still counts as handled, whereas the oversized one below
    // gives 0.
    EXPECT_EQ(exact, 1u);
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusUnsupportedKind);
    const auto over = runTask(here.service->handle(SyncEngineEvents::FetchedChanges{.modifications = {record(1048577)}}));
    EXPECT_EQ(over, 0u);
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusValidationFailure);
}

TEST_F(SyncServiceFixture, AFailedRecordStopsItsEventAndIsNotCountedAsMerged)
{
    const auto policy = here.start().value();
    // Makes a new rule at each call, so merging the third record by mistake would show up as a
    // second stored rule.
    const auto good = [&] { return receivedRule(policy); };
    SyncRecord corrupt = good();
    // With its opening brace turned into a bracket the payload is no longer valid JSON, so the
    // record fails when it is read.
    corrupt.payload->replace(0, 1, "[");
    const auto merged = runTask(
        here.service->handle(SyncEngineEvents::FetchedChanges{.modifications = {good(), corrupt, good()}}));
    // The engine keeps its place before the failed record, so it comes again.
    EXPECT_EQ(merged, 1u);
    EXPECT_EQ(here.stored().rules.size(), 1u);
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusValidationFailure);
}

// A local save landing between the merge's read of the workspace and its
// write (a set-up writing its policy, say) refuses the merge's write as
// stale; the records are merged again on top of it rather than dropped.
// The store's work may run in either order, so a few rounds are tried, and
// whichever order came, nothing of either side is lost.
TEST_F(SyncServiceFixture, ALocalSaveDuringAMergeIsKeptAndTheRecordsAreMergedOnTopOfIt)
{
    const auto policy = here.start().value();
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // Serves as the copy the local save expects to find. The store refuses the save if the
        // workspace has changed since.
        const AdaptiveWorkspace before = here.stored();
        // A QCoro task starts at once and runs to its first suspension, so the merge is already
        // under way when the save below is asked for. Awaiting it here would remove the overlap.
        auto handling =
            here.service->handle(SyncEngineEvents::FetchedChanges{.modifications = {receivedRule(policy)}});
        AdaptiveWorkspace edited = before;
        // The flag flips in every round, so the local save always has a real change that can be
        // lost.
        edited.syncEnabled = !before.syncEnabled;
        auto saving = here.store->save(edited, before);
        const auto merged = runTask(std::move(handling));
        if (!runTask(std::move(saving))) {
            // The merge wrote first: the user's edit is made again on its copy.
            AdaptiveWorkspace current = here.stored();
            current.syncEnabled = edited.syncEnabled;
            // The stored copy is read again as the expected one, because the merge has made the
            // earlier copy stale.
            ASSERT_TRUE(runTask(here.store->save(current, here.stored())));
        }

        EXPECT_EQ(merged, 1u);
        const AdaptiveWorkspace after = here.stored();
        // Each round brings one new rule: one after round 0, eight after round 7. A merge that was
        // dropped or written over would leave the count short.
        EXPECT_EQ(after.rules.size(), std::size_t(round + 1)) << "the received rule is kept";
        EXPECT_EQ(after.syncEnabled, edited.syncEnabled) << "the local save is kept";
        // A write refused as stale is no fault of the record and must not be reported as bad data.
        EXPECT_NE(here.service->currentStatus(), AdaptiveSyncService::statusValidationFailure);
    }
}

// ---- Partitions and their epochs ----------------------------------------------------------------

TEST_F(SyncServiceFixture, AJoiningComputerTakesThePartitionsEpochAndAResumedOneWithAnotherPauses)
{
    // Its epoch is the one the zone is made with, and so the one the second computer must end up
    // with.
    const auto first = here.start().value();
    here.sync();
    // The second computer's own workspace joins the first one's partition.
    SyncComputer second(server, QStringLiteral("alice"), Automatic::off, QStringLiteral("work:acct-2"));
    PrepSyncPolicy joining;
    // A policy without a partition ID syncs the workspace's own partition, so the workspace ID
    // stands in for it.
    joining.partitionID = first.partitionID.value_or(here.workspace.id);
    const auto joined = second.start(joining);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->epoch, first.epoch);
    // The joining policy arrived with an epoch of its own. The start returns the zone's epoch
    // instead, and the caller has to go on with the returned policy.
    EXPECT_NE(joining.epoch, first.epoch);

    // The zone made again by another generation: a resumed start stops.
    server->deleteZone("alice", zone());
    server->createZone("alice", zone(), QUuid::createUuid());
    // A new service on the same store, as after a restart. Its policy still has the old epoch,
    // while the zone of the same name now has another.
    here.makeService();
    const auto resumed = runTask(here.service->start(*here.workspace.syncPolicy, StartMode::resume));
    EXPECT_EQ(syncFailureOf(resumed), AdaptiveError::provisioning);
    EXPECT_EQ(here.service->currentStatus(), AdaptiveSyncService::statusZoneUnavailable);
    // A running engine meets it at its next zone save.
    EXPECT_FALSE(runTask(second.service->syncNow()));
    EXPECT_EQ(second.service->currentStatus(), AdaptiveSyncService::statusZoneUnavailable);
    EXPECT_FALSE(second.service->isRunning());
}

TEST_F(SyncServiceFixture, TwoSyncedWorkspacesOfOneAccountKeepTheirStatesApart)
{
    ASSERT_TRUE(here.start());
    // A second workspace of the same store and account.
    const AdaptiveWorkspace otherWorkspace = runTask(here.store->workspace(QStringLiteral("personal:acct-1"))).value();
    // This service shares the store and the container with the first. Only the workspace ID
    // differs, so that is what must keep their keys apart.
    AdaptiveSyncService other(here.store.get(), otherWorkspace.id, here.container, [this] { return here.now; });
    PrepSyncPolicy policy;
    policy.enabled = true;
    ASSERT_TRUE(runTask(other.start(policy, StartMode::setUp)));
    EXPECT_NE(other.engineStateKey(), here.service->engineStateKey());

    SyncComputer sender(server, QStringLiteral("alice"));
    // The sender joins the first workspace's partition, not the second's, so its rule belongs to
    // the first workspace alone.
    ASSERT_TRUE(sender.start(here.service->policy()));
    sender.edit([](AdaptiveWorkspace& w) { w.rules.push_back(ownRule()); });
    sender.sync();
    here.sync();
    // Whatever the other computer's fetch brings, this computer's state stays.
    std::ignore = runTask(other.syncNow());
    // Both the merge state and the engine state must survive a sync by the other service. Without
    // them the restart below would have no place to continue from.
    ASSERT_TRUE(storedState(here.service->mergeStateKey()));
    ASSERT_TRUE(storedState(here.service->engineStateKey()));

    // The first workspace starts again with its own states.
    here.makeService();
    ASSERT_TRUE(runTask(here.service->start(*here.workspace.syncPolicy, StartMode::resume)));
    here.sync();
    // The rule is there exactly once: the restart neither loses it nor merges it a second time.
    EXPECT_EQ(here.stored().rules.size(), 1u);
    EXPECT_NE(here.service->currentStatus(), AdaptiveSyncService::statusValidationFailure);
}

// ---- Two computers ------------------------------------------------------------------------------

namespace {

// Two computers of one account with different workspaces, the second joined to the first one's
// partition. Their containers run in automatic mode, so the tests settle both sides rather than
// call syncNow() for each exchange.
struct TwoComputers : ::testing::Test {
    std::shared_ptr<MemorySyncServer> server = std::make_shared<MemorySyncServer>();
    SyncComputer a{server, QStringLiteral("alice"), Automatic::on};
    SyncComputer b{server, QStringLiteral("alice"), Automatic::on, QStringLiteral("work:acct-2")};

    void SetUp() override
    {
        const auto first = a.start().value();
        runTask(a.container->settle()); // the zone, before the other computer joins it
        PrepSyncPolicy joining;
        joining.partitionID = first.partitionID.value_or(a.workspace.id);
        ASSERT_TRUE(b.start(joining));
        settle();
    }
    // Each computer sends what waits and fetches what came, as often as it takes.
    void settle()
    {
        // One pass lets b see what a sent, but a sees b's rows only in the next pass, since a goes
        // first. The third leaves room for what the second brought about.
        for (int round = 0; round < 3; ++round) {
            std::ignore = runTask(a.service->enqueuePendingChanges());
            runTask(a.container->settle());
            std::ignore = runTask(b.service->enqueuePendingChanges());
            runTask(b.container->settle());
        }
    }
};

} // namespace

TEST_F(TwoComputers, RecipesAndRulesTravelAndArriveInactive)
{
    const MeetingRecipe recipe = ownRecipe();
    a.edit([&](AdaptiveWorkspace& w) {
        // A failed ASSERT inside a lambda leaves the lambda and not the test, so the expectations
        // after settle() are still reached.
        ASSERT_TRUE(w.saveRecipe(recipe, a.now));
        w.rules.push_back(ownRule());
    });
    settle();
    const AdaptiveWorkspace there = b.stored();
    ASSERT_EQ(there.recipes.size(), 1u);
    // What arrives is changed on the way in: the recipe's author becomes "imported", its learning
    // is turned off and the rule is disabled, so nothing received acts by itself.
    EXPECT_EQ(there.recipes[0].author, "imported");
    EXPECT_EQ(there.recipes[0].learningMode, PrepLearning::off);
    ASSERT_EQ(there.rules.size(), 1u);
    EXPECT_FALSE(there.rules[0].enabled);
    EXPECT_TRUE(a.outbox().empty());
    EXPECT_TRUE(a.service->currentStatus().startsWith(AdaptiveSyncService::statusLastSyncedPrefix));
}

TEST_F(TwoComputers, BothChangingOneFollowUpIsAConflictForReview)
{
    const QUuid partition = a.service->policy()->partitionID.value_or(a.workspace.id);
    const LocalHistoryItem followUp = sharedItem(partition, HistoryKind::followup, QStringLiteral("Send the budget"), a.now);
    queueSharedItem(a, followUp);
    settle();
    ASSERT_EQ(runTask(b.store->records(b.workspace.id, b.now)).value().size(), 1u);

    // Both edits start from the same follow-up and keep its ID. Neither includes the other, which
    // is what makes them a conflict and not a newer version.
    LocalHistoryItem done = followUp;
    done.setStatus(FollowupState::done, a.now);
    LocalHistoryItem dismissed = followUp;
    dismissed.setStatus(FollowupState::dismissed, b.now);
    queueSharedItem(a, done);
    queueSharedItem(b, dismissed);
    settle();
    // Said when it was merged (a later send may say "Last synced" since), and kept.
    EXPECT_NE(std::find(b.statuses.begin(), b.statuses.end(), AdaptiveSyncService::statusConflicts), b.statuses.end());
    // The conflict is kept in the merge state as JSON, by item ID, so it outlasts the status line.
    const auto state = runTask(b.store->syncState(b.service->mergeStateKey(), b.workspace.id)).value();
    ASSERT_TRUE(state);
    EXPECT_EQ(json::decode<SyncConflictState>(state->toStdString()).value().conflicts, std::set<QUuid>{followUp.id});
}

TEST_F(TwoComputers, ADeletionTravelsAndOfflineChangesGoOutWhenBack)
{
    // A history item made on one computer, then deleted there.
    const auto partition = a.service->policy()->partitionID.value_or(a.workspace.id);
    const LocalHistoryItem note = sharedItem(partition, HistoryKind::outcome, QStringLiteral("Agreed on the plan"), a.now);
    const SyncEnvelope upsert = itemUpsert(note, *a.service->policy(), QStringLiteral("outcome"), a.now);
    ASSERT_TRUE(runTask(a.store->save(a.stored(), std::nullopt, {}, {upsert})));
    settle();
    ASSERT_EQ(runTask(b.store->records(b.workspace.id, b.now)).value().size(), 1u);

    // Offline: the deletion waits in the outbox, then goes when the computer is back.
    a.container->setOffline(true);
    // Copying the upsert keeps its record ID, which ties the deletion to the item. The new
    // envelope ID makes it a row and a record of its own.
    SyncEnvelope deletion = upsert;
    deletion.id = QUuid::createUuid();
    deletion.operation = QStringLiteral("delete");
    deletion.payload.clear();
    ASSERT_TRUE(runTask(a.store->save(a.stored(), std::nullopt, {}, {deletion})));
    // Offline, the sync fails and the row has to stay queued, because nothing else holds the
    // deletion.
    EXPECT_FALSE(runTask(a.service->syncNow()));
    EXPECT_EQ(a.outbox().size(), 1u);
    a.container->setOffline(false);
    settle();
    EXPECT_TRUE(a.outbox().empty());
    EXPECT_TRUE(runTask(b.store->records(b.workspace.id, b.now)).value().empty());
}

TEST(SyncGuide, ListsExactlyTheStatusesTheProgramShows)
{
    using S = AdaptiveSyncService;
    // A new status shown to the user has to be added here and to the guide. Texts that vary are
    // represented by one form: the count by 1 and the last sync by its prefix.
    const std::set<QString> shown{S::statusOff, S::statusSetupRequired, S::statusSignedOut, S::statusAccountChangedReview,
        S::statusReady, S::statusStorageUnavailable, S::statusAccountChangedPaused, S::statusZoneUnavailable,
        S::statusZoneMissing, S::statusRecordsFailed, S::statusDeletionObserved, S::statusValidationFailure,
        S::statusUnsupportedKind, S::statusConflicts, S::statusPasswordRefused, S::statusUnreachable,
        S::statusServerUnavailable, S::statusUnexpectedAnswer, S::statusServerFull, S::statusRecordTooLarge,
        S::statusFolderMadeAgain,
        S::unreadableStatus(1), S::statusLastSyncedPrefix, AdaptiveSync::notIncludedStatus, AdaptiveSync::setupFailedStatus};
    // simplified() turns line breaks and runs of spaces into single spaces, so a status wrapped
    // over two lines in the guide is still found.
    const QString guide =
        QString::fromUtf8(contents(QStringLiteral(PELLMOOR_SOURCE_DIR "/docs/adaptive-meeting-prep-sync-setup.md"))).simplified();
    // Only the opening quote is part of the search, so a status may be followed by more text, as
    // the time follows the last-synced prefix.
    for (const QString& status : shown)
        EXPECT_TRUE(guide.contains(u'"' + status)) << status.toStdString();
    // Each item of the guide's status lists is one of them.
    const QRegularExpression item(QStringLiteral("- \"([^\"]+)\""));
    // Collects the quoted text of each list item, without its quotes. The two loops below compare
    // both ways, so the lists and the set must be equal.
    std::set<QString> listed;
    for (const auto& match : item.globalMatch(guide))
        listed.insert(match.captured(1));
    for (const QString& status : listed)
        EXPECT_TRUE(shown.contains(status)) << "the guide lists " << status.toStdString();
    for (const QString& status : shown)
        EXPECT_TRUE(listed.contains(status)) << "the guide's lists lack " << status.toStdString();
}
