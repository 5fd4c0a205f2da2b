/*
 * Checks how purgeRecordGraph trims stored snapshots and what it removes with them, then how
 * whole-account deletion, row counts, title cuts and JSON encoding behave. The purge, deletion and
 * count tests build their own MemoryContextStorage, and Graph seeds it through putRow inside
 * transactions. A purge test seeds rows first, runs the purge in one transaction at the fixed time
 * graphNow, then compares the ids left in saved storage with those it expects. The last two tests
 * need no storage and work on occurrence and series values directly.
 */
#include "ContextStore/RecordGraphPurge.h"

#include "ContextStore/CheckedRowAccess.h"
#include "MemoryContextStorage.h"

#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

#include <set>

namespace tarnwick {
namespace {

using testing::MemoryContextStorage;

const QString graphSnapshots = QStringLiteral("Snapshot");
const QString graphRevisions = QStringLiteral("BriefRevision");
const QUuid graphAccountA = QUuid::fromString(QStringLiteral("A0000000-0000-4000-8000-00000000000A"));
const QUuid graphAccountB = QUuid::fromString(QStringLiteral("B0000000-0000-4000-8000-00000000000B"));
// A fixed time used for seeding and purging alike, so expiry is decided by the offsets in each
// test and not by the real clock.
const Instant graphNow = Instant{800000000};

// Builds a repeatable id by writing both numbers as zero-padded hex: account 1 and index 2 give
// 00000001-0000-4000-8000-000000000002.
QUuid graphNumbered(int account, int index)
{
    return QUuid::fromString(
        QStringLiteral("%1-0000-4000-8000-%2").arg(account, 8, 16, QLatin1Char('0')).arg(index, 12, 16, QLatin1Char('0')));
}

// A small account graph written straight through the checked access.
struct Graph {
    // Held by reference, so the storage must outlive the Graph; tests declare the storage first.
    MemoryContextStorage& storage;

    // Returns the id so that a test can later ask whether the row survived. Snapshots share
    // occurrence "O" unless told otherwise, and peopleIDs is the raw text of a JSON list. Passing
    // an id lets a test choose the snapshot it will protect before the row exists.
    QUuid snapshot(const QUuid& account, Instant expiresAt, const QString& occurrenceID = QStringLiteral("O"),
        const QString& seriesID = {}, const QByteArray& peopleIDs = "[]", std::optional<QUuid> id = std::nullopt)
    {
        const QUuid snapshotID = id.value_or(QUuid::createUuid());
        put(graphSnapshots, snapshotID, account,
            {.expiresAt = expiresAt, .occurrenceID = occurrenceID, .seriesID = seriesID, .peopleIDs = peopleIDs});
        return snapshotID;
    }
    // The link to a snapshot is only the id text in the metadata. Nothing here checks that the
    // snapshot exists, which is how a test can store an orphan revision.
    QUuid revision(const QUuid& account, const QUuid& snapshotID)
    {
        const QUuid id = QUuid::createUuid();
        put(graphRevisions, id, account, {.snapshotID = uuidText(snapshotID)});
        return id;
    }
    // Runs one transaction per row. It returns void because ASSERT_TRUE needs that, and a failed
    // assertion leaves only this function, so the caller carries on.
    void put(const QString& entity, const QUuid& id, const QUuid& account, const NativeContextMetadata& metadata = {})
    {
        ASSERT_TRUE(transaction(storage, [&](NativeContextSession& session) {
            return putRow(entity, id, account, "sealed", metadata, false, session);
        }));
    }
    NativeContextResult<void> purge(std::optional<QUuid> keeping = std::nullopt)
    {
        return transaction(storage, [&](NativeContextSession& session) { return purgeRecordGraph(graphNow, keeping, session); });
    }
    // Reads saved rows, not pending ones, and returns ids as text, so compare them with uuidText
    // of a QUuid. Without an account it gathers the rows of all accounts.
    std::set<QString> ids(const QString& entity, std::optional<QUuid> account = std::nullopt) const
    {
        std::set<QString> found;
        for (const auto& row : storage.saved(entity))
            if (!account || row.namespaceID == uuidText(*account))
                found.insert(row.id);
        return found;
    }
};

TEST(RecordGraphPurge, TheTwoHundredAndFirstSnapshotGoesWithItsRevisionsAndOtherAccountsKeepTheirTwoHundred)
{
    MemoryContextStorage storage;
    Graph graph{storage};
    QUuid earliest;
    for (int index = 0; index < 201; ++index) {
        // Expiries run from graphNow + 1000 to graphNow + 1200, so none has expired and only the
        // limit of 200 can remove one. Index 0 expires first and is the one to go.
        const QUuid id = graph.snapshot(graphAccountA, graphNow + 1000 + index);
        if (index == 0)
            earliest = id;
    }
    // These expire from graphNow + 10 to graphNow + 209, all sooner than account A's. A limit
    // counted across accounts would drop them first, so their survival shows that the count is per
    // account.
    for (int index = 0; index < 200; ++index)
        graph.snapshot(graphAccountB, graphNow + 10 + index);
    const QUuid doomedRevision = graph.revision(graphAccountA, earliest);

    ASSERT_TRUE(graph.purge());

    EXPECT_EQ(graph.ids(graphSnapshots, graphAccountA).size(), 200u);
    EXPECT_FALSE(graph.ids(graphSnapshots, graphAccountA).contains(uuidText(earliest)));
    EXPECT_FALSE(graph.ids(graphRevisions).contains(uuidText(doomedRevision)));
    EXPECT_EQ(graph.ids(graphSnapshots, graphAccountB).size(), 200u);
}

TEST(RecordGraphPurge, TheProtectedSnapshotStaysAndLeavesItsAccountOneHundredAndNinetyNineOthers)
{
    struct Case {
        const char* name;
        bool protectedExists;
        Instant protectedExpiry;
        std::size_t accountTotal;
    };
    // The protected row counts towards the 200 even when it has already expired. An id without a
    // row takes no place, so 200 others stay in that case.
    const Case cases[] = {
        {"unexpired protected snapshot", true, graphNow + 100000, 200},
        {"expired protected snapshot", true, graphNow - 5, 200},
        {"protected id that names no row", false, graphNow, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryContextStorage storage;
        Graph graph{storage};
        // Made before any row is stored, so the last case can pass the purge an id that was never
        // saved.
        const QUuid kept = QUuid::createUuid();
        if (c.protectedExists)
            graph.snapshot(graphAccountA, c.protectedExpiry, QStringLiteral("O"), {}, "[]", kept);
        std::vector<QUuid> others;
        // Expiry grows with the index, so position in the vector is also expiry order, which the
        // final loop relies on.
        for (int index = 0; index < 250; ++index)
            others.push_back(graph.snapshot(graphAccountA, graphNow + 1 + index));

        ASSERT_TRUE(graph.purge(kept));

        const auto remaining = graph.ids(graphSnapshots, graphAccountA);
        EXPECT_EQ(remaining.size(), c.accountTotal);
        EXPECT_EQ(remaining.contains(uuidText(kept)), c.protectedExists);
        // The latest to expire are kept: 199 beside the protected one, else 200.
        const std::size_t keptOthers = c.protectedExists ? 199 : 200;
        // With 250 others and 199 kept, indexes 51 to 249 must remain; with 200 kept, 50 to 249.
        // Checking each index shows which rows went, not just how many.
        for (std::size_t index = 0; index < others.size(); ++index)
            EXPECT_EQ(remaining.contains(uuidText(others[index])), index >= others.size() - keptOthers) << index;
    }
}

TEST(RecordGraphPurge, ASnapshotExpiringNowIsDroppedWithOnlyTheRevisionsThatNameIt)
{
    MemoryContextStorage storage;
    Graph graph{storage};
    // Sits exactly on the boundary: an expiry equal to graphNow counts as expired, while one unit
    // later is still alive.
    const QUuid expiring = graph.snapshot(graphAccountA, graphNow);
    const QUuid living = graph.snapshot(graphAccountA, graphNow + 1);
    const QUuid ofExpiring = graph.revision(graphAccountA, expiring);
    const QUuid ofLiving = graph.revision(graphAccountA, living);
    // Names a snapshot that was never stored. It must survive, because revisions go with the
    // snapshot being deleted and are not swept for lacking one.
    const QUuid orphan = graph.revision(graphAccountA, QUuid::createUuid());

    ASSERT_TRUE(graph.purge());

    EXPECT_EQ(graph.ids(graphSnapshots), std::set<QString>{uuidText(living)});
    EXPECT_EQ(graph.ids(graphRevisions), (std::set<QString>{uuidText(ofLiving), uuidText(orphan)}));
    EXPECT_FALSE(graph.ids(graphRevisions).contains(uuidText(ofExpiring)));
}

TEST(RecordGraphPurge, RowsNamedByAnyAccountsSnapshotStayAndUnnamedOnesAreSwept)
{
    MemoryContextStorage storage;
    Graph graph{storage};
    const QUuid sharedPerson = graphNumbered(1, 1);
    const QUuid lostPerson = graphNumbered(1, 2);
    const QString occurrence = QStringLiteral("A:occurrence:1");
    // Account B's snapshot names account A's occurrence, series and person.
    graph.snapshot(graphAccountB, graphNow + 50, occurrence, QStringLiteral("A:series:1"),
        QStringLiteral("[\"%1\"]").arg(uuidText(sharedPerson)).toUtf8());
    // Already expired, so the purge drops it first and its occurrence, series and person are then
    // named by no snapshot.
    graph.snapshot(graphAccountA, graphNow - 1, QStringLiteral("A:occurrence:2"), QStringLiteral("A:series:2"),
        QStringLiteral("[\"%1\"]").arg(uuidText(lostPerson)).toUtf8());
    // Row ids of series and occurrences are not UUIDs; store them as the snapshot names them.
    ASSERT_TRUE(transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
        for (const auto& [entity, id] : std::vector<std::pair<QString, QString>>{{QStringLiteral("Occurrence"), occurrence},
                 {QStringLiteral("Occurrence"), QStringLiteral("A:occurrence:2")}, {QStringLiteral("Series"), QStringLiteral("A:series:1")},
                 {QStringLiteral("Series"), QStringLiteral("A:series:2")}}) {
            if (auto put = session.upsert(entity, {.id = id, .namespaceID = uuidText(graphAccountA), .payload = "sealed"}); !put)
                return put;
        }
        return Success{};
    }));
    graph.put(QStringLiteral("Person"), sharedPerson, graphAccountA);
    graph.put(QStringLiteral("Person"), lostPerson, graphAccountA);
    // No snapshot names these rows either, yet they must stay: the sweep does not reach these
    // entities.
    for (const auto& outside : {QStringLiteral("Profile"), QStringLiteral("Fact"), QStringLiteral("MorningRecord")})
        graph.put(outside, QUuid::createUuid(), graphAccountA);

    ASSERT_TRUE(graph.purge());

    EXPECT_EQ(graph.ids(QStringLiteral("Occurrence")), std::set<QString>{occurrence});
    EXPECT_EQ(graph.ids(QStringLiteral("Series")), std::set<QString>{QStringLiteral("A:series:1")});
    EXPECT_EQ(graph.ids(QStringLiteral("Person")), std::set<QString>{uuidText(sharedPerson)});
    for (const auto& outside : {QStringLiteral("Profile"), QStringLiteral("Fact"), QStringLiteral("MorningRecord")})
        EXPECT_EQ(graph.ids(outside).size(), 1u) << outside.toStdString();
}

TEST(RecordGraphPurge, PeopleIdsThatAreNoListOfTextsProtectNobodyAndThePurgeCompletes)
{
    // Among these are an object, a list of numbers and bytes that are not valid UTF-8. Unreadable
    // people must not fail the purge or cost the snapshot its place; the person is simply swept as
    // unnamed.
    for (const QByteArray& peopleIDs : {QByteArray(""), QByteArray("{\"a\":1}"), QByteArray("[1,2]"), QByteArray("\xff\xfe")}) {
        SCOPED_TRACE(peopleIDs.toStdString());
        MemoryContextStorage storage;
        Graph graph{storage};
        const QUuid person = QUuid::createUuid();
        graph.snapshot(graphAccountA, graphNow + 60, QStringLiteral("O"), {}, peopleIDs);
        graph.put(QStringLiteral("Person"), person, graphAccountA);

        ASSERT_TRUE(graph.purge());

        EXPECT_TRUE(graph.ids(QStringLiteral("Person")).empty());
        EXPECT_EQ(graph.ids(graphSnapshots).size(), 1u);
    }
}

TEST(RecordGraphPurge, AFailingSweepLeavesTheWholeTransactionUnsaved)
{
    MemoryContextStorage storage;
    Graph graph{storage};
    graph.put(QStringLiteral("Person"), QUuid::createUuid(), graphAccountA);
    // Set after the person is stored, so only the later transaction meets it. No snapshot names
    // that person, so the sweep tries to delete the row and gets the error.
    storage.fault = [](const QString& operation, const QString& entity) -> std::optional<NativeContextStoreError> {
        if (operation == QStringLiteral("delete") && entity == QStringLiteral("Person"))
            return Sqlite::Error{.code = 10, .message = QStringLiteral("disk I/O error")};
        return std::nullopt;
    };
    const QUuid fresh = QUuid::createUuid();

    const auto outcome = transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
        // Stores the snapshot in the same transaction as the purge, so the failing delete must
        // undo this write too.
        if (auto put = putRow(graphSnapshots, fresh, graphAccountA, "sealed", {.expiresAt = graphNow + 60}, true, session); !put)
            return put;
        return purgeRecordGraph(graphNow, fresh, session);
    });

    ASSERT_FALSE(outcome);
    // The storage error comes back unchanged through both the purge and the transaction.
    EXPECT_EQ(std::get<Sqlite::Error>(outcome.error()).code, 10);
    EXPECT_TRUE(graph.ids(graphSnapshots).empty());
    EXPECT_EQ(graph.ids(QStringLiteral("Person")).size(), 1u);
    EXPECT_TRUE(storage.pending(graphSnapshots).empty());
}

TEST(RecordGraphPurge, DeletingAllRowsOfOneAccountLeavesTheOtherAsItWas)
{
    MemoryContextStorage storage;
    Graph graph{storage};
    // One row per entity for each account, so an entity missed by the deletion shows up as a count
    // of 1 for account A.
    for (const auto& entity : NativeContextEntities::all()) {
        graph.put(entity.name, QUuid::createUuid(), graphAccountA);
        graph.put(entity.name, QUuid::createUuid(), graphAccountB);
    }

    ASSERT_TRUE(transaction(storage, [&](NativeContextSession& session) { return deleteAllRows(graphAccountA, session); }));

    storage.withSession([&](NativeContextSession& session) {
        const auto countsA = rowCounts(graphAccountA, session);
        const auto countsB = rowCounts(graphAccountB, session);
        ASSERT_TRUE(countsA && countsB);
        // Entities without rows still have an entry with count 0, so the at() calls below find
        // each name.
        ASSERT_EQ(countsA->size(), 8u);
        for (const auto& entity : NativeContextEntities::all()) {
            EXPECT_EQ(countsA->at(entity.name), 0) << entity.name.data();
            EXPECT_EQ(countsB->at(entity.name), 1) << entity.name.data();
        }
        EXPECT_FALSE(*hasRows(graphAccountA, session));
        EXPECT_TRUE(*hasRows(graphAccountB, session));
    });
}

TEST(RecordGraphPurge, OneFactIsEnoughForAnAccountToHaveRows)
{
    MemoryContextStorage storage;
    Graph graph{storage};
    const QUuid empty = QUuid::createUuid();
    storage.withSession([&](NativeContextSession& session) {
        const auto counts = rowCounts(empty, session);
        ASSERT_TRUE(counts);
        EXPECT_EQ(counts->size(), 8u);
        EXPECT_FALSE(*hasRows(empty, session));
    });
    graph.put(QStringLiteral("Fact"), QUuid::createUuid(), empty);
    storage.withSession([&](NativeContextSession& session) { EXPECT_TRUE(*hasRows(empty, session)); });
}

TEST(RecordGraphPurge, ALongTitleIsCutToFiveHundredForTheOccurrenceAndTwoHundredFortyForTheSeries)
{
    // Each character is two code units, so a cut by code units would keep half as many.
    const QString combined = QStringLiteral("e\u0301");
    // 600 characters are 1200 code units; the cut to 500 characters leaves 1000 units and never
    // parts a letter from its accent.
    const auto occurrence = NativeContextOccurrence::of(QStringLiteral("E"), std::nullopt, combined.repeated(600), graphNow, graphNow + 60, {});
    const auto series = NativeContextSeries::of(QStringLiteral("S"), combined.repeated(600), {});
    EXPECT_EQ(occurrence.title, combined.repeated(500));
    EXPECT_EQ(series.title, combined.repeated(240));
}

TEST(RecordGraphPurge, TheSealedValuesWriteTheirKeysAndLeaveAnAbsentSeriesOut)
{
    const QUuid person = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
    const auto occurrence = NativeContextOccurrence::of(QStringLiteral("E/1"), std::nullopt, QStringLiteral("Sync"), Instant{0}, Instant{60}, {person});
    const auto text = json::encode(occurrence, {.keyOrder = json::KeyOrder::Sorted, .slashes = json::SlashStyle::Escaped});
    ASSERT_TRUE(text);
    // Sorted keys, "\/" for a slash; dates are the codec's seconds since 2001.
    std::size_t previous = 0;
    // Each key must be found no earlier than the one before it, which proves the sorted order
    // without fixing the whole text.
    for (const char* key : {"\"end\":", "\"id\":\"E\\/1\"", "\"people\":", "\"start\":", "\"title\":"}) {
        const auto at = text->find(key);
        ASSERT_NE(at, std::string::npos) << key << " in " << *text;
        EXPECT_GE(at, previous) << key;
        previous = at;
    }
    EXPECT_EQ(text->find("seriesID"), std::string::npos);
    const auto read = json::decode<NativeContextOccurrence>(*text);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, occurrence);

    // Decoding accepts keys in another order and ignores an unknown one, but the last check shows
    // that a missing title makes it fail.
    const auto seriesRead = json::decode<NativeContextSeries>(R"({"people":[],"title":"T","id":"S","extra":true})");
    ASSERT_TRUE(seriesRead);
    EXPECT_EQ(seriesRead->id, QStringLiteral("S"));
    EXPECT_FALSE(json::decode<NativeContextSeries>(R"({"people":[],"id":"S"})"));
}

} // namespace
} // namespace tarnwick
