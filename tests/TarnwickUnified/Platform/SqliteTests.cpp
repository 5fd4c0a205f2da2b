/*
 * Tests the SQLite wrapper against real databases, in memory where possible and on disk where file
 * modes, links or locks matter. Connections prepare statements and run SQL, a Transaction undoes
 * its work unless it is committed, and a Backup copies one connection's database into another.
 * Results are checked before use, since each step can fail. The last test sets two connections on
 * separate threads against each other to see how the steady busy wait behaves.
 */
#include "Platform/Sqlite.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;

// Named, not anonymous: the test files of this folder share build batches.
namespace sqlitetests {

using Sqlite::Connection;
using Sqlite::Transaction;

// Needs a table named t. An error while stepping counts as no row through valueOr(false), so it
// shows up as a failed expectation.
qint64 countRows(Connection& db)
{
    auto count = db.prepare("SELECT count(*) FROM t");
    EXPECT_TRUE(count);
    EXPECT_TRUE(count->step().valueOr(false));
    return count->integer(0);
}


TEST(Sqlite, ATransactionLeftWithoutCommitLeavesNothing)
{
    auto db = Connection::openInMemory();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("CREATE TABLE t (v BLOB NOT NULL); INSERT INTO t VALUES (x'01')"));
    {
        auto transaction = Transaction::begin(*db, Transaction::Kind::immediate);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(db->execute("INSERT INTO t VALUES (x'02')"));
        // The connection sees its own uncommitted row, so 2 here and 1 after the scope shows that
        // the row was there and was rolled back.
        EXPECT_EQ(countRows(*db), 2);
    }
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(countRows(*db), 1);

    auto committed = Transaction::begin(*db, Transaction::Kind::deferred);
    ASSERT_TRUE(committed);
    ASSERT_TRUE(db->execute("INSERT INTO t VALUES (x'03')"));
    ASSERT_TRUE(committed->commit());
    // The rows are x'01' and x'03'; x'02' went with the first transaction.
    EXPECT_EQ(countRows(*db), 2);
}

TEST(Sqlite, BoundValuesAreDataNeverSqlAndEmptyBytesStayABlob)
{
    auto db = Connection::openInMemory();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("CREATE TABLE t (name TEXT NOT NULL, data BLOB NOT NULL)"));
    auto insert = db->prepare("INSERT INTO t (name, data) VALUES (?1, ?2)");
    ASSERT_TRUE(insert);
    // Pasted into the SQL, the quote would end the literal and the rest would run as a statement.
    // The accented letter also checks the text encoding both ways.
    const QString hostile = QStringLiteral("x'); DROP TABLE t; --\u00e9");
    ASSERT_TRUE(insert->bind(1, hostile));
    // Must be bound as a blob of no bytes: a NULL would break the NOT NULL column and make run()
    // fail.
    ASSERT_TRUE(insert->bind(2, QByteArray()));
    ASSERT_TRUE(insert->run());

    auto read = db->prepare("SELECT name, data, typeof(data) FROM t");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->step().valueOr(false));
    EXPECT_EQ(read->text(0), hostile);
    EXPECT_EQ(read->bytes(1), QByteArray());
    EXPECT_EQ(read->text(2), "blob");
}

TEST(Sqlite, ACreatedFileIsPrivateAndALinkIsNeverFollowed)
{
    QTemporaryDir root;
    // With no umask to take bits away, the 0600 found below must come from open itself. The umask
    // belongs to the whole process, so it is put back at once.
    const mode_t old = ::umask(0);
    const QString path = root.filePath("store");
    auto db = Connection::open(path, Connection::Mode::create);
    ::umask(old);
    ASSERT_TRUE(db);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    const QString target = root.filePath("elsewhere");
    const QString link = root.filePath("link");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    // The link points at a file that does not exist, so following it in create mode would make the
    // target appear. That is why the target is looked for after each attempt.
    for (const auto mode : {Connection::Mode::readOnly, Connection::Mode::readWrite, Connection::Mode::create}) {
        auto opened = Connection::open(link, mode);
        EXPECT_FALSE(opened);
        EXPECT_FALSE(QFile::exists(target));
    }
    EXPECT_FALSE(Connection::open(root.filePath("missing"), Connection::Mode::readWrite));
    EXPECT_FALSE(QFile::exists(root.filePath("missing")));
}

TEST(Sqlite, ABackupCopiesEveryPageInOneStep)
{
    auto source = Connection::openInMemory();
    auto destination = Connection::openInMemory();
    ASSERT_TRUE(source && destination);
    ASSERT_TRUE(source->execute("CREATE TABLE t (v BLOB NOT NULL); INSERT INTO t VALUES (randomblob(100000))"));
    auto backup = Sqlite::Backup::start(*destination, "main", *source, "main");
    ASSERT_TRUE(backup);
    // A step of -1 copies all remaining pages, so it reports DONE right away even though the
    // 100000-byte blob spans many pages. The table comes along too: the destination had none.
    EXPECT_EQ(backup->step(-1), SQLITE_DONE);
    EXPECT_EQ(backup->finish(), SQLITE_OK);
    EXPECT_EQ(countRows(*destination), 1);
}

TEST(Sqlite, AValuesSizeIsReadWithoutItsContent)
{
    auto db = Connection::openInMemory();
    ASSERT_TRUE(db);
    auto read = db->prepare("SELECT zeroblob(8192), 'caf\u00e9', NULL");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->step().valueOr(false));
    EXPECT_EQ(read->byteCount(0), 8192);
    // Bytes are counted, not characters: "café" has four letters, but the last one takes two bytes
    // in UTF-8.
    EXPECT_EQ(read->byteCount(1), 5);
    EXPECT_EQ(read->byteCount(2), 0);
}

// A writer that takes its lock again 5 ms after each release: the steady
// wait gets in between; a lock held throughout makes it fail busy at its limit.
TEST(Sqlite, ASteadyBusyWaitGetsInBetweenAWritersLocksAndGivesUpAtItsLimit)
{
    QTemporaryDir root;
    const QString path = root.filePath("store");
    {
        auto made = Connection::open(path, Connection::Mode::create);
        ASSERT_TRUE(made && made->execute("CREATE TABLE t (v BLOB NOT NULL)"));
    }
    struct Case {
        const char* name;
        int gapMs; // 0: never lets go while the waiter waits
        bool inserted;
    };
    for (const Case c : {Case{"a writer with short gaps", 5, true}, Case{"a writer that never lets go", 0, false}}) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> done = false;
        std::promise<void> locked;
        std::thread writer([&] {
            auto other = Connection::open(path, Connection::Mode::readWrite);
            ASSERT_TRUE(other && other->setBusyTimeout(5000));
            bool first = true;
            while (!done) {
                EXPECT_TRUE(other->execute("BEGIN EXCLUSIVE"));
                // A promise can be set only once, so just the first round reports that the lock is
                // held.
                if (std::exchange(first, false))
                    locked.set_value();
                // With gaps, the lock is held for 60 ms and free for 5, so a wait of 500 ms meets
                // several openings. Without them, a single hold of 800 ms outlasts the whole wait.
                std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs == 0 ? 800 : 60));
                EXPECT_TRUE(other->execute("COMMIT"));
                std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
            }
        });
        // The insert must start against a lock already held, or it could succeed without waiting
        // at all.
        locked.get_future().wait();
        auto opened = Connection::open(path, Connection::Mode::readWrite);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(opened->setSteadyBusyTimeout(500));
        Connection waiter = std::move(*opened); // the wait's state moves along
        const auto inserted = waiter.execute("INSERT INTO t VALUES (x'01')");
        done = true;
        writer.join();
        EXPECT_EQ(bool(inserted), c.inserted);
        if (!inserted) {
            // SQLite may answer with an extended code, which keeps the primary code in its low
            // byte.
            EXPECT_EQ(inserted.error().code & 0xff, SQLITE_BUSY);
        }
    }
    auto db = Connection::open(path, Connection::Mode::readOnly);
    ASSERT_TRUE(db);
    // Only the case with gaps got its row in.
    EXPECT_EQ(countRows(*db), 1);
}

} // namespace sqlitetests
