/*
 * Runs the SQLite-backed context store from opening to reset: its row operations, its files on
 * disk, the change from the version-1 to the version-2 layout, and its behaviour when processes
 * are killed or compete. Tests open a store with `backendOpen` and hand work to its thread with
 * `backendRun`, where a session reads and changes rows. Changes last only once saved, directly or
 * by `transaction`. Several tests also open the file through a raw connection, to prepare a state
 * or to check what was left. For the process tests this same binary is started again as a writer.
 */
#include "ContextStore/SqliteContextStore.h"

#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "ContextStore/CheckedRowAccess.h"
#include "ContextStore/NativeContextStoreFiles.h"
#include "ContextStore/RecordGraphPurge.h"
#include "ContextStore/SealedContextRows.h"
#include "Platform/Sqlite.h"
#include "Support/JsonUuid.h"

#include "SchemaFixtures.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <map>
#include <random>
#include "TestSupport/Skips.h"

namespace tarnwick {
namespace {

const QString backendFacts = QStringLiteral("Fact");
// Upper case and without braces, as the store writes namespaces: a row put under the `QUuid`
// parsed from this text is later counted by the text itself.
const QString backendAccountA = QStringLiteral("A0000000-0000-4000-8000-00000000000A");
const QString backendAccountB = QStringLiteral("B0000000-0000-4000-8000-00000000000B");

// The payload is arbitrary bytes, since a session stores it without opening it; only tests that
// unseal need real sealed data. Metadata stays at its defaults.
NativeContextRecord backendRow(const QString& id, const QString& account, const QByteArray& payload = "sealed")
{
    return {.id = id, .namespaceID = account, .payload = payload};
}

std::unique_ptr<SqliteContextStore> backendOpen(const std::optional<QString>& location, AdaptiveKeys& keys)
{
    // `open` is a coroutine, run here to its end. A failed open marks the test failed and gives
    // null, so callers assert on the pointer before they use it.
    auto store = testing::runTask(SqliteContextStore::open(location, keys));
    EXPECT_TRUE(store) << (store ? "" : describe(store.error()).toStdString());
    return store ? std::move(*store) : nullptr;
}

// Runs `work` on the store's thread and waits for it.
template <class Work>
auto backendRun(SqliteContextStore& store, Work work)
{
    // Waiting in both branches is what lets callers pass lambdas that capture locals by reference:
    // the work has ended before this function returns.
    auto future = store.perform(std::move(work));
    // A `QFuture<void>` has no result to fetch, so work without a return value is only waited for.
    if constexpr (std::is_void_v<std::invoke_result_t<Work&, NativeContextStorage&>>)
        future.waitForFinished();
    else
        return future.result();
}

bool backendIsContextError(const NativeContextStoreError& error, MeetingContextError expected)
{
    // The type is checked first because `std::get` throws when the variant holds another
    // alternative.
    return std::holds_alternative<MeetingContextError>(error) && std::get<MeetingContextError>(error) == expected;
}

TEST(ContextBackend, WithoutALocationTheStoreLivesInMemoryAndANewOneStartsEmpty)
{
    QTemporaryDir workingFolder;
    // Put back whatever way the test ends.
    struct WorkingFolder {
        QString previous = QDir::currentPath();
        ~WorkingFolder() { QDir::setCurrent(previous); }
    } restore;
    // A file made under a relative path would land in this folder, where the last check looks for
    // it. `restore` has noted the old path already, and being declared after the folder it is
    // destroyed first, so the process has left the folder before it is removed.
    QDir::setCurrent(workingFolder.path());
    EphemeralAdaptiveKeys keys;
    {
        auto store = backendOpen(std::nullopt, keys);
        ASSERT_TRUE(store);
        EXPECT_TRUE(backendRun(*store, [](NativeContextStorage& storage) {
            return transaction(storage, [](NativeContextSession& session) {
                return session.upsert(backendFacts, backendRow(QStringLiteral("F1"), backendAccountA));
            });
        }));
        EXPECT_EQ(backendRun(*store, [](NativeContextStorage& storage) {
            return storage.withSession([](NativeContextSession& session) { return *session.count(backendFacts, backendAccountA); });
        }), 1);
    }
    // The first store was destroyed with its block. A count of 0 instead of 1 shows that in-memory
    // stores share no data.
    auto fresh = backendOpen(std::nullopt, keys);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(backendRun(*fresh, [](NativeContextStorage& storage) {
        return storage.withSession([](NativeContextSession& session) { return *session.count(backendFacts, backendAccountA); });
    }), 0);
    // Hidden and system entries are included, so a file with a leading dot would be noticed as
    // well.
    EXPECT_TRUE(QDir(workingFolder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST(ContextBackend, TheSessionFindsReplacesDeletesAndCountsAsTheRowContractSays)
{
    EphemeralAdaptiveKeys keys;
    auto store = backendOpen(std::nullopt, keys);
    ASSERT_TRUE(store);
    backendRun(*store, [](NativeContextStorage& storage) {
        storage.withSession([](NativeContextSession& session) {
            ASSERT_TRUE(session.upsert(backendFacts, backendRow(QStringLiteral("X"), backendAccountA, "a")));
            ASSERT_TRUE(session.upsert(backendFacts, backendRow(QStringLiteral("Y"), backendAccountA, "")));
            // The same id under another entity: ids are unique per table only, and deleting the
            // fact X further down must leave this row alone.
            ASSERT_TRUE(session.upsert(QStringLiteral("Snapshot"), backendRow(QStringLiteral("X"), backendAccountB, "other kind")));

            // An id wins over the namespace.
            const auto byID = session.fetch(backendFacts, backendAccountB, QStringLiteral("X"), std::nullopt);
            ASSERT_TRUE(byID);
            ASSERT_EQ(byID->size(), 1u);
            EXPECT_EQ(byID->front().namespaceID, backendAccountA);
            // Neither: every row of the entity, capped by the limit.
            EXPECT_EQ(session.fetch(backendFacts, std::nullopt, std::nullopt, std::nullopt)->size(), 2u);
            EXPECT_EQ(session.fetch(backendFacts, std::nullopt, std::nullopt, 1)->size(), 1u);
            // Empty bytes and texts come back as such, never absent.
            const auto empty = session.fetch(backendFacts, std::nullopt, QStringLiteral("Y"), std::nullopt);
            EXPECT_EQ(empty->front(), backendRow(QStringLiteral("Y"), backendAccountA, ""));

            // A replaced row takes all eight values, its namespace included, and stays one row.
            const NativeContextRecord moved{.id = QStringLiteral("X"),
                .namespaceID = backendAccountB,
                .payload = "b",
                .metadata = {.expiresAt = Instant{12.5},
                    .occurrenceID = QStringLiteral("O"),
                    .seriesID = QStringLiteral("S"),
                    .peopleIDs = "[\"P\"]",
                    .snapshotID = QStringLiteral("N")}};
            ASSERT_TRUE(session.upsert(backendFacts, moved));
            const auto replaced = session.fetch(backendFacts, std::nullopt, QStringLiteral("X"), std::nullopt);
            ASSERT_EQ(replaced->size(), 1u);
            EXPECT_EQ(replaced->front(), moved);
            // The facts stood at two in account A and none in B. Moving X leaves Y in A and puts X
            // in B, so each now has one; the snapshot in B is not counted, being another entity.
            EXPECT_EQ(*session.count(backendFacts, backendAccountA), 1);
            EXPECT_EQ(*session.count(backendFacts, backendAccountB), 1);
            EXPECT_EQ(*session.count(backendFacts, QStringLiteral("nobody")), 0);

            // Deleting an id that is not there succeeds, so a caller need not look first.
            EXPECT_TRUE(session.deleteRow(backendFacts, QStringLiteral("missing")));
            ASSERT_TRUE(session.deleteRow(backendFacts, QStringLiteral("X")));
            EXPECT_TRUE(session.fetch(backendFacts, std::nullopt, QStringLiteral("X"), std::nullopt)->empty());
            EXPECT_EQ(session.fetch(QStringLiteral("Snapshot"), std::nullopt, QStringLiteral("X"), std::nullopt)->size(), 1u);
        });
    });
}

TEST(ContextBackend, AnEntityNameOutsideTheEightIsTheStorageErrorForEveryOperation)
{
    EphemeralAdaptiveKeys keys;
    auto store = backendOpen(std::nullopt, keys);
    ASSERT_TRUE(store);
    // Names are matched exactly, case and plural included. The last one holds a quote that would
    // end the quoted table name if it were put into a statement, so a name has to be checked
    // before any SQL is built from it.
    for (const QString& name : {QStringLiteral("fact"), QStringLiteral("Facts"), QStringLiteral("Snapshots"), QString(),
             QStringLiteral("Fact\"; DROP TABLE \"Fact")}) {
        SCOPED_TRACE(name.toStdString());
        backendRun(*store, [&](NativeContextStorage& storage) {
            storage.withSession([&](NativeContextSession& session) {
                EXPECT_TRUE(backendIsContextError(session.fetch(name, std::nullopt, std::nullopt, std::nullopt).error(),
                    MeetingContextError::storage));
                EXPECT_TRUE(backendIsContextError(session.upsert(name, backendRow(QStringLiteral("X"), backendAccountA)).error(),
                    MeetingContextError::storage));
                EXPECT_TRUE(backendIsContextError(session.deleteRow(name, QStringLiteral("X")).error(), MeetingContextError::storage));
                EXPECT_TRUE(backendIsContextError(session.count(name, backendAccountA).error(), MeetingContextError::storage));
            });
        });
    }
}

TEST(ContextBackend, UnsavedChangesReachLaterSessionsUntilARollbackAndCloseKeepsOnlyWhatWasSaved)
{
    QTemporaryDir folder;
    const QString location = folder.filePath(QStringLiteral("MeetingContext/context-swiftdata.store"));
    EphemeralAdaptiveKeys keys;
    {
        auto store = backendOpen(location, keys);
        ASSERT_TRUE(store);
        backendRun(*store, [](NativeContextStorage& storage) {
            // No save follows, so R is a pending change when this session ends.
            storage.withSession([](NativeContextSession& session) { ASSERT_TRUE(session.upsert(backendFacts, backendRow("R", backendAccountA))); });
            storage.withSession([](NativeContextSession& session) {
                EXPECT_EQ(session.fetch(backendFacts, std::nullopt, QStringLiteral("R"), std::nullopt)->size(), 1u);
                // The rollback drops R although an earlier session added it: pending changes
                // belong to the storage and not to one session.
                session.rollback();
                EXPECT_TRUE(session.fetch(backendFacts, std::nullopt, QStringLiteral("R"), std::nullopt)->empty());
                ASSERT_TRUE(session.upsert(backendFacts, backendRow("Saved", backendAccountA)));
                ASSERT_TRUE(session.save());
                // Added after the save, so it is pending when the store closes and must be missing
                // after the reopen.
                ASSERT_TRUE(session.upsert(backendFacts, backendRow("Unsaved", backendAccountA)));
            });
        });
        // Waited for, so that the file is released before it is opened again.
        store->close().waitForFinished();
    }
    auto reopened = backendOpen(location, keys);
    ASSERT_TRUE(reopened);
    const auto ids = backendRun(*reopened, [](NativeContextStorage& storage) {
        return storage.withSession([](NativeContextSession& session) {
            QStringList found;
            const auto rows = session.fetch(backendFacts, std::nullopt, std::nullopt, std::nullopt);
            for (const auto& row : *rows)
                found.append(row.id);
            return found;
        });
    });
    EXPECT_EQ(ids, QStringList{QStringLiteral("Saved")});
    EXPECT_TRUE(backendRun(*reopened, [](NativeContextStorage& storage) { return storage.epochs().empty(); }));
}

TEST(ContextBackend, AThousandAndOneStoredRowsFailTheCheckedFetch)
{
    EphemeralAdaptiveKeys keys;
    auto store = backendOpen(std::nullopt, keys);
    ASSERT_TRUE(store);
    const QUuid account = QUuid::fromString(backendAccountA);
    const auto outcome = backendRun(*store, [&](NativeContextStorage& storage) {
        // All rows go into one transaction, and the first failed put is handed back as the result.
        // The write itself succeeds with 1001 rows; the limit shows only on the read.
        auto written = transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
            for (int index = 0; index < 1001; ++index) {
                if (auto put = putRow(backendFacts, QUuid::createUuid(), account, "x", {}, false, session); !put)
                    return put;
            }
            return Success{};
        });
        EXPECT_TRUE(written);
        // Too many rows fail the whole fetch with the budget error. The caller does not get a
        // shortened list that looks complete.
        return storage.withSession([&](NativeContextSession& session) { return fetchRows(backendFacts, account, std::nullopt, session); });
    });
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(backendIsContextError(outcome.error(), MeetingContextError::budget));
}

TEST(ContextBackend, APayloadAlteredByOneByteInTheFileFailsItsReadAndNothingIsDeleted)
{
    QTemporaryDir folder;
    const QString location = folder.filePath(QStringLiteral("MeetingContext/context-swiftdata.store"));
    const QUuid account = QUuid::fromString(backendAccountA);
    const QUuid id = QUuid::createUuid();
    const auto key = SecretKey::random();
    ASSERT_TRUE(key);
    const NativeContextSeries value = NativeContextSeries::of(QStringLiteral("S"), QStringLiteral("Weekly sync"), {});
    const QString purpose = NativeContextEntities::series.purpose;
    EphemeralAdaptiveKeys keys;
    {
        auto store = backendOpen(location, keys);
        ASSERT_TRUE(store);
        // Sealed for the same account, purpose and id under which the row is stored and later
        // read, so the changed byte is the only reason left for the open to fail.
        const auto sealed = SealedContextRows::seal(value, *key, account, purpose, id);
        ASSERT_TRUE(sealed);
        ASSERT_TRUE(backendRun(*store, [&](NativeContextStorage& storage) {
            return transaction(storage, [&](NativeContextSession& session) {
                return putRow(NativeContextEntities::series.name, id, account, *sealed, {}, false, session);
            });
        }));
    }
    // The attacker flips one byte of the ciphertext in the file itself.
    {
        // The store was closed at the end of the block above, so this raw connection has the file
        // to itself.
        auto raw = Sqlite::Connection::open(location, Sqlite::Connection::Mode::readWrite);
        ASSERT_TRUE(raw);
        auto read = raw->prepare("SELECT payload FROM \"Series\"");
        ASSERT_TRUE(read);
        ASSERT_TRUE(read->step().valueOr(false));
        QByteArray payload = read->bytes(0);
        // The payload has been taken; the reset ends the SELECT, which would otherwise keep its
        // read transaction open during the UPDATE.
        read->reset();
        // Bytes 0 to 11 are the nonce, so index 14 is the third byte of the ciphertext.
        payload[14] = char(payload[14] ^ 0x01);
        // No WHERE is needed, as the table holds just the one row put above.
        auto write = raw->prepare("UPDATE \"Series\" SET payload = ?1");
        ASSERT_TRUE(write);
        ASSERT_TRUE(write->bind(1, payload));
        ASSERT_TRUE(write->run());
    }

    auto store = backendOpen(location, keys);
    ASSERT_TRUE(store);
    const auto opened = backendRun(*store, [&](NativeContextStorage& storage) {
        // Gives the error of the failed open; an empty optional means that the row was missing or
        // that the payload opened after all.
        return storage.withSession([&](NativeContextSession& session) -> std::optional<SealedRowError> {
            const auto rows = fetchRows(NativeContextEntities::series.name, account, std::nullopt, session);
            EXPECT_TRUE(rows && rows->size() == 1u);
            if (!rows || rows->empty())
                return std::nullopt;
            const auto row = CipherRow::from(rows->front());
            EXPECT_TRUE(row);
            auto read = SealedContextRows::open<NativeContextSeries>(*row, *key, purpose);
            if (read)
                return std::nullopt;
            return read.error();
        });
    });
    ASSERT_TRUE(opened) << "the altered payload opened";
    EXPECT_TRUE(std::holds_alternative<SealAuthenticationFailure>(*opened));
    // The fetch itself succeeds and the row is still counted: a payload that cannot be opened
    // stays in the store.
    EXPECT_EQ(backendRun(*store, [&](NativeContextStorage& storage) {
        return storage.withSession([&](NativeContextSession& session) { return *session.count(NativeContextEntities::series.name, backendAccountA); });
    }), 1);
}

mode_t backendMode(const QString& path)
{
    // `lstat` looks at the path itself and does not follow a link. The mask drops the file type
    // and keeps the permission bits, so the result compares with values such as 0700. A missing
    // path gives -1, which matches none of the expected modes.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : mode_t(-1);
}

// A version-1 store as an earlier build left it: the seven tables with two
// rows each and the version-1 marker.
void backendWriteVersionOne(const QString& location)
{
    // SQLite creates a database file but not the folders above it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(location).path()));
    auto db = Sqlite::Connection::open(location, Sqlite::Connection::Mode::create);
    ASSERT_TRUE(db);
    ASSERT_TRUE(ContextSchema::create(*db, ContextSchema::firstVersion));
    schemafixtures::insertAll(*db, schemafixtures::rowsOf(ContextSchema::firstVersion));
    QFile marker(NativeContextStoreFiles::markerPath(location));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    // Written without a newline, because tests compare the marker's whole content. The file is
    // closed when `marker` goes out of scope on return.
    marker.write(QByteArray(NativeContextStoreFiles::markerVersion1.data(), NativeContextStoreFiles::markerVersion1.size()));
}

TEST(ContextBackend, AFirstOpenMakesAPrivateFolderStoreAndTheVersionTwoMarker)
{
    QTemporaryDir folder;
    // Neither folder level exists yet, so the open has to make both; the mode is checked on the
    // inner one.
    const QString location = folder.filePath(QStringLiteral("Support/MeetingContext/context-swiftdata.store"));
    EphemeralAdaptiveKeys keys;
    auto store = backendOpen(location, keys);
    ASSERT_TRUE(store);
    ASSERT_TRUE(backendRun(*store, [](NativeContextStorage& storage) {
        return transaction(storage, [](NativeContextSession& session) { return session.upsert(backendFacts, backendRow("F", backendAccountA)); });
    }));

    EXPECT_EQ(backendMode(QFileInfo(location).path()), mode_t(0700));
    EXPECT_EQ(testing::contents(NativeContextStoreFiles::markerPath(location)), QByteArray("swiftdata-native-context-v2"));
    for (const QString& file : NativeContextStoreFiles::storeFiles(location)) {
        // The list also names files that need not exist at a given moment, so only those present
        // are checked.
        if (QFileInfo::exists(file)) {
            EXPECT_EQ(backendMode(file), mode_t(0600)) << file.toStdString();
        }
    }
    // The store is still open here. SQLite normally removes the write-ahead log when the last
    // connection closes, so this check cannot move behind a close.
    EXPECT_TRUE(QFileInfo::exists(location + QStringLiteral("-wal")));
}

TEST(ContextBackend, AVersionOneStoreIsCopiedOnceThenMigratedWithEveryRowUnchanged)
{
    QTemporaryDir folder;
    const QString location = folder.filePath(QStringLiteral("MeetingContext/context-swiftdata.store"));
    backendWriteVersionOne(location);
    EphemeralAdaptiveKeys keys;
    const auto expected = schemafixtures::rowsOf(ContextSchema::firstVersion);
    const QString copy = NativeContextStoreFiles::recoveryPath(location);
    QByteArray firstCopy;
    // The first pass migrates the version-1 store, the second opens one that is already at version
    // 2. Both must find the same rows.
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        auto store = backendOpen(location, keys);
        ASSERT_TRUE(store);
        EXPECT_EQ(backendMode(copy), mode_t(0600));
        // Remembered on the first pass only, so the comparison below has its meaning on the
        // second: a later open must not write the copy again.
        if (open == 0)
            firstCopy = testing::contents(copy);
        EXPECT_EQ(testing::contents(copy), firstCopy);
        EXPECT_EQ(testing::contents(NativeContextStoreFiles::markerPath(location)), QByteArray("swiftdata-native-context-v2"));
        backendRun(*store, [&](NativeContextStorage& storage) {
            storage.withSession([&](NativeContextSession& session) {
                for (const auto& [entity, rows] : expected) {
                    for (const auto& row : rows) {
                        const auto read = session.fetch(entity, std::nullopt, row.id, std::nullopt);
                        ASSERT_TRUE(read);
                        ASSERT_EQ(read->size(), 1u) << entity.toStdString();
                        EXPECT_EQ(read->front(), row) << entity.toStdString();
                    }
                }
                // This table is not in version 1. That the fetch succeeds shows the migration made
                // it, and that it is empty shows no old row was put there.
                EXPECT_TRUE(session.fetch(QStringLiteral("MorningRecord"), std::nullopt, std::nullopt, std::nullopt)->empty());
            });
        });
    }
    // The copy is the version-1 store as it was.
    auto copied = Sqlite::Connection::open(copy, Sqlite::Connection::Mode::readOnly);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->userVersion().valueOr(0), ContextSchema::firstVersion);
    EXPECT_EQ(schemafixtures::readAll(*copied, QStringLiteral("Fact")).size(), 2u);
}

TEST(ContextBackend, AFailedMigrationKeepsTheVersionOneMarkerAndTheNextOpenTriesAgain)
{
    QTemporaryDir folder;
    const QString location = folder.filePath(QStringLiteral("MeetingContext/context-swiftdata.store"));
    backendWriteVersionOne(location);
    // A table in the way of the migration's own.
    {
        auto db = Sqlite::Connection::open(location, Sqlite::Connection::Mode::readWrite);
        ASSERT_TRUE(db);
        // The migration creates a table of this name, so it fails on finding one there.
        ASSERT_TRUE(db->execute("CREATE TABLE \"MorningRecord\" (x)"));
    }
    EphemeralAdaptiveKeys keys;
    auto failed = testing::runTask(SqliteContextStore::open(location, keys));
    ASSERT_FALSE(failed);
    // The marker moves to version 2 only with a finished migration. Were it changed earlier, the
    // next open would take the old layout for the new one.
    EXPECT_EQ(testing::contents(NativeContextStoreFiles::markerPath(location)), QByteArray("swiftdata-native-context-v1"));
    const QByteArray copy = testing::contents(NativeContextStoreFiles::recoveryPath(location));
    // `testing::contents` is compared with the text it gives for an absent file: the copy must
    // exist even though the migration failed.
    EXPECT_NE(copy, QByteArray("<missing>"));
    {
        auto db = Sqlite::Connection::open(location, Sqlite::Connection::Mode::readWrite);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->execute("DROP TABLE \"MorningRecord\""));
    }

    auto store = backendOpen(location, keys);
    ASSERT_TRUE(store);
    EXPECT_EQ(testing::contents(NativeContextStoreFiles::markerPath(location)), QByteArray("swiftdata-native-context-v2"));
    // The second try keeps the copy from the first one, byte for byte.
    EXPECT_EQ(testing::contents(NativeContextStoreFiles::recoveryPath(location)), copy);
}

TEST(ContextBackend, AFirstOpenThatFailsAfterMakingTheStoreFileLeavesAStoreTheNextOpenTakes)
{
    QTemporaryDir folder;
    const QString location = folder.filePath(QStringLiteral("MeetingContext/context-swiftdata.store"));
    // A folder in place of the write-ahead log fails the first write, after
    // the store file was made.
    ASSERT_TRUE(QDir().mkpath(location + QStringLiteral("-wal")));
    EphemeralAdaptiveKeys keys;
    auto failed = testing::runTask(SqliteContextStore::open(location, keys));
    ASSERT_FALSE(failed);
    // The failed open must have got as far as creating the file, or the next open would just be a
    // first open again.
    ASSERT_TRUE(QFileInfo::exists(location));
    ASSERT_TRUE(QDir(location + QStringLiteral("-wal")).removeRecursively());

    // What an interrupted first open leaves has to be told apart from a finished store whose
    // marker is gone, which the next test expects to be refused.
    auto store = backendOpen(location, keys);
    ASSERT_TRUE(store);
    EXPECT_EQ(testing::contents(NativeContextStoreFiles::markerPath(location)), QByteArray("swiftdata-native-context-v2"));
}

TEST(ContextBackend, ARefusedStoreStaysRefusedUntilTheResetMovesItsFolderAside)
{
    QTemporaryDir folder;
    const QString location = folder.filePath(QStringLiteral("MeetingContext/context-swiftdata.store"));
    EphemeralAdaptiveKeys keys;
    {
        auto store = backendOpen(location, keys);
        ASSERT_TRUE(store);
    }
    // A finished store without its marker is not taken for a new one and is not given a fresh
    // marker.
    ASSERT_TRUE(QFile::remove(NativeContextStoreFiles::markerPath(location)));
    const QByteArray before = testing::contents(location);
    // Two attempts, because the first refusal must not change anything that would let the second
    // succeed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto refused = testing::runTask(SqliteContextStore::open(location, keys));
        ASSERT_FALSE(refused);
        EXPECT_TRUE(backendIsContextError(refused.error(), MeetingContextError::storage));
    }
    EXPECT_EQ(testing::contents(location), before);
    EXPECT_FALSE(QFileInfo::exists(NativeContextStoreFiles::markerPath(location)));

    const auto aside = NativeContextStoreFiles::reset(location, QDateTime::currentDateTimeUtc());
    // The first check is for an error, the second for an empty optional; after both, `**aside` is
    // the folder the files were moved to.
    ASSERT_TRUE(aside && *aside);
    // The old store is moved and not deleted, so its bytes are found unchanged in the folder set
    // aside.
    EXPECT_EQ(testing::contents(QDir(**aside).filePath(QStringLiteral("context-swiftdata.store"))), before);
    auto fresh = backendOpen(location, keys);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(backendRun(*fresh, [](NativeContextStorage& storage) {
        return storage.withSession([](NativeContextSession& session) { return *session.count(backendFacts, backendAccountA); });
    }), 0);
}

TEST(ContextBackend, AStoreOfALaterOrForeignLayoutIsRefusedWithItsFilesLeftAsTheyWere)
{
    struct Case {
        const char* name;
        const char* script;
    };
    // Both get a valid version-2 marker below, so the refusal must come from the database itself:
    // a layout number above 2 in the first case, foreign tables with the default number 0 in the
    // second.
    const Case cases[] = {
        {"a later build's layout", "CREATE TABLE \"Fact\" (\"id\" TEXT); PRAGMA user_version = 3"},
        {"another program's database", "CREATE TABLE \"notes\" (\"text\" TEXT)"},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        const QString location = folder.filePath(QStringLiteral("MeetingContext/context-swiftdata.store"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(location).absolutePath()));
        {
            auto db = Sqlite::Connection::open(location, Sqlite::Connection::Mode::create);
            ASSERT_TRUE(db);
            ASSERT_TRUE(db->execute(c.script)) << c.name;
        }
        QFile marker(NativeContextStoreFiles::markerPath(location));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("swiftdata-native-context-v2");
        // Closing writes out the buffered text before the store reads the marker.
        marker.close();
        // Compares the folder's file names too, so a log or a recovery copy left behind by the
        // refused open would be noticed.
        const auto listing = [&] { return QDir(QFileInfo(location).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System); };
        const QStringList filesBefore = listing();
        const QByteArray before = testing::contents(location);

        EphemeralAdaptiveKeys keys;
        auto refused = testing::runTask(SqliteContextStore::open(location, keys));
        ASSERT_FALSE(refused) << c.name;
        EXPECT_TRUE(backendIsContextError(refused.error(), MeetingContextError::storage)) << c.name;
        EXPECT_EQ(testing::contents(location), before) << c.name;
        EXPECT_EQ(listing(), filesBefore) << c.name;
    }
}

// A child writer: the test binary run again with this test alone and the
// store's location in its environment.
const char* const childStoreVariable = "PELLMOOR_CONTEXT_CHILD_STORE";
const char* const childBatchesVariable = "PELLMOOR_CONTEXT_CHILD_BATCHES";
// A full batch is three facts and two snapshots, five rows in all. Writer and reader both use
// these constants, so a batch with other counts is one that was torn.
constexpr int childFactsPerBatch = 3;
constexpr int childSnapshotsPerBatch = 2;

QProcess* startChildWriter(const QString& location, int batches, QObject* parent)
{
    // The parent owns the process. When a test ends early, destroying the parent destroys the
    // child object, and Qt then kills a process that is still running.
    auto* child = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childStoreVariable), location);
    environment.insert(QString::fromLatin1(childBatchesVariable), QString::number(batches));
    child->setProcessEnvironment(environment);
    // The filter names the child test by suite and test name; renaming that test without this text
    // would start a child that writes nothing.
    child->start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=ContextBackendChild.WritesBatchesIntoTheStoreItIsGiven"), QStringLiteral("--gtest_brief=1")});
    EXPECT_TRUE(child->waitForStarted());
    return child;
}

// Every batch is one transaction over two tables, in a namespace of its own.
struct StoredBatches {
    std::map<QString, std::pair<int, int>> rows; // namespace to (facts, snapshots)
    // True for an empty map as well, so tests also check how many batches there are.
    bool whole() const
    {
        return std::all_of(rows.begin(), rows.end(), [](const auto& batch) {
            return batch.second == std::pair(childFactsPerBatch, childSnapshotsPerBatch);
        });
    }
};

StoredBatches readBatches(const QString& location)
{
    EphemeralAdaptiveKeys keys;
    // Opens a store that does not exist yet too, which the kill test uses to create it before its
    // first writer starts.
    auto store = SqliteContextStore::openWaiting(location, keys);
    EXPECT_TRUE(store) << (store ? "" : describe(store.error()).toStdString());
    if (!store)
        return {};
    return backendRun(**store, [](NativeContextStorage& storage) {
        return storage.withSession([](NativeContextSession& session) {
            StoredBatches batches;
            const auto facts = session.fetch(backendFacts, std::nullopt, std::nullopt, std::nullopt);
            const auto snapshots = session.fetch(QStringLiteral("Snapshot"), std::nullopt, std::nullopt, std::nullopt);
            EXPECT_TRUE(facts && snapshots);
            // A namespace starts at (0, 0) when first seen. One that ends at (3, 0) lost its
            // snapshots, and `whole` reports it.
            for (const auto& row : *facts)
                ++batches.rows[row.namespaceID].first;
            for (const auto& row : *snapshots)
                ++batches.rows[row.namespaceID].second;
            return batches;
        });
    });
}

// The child writer of other tests.
PELLMOOR_TEST_WHEN_SET(childStoreVariable, ContextBackendChild, WritesBatchesIntoTheStoreItIsGiven)
{
    const QString location = qEnvironmentVariable(childStoreVariable);
    // The value is also 0 when the variable is unset or not a number.
    const int batches = qEnvironmentVariableIntValue(childBatchesVariable); // 0: until killed
    EphemeralAdaptiveKeys keys;
    auto store = SqliteContextStore::openWaiting(location, keys);
    ASSERT_TRUE(store) << describe(store.error()).toStdString();
    // Five rows of 2048 bytes make about 10 KB per batch, more than one database page at SQLite's
    // default size, so an interrupted write could be caught halfway.
    const QByteArray payload(2048, 'p');
    for (int batch = 0; batches == 0 || batch < batches; ++batch) {
        // A new namespace for each batch makes the number of namespaces the number of batches
        // saved.
        const QUuid account = QUuid::createUuid();
        const auto written = backendRun(**store, [&](NativeContextStorage& storage) {
            return transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
                for (int index = 0; index < childFactsPerBatch + childSnapshotsPerBatch; ++index) {
                    const QString entity = index < childFactsPerBatch ? backendFacts : QStringLiteral("Snapshot");
                    // A failed put ends the batch with its error, so it does not count as a
                    // success with fewer rows.
                    if (auto put = putRow(entity, QUuid::createUuid(), account, payload, {}, false, session); !put)
                        return put;
                }
                return Success{};
            });
        });
        ASSERT_TRUE(written) << describe(written.error()).toStdString();
        // Printed only once the batch is saved.
        std::printf("saved %d\n", batch);
        // Output to a pipe is buffered in blocks. Without the flush the parent would wait long for
        // the first line, and a kill would lose reports of batches already saved.
        std::fflush(stdout);
    }
}

TEST(ContextBackend, AWriterKilledAtRandomMomentsLeavesEveryTransactionWholeOrAbsent)
{
    QTemporaryDir folder;
    const QString location = folder.filePath(QStringLiteral("MeetingContext/context-swiftdata.store"));
    const unsigned seed = std::random_device{}();
    // Printed with a failure, so the same lifetimes can be drawn again; the exact moment of each
    // kill still depends on the machine.
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> lifetimeMs(0, 600);
    int reported = 0;
    QObject children;
    // The store exists before the first writer starts, as it does once the
    // program has opened it.
    readBatches(location);
    for (int round = 0; round < 6; ++round) {
        QProcess* child = startChildWriter(location, 0, &children);
        // Every other writer is killed while it writes, some time after its
        // first saved batch; the others at any moment, in their open too.
        QByteArray output;
        // Rounds 0, 2 and 4 wait for a saved batch, which guarantees that the final count is above
        // zero. The wait ends on a timeout or when the child exits, and the assertion then shows
        // the child's errors.
        if (round % 2 == 0) {
            while (!output.contains("saved ") && child->waitForReadyRead(60000))
                output += child->readAllStandardOutput();
            ASSERT_TRUE(output.contains("saved ")) << child->readAllStandardError().toStdString();
        }
        QThread::msleep(lifetimeMs(random));
        // The process gets no chance to clean up, but the system keeps what was already written to
        // the file. The test therefore covers a dying process and not a power loss.
        child->kill();
        ASSERT_TRUE(child->waitForFinished());
        // Reads what arrived between the last read and the kill; without it, saved batches would
        // go uncounted and the upper limit below could fail.
        output += child->readAllStandardOutput();
        reported += int(output.count("saved "));
    }

    const StoredBatches stored = readBatches(location);
    EXPECT_TRUE(stored.whole());
    // Every batch the writer reported saved is there; one more may have been
    // saved just before the kill.
    EXPECT_GE(int(stored.rows.size()), reported);
    // Each of the six writers can have saved at most one batch it did not get to report. With 25
    // reported, 25 to 31 may be stored.
    EXPECT_LE(int(stored.rows.size()), reported + 6);
    EXPECT_GT(reported, 0);
    EXPECT_EQ(testing::contents(NativeContextStoreFiles::markerPath(location)), QByteArray("swiftdata-native-context-v2"));
}

TEST(ContextBackend, TwoProcessesOpeningAndWritingOneVersionOneStoreMigrateOnceAndLoseNothing)
{
    QTemporaryDir folder;
    const QString location = folder.filePath(QStringLiteral("MeetingContext/context-swiftdata.store"));
    backendWriteVersionOne(location);
    const QString copy = NativeContextStoreFiles::recoveryPath(location);
    QObject children;
    // Both start on the version-1 file, so they compete for the migration as well as for the
    // writes that follow.
    QProcess* first = startChildWriter(location, 40, &children);
    QProcess* second = startChildWriter(location, 40, &children);
    for (QProcess* child : {first, second}) {
        ASSERT_TRUE(child->waitForFinished(120000));
        // A failed assertion in the child gives a nonzero exit code, so an open or a write that
        // gave up waiting for the other process shows here.
        EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString() << child->readAllStandardError().toStdString();
    }

    // The fixture's own rows are two per account: leave them out of the count.
    StoredBatches stored = readBatches(location);
    // Each of these accounts holds one fact and one snapshot from the fixture, which `whole` would
    // take for a torn batch.
    stored.rows.erase(QStringLiteral("11111111-1111-4111-8111-111111111111"));
    stored.rows.erase(QStringLiteral("22222222-2222-4222-8222-222222222222"));
    // Two writers with 40 batches each, and each batch in its own namespace.
    EXPECT_EQ(stored.rows.size(), 80u);
    EXPECT_TRUE(stored.whole());
    EXPECT_EQ(QDir(QFileInfo(location).path()).entryList({QStringLiteral("*.backup")}, QDir::Files | QDir::Hidden).size(), 0);
    auto copied = Sqlite::Connection::open(copy, Sqlite::Connection::Mode::readOnly);
    ASSERT_TRUE(copied);
    // Still version 1: the process that came second did not replace the copy with one of the
    // migrated store.
    EXPECT_EQ(copied->userVersion().valueOr(0), ContextSchema::firstVersion);
}

} // namespace
} // namespace tarnwick
