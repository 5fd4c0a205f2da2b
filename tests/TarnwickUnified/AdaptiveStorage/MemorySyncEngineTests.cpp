/*
 * Runs sync engines of several pretend computers against one in-memory server and checks what each
 * sends, fetches, reports and resumes. A test queues zone and record names on an engine, and the
 * engine asks its delegate for the records themselves, then reports the outcome as events that the
 * delegate keeps. Fetching works from a position per zone, which the engine hands out as state
 * bytes and a later engine can start from. Manual engines act when told to, while automatic ones
 * run by themselves and are waited for with settle. Tests with several cases replace the server
 * each time, so that nothing carries over.
 */
#include "AdaptiveStorage/MemorySyncContainer.h"
#include "AdaptiveStorage/MemorySyncServer.h"

#include "TestSupport/Coroutines.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace tarnwick;
using namespace std::chrono_literals;
using tarnwick::testing::runTask;

namespace {

const QString syncAccount = QStringLiteral("account-ada");
const QString syncZone = QStringLiteral("partition-1");
const QString otherSyncZone = QStringLiteral("partition-2");
// Two different epochs: saving a zone with one while the server holds the other is the conflict
// the tests rely on.
const QUuid syncEpoch = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
const QUuid otherSyncEpoch = QUuid::fromString(QStringLiteral("0E984725-C51C-4BF4-9960-E1C80E27ABA0"));

SyncRecord syncRecord(const QString& name, const QByteArray& payload = "{}")
{
    return SyncRecord{.name = name, .type = SyncRecord::revisionType, .schemaVersion = SyncRecord::currentSchemaVersion,
        .payload = payload};
}

QStringList recordNames(const std::vector<SyncRecord>& records)
{
    QStringList names;
    for (const auto& record : records)
        names.push_back(record.name);
    return names;
}

// Keeps every event, hands out a set batch and takes a set number of fetched modifications.
class RecordingSyncDelegate final : public PrepSyncEngineDelegate {
public:
    QCoro::Task<std::size_t> handle(SyncEngineEvent event) override
    {
        std::size_t answer = 0;
        // The answer is the number of fetched modifications taken, counted from the front of the
        // list. It is worked out before the callback runs, so a callback that changes the accepted
        // count affects later events, not this one.
        if (const auto* fetched = std::get_if<SyncEngineEvents::FetchedChanges>(&event))
            answer = accepted.value_or(fetched->modifications.size());
        // The event is kept before the pause, so a test can see it while the engine is still
        // waiting for the answer.
        events.push_back(event);
        if (onEvent)
            onEvent(event);
        if (pause > 0ms) {
            auto waiting = QCoro::sleepFor(pause);
            co_await std::move(waiting);
        }
        co_return answer;
    }

    // Hands out the same batch each time it is asked and never checks it against the pending
    // names. A test must therefore set the batch to match what it queues, and replace it before
    // queueing something else.
    QCoro::Task<std::optional<SyncRecordBatch>> nextBatch() override
    {
        ++batchesAsked;
        // A copy: QCoro moves from an lvalue handed to co_return.
        std::optional<SyncRecordBatch> copy = batch;
        co_return copy;
    }

    // Copies the kept events of one type in the order they came. An empty result means that none
    // was reported since the list was last cleared.
    template <class Event>
    std::vector<Event> eventsOf() const
    {
        std::vector<Event> found;
        for (const auto& event : events)
            if (const auto* wanted = std::get_if<Event>(&event))
                found.push_back(*wanted);
        return found;
    }

    std::vector<SyncEngineEvent> events;
    std::optional<SyncRecordBatch> batch;
    std::optional<std::size_t> accepted; // none: every modification
    std::chrono::milliseconds pause{0};  // how long each event keeps the engine waiting
    std::function<void(const SyncEngineEvent&)> onEvent;
    int batchesAsked = 0;
};

// One computer: its account container, an engine on it and the engine's delegate.
struct SyncEngineComputer {
    explicit SyncEngineComputer(std::shared_ptr<MemorySyncServer> server, std::optional<QString> account = syncAccount,
        MemorySyncContainer::Automatic automatic = MemorySyncContainer::Automatic::off)
        : container(std::move(server), std::move(account), automatic), engine(container.makeEngine(std::nullopt, delegate))
    {
    }

    Result<void, SyncEngineError> send() { return runTask(engine->sendChanges()); }
    Result<void, SyncEngineError> fetch() { return runTask(engine->fetchChanges()); }

    // Names the zone to the engine without saving anything, so that it fetches it.
    void follow(const QString& zone = syncZone) { engine->addPendingRecordSaves(zone, {}); }

    // Makes the zone and saves the records in it, forgetting the events that reported it.
    void save(std::vector<SyncRecord> records, const QString& zone = syncZone)
    {
        engine->addPendingZoneSave(zone, syncEpoch);
        // The names must be read here, before the next line moves the records away.
        engine->addPendingRecordSaves(zone, recordNames(records));
        delegate->batch = SyncRecordBatch{std::move(records)};
        // Since this is a void helper, a failed assertion leaves just the helper, and the events
        // are then not cleared. On success the clearing lets a test count from zero what follows,
        // while the batch stays set on the delegate.
        ASSERT_TRUE(send());
        delegate->events.clear();
    }

    // The order matters for construction: the engine is made from the container and the delegate,
    // so both must be declared above it. On destruction the engine's reference goes first.
    MemorySyncContainer container;
    std::shared_ptr<RecordingSyncDelegate> delegate = std::make_shared<RecordingSyncDelegate>();
    std::shared_ptr<PrepSyncEngine> engine;
};

struct MemorySyncTest : ::testing::Test {
    std::shared_ptr<MemorySyncServer> server = std::make_shared<MemorySyncServer>();
};

} // namespace

TEST_F(MemorySyncTest, AZoneIsMadeWithItsEpochOrMatchedAndAnotherEpochFailsItAndHoldsItsRecords)
{
    struct Case {
        const char* name;
        std::optional<QUuid> existing; // the zone's epoch on the server before the send
        bool fails;
    } const cases[] = {
        {"no zone yet", std::nullopt, false},
        {"same epoch", syncEpoch, false},
        {"another epoch", otherSyncEpoch, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server = std::make_shared<MemorySyncServer>();
        if (c.existing)
            server->createZone(syncAccount, syncZone, *c.existing);
        SyncEngineComputer ada(server);
        ada.engine->addPendingZoneSave(syncZone, syncEpoch);
        ada.engine->addPendingRecordSaves(syncZone, {QStringLiteral("R1")});
        ada.delegate->batch = SyncRecordBatch{{syncRecord(QStringLiteral("R1"))}};

        // The send succeeds even in the case where the zone fails. The result tells whether the
        // operation ran to its end, and failures of single zones or records arrive as events.
        ASSERT_TRUE(ada.send());
        auto epoch = runTask(ada.container.zoneEpoch(syncZone));
        ASSERT_TRUE(epoch);
        if (!c.fails) {
            EXPECT_EQ(*epoch, syncEpoch);
            // The one event is the report on records, so a zone that is made or matched is not
            // reported by itself.
            ASSERT_EQ(ada.delegate->events.size(), 1u);
            EXPECT_EQ(ada.delegate->eventsOf<SyncEngineEvents::SentRecords>().at(0).saved, QStringList{"R1"});
            EXPECT_EQ(server->records(syncAccount, syncZone), std::vector{syncRecord(QStringLiteral("R1"))});
            continue;
        }
        EXPECT_EQ(*epoch, otherSyncEpoch) << "the zone keeps the epoch it has";
        ASSERT_EQ(ada.delegate->events.size(), 1u);
        EXPECT_EQ(ada.delegate->eventsOf<SyncEngineEvents::SentZones>().at(0).failed, QStringList{syncZone});
        EXPECT_EQ(ada.delegate->batchesAsked, 0) << "no records go after a failed zone";
        EXPECT_TRUE(server->records(syncAccount, syncZone).empty());

        // The records stayed pending and go once the zone's save matches.
        ada.engine->addPendingZoneSave(syncZone, otherSyncEpoch);
        // R1 is not queued again and the batch on the delegate is still the first one. The record
        // can reach the server here solely because the earlier send left its name pending.
        ASSERT_TRUE(ada.send());
        EXPECT_EQ(server->records(syncAccount, syncZone), std::vector{syncRecord(QStringLiteral("R1"))});
    }
}

TEST_F(MemorySyncTest, RecordSavesFailForFailingNamesAndAMissingZoneAndOnlyFailuresStayPending)
{
    SyncEngineComputer ada(server);
    ASSERT_TRUE(ada.send());
    EXPECT_TRUE(ada.delegate->events.empty()) << "a send with nothing pending reports nothing";
    EXPECT_EQ(ada.delegate->batchesAsked, 0);

    ada.save({syncRecord("R1", "{\"old\":true}")});
    ada.engine->addPendingRecordSaves(syncZone, {"R1", "R2", "R3"});
    ada.container.failRecordSaves({"R2"});
    const std::vector records{syncRecord("R1", "{\"new\":true}"), syncRecord("R2"), syncRecord("R3")};
    ada.delegate->batch = SyncRecordBatch{records};
    // Sends once and gives the report on records, or none if the send had nothing to do. Comparing
    // the two sizes shows that no event of another kind came along.
    const auto sentRecords = [&] {
        ada.delegate->events.clear();
        EXPECT_TRUE(ada.send());
        const auto sent = ada.delegate->eventsOf<SyncEngineEvents::SentRecords>();
        EXPECT_EQ(ada.delegate->events.size(), sent.size());
        return sent.empty() ? std::optional<SyncEngineEvents::SentRecords>() : sent.at(0);
    };

    auto sent = sentRecords();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->saved, (QStringList{"R1", "R3"}));
    EXPECT_EQ(sent->failed, QStringList{"R2"});
    EXPECT_EQ(server->records(syncAccount, syncZone), (std::vector{records[0], records[2]})) << "R1 replaced, not added";

    // Cleared, the failing name saves; then nothing is pending.
    ada.container.failRecordSaves({});
    // The batch holds R2 alone, since R1 and R3 were saved and are no longer pending.
    ada.delegate->batch = SyncRecordBatch{{records[1]}};
    sent = sentRecords();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->saved, QStringList{"R2"});
    // R2 was saved last but is expected between R1 and R3, so the server's list does not follow
    // the order of saving.
    EXPECT_EQ(server->records(syncAccount, syncZone), records);
    const int batchesAsked = ada.delegate->batchesAsked;
    EXPECT_FALSE(sentRecords());
    EXPECT_EQ(ada.delegate->batchesAsked, batchesAsked);

    // A zone deleted on the server takes no records.
    server->deleteZone(syncAccount, syncZone);
    // The zone save is deliberately not queued again: a record save by itself must fail here and
    // must not bring the zone back.
    ada.engine->addPendingRecordSaves(syncZone, {"R4"});
    ada.delegate->batch = SyncRecordBatch{{syncRecord("R4")}};
    sent = sentRecords();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->saved.isEmpty());
    EXPECT_EQ(sent->failed, QStringList{"R4"});
    EXPECT_FALSE(server->zoneEpoch(syncAccount, syncZone));
}

TEST_F(MemorySyncTest, WhatOneComputerSavesTheOtherFetchesAndNeitherReceivesItsOwn)
{
    SyncEngineComputer ada(server);
    SyncEngineComputer bea(server);
    ada.save({syncRecord("A1"), syncRecord("A2")});
    // Both computers save the zone with the same epoch, so the second save matches the first.
    // Saving also names the zone to the engine, and no separate follow is needed before the fetch.
    bea.save({syncRecord("B1")});

    ASSERT_TRUE(bea.fetch());
    const auto fetched = bea.delegate->eventsOf<SyncEngineEvents::FetchedChanges>();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].modifications, (std::vector{syncRecord("A1"), syncRecord("A2")}));
    EXPECT_TRUE(fetched[0].deletions.isEmpty());
    // A fetch that brings something reports the changes first and the new position after them. The
    // state comes last because the delegate's answer decides how far the position may move.
    ASSERT_EQ(bea.delegate->events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<SyncEngineEvents::StateUpdate>(bea.delegate->events.back()));

    ASSERT_TRUE(ada.fetch());
    const auto echoed = ada.delegate->eventsOf<SyncEngineEvents::FetchedChanges>();
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(echoed[0].modifications, std::vector{syncRecord("B1")}) << "A1 and A2 are Ada's own";

    bea.delegate->events.clear();
    ASSERT_TRUE(bea.fetch());
    EXPECT_TRUE(bea.delegate->events.empty()) << "nothing new, and the position did not move";
}

TEST_F(MemorySyncTest, UnacceptedModificationsComeAgainFromTheFirstRefusedAndStateResumesThere)
{
    // B1 is the fetching computer's own: the position may pass it, but never a refused A2.
    const std::vector fromAda{syncRecord("A1"), syncRecord("A2"), syncRecord("A3")};
    // The server's order is A1, B1, A2, A3, of which three are offered to the fetching computer.
    // Taking 1 moves the position past A1, so A2 and A3 come again. Taking 0 moves nothing and
    // gives no state. Taking 9 is more than was offered and counts as all three.
    struct Case {
        std::size_t accepted;
        bool stateMoves;
        QStringList again; // what the next fetch brings
    } const cases[] = {
        {0, false, {"A1", "A2", "A3"}},
        {1, true, {"A2", "A3"}},
        {2, true, {"A3"}},
        {3, true, {}},
        {9, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accepted);
        server = std::make_shared<MemorySyncServer>();
        SyncEngineComputer ada(server);
        SyncEngineComputer bea(server);
        ada.save({fromAda[0]});
        bea.save({syncRecord("B1")});
        ada.save({fromAda[1], fromAda[2]});

        bea.delegate->accepted = c.accepted;
        ASSERT_TRUE(bea.fetch());
        const auto updates = bea.delegate->eventsOf<SyncEngineEvents::StateUpdate>();
        ASSERT_EQ(updates.size(), c.stateMoves ? 1u : 0u);
        // The state is captured before the next fetch moves the first engine on, so the new engine
        // below starts from the same place as that fetch did. The assertion above guarantees an
        // element whenever it is read.
        const auto state = c.stateMoves ? std::optional(updates[0].state) : std::nullopt;

        const auto fetchedAgain = [](PrepSyncEngine& engine, RecordingSyncDelegate& delegate) {
            delegate.events.clear();
            // With no set number the delegate takes all it is offered, so this fetch shows
            // everything left over from the first.
            delegate.accepted.reset();
            EXPECT_TRUE(runTask(engine.fetchChanges()));
            const auto fetched = delegate.eventsOf<SyncEngineEvents::FetchedChanges>();
            return fetched.empty() ? QStringList() : recordNames(fetched.at(0).modifications);
        };
        EXPECT_EQ(fetchedAgain(*bea.engine, *bea.delegate), c.again) << "the same engine";
        const auto resumedDelegate = std::make_shared<RecordingSyncDelegate>();
        // The new engine comes from the same container and must still not receive B1, even where
        // it starts without state. What a computer saved itself is thus known beyond the life of
        // one engine.
        const auto resumed = bea.container.makeEngine(state, resumedDelegate);
        // Only an engine made without state is told its zone: the state names it.
        if (!state)
            resumed->addPendingRecordSaves(syncZone, {});
        EXPECT_EQ(fetchedAgain(*resumed, *resumedDelegate), c.again) << "a new engine from the state bytes";
    }
}

TEST_F(MemorySyncTest, UnreadableStateStartsFromTheBeginning)
{
    SyncEngineComputer ada(server);
    ada.save({syncRecord("A1")});
    SyncEngineComputer bea(server);
    // Text that is not JSON, an array in place of an object, and for the zone a string, a negative
    // number and a fraction. Each must be treated as no state: the fetch succeeds and brings A1
    // from the start, with no error and nothing skipped.
    const QByteArray states[] = {"not json", "[1]", "{\"partition-1\":\"one\"}", "{\"partition-1\":-1}", "{\"partition-1\":0.5}"};
    for (const auto& state : states) {
        SCOPED_TRACE(state.constData());
        bea.delegate->events.clear();
        // Assigning drops the previous case's engine, while the delegate carries on with the new
        // one. That is why its events are cleared first.
        bea.engine = bea.container.makeEngine(state, bea.delegate);
        bea.follow();
        ASSERT_TRUE(bea.fetch());
        const auto fetched = bea.delegate->eventsOf<SyncEngineEvents::FetchedChanges>();
        ASSERT_EQ(fetched.size(), 1u);
        EXPECT_EQ(recordNames(fetched[0].modifications), QStringList{"A1"});
    }
}

TEST_F(MemorySyncTest, ARecordDeletedOnTheServerIsReportedToEveryComputer)
{
    SyncEngineComputer ada(server);
    SyncEngineComputer bea(server);
    ada.save({syncRecord("A1"), syncRecord("A2")});
    bea.follow();
    // Both computers fetch before the deletion, so their positions are past the saves and the next
    // fetch has the deletion alone to report.
    ASSERT_TRUE(bea.fetch());
    ASSERT_TRUE(ada.fetch());

    server->deleteRecord(syncAccount, syncZone, QStringLiteral("A1"));
    EXPECT_EQ(server->records(syncAccount, syncZone), std::vector{syncRecord("A2")});
    for (auto* computer : {&ada, &bea}) {
        computer->delegate->events.clear();
        ASSERT_TRUE(computer->fetch());
        const auto fetched = computer->delegate->eventsOf<SyncEngineEvents::FetchedChanges>();
        ASSERT_EQ(fetched.size(), 1u);
        EXPECT_TRUE(fetched[0].modifications.empty());
        EXPECT_EQ(fetched[0].deletions, QStringList{"A1"}) << "the author of A1 learns of its deletion too";
    }
}

TEST_F(MemorySyncTest, AnEngineFetchesOnlyTheZonesNamedToItEachFromItsOwnPosition)
{
    SyncEngineComputer ada(server);
    SyncEngineComputer bea(server);
    // Interleaved, so that one zone's changes sit between the other's in server order.
    ada.save({syncRecord("A1")});
    ada.save({syncRecord("X1")}, otherSyncZone);
    ada.save({syncRecord("A2")});
    const auto fetchedNames = [](PrepSyncEngine& engine, RecordingSyncDelegate& delegate) {
        delegate.events.clear();
        EXPECT_TRUE(runTask(engine.fetchChanges()));
        const auto fetched = delegate.eventsOf<SyncEngineEvents::FetchedChanges>();
        return fetched.empty() ? QStringList() : recordNames(fetched.at(0).modifications);
    };

    // Naming no zone is not an error: the fetch succeeds and reports neither changes nor a state.
    EXPECT_TRUE(fetchedNames(*bea.engine, *bea.delegate).isEmpty()) << "no zone named yet";
    EXPECT_TRUE(bea.delegate->events.empty());

    bea.follow();
    EXPECT_EQ(fetchedNames(*bea.engine, *bea.delegate), (QStringList{"A1", "A2"}));
    const auto updates = bea.delegate->eventsOf<SyncEngineEvents::StateUpdate>();
    ASSERT_EQ(updates.size(), 1u);
    // X2 lands in a zone this engine has not been told of, so the next fetch must stay empty
    // although the server has changed.
    ada.save({syncRecord("X2")}, otherSyncZone);
    EXPECT_TRUE(fetchedNames(*bea.engine, *bea.delegate).isEmpty());
    const auto resumedDelegate = std::make_shared<RecordingSyncDelegate>();
    const auto resumed = bea.container.makeEngine(updates[0].state, resumedDelegate);
    EXPECT_TRUE(fetchedNames(*resumed, *resumedDelegate).isEmpty()) << "the state names only the zone it came from";

    // Named later, the other zone comes whole, though the first zone's position is past some of it.
    bea.follow(otherSyncZone);
    // X1 was saved before A2, which this engine has already passed. With one position for all
    // zones X1 would be lost, and with one for each zone the new one starts at its beginning.
    EXPECT_EQ(fetchedNames(*bea.engine, *bea.delegate), (QStringList{"X1", "X2"}));
}

TEST_F(MemorySyncTest, AnAutomaticEngineFetchesByItselfWhenAnotherComputerOrTheServerChangesItsZone)
{
    for (const auto automatic : {MemorySyncContainer::Automatic::on, MemorySyncContainer::Automatic::off}) {
        const bool isAutomatic = automatic == MemorySyncContainer::Automatic::on;
        SCOPED_TRACE(isAutomatic ? "automatic" : "manual");
        server = std::make_shared<MemorySyncServer>();
        SyncEngineComputer ada(server);
        SyncEngineComputer bea(server, syncAccount, automatic);
        bea.follow();
        // Lets any fetch set off by naming the zone finish first. The zone does not exist yet, so
        // nothing may be reported, and what comes later is due to the save.
        runTask(bea.container.settle());
        ASSERT_TRUE(bea.delegate->events.empty());

        // The saving computer is manual in both cases, so its send is complete when this returns
        // and just the other engine's mode differs.
        ada.save({syncRecord("A1")});
        runTask(bea.container.settle());
        const auto fetched = bea.delegate->eventsOf<SyncEngineEvents::FetchedChanges>();
        if (!isAutomatic) {
            EXPECT_TRUE(bea.delegate->events.empty()) << "a manual engine waits to be asked";
            continue;
        }
        ASSERT_EQ(fetched.size(), 1u);
        EXPECT_EQ(recordNames(fetched[0].modifications), QStringList{"A1"});

        bea.delegate->events.clear();
        server->deleteRecord(syncAccount, syncZone, QStringLiteral("A1"));
        runTask(bea.container.settle());
        const auto deleted = bea.delegate->eventsOf<SyncEngineEvents::FetchedChanges>();
        ASSERT_EQ(deleted.size(), 1u);
        EXPECT_EQ(deleted[0].deletions, QStringList{"A1"});
    }
}

TEST_F(MemorySyncTest, OfflineSendAndFetchFailKeepingPendingWorkThatAnAutomaticEngineSendsOnceBackOnline)
{
    for (const auto automatic : {MemorySyncContainer::Automatic::on, MemorySyncContainer::Automatic::off}) {
        const bool isAutomatic = automatic == MemorySyncContainer::Automatic::on;
        SCOPED_TRACE(isAutomatic ? "automatic" : "manual");
        server = std::make_shared<MemorySyncServer>();
        SyncEngineComputer ada(server, syncAccount, automatic);
        // Work an automatic engine may start on its own is finished here, while still online, so
        // that it does not mix with the offline part.
        runTask(ada.container.settle());

        ada.container.setOffline(true);
        ada.delegate->batch = SyncRecordBatch{{syncRecord("A1")}};
        ada.engine->addPendingZoneSave(syncZone, syncEpoch);
        ada.engine->addPendingRecordSaves(syncZone, {"A1"});
        runTask(ada.container.settle());
        // The list runs the send and then the fetch, and both must fail in the same way. For the
        // automatic engine its own attempt has already had its chance in the settle above, and the
        // pending names must outlive that too.
        for (const auto& failed : {ada.send(), ada.fetch()}) {
            ASSERT_FALSE(failed);
            EXPECT_EQ(failed.error(), SyncEngineError::offline);
        }
        const auto status = runTask(ada.container.accountStatus());
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), SyncEngineError::offline);
        // The server is asked directly, which works while the container is offline, and shows that
        // nothing got through. The failures appear in the results alone, so the delegate has no
        // events.
        EXPECT_FALSE(server->zoneEpoch(syncAccount, syncZone));
        EXPECT_TRUE(ada.delegate->events.empty());

        // Nothing is queued again after this. The zone and the record that arrive below are those
        // left pending from the offline attempts.
        ada.container.setOffline(false);
        runTask(ada.container.settle());
        if (!isAutomatic) {
            EXPECT_TRUE(server->records(syncAccount, syncZone).empty()) << "a manual engine waits to be asked";
            ASSERT_TRUE(ada.send());
        }
        EXPECT_EQ(server->zoneEpoch(syncAccount, syncZone), syncEpoch);
        EXPECT_EQ(server->records(syncAccount, syncZone), std::vector{syncRecord("A1")});
        const auto sent = ada.delegate->eventsOf<SyncEngineEvents::SentRecords>();
        // Exactly one report: the offline attempts left none behind, and the pending record is
        // sent once rather than once for each attempt.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].saved, QStringList{"A1"});
    }
}

TEST_F(MemorySyncTest, AnAutomaticEngineCoalescesPendingWorkAndTakesMoreAddedFromInsideAnEvent)
{
    SyncEngineComputer ada(server, syncAccount, MemorySyncContainer::Automatic::on);
    // The batch and the callback are in place before any work is queued, because an automatic
    // engine sends without being asked.
    ada.delegate->batch = SyncRecordBatch{{syncRecord("A1")}};
    ada.delegate->onEvent = [&](const SyncEngineEvent& event) {
        const auto* sent = std::get_if<SyncEngineEvents::SentRecords>(&event);
        // Without this check the report for A2 would queue A2 again, and the sends would never
        // come to an end.
        if (!sent || sent->saved != QStringList{"A1"})
            return;
        // The batch is replaced before the new name is queued, so the send this sets off cannot
        // pick up A1 once more.
        ada.delegate->batch = SyncRecordBatch{{syncRecord("A2")}};
        ada.engine->addPendingRecordSaves(syncZone, {"A2"});
    };
    ada.engine->addPendingZoneSave(syncZone, syncEpoch);
    ada.engine->addPendingRecordSaves(syncZone, {"A1"});
    ada.engine->addPendingRecordSaves(syncZone, {"A1"});

    runTask(ada.container.settle());
    EXPECT_EQ(server->records(syncAccount, syncZone), (std::vector{syncRecord("A1"), syncRecord("A2")}));
    EXPECT_EQ(ada.delegate->batchesAsked, 2) << "one send for the three calls, one for the record added in its event";
}

TEST_F(MemorySyncTest, ASwitchedAccountIsReportedAndItsDataUsedFromThen)
{
    SyncEngineComputer ada(server);
    ada.save({syncRecord("A1")});

    ada.container.switchAccount(QStringLiteral("account-bea"));
    runTask(ada.container.settle());
    // A manual engine reports the switch too. Nobody has asked it to send or fetch here.
    ASSERT_EQ(ada.delegate->events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SyncEngineEvents::AccountChange>(ada.delegate->events[0]));
    const auto id = runTask(ada.container.accountID(syncZone));
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, QStringLiteral("account-bea"));
    // Two layers are checked: the question itself succeeds, and the epoch inside the answer is
    // empty. Failing to ask and having no zone are different outcomes.
    const auto epoch = runTask(ada.container.zoneEpoch(syncZone));
    ASSERT_TRUE(epoch);
    EXPECT_FALSE(*epoch) << "the other account has no zone yet";
    ada.save({syncRecord("B1")});
    EXPECT_EQ(server->records(QStringLiteral("account-bea"), syncZone), std::vector{syncRecord("B1")});
    EXPECT_EQ(server->records(syncAccount, syncZone), std::vector{syncRecord("A1")});

    ada.container.switchAccount(std::nullopt);
    runTask(ada.container.settle());
    // The save above cleared the first report of a switch, so this one belongs to the signing out.
    ASSERT_EQ(ada.delegate->events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SyncEngineEvents::AccountChange>(ada.delegate->events[0]));
    const auto status = runTask(ada.container.accountStatus());
    ASSERT_TRUE(status);
    // Being signed out is an ordinary answer when the status is asked for, but an error for the
    // account's ID and for sending. Offline differs, since there the status itself cannot be
    // given.
    EXPECT_EQ(*status, SyncAccountStatus::signedOut);
    const auto noID = runTask(ada.container.accountID(syncZone));
    ASSERT_FALSE(noID);
    EXPECT_EQ(noID.error(), SyncEngineError::signedOut);
    const auto signedOutSend = ada.send();
    ASSERT_FALSE(signedOutSend);
    EXPECT_EQ(signedOutSend.error(), SyncEngineError::signedOut);
}

TEST_F(MemorySyncTest, CancelEndsRunningAndWaitingOperationsSilentlyAndLaterOnesRun)
{
    SyncEngineComputer ada(server);
    SyncEngineComputer bea(server);
    ada.save({syncRecord("A1")});
    bea.follow();

    bea.delegate->pause = 20ms;
    // QCoro tasks start running when they are called, not when they are awaited. The fetch
    // therefore reaches its first report at once and stays in the delegate's pause.
    auto running = bea.engine->fetchChanges();
    // Queued behind the fetch, which is still running, so the cancel meets one operation under way
    // and one not yet begun.
    auto waiting = bea.engine->sendChanges();
    ASSERT_EQ(bea.delegate->events.size(), 1u) << "the fetch waits inside its report";
    runTask(bea.engine->cancelOperations());
    // The pause is lifted before the later fetch starts. That fetch is asked for after the cancel
    // and must not be caught by it.
    bea.delegate->pause = 0ms;
    auto later = bea.engine->fetchChanges();

    for (auto* cancelled : {&running, &waiting}) {
        // A task can be moved but not copied, so the loop goes over pointers and moves each task
        // out as it is run.
        const auto outcome = runTask(std::move(*cancelled));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), SyncEngineError::cancelled);
    }
    EXPECT_TRUE(runTask(std::move(later)));
    // The cancelled fetch reported no state, so the later one brings A1 again.
    ASSERT_EQ(bea.delegate->events.size(), 3u);
    // Two reports of changes and one state make the three events: the cancelled fetch gave its
    // changes alone, and the later one gave both. The waiting send left no event.
    EXPECT_EQ(bea.delegate->eventsOf<SyncEngineEvents::FetchedChanges>().size(), 2u);
    EXPECT_TRUE(std::holds_alternative<SyncEngineEvents::StateUpdate>(bea.delegate->events.back()));
}

TEST_F(MemorySyncTest, ACancelFromInsideAnOperationsLastEventLeavesItSucceeded)
{
    using Operation = std::function<Result<void, SyncEngineError>(SyncEngineComputer&)>;
    // The zone already exists with the other epoch, made by the first computer's save, so this
    // save fails. The report of that failure is the last event of the send.
    const Operation sendConflictingZone = [](SyncEngineComputer& c) {
        c.engine->addPendingZoneSave(syncZone, otherSyncEpoch);
        return c.send();
    };
    // No zone save is queued, as the first computer has already made the zone. The report on
    // records is then the last event.
    const Operation sendRecord = [](SyncEngineComputer& c) {
        c.engine->addPendingRecordSaves(syncZone, {"B1"});
        return c.send();
    };
    const Operation fetch = [](SyncEngineComputer& c) { return c.fetch(); };
    struct Case {
        const char* name;
        Operation operation;
        SyncEngineEvent cancelsIn; // only its alternative matters
        bool succeeds;
    } const cases[] = {
        {"failed zone", sendConflictingZone, SyncEngineEvents::SentZones{}, true},
        {"sent records", sendRecord, SyncEngineEvents::SentRecords{}, true},
        {"fetched changes, the state still to come", fetch, SyncEngineEvents::FetchedChanges{}, false},
        {"state", fetch, SyncEngineEvents::StateUpdate{}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server = std::make_shared<MemorySyncServer>();
        SyncEngineComputer ada(server);
        ada.save({syncRecord("A1")});
        SyncEngineComputer bea(server);
        bea.follow();
        bea.delegate->batch = SyncRecordBatch{{syncRecord("B1")}};
        bea.delegate->onEvent = [&](const SyncEngineEvent& event) {
            // Comparing the index compares the kind of event and ignores its contents. The cancel
            // is started but not awaited, because this callback is a plain function called from
            // within the operation being cancelled.
            if (event.index() == c.cancelsIn.index())
                auto cancelling = bea.engine->cancelOperations();
        };

        const auto outcome = c.operation(bea);
        EXPECT_EQ(bool(outcome), c.succeeds);
        if (!outcome) {
            EXPECT_EQ(outcome.error(), SyncEngineError::cancelled);
        }
        ASSERT_FALSE(bea.delegate->events.empty());
        EXPECT_EQ(bea.delegate->events.back().index(), c.cancelsIn.index()) << "nothing is reported after the cancel";
    }
}

TEST_F(MemorySyncTest, CancelDropsAScheduledAutomaticFetch)
{
    SyncEngineComputer ada(server);
    ada.save({syncRecord("A1")});

    SyncEngineComputer bea(server, syncAccount, MemorySyncContainer::Automatic::on);
    bea.follow(); // or the fetch would find nothing to report anyway
    // The cancel comes before the event loop has been given a turn, so a scheduled fetch is still
    // waiting. A1 is already on the server, and a fetch that survived would have to report it
    // during the settle.
    runTask(bea.engine->cancelOperations());
    runTask(bea.container.settle());
    EXPECT_TRUE(bea.delegate->events.empty());
}

TEST_F(MemorySyncTest, AnEngineGoneOrWithoutItsDelegateDoesNothingMore)
{
    SyncEngineComputer ada(server);
    ada.save({syncRecord("A1")});
    SyncEngineComputer bea(server);
    bea.follow();

    bea.delegate->pause = 10ms;
    auto running = bea.engine->fetchChanges();
    // Drops the test's engine while its fetch is held in the delegate's pause. The task must still
    // finish, with an error, rather than hang or go on to report a state.
    bea.engine.reset();
    const auto outcome = runTask(std::move(running));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), SyncEngineError::cancelled);
    EXPECT_EQ(bea.delegate->events.size(), 1u) << "no state after the engine went";

    auto orphan = std::make_shared<RecordingSyncDelegate>();
    const auto engine = bea.container.makeEngine(std::nullopt, orphan);
    engine->addPendingZoneSave(QStringLiteral("partition-2"), syncEpoch);
    // This was the test's own reference to the delegate. The case depends on the engine not
    // keeping its delegate alive, and the send must then fail before the zone is made on the
    // server.
    orphan.reset();
    EXPECT_FALSE(runTask(engine->sendChanges()));
    EXPECT_FALSE(server->zoneEpoch(syncAccount, QStringLiteral("partition-2")));
}
