/*
 * These tests drive the history store through a fixture that gives each of them its own database,
 * and wait for its asynchronous calls with `runTask`. Changes go in through the store; many checks
 * then use a raw SQLite connection to count rows, read plain columns or alter a row behind the
 * store's back. They cover how payloads are sealed to their rows, how a binding finds one
 * workspace, how a save succeeds or fails as a whole, how deletion follows dependencies, and how
 * the outbox and sync state are read. Expected failures are compared by their error value, since
 * callers tell stale, locked, corrupt, scope and budget apart.
 */
#include "HistoryStoreFixture.h"

#include "AdaptiveStorage/AdaptiveKeychain.h"
#include "AdaptiveStorage/HistoryDatabase.h"
#include "Platform/MemoryKeychainReader.h"

#include <QEventLoop>

#include <algorithm>
#include <set>

namespace tarnwick {
namespace {

using testing::HistoryStoreFixture;
using testing::failureOf;
using testing::record;
using testing::runTask;

std::vector<QUuid> idsOf(const std::vector<HistoryRecord>& records)
{
    std::vector<QUuid> ids;
    for (const HistoryRecord& entry : records)
        ids.push_back(entry.id);
    return ids;
}

// A read also removes what has expired at `now`, so calling this can change the database. The
// default of 0 lies before the expiry times used here and removes nothing. Order is dropped; tests
// that care about it read the records directly.
std::set<QUuid> storedIDs(HistoryStoreFixture& fixture, const AdaptiveWorkspace& workspace, double now = 0)
{
    auto records = runTask(fixture.store->records(workspace.id, Instant::fromUnixSeconds(now)));
    EXPECT_TRUE(records.hasValue());
    const auto ids = records ? idsOf(*records) : std::vector<QUuid>();
    return {ids.begin(), ids.end()};
}

// Each call makes fresh ids, so two envelopes are never equal by accident and a comparison also
// proves which row came back.
SyncEnvelope envelope(const QUuid& workspaceID, const QString& accountNamespace = QStringLiteral("ns-1"))
{
    SyncEnvelope made;
    made.workspaceID = workspaceID;
    made.recordID = QUuid::createUuid();
    made.revisionID = QUuid::createUuid();
    made.accountNamespace = accountNamespace;
    made.epoch = QUuid::createUuid();
    made.kind = QStringLiteral("recipe");
    made.operation = QStringLiteral("upsert");
    made.payload = QByteArrayLiteral("{\"name\":\"1:1\"}");
    made.createdAt = Instant{800000000};
    return made;
}

// ---- Sealing --------------------------------------------------------------------

TEST(PrepHistorySealing, EachBoxIsFreshAndOpensOnlyWithItsKeyAndContext)
{
    const auto key = SecretKey::random();
    const auto other = SecretKey::random();
    ASSERT_TRUE(key && other);
    const QByteArray plaintext = QByteArrayLiteral("{\"a\":1}");
    const QString context = PrepHistoryStore::sealContext(QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid());

    auto first = PrepHistoryStore::seal(plaintext, *key, context);
    auto second = PrepHistoryStore::seal(plaintext, *key, context);
    ASSERT_TRUE(first && second);
    // Sealing adds 28 bytes whatever the input: the 7 bytes here become 35.
    EXPECT_EQ(first->size(), plaintext.size() + 28);
    EXPECT_NE(*first, *second) << "a fresh nonce each time";
    for (const QByteArray& box : {*first, *second})
        EXPECT_EQ(PrepHistoryStore::unseal(box, *key, context).valueOr(QByteArray()), plaintext);

    // A wrong key and a wrong context give the same error, so a caller cannot learn from it which
    // of the two was wrong.
    EXPECT_EQ(PrepHistoryStore::unseal(*first, *other, context).error(), AdaptiveError::corrupt);
    EXPECT_EQ(PrepHistoryStore::unseal(*first, *key, context + QLatin1Char('x')).error(), AdaptiveError::corrupt);
    // A key one byte short is reported differently by direction: sealing says the workspace is
    // locked, opening says the box is corrupt.
    const SecretKey short31(key->view().first(31));
    EXPECT_EQ(PrepHistoryStore::seal(plaintext, short31, context).error(), AdaptiveError::locked);
    EXPECT_EQ(PrepHistoryStore::unseal(*first, short31, context).error(), AdaptiveError::corrupt);
    // 27 bytes is less than sealing adds to an empty text, so there can be no whole box in it.
    EXPECT_EQ(PrepHistoryStore::unseal(first->first(27), *key, context).error(), AdaptiveError::corrupt);
}

TEST(PrepHistorySealing, TheContextNamesTheRowInCapitalsWithTheSchemaVersion)
{
    // The ids are given in small letters to show that the context does not depend on how they were
    // written. The order is row, workspace, version, revision. Changing any part of this text
    // would make payloads sealed earlier unreadable.
    const QUuid a = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    const QUuid b = QUuid::fromString(QStringLiteral("0e984725-c51c-4bf4-9960-e1c80e27aba0"));
    EXPECT_EQ(PrepHistoryStore::sealContext(a, b, a),
        QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF:0E984725-C51C-4BF4-9960-E1C80E27ABA0:2:6F9619FF-8B86-D011-B42D-00C04FC964FF"));
}

// Every table's payload opens with its workspace key under the context of its row.
TEST(PrepHistorySealing, EachTableSealsUnderItsOwnContext)
{
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace workspace = fixture.workspace();
    const HistoryRecord entry = record(workspace, 100);
    const SyncEnvelope queued = envelope(workspace.id);
    ASSERT_TRUE(runTask(fixture.store->save(workspace, workspace, {entry}, {queued})));
    ASSERT_TRUE(runTask(fixture.store->saveSyncState(QStringLiteral("ns-1"), workspace.id, QByteArrayLiteral("state"))));
    const SecretKey key = fixture.keyOf(workspace.id);

    auto connection = fixture.raw();
    // Takes the payload from the first column and tries to open it with the workspace's key, past
    // the store's own reading code. This pins down the stored format itself, not just that the
    // store can read what it wrote.
    const auto opens = [&](const std::string& sql, const QString& context) {
        auto statement = connection.prepare(sql);
        EXPECT_TRUE(statement && statement->step().valueOr(false)) << sql;
        return PrepHistoryStore::unseal(statement->bytes(0), key, context.isEmpty() ? statement->text(1) : context).hasValue();
    };
    // The save chooses the workspace's revision and the workspace object does not carry it, so it
    // has to be read back from the row.
    auto revision = connection.prepare("SELECT revision_id FROM workspaces");
    ASSERT_TRUE(revision && revision->step().valueOr(false));
    const QUuid workspaceRevision = QUuid::fromString(revision->text(0));
    // A workspace row stands in its own context twice, as the row and as the workspace.
    EXPECT_TRUE(opens("SELECT payload FROM workspaces", PrepHistoryStore::sealContext(workspace.id, workspace.id, workspaceRevision)));
    EXPECT_TRUE(opens("SELECT payload FROM records", PrepHistoryStore::sealContext(entry.id, workspace.id, entry.revisionID)));
    // Outbox rows and sync state are bound to less than records are: the first to the envelope's
    // id, the second to the namespace.
    EXPECT_TRUE(opens("SELECT payload FROM outbox", uuidText(queued.id)));
    EXPECT_TRUE(opens("SELECT payload FROM sync_state", QStringLiteral("ns-1")));
}

// Stored payloads outside 28 … 2,097,152 bytes read as corrupt; a write that
// would store one is refused before anything changes.
TEST(PrepHistorySealing, PayloadBoundsHoldOnReadAndWrite)
{
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace workspace = fixture.workspace();
    const QString space = QStringLiteral("ns-1");

    struct Case {
        const char* name;
        qsizetype plaintext;
        bool stored;
    };
    // Sizes are for the plaintext, 28 less than what is stored: 2,097,124 becomes 2,097,152, the
    // largest allowed, and 2,097,125 becomes one byte too many. The order matters, because the
    // last case checks that the state written by the second is still there.
    for (const Case& c : {Case{"empty, 28 stored", 0, true}, Case{"2,097,152 stored", 2097124, true},
             Case{"one byte over", 2097125, false}}) {
        SCOPED_TRACE(c.name);
        const QByteArray state(c.plaintext, 's');
        auto saved = runTask(fixture.store->saveSyncState(space, workspace.id, state));
        if (c.stored) {
            ASSERT_TRUE(saved);
            auto read = runTask(fixture.store->syncState(space, workspace.id));
            ASSERT_TRUE(read.hasValue());
            EXPECT_EQ(read->value_or(QByteArray("x")), state);
        } else {
            EXPECT_EQ(failureOf(saved), AdaptiveError::budget);
            auto kept = runTask(fixture.store->syncState(space, workspace.id));
            ASSERT_TRUE(kept.hasValue());
            EXPECT_EQ(kept->value_or(QByteArray()).size(), 2097124) << "the stored state is intact";
        }
    }
    // Rows written by something else, one byte outside either bound.
    for (const qsizetype size : {qsizetype(27), qsizetype(2097153)}) {
        SCOPED_TRACE(size);
        auto connection = fixture.raw();
        auto update = connection.prepare("UPDATE sync_state SET payload=?");
        // The raw update goes round the store's check on writing, which would refuse the larger
        // size.
        ASSERT_TRUE(update && update->bind(1, QByteArray(size, 'x')) && update->run());
        EXPECT_EQ(failureOf(runTask(fixture.store->syncState(space, workspace.id))), AdaptiveError::corrupt);
    }
}

TEST(PrepHistorySealing, RecordDataIsBoundedAtOneMebibyte)
{
    const QUuid workspace = QUuid::createUuid();
    // A JSON text is its characters and two quotes.
    const auto made = [&](qsizetype json) {
        // Two characters are left out for the quotes, so 1,048,576 bytes of JSON come from
        // 1,048,574 letters of one byte each.
        return HistoryRecord::make(QUuid::createUuid(), workspace, HistoryKind::legacy, QString(json - 2, QLatin1Char('n')),
            std::nullopt, Instant{});
    };
    auto fits = made(1048576);
    ASSERT_TRUE(fits.hasValue());
    EXPECT_EQ(fits->data.size(), 1048576);
    auto over = made(1048577);
    ASSERT_FALSE(over.hasValue());
    // The failure can be one of several error types, so the expected one is taken out before
    // comparing.
    EXPECT_EQ(std::get<AdaptiveError>(over.error()), AdaptiveError::budget);

    // The largest record is stored and read back whole.
    HistoryStoreFixture fixture;
    AdaptiveWorkspace stored = fixture.workspace();
    HistoryRecord largest = *fits;
    // The record was made for a random workspace. Saving it unchanged would be refused as
    // belonging to another workspace.
    largest.workspaceID = stored.id;
    ASSERT_TRUE(runTask(fixture.store->save(stored, stored, {largest})));
    auto read = runTask(fixture.store->records(stored.id, Instant{}));
    ASSERT_TRUE(read.hasValue());
    ASSERT_EQ(read->size(), 1U);
    EXPECT_EQ(read->front().data, largest.data);
}

// A sealed row moved to another id, workspace or revision no longer opens.
TEST(PrepHistorySealing, ARecordPayloadCopiedToAnotherRowReadsCorrupt)
{
    struct Case {
        const char* name;
        const char* sql; // %1 the first record, %2 the second, %3 the other workspace
        bool otherWorkspace;
    };
    // Each statement leaves the sealed bytes whole and changes only which row they sit in or what
    // that row says about itself. The second case uses another record's id as the revision, so it
    // is still a valid UUID and the failure comes from opening the payload, not from parsing the
    // column.
    for (const Case& c : {
             Case{"another id", "UPDATE records SET payload=(SELECT payload FROM records WHERE id='%1') WHERE id='%2'", false},
             Case{"another revision", "UPDATE records SET revision_id='%2' WHERE id='%1'", false},
             Case{"another workspace", "UPDATE records SET workspace_id='%3' WHERE id='%1'", true},
         }) {
        SCOPED_TRACE(c.name);
        HistoryStoreFixture fixture;
        const AdaptiveWorkspace workspace = fixture.workspace();
        const AdaptiveWorkspace other = fixture.workspace(QStringLiteral("work:acct-2"));
        const HistoryRecord first = record(workspace, 100);
        const HistoryRecord second = record(workspace, 200);
        ASSERT_TRUE(runTask(fixture.store->save(workspace, workspace, {first, second})));
        fixture.execute(QString::fromLatin1(c.sql)
                            .replace(QLatin1String("%1"), uuidText(first.id))
                            .replace(QLatin1String("%2"), uuidText(second.id))
                            .replace(QLatin1String("%3"), uuidText(other.id))
                            .toStdString());
        // After the third statement the row belongs to the other workspace, so it is that history
        // which has to be read to meet it.
        const QUuid read = c.otherWorkspace ? other.id : workspace.id;
        EXPECT_EQ(failureOf(runTask(fixture.store->records(read, Instant{}))), AdaptiveError::corrupt);
    }
}

// ---- Workspaces -----------------------------------------------------------------

TEST(PrepHistoryWorkspaces, ABindingFindsItsOneWorkspaceInAnyCanonicalSpelling)
{
    HistoryStoreFixture fixture;
    // The two spellings look the same and are canonically equivalent in Unicode, but differ as
    // code points: one letter with its accent against a plain letter followed by a combining
    // accent. A comparison of raw characters would give the second spelling a workspace of its
    // own.
    const QString composed = QStringLiteral("work:caf\u00e9");
    const QString decomposed = QStringLiteral("work:cafe\u0301");
    const AdaptiveWorkspace first = fixture.workspace(composed);
    EXPECT_EQ(first.calendarBinding, composed);
    EXPECT_EQ(fixture.workspace(composed), first);
    EXPECT_EQ(fixture.workspace(decomposed), first);
    EXPECT_EQ(fixture.count("SELECT count(*) FROM workspaces"), 1);

    auto byID = runTask(fixture.store->workspace(first.id));
    ASSERT_TRUE(byID.hasValue());
    EXPECT_EQ(*byID, first);
    // A lookup by id only finds. It does not make a workspace the way a lookup by binding does.
    EXPECT_EQ(failureOf(runTask(fixture.store->workspace(QUuid::createUuid()))), AdaptiveError::scope);
}

TEST(PrepHistoryWorkspaces, TwoLookupsOfANewBindingAtOnceShareOneWorkspace)
{
    HistoryStoreFixture fixture;
    std::vector<AdaptiveWorkspace> found;
    QEventLoop loop;
    // The lookups are started one after another without waiting, so they overlap in a single
    // thread. Each may see that the binding is missing before another has stored it.
    for (int index = 0; index < 3; ++index)
        QCoro::connect(fixture.store->workspace(QStringLiteral("work:acct-1")), &loop,
            [&](HistoryStoreResult<AdaptiveWorkspace> result) {
                EXPECT_TRUE(result.hasValue());
                found.push_back(result.valueOr(AdaptiveWorkspace()));
                // The third result ends the loop, in whatever order they arrive. The checks
                // afterwards therefore compare the results with one another, not with a given
                // call.
                if (found.size() == 3)
                    loop.quit();
            });
    loop.exec();
    ASSERT_EQ(found.size(), 3U);
    EXPECT_EQ(found[1], found[0]);
    EXPECT_EQ(found[2], found[0]);
    EXPECT_EQ(fixture.count("SELECT count(*) FROM workspaces"), 1);
}

// Past the first hundred rows the search reads on, so a binding never gets a
// second workspace; a row whose key is gone fails the search instead.
TEST(PrepHistoryWorkspaces, TheSearchReadsPastAHundredRowsAndStopsAtARowThatDoesNotOpen)
{
    HistoryStoreFixture fixture;
    AdaptiveWorkspace late;
    // Row 151 holds the binding sought below, well past the first hundred and with more rows after
    // it.
    for (int index = 0; index < 160; ++index) {
        const AdaptiveWorkspace made(QStringLiteral("work:acct-%1").arg(index));
        // Saved directly rather than looked up, so that filling the table does not itself search
        // all earlier rows.
        ASSERT_TRUE(runTask(fixture.store->save(made, std::nullopt)));
        if (index == 150)
            late = made;
    }
    EXPECT_EQ(fixture.workspace(QStringLiteral("work:acct-150")), late);
    EXPECT_EQ(fixture.count("SELECT count(*) FROM workspaces"), 160);

    // A store whose keys lost every workspace's: nothing opens, nothing is made.
    PrepHistoryStore forgetful(fixture.path, std::make_shared<EphemeralAdaptiveKeys>());
    EXPECT_EQ(failureOf(runTask(forgetful.workspace(QStringLiteral("work:acct-150")))), AdaptiveError::locked);
    // A new binding fails too. Any row that does not open might be the one for this binding, so
    // making a workspace could leave two for it.
    EXPECT_EQ(failureOf(runTask(forgetful.workspace(QStringLiteral("work:new")))), AdaptiveError::locked);
    EXPECT_EQ(fixture.count("SELECT count(*) FROM workspaces"), 160);
}

TEST(PrepHistoryWorkspaces, ASaveFromAnOutdatedCopyIsStaleAndWritesNothing)
{
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace original = fixture.workspace();
    // Reads the plain column, because the revision is not part of the workspace object. There is
    // one workspace in the table when this is used, so no filter is needed.
    const auto revision = [&] {
        auto connection = fixture.raw();
        auto statement = connection.prepare("SELECT revision_id FROM workspaces");
        return statement && statement->step().valueOr(false) ? statement->text(0) : QString();
    };
    const QString first = revision();

    AdaptiveWorkspace edited = original;
    edited.workspaceInstructions = QStringLiteral("Bring the numbers.");
    ASSERT_TRUE(runTask(fixture.store->save(edited, original)));
    EXPECT_NE(revision(), first) << "every save takes a new revision";

    AdaptiveWorkspace late = original;
    late.retentionDays = 90;
    // `late` was edited from `original`, but `edited` has been stored since. The expected copy no
    // longer matches, and the record and envelope sent along must be held back with it.
    EXPECT_EQ(failureOf(runTask(fixture.store->save(late, original, {record(late, 100)}, {envelope(late.id)}))),
        AdaptiveError::stale);
    EXPECT_EQ(runTask(fixture.store->workspace(original.id)).valueOr(AdaptiveWorkspace()), edited);
    EXPECT_EQ(fixture.count("SELECT count(*) FROM records"), 0);
    EXPECT_EQ(fixture.count("SELECT count(*) FROM outbox"), 0);

    // Never saved: any expected copy is stale; an expected copy of another workspace is out of scope.
    AdaptiveWorkspace unsaved(QStringLiteral("work:acct-9"));
    EXPECT_EQ(failureOf(runTask(fixture.store->save(unsaved, unsaved))), AdaptiveError::stale);
    // The expected copy has another id than the workspace being saved. That is a mistake in the
    // call rather than an old copy, hence the different error.
    EXPECT_EQ(failureOf(runTask(fixture.store->save(edited, unsaved))), AdaptiveError::scope);
    // Without an expected copy the write goes through.
    EXPECT_TRUE(runTask(fixture.store->save(late, std::nullopt)));
}

TEST(PrepHistoryWorkspaces, RecordsAndEnvelopesOfAnotherWorkspaceAreRefusedBeforeAnythingIsWritten)
{
    HistoryStoreFixture fixture;
    AdaptiveWorkspace workspace = fixture.workspace();
    const AdaptiveWorkspace other = fixture.workspace(QStringLiteral("work:acct-2"));
    const HistoryRecord foreign = record(other, 100);
    // This record accounts for the count of one in the loop below, and it owns the id that later
    // cases try to take or to depend on.
    ASSERT_TRUE(runTask(fixture.store->save(other, other, {foreign})));

    struct Case {
        const char* name;
        std::vector<HistoryRecord> records;
        std::vector<SyncEnvelope> outbox;
    };
    // It names the right workspace but carries the id of the other workspace's record. A save that
    // replaced rows by id alone would overwrite a foreign record.
    HistoryRecord claimed = record(workspace, 200, {}, std::nullopt, foreign.id);
    // The record cases each contain an entry that names this workspace, so a save that wrote row
    // by row and stopped at the bad one would raise the count.
    const std::vector<Case> cases = {
        {"a record of another workspace", {record(workspace, 100), record(other, 300)}, {}},
        {"an envelope of another workspace", {record(workspace, 100)}, {envelope(other.id)}},
        {"an id another workspace owns", {record(workspace, 100), claimed}, {}},
        {"a dependency on another workspace's record", {record(workspace, 100, {foreign.id})}, {}},
        {"a dependency stored nowhere", {record(workspace, 100, {QUuid::createUuid()})}, {}},
    };
    for (const Case& c : cases) {
        // The cases share one fixture. That works because a refused save changes nothing, so
        // `workspace` stays the right expected copy for the next case.
        SCOPED_TRACE(c.name);
        AdaptiveWorkspace edited = workspace;
        edited.workspaceInstructions = QString::fromLatin1(c.name);
        EXPECT_EQ(failureOf(runTask(fixture.store->save(edited, workspace, c.records, c.outbox))), AdaptiveError::scope);
        EXPECT_EQ(runTask(fixture.store->workspace(workspace.id)).valueOr(AdaptiveWorkspace()), workspace);
        EXPECT_EQ(fixture.count("SELECT count(*) FROM records"), 1);
        EXPECT_EQ(fixture.count("SELECT count(*) FROM outbox"), 0);
    }

    // An envelope for the workspace's sync partition is queued under the workspace.
    AdaptiveWorkspace partitioned = workspace;
    // The partition has an id of its own, different from the workspace's. The policy that allows
    // it arrives in the same save as the envelope, so the check must use the new workspace and not
    // the stored one.
    partitioned.syncPolicy = PrepSyncPolicy{.partitionID = QUuid::createUuid(), .namespace_ = QStringLiteral("ns-1")};
    const SyncEnvelope toPartition = envelope(*partitioned.syncPolicy->partitionID);
    ASSERT_TRUE(runTask(fixture.store->save(partitioned, workspace, {}, {toPartition})));
    // Read by the workspace's id although the envelope names the partition: the row is filed under
    // the workspace that saved it.
    auto queued = runTask(fixture.store->outbox(QStringLiteral("ns-1"), workspace.id));
    ASSERT_TRUE(queued.hasValue());
    EXPECT_EQ(*queued, std::vector{toPartition});
}

// One byte over the read bound would be unreadable for ever once stored.
TEST(PrepHistoryWorkspaces, AWorkspaceTooLargeToReadIsRefusedAndTheStoredOneStays)
{
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace stored = fixture.workspace();
    AdaptiveWorkspace grown = stored;
    // Works out the stored size in advance as the canonical JSON plus the 28 bytes of sealing.
    const auto sealedSize = [](AdaptiveWorkspace workspace) {
        return qsizetype(PromptCompiler::canonical(workspace)->size()) + 28;
    };
    // Each letter adds one byte of JSON. If the workspace sealed to 500 bytes before, 2,096,653
    // letters bring it to 2,097,153, one over the bound. The assertion after it would fail if the
    // text did not start empty or a letter took more room.
    grown.workspaceInstructions = QString(2097152 - sealedSize(grown) + 1, QLatin1Char('w'));
    ASSERT_EQ(sealedSize(grown), 2097153);
    EXPECT_EQ(failureOf(runTask(fixture.store->save(grown, stored))), AdaptiveError::budget);
    EXPECT_EQ(runTask(fixture.store->workspace(stored.id)).valueOr(AdaptiveWorkspace()), stored);

    grown.workspaceInstructions.chop(1);
    // One letter less lands exactly on the bound. `stored` is still the right expected copy
    // because the refused save left the row alone.
    ASSERT_TRUE(runTask(fixture.store->save(grown, stored)));
    EXPECT_EQ(runTask(fixture.store->workspace(stored.id)).valueOr(AdaptiveWorkspace()), grown);
}

TEST(PrepHistoryWorkspaces, AFailingSaveLeavesNoTraceOfItsStatements)
{
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace workspace = fixture.workspace();
    AdaptiveWorkspace edited = workspace;
    edited.retentionDays = 30;
    // The workspace row and the first record are written before the last record's missing dependency fails.
    EXPECT_EQ(failureOf(runTask(fixture.store->save(edited, workspace,
                  {record(workspace, 100), record(workspace, 200, {QUuid::createUuid()})}, {envelope(workspace.id)}))),
        AdaptiveError::scope);
    EXPECT_EQ(runTask(fixture.store->workspace(workspace.id)).valueOr(AdaptiveWorkspace()), workspace);
    // Counts cannot be negative, so a sum of 0 means that each of the three tables is empty.
    EXPECT_EQ(fixture.count("SELECT count(*) FROM records") + fixture.count("SELECT count(*) FROM edges")
            + fixture.count("SELECT count(*) FROM outbox"),
        0);
}

// ---- Records --------------------------------------------------------------------

TEST(PrepHistoryRecords, ASaveWritesRecordsWithTheirEdgesAndSkipsDeletedIDs)
{
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace workspace = fixture.workspace();
    // The record is not saved before it is deleted. The tombstone has to be written for the bare
    // id, so that a copy arriving later stays out.
    const HistoryRecord buried = record(workspace, 50);
    ASSERT_TRUE(runTask(fixture.store->deleteRecords(workspace.id, {buried.id}, Instant{})));
    EXPECT_EQ(fixture.count("SELECT count(*) FROM tombstones"), 1) << "never saved, still buried";

    // The dependency comes later in the list than its dependent.
    const HistoryRecord base = record(workspace, 100);
    const HistoryRecord dependent = record(workspace, 200, {base.id});
    HistoryRecord buriedAgain = buried;
    // Given a dependency so that skipping the record can be told from skipping its row alone: an
    // edge written for it would raise the count to 2.
    buriedAgain.dependencies = {base.id};
    // Dependencies can only be checked once the whole list is written. Checked row by row, the
    // first record would fail because its base is not stored yet.
    ASSERT_TRUE(runTask(fixture.store->save(workspace, workspace, {dependent, buriedAgain, base})));
    EXPECT_EQ(storedIDs(fixture, workspace), (std::set{base.id, dependent.id}));
    EXPECT_EQ(fixture.count("SELECT count(*) FROM edges"), 1) << "the buried record's edge is left out too";

    // Saved again: new payload, revision and expiry; the kind and creation time stay.
    auto changed = HistoryRecord::make(base.id, workspace.id, HistoryKind::followup, QStringLiteral("changed"),
        Instant::fromUnixSeconds(5000), Instant::fromUnixSeconds(900));
    ASSERT_TRUE(changed.hasValue());
    ASSERT_TRUE(runTask(fixture.store->save(workspace, std::nullopt, {*changed})));
    // Read at 0, before the new expiry of 5000, so that the read does not remove the record under
    // test.
    auto read = runTask(fixture.store->records(workspace.id, Instant::fromUnixSeconds(0)));
    ASSERT_TRUE(read.hasValue());
    const auto found = std::find_if(read->begin(), read->end(), [&](const HistoryRecord& entry) { return entry.id == base.id; });
    ASSERT_NE(found, read->end());
    EXPECT_EQ(found->data, changed->data);
    EXPECT_EQ(found->revisionID, changed->revisionID);
    EXPECT_EQ(found->expiresAt, changed->expiresAt);
    // The second save said followup and 900; the values of the first save, outcome and 100, are
    // kept.
    EXPECT_EQ(found->kind, HistoryKind::outcome);
    EXPECT_EQ(found->createdAt, Instant::fromUnixSeconds(100));
    EXPECT_TRUE(found->dependencies.empty());
}

TEST(PrepHistoryRecords, AReadGivesTheNewestFiveHundredThatFitSixteenMebibytes)
{
    struct Case {
        const char* name;
        int rows;
        qsizetype dataBytes;
        std::size_t expected;
    };
    // 40 KiB records: 409 of them (with their 28 bytes each) fit in 16 MiB.
    for (const Case& c : {Case{"600 small", 600, 100, 500}, Case{"500 of 40 KiB", 500, 40960, 409}}) {
        SCOPED_TRACE(c.name);
        HistoryStoreFixture fixture;
        const AdaptiveWorkspace workspace = fixture.workspace();
        std::vector<HistoryRecord> records;
        for (int index = 0; index < c.rows; ++index) {
            // The quotes take 2 of the bytes. The letter changes from one record to the next and
            // the times are all different, so a record in the wrong place or with another's data
            // is noticed.
            auto made = HistoryRecord::make(QUuid::createUuid(), workspace.id, HistoryKind::artifact,
                QString(c.dataBytes - 2, QLatin1Char('a' + index % 26)), std::nullopt, Instant::fromUnixSeconds(1000 + index));
            ASSERT_TRUE(made.hasValue());
            records.push_back(std::move(*made));
        }
        ASSERT_TRUE(runTask(fixture.store->save(workspace, workspace, records)));
        auto read = runTask(fixture.store->records(workspace.id, Instant{}));
        ASSERT_TRUE(read.hasValue());
        ASSERT_EQ(read->size(), c.expected);
        // Records were made oldest first, so result 0 must equal the last one made. Where the
        // limit cuts, the oldest are left out and none is shortened.
        for (std::size_t index = 0; index < read->size(); ++index)
            ASSERT_EQ((*read)[index], (records[records.size() - 1 - index])) << "newest first, whole";
    }
}

TEST(PrepHistoryRecords, AnUnknownKindOrABrokenIdFailsTheWholeRead)
{
    for (const char* sql : {"UPDATE records SET kind='memo'", "UPDATE records SET revision_id='not a uuid'"}) {
        SCOPED_TRACE(sql);
        HistoryStoreFixture fixture;
        const AdaptiveWorkspace workspace = fixture.workspace();
        ASSERT_TRUE(runTask(fixture.store->save(workspace, workspace, {record(workspace, 100), record(workspace, 200)})));
        // Only the older of the two rows is broken. The read still fails as a whole instead of
        // returning the good one, so a caller cannot mistake a part of the history for all of it.
        fixture.execute(std::string(sql) + " WHERE created_at=100");
        EXPECT_EQ(failureOf(runTask(fixture.store->records(workspace.id, Instant{}))), AdaptiveError::corrupt);
    }
}

TEST(PrepHistoryRecords, AReadNeedsTheWorkspaceKeyAndNeverMakesOne)
{
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace workspace = fixture.workspace();
    ASSERT_TRUE(runTask(fixture.store->save(workspace, workspace, {record(workspace, 100)})));
    // An empty set of keys stands for a key lost after the data was written.
    auto keys = std::make_shared<EphemeralAdaptiveKeys>();
    PrepHistoryStore other(fixture.path, keys);
    EXPECT_EQ(failureOf(runTask(other.records(workspace.id, Instant{}))), AdaptiveError::locked);
    EXPECT_EQ(failureOf(runTask(other.workspace(workspace.id))), AdaptiveError::locked);
    // Asks the key source directly, with creation switched off. Had either read above made a key
    // for this workspace, it would be found here.
    EXPECT_FALSE(runTask(keys->key(workspace.id, false, {})).hasValue()) << "no key was made by a read";
}

// On the keyring: only the first save of a workspace makes its key; reads never do.
TEST(PrepHistoryRecords, OnlyAWorkspacesFirstSaveMakesItsKeyringItem)
{
    HistoryStoreFixture fixture;
    const auto keyring = std::make_shared<MemoryKeychainReader>();
    PrepHistoryStore store(fixture.path, std::make_shared<AdaptiveKeychain>(keyring));
    // Counts the write calls, not the items, so writing the same key a second time would show as
    // well.
    const auto stores = [&] {
        return std::count_if(keyring->calls.begin(), keyring->calls.end(),
            [](const MemoryKeychainReader::Call& call) { return call.kind == MemoryKeychainReader::Call::Kind::store; });
    };

    auto made = runTask(store.workspace(QStringLiteral("work:acct-1")));
    ASSERT_TRUE(made.hasValue());
    // The lookup met a new binding and saved its workspace, which is the one moment a key may be
    // made.
    EXPECT_EQ(stores(), 1);
    ASSERT_TRUE(keyring->items.contains({QLatin1String(AdaptiveKeychain::service), uuidText(made->id)}));
    ASSERT_TRUE(runTask(store.save(*made, *made, {record(*made, 100)})));
    ASSERT_TRUE(runTask(store.records(made->id, Instant{})).hasValue());
    EXPECT_EQ(stores(), 1) << "a second save and a read make nothing";

    // Clears the items but not the list of calls, so the count of 1 carries on. From here the
    // store has to ask for a key that is gone.
    keyring->items.clear();
    EXPECT_EQ(failureOf(runTask(store.records(made->id, Instant{}))), AdaptiveError::locked);
    EXPECT_EQ(failureOf(runTask(store.workspace(made->id))), AdaptiveError::locked);
    // The lookup by binding could make a workspace, and with it a key. A new key would not open
    // the old rows, so it has to fail like the two reads above.
    EXPECT_EQ(failureOf(runTask(store.workspace(QStringLiteral("work:acct-1")))), AdaptiveError::locked);
    EXPECT_TRUE(keyring->items.empty());
    // None of the three failed calls tried to replace the lost key.
    EXPECT_EQ(stores(), 1);
}

// ---- Deletion and expiry -------------------------------------------------------

TEST(PrepHistoryDeletion, DeletionFollowsDependentsThroughChainsAndCycles)
{
    struct Case {
        const char* name;
        char deleted;
        std::set<char> left;
        qint64 edgesLeft;
    };
    // A ← B ← C (B depends on A, C on B), and D ⇄ E.
    for (const Case& c : {Case{"the root takes the chain", 'A', {'D', 'E'}, 2}, Case{"the leaf goes alone", 'C', {'A', 'B', 'D', 'E'}, 3},
             Case{"a cycle from either side", 'E', {'A', 'B', 'C'}, 2}}) {
        SCOPED_TRACE(c.name);
        HistoryStoreFixture fixture;
        const AdaptiveWorkspace workspace = fixture.workspace();
        // The ids exist before any record is made, because D and E have to name each other.
        std::map<char, QUuid> id;
        for (const char name : {'A', 'B', 'C', 'D', 'E'})
            id[name] = QUuid::createUuid();
        // The cycle is stored in one save. Split over two, the first record would depend on an id
        // that is not stored and be refused.
        ASSERT_TRUE(runTask(fixture.store->save(workspace, workspace,
            {record(workspace, 1, {}, std::nullopt, id['A']), record(workspace, 2, {id['A']}, std::nullopt, id['B']),
                record(workspace, 3, {id['B']}, std::nullopt, id['C']), record(workspace, 4, {id['E']}, std::nullopt, id['D']),
                record(workspace, 5, {id['D']}, std::nullopt, id['E'])})));
        ASSERT_TRUE(runTask(fixture.store->deleteRecords(workspace.id, {id[c.deleted]}, Instant::fromUnixSeconds(10))));

        std::set<QUuid> expected;
        for (const char name : c.left)
            expected.insert(id[name]);
        EXPECT_EQ(storedIDs(fixture, workspace), expected);
        // Every deleted record leaves a tombstone with the time passed to the deletion: 3 for A, 1
        // for C and 2 for E.
        EXPECT_EQ(fixture.count("SELECT count(*) FROM tombstones WHERE epoch='local-v2' AND deleted_at=10"), qint64(5 - c.left.size()));
        EXPECT_EQ(fixture.count("SELECT count(*) FROM edges"), c.edgesLeft);
    }
}

TEST(PrepHistoryDeletion, ExpiredRecordsGoAtTheNextReadWithWhatDependsOnThem)
{
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace workspace = fixture.workspace();
    const AdaptiveWorkspace other = fixture.workspace(QStringLiteral("work:acct-2"));
    const Instant now = Instant::fromUnixSeconds(5000);
    // Expires exactly at the time of the read, which already counts as expired; the record one
    // second later stays.
    const HistoryRecord expiresNow = record(workspace, 100, {}, now);
    // Not expired itself. It goes because it depends on something that has.
    const HistoryRecord dependsOnIt = record(workspace, 200, {expiresNow.id}, now + 1000);
    const HistoryRecord later = record(workspace, 300, {}, now + 1);
    const HistoryRecord never = record(workspace, 400);
    const HistoryRecord elsewhere = record(other, 100, {}, now - 1);
    ASSERT_TRUE(runTask(fixture.store->save(workspace, workspace, {expiresNow, dependsOnIt, later, never})));
    ASSERT_TRUE(runTask(fixture.store->save(other, other, {elsewhere})));

    // The read does the cleaning: nothing else runs between the saves and this line.
    EXPECT_EQ(storedIDs(fixture, workspace, now.unixSeconds()), (std::set{later.id, never.id}));
    EXPECT_EQ(fixture.count("SELECT count(*) FROM records"), 2) << "the other workspace's expired record went too";
    // One each for the record that expires now, the one depending on it and the one in the other
    // workspace.
    EXPECT_EQ(fixture.count("SELECT count(*) FROM tombstones"), 3);
    EXPECT_EQ(storedIDs(fixture, workspace, 1e12), std::set{never.id}) << "a record without an expiry never expires";
}

TEST(PrepHistoryDeletion, AWholeHistoryOrItsExpiringOlderRecordsAreDeletedHoweverManyThereAre)
{
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace workspace = fixture.workspace();
    const AdaptiveWorkspace other = fixture.workspace(QStringLiteral("work:acct-2"));
    std::vector<HistoryRecord> records;
    // Created at 1000 to 1699, one second apart. Their expiry lies far ahead of the reads at 0, so
    // only the deletions under test remove them.
    for (int index = 0; index < 700; ++index)
        records.push_back(record(workspace, 1000 + index, {}, Instant::fromUnixSeconds(1e9)));
    // Older than the limit used below, but without an expiry, so the first deletion must leave it.
    const HistoryRecord pinnedOld = record(workspace, 10);
    // Newer than the limit, but it depends on the record created at 1000.
    const HistoryRecord dependsOnOld = record(workspace, 5000, {records.front().id}, Instant::fromUnixSeconds(1e9));
    records.push_back(pinnedOld);
    records.push_back(dependsOnOld);
    ASSERT_TRUE(runTask(fixture.store->save(workspace, workspace, records)));
    ASSERT_TRUE(runTask(fixture.store->save(other, other, {record(other, 10, {}, Instant::fromUnixSeconds(1e9))})));

    // Older than 1,500 s with an expiry: 500 records and, through its edge, the newer dependent.
    ASSERT_TRUE(runTask(fixture.store->deleteExpiringRecordsCreatedBefore(workspace.id, Instant::fromUnixSeconds(1500),
        Instant::fromUnixSeconds(6000))));
    // Of the 702 records, those created at 1000 to 1499 go, which is 500, and the dependent makes
    // 501. What stays is the 200 from 1500 on and the one without an expiry.
    EXPECT_EQ(fixture.count("SELECT count(*) FROM records WHERE workspace_id='" + uuidText(workspace.id).toStdString() + "'"), 201);
    EXPECT_TRUE(storedIDs(fixture, workspace).contains(pinnedOld.id));

    ASSERT_TRUE(runTask(fixture.store->deleteAllRecords(workspace.id, Instant::fromUnixSeconds(7000))));
    EXPECT_EQ(fixture.count("SELECT count(*) FROM records"), 1) << "only the other workspace's record is left";
    // 501 from the first deletion and 201 from the second. The other workspace adds none.
    EXPECT_EQ(fixture.count("SELECT count(*) FROM tombstones"), 702);
}

// ---- Outbox and sync state -----------------------------------------------------

TEST(PrepHistorySync, TheOutboxIsReadByNamespaceAndWorkspaceAndKeepsTheFirstRowOfAnID)
{
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace workspace = fixture.workspace();
    const AdaptiveWorkspace other = fixture.workspace(QStringLiteral("work:acct-2"));
    const SyncEnvelope first = envelope(workspace.id);
    // Same id with another operation, to tell whether a second save replaces the queued row or
    // leaves it.
    SyncEnvelope sameID = first;
    sameID.operation = QStringLiteral("delete");
    const SyncEnvelope otherSpace = envelope(workspace.id, QStringLiteral("ns-2"));
    ASSERT_TRUE(runTask(fixture.store->save(workspace, workspace, {}, {first, otherSpace})));
    ASSERT_TRUE(runTask(fixture.store->save(workspace, std::nullopt, {}, {sameID})));
    ASSERT_TRUE(runTask(fixture.store->save(other, other, {}, {envelope(other.id)})));

    EXPECT_EQ(runTask(fixture.store->outbox(QStringLiteral("ns-1"), workspace.id)).valueOr(std::vector<SyncEnvelope>()), std::vector{first});
    EXPECT_EQ(runTask(fixture.store->outbox(QStringLiteral("ns-2"), workspace.id)).valueOr(std::vector<SyncEnvelope>()), std::vector{otherSpace});
    // The default for a failed read is a list with one envelope. An error can therefore not pass
    // for the empty outbox that is expected.
    EXPECT_EQ(runTask(fixture.store->outbox(QStringLiteral("ns-3"), workspace.id)).valueOr(std::vector{first}), std::vector<SyncEnvelope>());

    // The second pass deletes an id that is already gone, and both passes include one that was not
    // stored. Neither is an error, so an acknowledgement may be repeated.
    for (int time = 0; time < 2; ++time)
        EXPECT_TRUE(runTask(fixture.store->deleteOutbox({first.id, QUuid::createUuid()})));
    EXPECT_EQ(runTask(fixture.store->outbox(QStringLiteral("ns-1"), workspace.id)).valueOr(std::vector{first}), std::vector<SyncEnvelope>());
    // An unknown workspace has no key, and that is reported before the question whether any row
    // exists.
    EXPECT_EQ(failureOf(runTask(fixture.store->outbox(QStringLiteral("ns-1"), QUuid::createUuid()))), AdaptiveError::locked);
}

TEST(PrepHistorySync, AnOutboxRowIsDecodedAgainOnlyWhenItsBytesOrTheKeyChange)
{
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace workspace = fixture.workspace();
    const SyncEnvelope first = envelope(workspace.id);
    const SyncEnvelope second = envelope(workspace.id);
    const SyncEnvelope third = envelope(workspace.id);
    ASSERT_TRUE(runTask(fixture.store->save(workspace, workspace, {}, {first, second, third})));
    const SecretKey key = fixture.keyOf(workspace.id);
    // The store lets go of the file first; the test then works on the database layer directly,
    // because the count of decoded rows is kept there.
    runTask(fixture.store->close());
    HistoryDatabase database(fixture.path);
    ASSERT_TRUE(database.open());
    const auto read = [&](const SecretKey& under) { return database.outbox(QStringLiteral("ns-1"), workspace.id, under); };

    EXPECT_EQ(read(key).valueOr(std::vector<SyncEnvelope>()), (std::vector{first, second, third}));
    EXPECT_EQ(read(key).valueOr(std::vector<SyncEnvelope>()), (std::vector{first, second, third}));
    ASSERT_TRUE(database.deleteOutbox({third.id}));
    EXPECT_EQ(read(key).valueOr(std::vector<SyncEnvelope>()), (std::vector{first, second}));
    // The three reads return 3, 3 and 2 rows, 8 together, but each row was decoded once. Deleting
    // the third row does not make the others be decoded again.
    EXPECT_EQ(database.outboxDecodes(), 3U) << "rows read before are not decoded again";

    const SecretKey wrong = SecretKey::random().value();
    // What was decoded earlier must not be handed out to a caller with another key.
    EXPECT_EQ(failureOf(read(wrong)), AdaptiveError::corrupt) << "rows read before still need their key";

    // The first row's bytes swapped for the second's: they do not open under its id.
    const std::string firstID = uuidText(first.id).toStdString();
    const std::string secondID = uuidText(second.id).toStdString();
    // Reads once more under the right key, so the first row is known when its bytes change
    // underneath.
    EXPECT_EQ(read(key).valueOr(std::vector<SyncEnvelope>()), (std::vector{first, second}));
    // The bytes still open under the second row's id, so the failure comes from the binding to the
    // row. Returning the remembered envelope instead would hide the change.
    fixture.execute("UPDATE outbox SET payload=(SELECT payload FROM outbox WHERE id='" + secondID + "') WHERE id='" + firstID + "'");
    EXPECT_EQ(failureOf(read(key)), AdaptiveError::corrupt);
}

TEST(PrepHistorySync, SyncStateIsReplacedWholeAndOpensOnlyUnderItsWorkspaceKey)
{
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace workspace = fixture.workspace();
    const AdaptiveWorkspace other = fixture.workspace(QStringLiteral("work:acct-2"));
    const QString space = QStringLiteral("ns-1");
    const QUuid keyless = QUuid::createUuid();

    // Absent is an answer of its own, not an error. The row is looked for before the key,
    // otherwise a workspace without a key would read as locked.
    EXPECT_EQ(runTask(fixture.store->syncState(space, keyless)).valueOr(QByteArray("x")), std::nullopt)
        << "nothing stored: no key is needed";
    // Saving sync state needs a key that already exists and does not make one, unlike the first
    // save of a workspace.
    EXPECT_EQ(failureOf(runTask(fixture.store->saveSyncState(space, keyless, "x"))), AdaptiveError::locked);
    ASSERT_TRUE(runTask(fixture.store->saveSyncState(space, workspace.id, "first")));
    ASSERT_TRUE(runTask(fixture.store->saveSyncState(space, workspace.id, "second")));
    EXPECT_EQ(runTask(fixture.store->syncState(space, workspace.id)).valueOr(std::nullopt), QByteArray("second"));
    // The row is found, since it is filed under the namespace alone, but it was sealed with the
    // first workspace's key. It therefore reads as corrupt and not as missing.
    EXPECT_EQ(failureOf(runTask(fixture.store->syncState(space, other.id))), AdaptiveError::corrupt);
    // The second save replaced the first one's row instead of adding to it.
    EXPECT_EQ(fixture.count("SELECT count(*) FROM sync_state"), 1);
}

} // namespace
} // namespace tarnwick
