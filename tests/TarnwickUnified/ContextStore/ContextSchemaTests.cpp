/*
 * Checks how ContextSchema lists, creates and upgrades the tables of a store, using real SQLite
 * databases. create() lays down a chosen version, while prepare() brings an empty or version 1
 * database to version 2 and refuses the others tried here without changing them. Most tests work
 * in memory; the one about the write lock needs a file, since two connections have to share one
 * database. Fixture rows are kept by entity name and compared with what is read back.
 */
#include "ContextStore/ContextSchema.h"

#include "SchemaFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>
#include <thread>

using namespace tarnwick;

// Named, not anonymous: the test files of this folder share build batches.
namespace contextschematests {

using Sqlite::Connection;

// Every call gives a separate, empty database that is gone once its connection closes.
Connection memory()
{
    auto db = Connection::openInMemory();
    EXPECT_TRUE(db);
    return std::move(*db);
}

// Sorted by name, so two lists can be compared whatever order the tables were created in. An error
// while stepping ends the loop just as the last row does.
QStringList tableNames(Connection& db)
{
    QStringList names;
    auto statement = db.prepare("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
    EXPECT_TRUE(statement);
    while (statement->step().valueOr(false))
        names << statement->text(0);
    return names;
}


TEST(ContextSchema, VersionsListTheirEntitiesInTheirFixedOrder)
{
    QStringList second;
    for (const NativeContextEntity& entity : ContextSchema::entities(2))
        second << entity.name;
    EXPECT_EQ(second, (QStringList{"Profile", "Person", "Fact", "Series", "Occurrence", "Snapshot", "BriefRevision", "MorningRecord"}));
    EXPECT_EQ(ContextSchema::entities(1).size(), 7u);
    // An unknown version gives an empty list, not an error, so a caller has to check for that.
    EXPECT_TRUE(ContextSchema::entities(3).empty());
    EXPECT_EQ(ContextSchema::identifier(1), "1.0.0");
    EXPECT_EQ(ContextSchema::identifier(2), "2.0.0");

    // Only the exact name is found: case, a plural, a trailing space and SQLite's own table all
    // miss. Text with a closing quote therefore can't pass as an entity name.
    for (const char* name : {"fact", "Facts", "Fact ", "", "sqlite_schema", "Profile\"; DROP TABLE \"Fact"})
        EXPECT_FALSE(ContextSchema::entityNamed(QString::fromUtf8(name))) << name;
    EXPECT_EQ(ContextSchema::entityNamed(u"MorningRecord")->name, "MorningRecord");
}

TEST(ContextSchema, AVersionOneStoreGainsAnEmptyMorningRecordWithEveryRowUnchanged)
{
    Connection db = memory();
    ASSERT_TRUE(ContextSchema::create(db, 1));
    EXPECT_FALSE(tableNames(db).contains("MorningRecord"));
    const auto rows = schemafixtures::rowsOf(1);
    schemafixtures::insertAll(db, rows);

    const auto prepared = ContextSchema::prepare(db);
    ASSERT_TRUE(prepared) << ContextSchema::description(prepared.error()).toStdString();
    EXPECT_EQ(db.userVersion().valueOr(0), 2);
    auto after = schemafixtures::readEvery(db, 2);
    EXPECT_TRUE(after["MorningRecord"].empty());
    // With the new table taken out, the remaining map must equal the version 1 rows exactly, which
    // shows that the upgrade neither lost nor altered one.
    after.erase("MorningRecord");
    EXPECT_EQ(after, rows);

    // Already current: nothing more happens.
    ASSERT_TRUE(ContextSchema::prepare(db));
    EXPECT_EQ(schemafixtures::readEvery(db, 1), rows);
}

TEST(ContextSchema, ANewDatabaseGetsTheCurrentLayoutAndRowsReadBackInAllEightFields)
{
    Connection db = memory();
    ASSERT_TRUE(ContextSchema::prepare(db));
    EXPECT_EQ(db.userVersion().valueOr(0), 2);
    const auto rows = schemafixtures::rowsOf(2);
    schemafixtures::insertAll(db, rows);
    EXPECT_EQ(schemafixtures::readEvery(db, 2), rows);
}

TEST(ContextSchema, AnIdIsUniqueWithinItsEntityOnlyAndNoColumnIsEverAbsent)
{
    Connection db = memory();
    ASSERT_TRUE(ContextSchema::prepare(db));
    const NativeContextRecord record = schemafixtures::rowsOf(2)["Fact"].front();
    schemafixtures::insert(db, "Fact", record);
    // The same record goes into a second table without a clash, since uniqueness holds per table.
    schemafixtures::insert(db, "Snapshot", record);

    auto twice = db.prepare(schemafixtures::insertSql("Fact"));
    ASSERT_TRUE(twice);
    ASSERT_TRUE(ContextSchema::bind(*twice, record));
    // Preparing and binding still succeed for the duplicate; the constraint is only checked when
    // the statement runs.
    EXPECT_FALSE(twice->run());

    // Every column is required; none takes a value of another type.
    const std::vector<std::string> values = {"'i'", "'n'", "x'00'", "0.5", "''", "''", "x''", "''"};
    // One column is spoiled at a time, so a rejected insert points to that column. Eight NULLs and
    // three wrong types make 11 statements.
    for (std::size_t column = 0; column < values.size(); ++column) {
        for (const std::string replacement : {"NULL", "'soon'"}) {
            auto changed = values;
            changed[column] = replacement;
            // 'soon' is a valid value for these five, which leaves the two blobs and the number to
            // be tried with text.
            if (replacement == "'soon'" && (column == 0 || column == 1 || column == 4 || column == 5 || column == 7))
                continue; // text columns take text
            std::string sql = "INSERT INTO \"Person\" (" + std::string(ContextSchema::columns) + ") VALUES (";
            for (std::size_t index = 0; index < changed.size(); ++index)
                sql += (index ? ", " : "") + changed[index];
            EXPECT_FALSE(db.execute(sql + ")")) << column << " " << replacement;
        }
    }
    EXPECT_TRUE(schemafixtures::readAll(db, "Person").empty());
}

TEST(ContextSchema, AnUnknownOrForeignDatabaseIsLeftAsItIs)
{
    struct Case {
        const char* name;
        const char* setup;
    };
    // Version 3 is newer than the current 2. The second database has SQLite's default version 0,
    // so 0 alone doesn't mean new: the database must hold no tables either.
    const Case cases[] = {
        {"a later version", "CREATE TABLE \"Fact\" (x); PRAGMA user_version = 3"},
        {"tables without a version", "CREATE TABLE other (x)"},
    };
    for (const Case& c : cases) {
        Connection db = memory();
        ASSERT_TRUE(db.execute(c.setup));
        const auto before = tableNames(db);
        const int version = db.userVersion().valueOr(-1);
        const auto prepared = ContextSchema::prepare(db);
        ASSERT_FALSE(prepared) << c.name;
        EXPECT_EQ(prepared.error(), ContextSchema::SchemaError{MeetingContextError::storage}) << c.name;
        EXPECT_EQ(tableNames(db), before) << c.name;
        EXPECT_EQ(db.userVersion().valueOr(-1), version) << c.name;
        // A refusal must also close whatever transaction prepare() opened, or the connection would
        // keep its lock.
        EXPECT_FALSE(db.inTransaction()) << c.name;
    }
}

TEST(ContextSchema, AMigrationReadsTheVersionAgainUnderTheWriteLock)
{
    // Another process migrates first and commits while this one waits for
    // the lock; this one must then find version 2 and change nothing.
    QTemporaryDir root;
    const QString path = root.filePath("store");
    {
        auto fixture = Connection::open(path, Connection::Mode::create);
        ASSERT_TRUE(fixture);
        ASSERT_TRUE(ContextSchema::create(*fixture, 1));
    }
    auto first = Connection::open(path, Connection::Mode::readWrite);
    auto second = Connection::open(path, Connection::Mode::readWrite);
    ASSERT_TRUE(first && second);
    // Far longer than the 200 ms pause below, so the second connection waits for the lock and
    // doesn't fail as busy.
    ASSERT_TRUE(second->setBusyTimeout(5000));

    // An immediate transaction takes the write lock at once, before anything is written.
    auto holding = Sqlite::Transaction::begin(*first, Sqlite::Transaction::Kind::immediate);
    ASSERT_TRUE(holding);
    ASSERT_EQ(first->userVersion().valueOr(0), 1);
    std::optional<Result<void, ContextSchema::SchemaError>> waited;
    // The thread writes `waited` by reference, so it may be read only after join().
    std::thread waiter([&] { waited = ContextSchema::prepare(*second); });
    // Gives the thread time to reach the lock while the version is still 1. Without the pause it
    // might start only after the commit and never meet the case under test.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Table and version number become visible together at the commit, so the waiting connection
    // can't see one without the other.
    ASSERT_TRUE(first->execute("CREATE TABLE \"MorningRecord\" (\"id\" TEXT NOT NULL UNIQUE); PRAGMA user_version = 2"));
    ASSERT_TRUE(holding->commit());
    waiter.join();

    ASSERT_TRUE(waited && *waited) << ContextSchema::description(waited->error()).toStdString();
    EXPECT_EQ(second->userVersion().valueOr(0), 2);
}

} // namespace contextschematests
