/*
 * Runs putRow, fetchRows and transaction against an in-memory storage and checks what is left
 * behind. A test writes inside a transaction, then judges the outcome from outside it: through the
 * saved and pending rows, through the rollback and protection counters, or through a new session.
 * Faults are injected by operation name, so a failing save and a failing protect step can be told
 * apart. Each case builds its own storage, so no rows carry over; the shared constants are only an
 * entity name and two account ids.
 */
#include "ContextStore/CheckedRowAccess.h"

#include "MemoryContextStorage.h"

#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using testing::MemoryContextStorage;

const QString checkedFacts = QStringLiteral("Fact");
const QUuid checkedAccountA = QUuid::fromString(QStringLiteral("A0000000-0000-4000-8000-00000000000A"));
const QUuid checkedAccountB = QUuid::fromString(QStringLiteral("B0000000-0000-4000-8000-00000000000B"));

// The account becomes the namespace of the row. With the default keepExisting of false, a second
// put under the same id and account replaces the stored values.
NativeContextResult<void> checkedPutFact(NativeContextSession& session, const QUuid& id, const QUuid& account, const QByteArray& payload,
    bool keepExisting = false, const NativeContextMetadata& metadata = {})
{
    return putRow(checkedFacts, id, account, payload, metadata, keepExisting, session);
}

// Returns void because ASSERT_TRUE leaves through a plain return. A failure here therefore ends
// only this helper, and the calling test goes on.
void checkedSeed(MemoryContextStorage& storage, const QUuid& account, int count)
{
    ASSERT_TRUE(transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
        for (int index = 0; index < count; ++index) {
            // Handing the failure back as the body's result makes the whole transaction fail, so a
            // test can't go on unnoticed with fewer rows than it asked for.
            if (auto put = checkedPutFact(session, QUuid::createUuid(), account, "payload"); !put)
                return put;
        }
        return Success{};
    }));
}

// The error is a variant. The alternative is checked first because std::get throws when the
// variant holds another one, such as an Sqlite::Error.
bool isContextError(const NativeContextStoreError& error, MeetingContextError expected)
{
    return std::holds_alternative<MeetingContextError>(error) && std::get<MeetingContextError>(error) == expected;
}

TEST(CheckedRowAccess, AFetchByIdFindsTheRowWhateverNamespaceIsNamed)
{
    MemoryContextStorage storage;
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(transaction(storage, [&](NativeContextSession& session) { return checkedPutFact(session, id, checkedAccountA, "a"); }));

    storage.withSession([&](NativeContextSession& session) {
        // The row belongs to account A but is asked for under B, and it still comes back. With an
        // id given, the namespace doesn't filter, so a caller that cares about the account has to
        // compare namespaceID itself.
        const auto rows = fetchRows(checkedFacts, checkedAccountB, id, session);
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ(rows->front().namespaceID, uuidText(checkedAccountA));
        EXPECT_EQ(rows->front().id, uuidText(id));
    });
}

TEST(CheckedRowAccess, MoreThanAThousandRowsFailWithTheBudgetErrorEvenForTheFirstRow)
{
    struct Case {
        int rows;
        bool fits;
    };
    // The limit is inclusive: 1000 rows are returned, while 1001 give no rows at all, not the
    // first 1000.
    for (const Case& c : {Case{1000, true}, Case{1001, false}}) {
        SCOPED_TRACE(c.rows);
        MemoryContextStorage storage;
        checkedSeed(storage, checkedAccountA, c.rows);
        storage.withSession([&](NativeContextSession& session) {
            const auto rows = fetchRows(checkedFacts, checkedAccountA, std::nullopt, session);
            // Settles which side the result holds before either is read below.
            ASSERT_EQ(bool(rows), c.fits);
            if (c.fits)
                EXPECT_EQ(rows->size(), std::size_t(c.rows));
            else
                EXPECT_TRUE(isContextError(rows.error(), MeetingContextError::budget));
        });
    }
}

TEST(CheckedRowAccess, AnIdOfAnotherAccountIsNeverTakenOver)
{
    MemoryContextStorage storage;
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(transaction(storage, [&](NativeContextSession& session) { return checkedPutFact(session, id, checkedAccountA, "a"); }));

    // Same id, other account, and keepExisting is false: even a put that may replace values is
    // refused when the row belongs to someone else.
    const auto written = transaction(storage, [&](NativeContextSession& session) { return checkedPutFact(session, id, checkedAccountB, "b"); });

    ASSERT_FALSE(written);
    EXPECT_TRUE(isContextError(written.error(), MeetingContextError::scope));
    const auto rows = storage.saved(checkedFacts);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().namespaceID, uuidText(checkedAccountA));
    EXPECT_EQ(rows.front().payload, "a");
}

TEST(CheckedRowAccess, KeepExistingLeavesTheStoredRowAndWithoutItEveryValueIsReplaced)
{
    struct Case {
        bool keepExisting;
        QByteArray payload;
        QString snapshotID;
    };
    // Both cases put the same id twice, first with "first" and S1, then with "second" and S2.
    // Payload and metadata have to move together, so both are checked.
    for (const Case& c : {Case{true, "first", QStringLiteral("S1")}, Case{false, "second", QStringLiteral("S2")}}) {
        SCOPED_TRACE(c.keepExisting);
        MemoryContextStorage storage;
        const QUuid id = QUuid::createUuid();
        ASSERT_TRUE(transaction(storage, [&](NativeContextSession& session) {
            return checkedPutFact(session, id, checkedAccountA, "first", false, {.snapshotID = QStringLiteral("S1")});
        }));
        // The second put succeeds in both cases. Its result doesn't tell a caller whether the new
        // values were stored or the old ones kept.
        ASSERT_TRUE(transaction(storage, [&](NativeContextSession& session) {
            return checkedPutFact(session, id, checkedAccountA, "second", c.keepExisting, {.snapshotID = QStringLiteral("S2")});
        }));
        const auto rows = storage.saved(checkedFacts);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.front().id, uuidText(id));
        EXPECT_EQ(rows.front().payload, c.payload);
        EXPECT_EQ(rows.front().metadata.snapshotID, c.snapshotID);
    }
}

TEST(CheckedRowAccess, AFailingBodyStoresNothingAndItsErrorReachesTheCallerUnchanged)
{
    MemoryContextStorage storage;
    const NativeContextStoreError thrown = Sqlite::Error{.code = 5, .message = QStringLiteral("database is locked")};

    const auto outcome = transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
        // EXPECT and not ASSERT, because this lambda returns a value and the plain return inside
        // ASSERT wouldn't compile.
        EXPECT_TRUE(checkedPutFact(session, QUuid::createUuid(), checkedAccountA, "one"));
        EXPECT_TRUE(checkedPutFact(session, QUuid::createUuid(), checkedAccountA, "two"));
        // The body reads its own unsaved writes.
        EXPECT_EQ(fetchRows(checkedFacts, checkedAccountA, std::nullopt, session)->size(), 2u);
        // Both puts went through, so this returned failure alone is what makes the transaction
        // drop them.
        return Failure{thrown};
    });

    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), thrown);
    EXPECT_TRUE(storage.saved(checkedFacts).empty());
    // The unsaved rows have to go as well, not just stay out of the saved ones.
    EXPECT_TRUE(storage.pending(checkedFacts).empty());
    EXPECT_EQ(storage.protections, 0);
}

TEST(CheckedRowAccess, AFailedSaveRollsBackAndLeavesTheFilesUnprotected)
{
    MemoryContextStorage storage;
    // The hook is asked with the name of the operation; std::nullopt lets that operation go ahead.
    storage.fault = [](const QString& operation, const QString&) -> std::optional<NativeContextStoreError> {
        if (operation == QStringLiteral("save"))
            return Sqlite::Error{.code = 13, .message = QStringLiteral("database or disk is full")};
        return std::nullopt;
    };

    const auto outcome = transaction(storage, [&](NativeContextSession& session) { return checkedPutFact(session, QUuid::createUuid(), checkedAccountA, "x"); });

    ASSERT_FALSE(outcome);
    EXPECT_EQ(std::get<Sqlite::Error>(outcome.error()).code, 13);
    EXPECT_EQ(storage.rollbacks, 1);
    // Protecting comes after saving, so a failed save must never get that far.
    EXPECT_EQ(storage.protections, 0);
    EXPECT_TRUE(storage.pending(checkedFacts).empty());
}

TEST(CheckedRowAccess, AFailureToProtectTheFilesReachesTheCallerAndTheRowsStaySaved)
{
    MemoryContextStorage storage;
    const PrivateFiles::FileError refused{.kind = PrivateFiles::FileError::Kind::system, .path = QStringLiteral("/x"), .code = EPERM};
    // Captures `refused` by reference, which works because it lives as long as the test body that
    // runs the transaction.
    storage.fault = [&](const QString& operation, const QString&) -> std::optional<NativeContextStoreError> {
        if (operation == QStringLiteral("protect"))
            return refused;
        return std::nullopt;
    };
    const QUuid id = QUuid::createUuid();

    const auto outcome = transaction(storage, [&](NativeContextSession& session) { return checkedPutFact(session, id, checkedAccountA, "x"); });

    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), NativeContextStoreError{refused});
    // The row is there although the transaction reported an error: protection runs after the save
    // and its failure undoes nothing. A caller can't take an error as proof that nothing was
    // written.
    storage.withSession([&](NativeContextSession& session) { EXPECT_EQ(fetchRows(checkedFacts, std::nullopt, id, session)->size(), 1u); });
}

TEST(CheckedRowAccess, AnUnknownEntityIsTheSessionsStorageError)
{
    MemoryContextStorage storage;
    storage.withSession([&](NativeContextSession& session) {
        // One letter more than the real name "Fact"; the error comes from the session and passes
        // through fetchRows as it is.
        const auto rows = fetchRows(QStringLiteral("Facts"), checkedAccountA, std::nullopt, session);
        ASSERT_FALSE(rows);
        EXPECT_TRUE(isContextError(rows.error(), MeetingContextError::storage));
    });
}

} // namespace
} // namespace tarnwick
