/*
 * Checks the ledger's two operations, record and recentRuns, against real SQLite files in
 * temporary folders. A test builds runs with the helpers below, records them under a clock it
 * passes in, and then looks at the outcome from two sides: through recentRuns, and through a
 * connection of its own that reads rows, schema and journal mode directly. Raw inserts put rows
 * into the file that record would not write. Later tests put links, a FIFO or a folder in the
 * ledger's place, hold its lock from another thread, and start this test again as two child
 * processes that insert at once.
 */
#include "Briefs/BriefRunLedger.h"

#include "Platform/Sqlite.h"
#include "Support/JsonUuid.h"
#include "TarnwickUnified/Platform/ChildProcess.h"
#include "TestSupport/Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "TestSupport/Skips.h"

namespace tarnwick {
namespace {

using tarnwick::testing::contents;

// The clock handed to record. Being fixed, it keeps the purge limit and the order of runs the same
// on each test run; only the children of the two-process test use the real time.
const Instant ledgerNow = Instant::fromUnixSeconds(1'780'000'000);

// The run lasts 95 seconds and ends at `end`, the value that ordering and purging go by. The id is
// left to BriefRun's default, which has to differ from object to object: several tests record two
// or more of these runs and count the rows.
BriefRun ledgerRun(Instant end, const QString& eventID = QStringLiteral("evt-1"))
{
    return BriefRun{
        .eventID = eventID,
        .provider = BriefWriter::claude,
        .reason = QStringLiteral("Manual refresh"),
        .start = end - 95,
        .end = end,
        .status = QStringLiteral("complete"),
        .message = {},
    };
}

// Texts as standard strings, which failed expectations print readably.
using LedgerTexts = std::vector<std::string>;

// Keeps the order of the runs, so a comparison with a list checks the sorting as well as which
// runs came back.
LedgerTexts ledgerEventIDs(const std::vector<BriefRun>& runs)
{
    LedgerTexts ids;
    for (const auto& run : runs)
        ids.push_back(run.eventID.toStdString());
    return ids;
}

// Hidden and system entries are included so that a leftover journal, a dangling link or a FIFO
// shows up too. The names come sorted, and a folder that does not exist gives an empty list.
LedgerTexts ledgerFolderEntries(const QString& folder)
{
    LedgerTexts names;
    for (const QString& name :
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        names.push_back(name.toStdString());
    return names;
}

// Reads the entry itself, not what a link points to. The mask drops the file type and keeps the
// permission bits with setuid, setgid and sticky; a failed lstat is reported and gives 0, since
// `info` starts zeroed.
mode_t ledgerMode(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Ends the process when the file does not open: a function that returns a value cannot use a fatal
// gtest assertion, and there is no connection to hand back.
Sqlite::Connection ledgerOpen(const QString& file)
{
    auto connection = Sqlite::Connection::open(file, Sqlite::Connection::Mode::readWrite);
    if (!connection)
        qFatal("the ledger does not open: %s", qPrintable(connection.error().description()));
    return std::move(*connection);
}

// The first column of each row of a query that takes no parameters.
LedgerTexts ledgerColumn(const QString& file, std::string_view sql)
{
    // Declared before the statement, so it is destroyed after it and the statement does not
    // outlive its connection.
    auto connection = ledgerOpen(file);
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement);
    LedgerTexts values;
    // An error while stepping ends the loop just as the last row does, so it appears to the caller
    // as missing values.
    while (statement && statement->step().valueOr(false))
        values.push_back(statement->isNull(0) ? "NULL" : statement->text(0).toStdString());
    return values;
}

// Writes a row past record, without its encoding, size cut or purge. The table must exist already,
// and the values go in by column order: id, payload, finished.
void ledgerInsertRaw(const QString& file, const QString& id, const std::optional<QByteArray>& payload, Instant end)
{
    auto connection = ledgerOpen(file);
    auto insert = connection.prepare("INSERT INTO runs VALUES(?,?,?)");
    ASSERT_TRUE(insert);
    ASSERT_TRUE(insert->bind(1, id));
    // SQLite reads a parameter that was not bound as NULL, so leaving out this bind is what stores
    // a NULL payload.
    if (payload) {
        ASSERT_TRUE(insert->bind(2, *payload));
    }
    ASSERT_TRUE(insert->bind(3, end.unixSeconds()));
    ASSERT_TRUE(insert->run());
}

// A run whose payload is exactly `bytes` long, its message padded with ASCII.
BriefRun ledgerRunOfPayloadSize(Instant end, const QString& eventID, qsizetype bytes)
{
    // The run is encoded once with an empty message, and the difference is filled with one-byte
    // characters that JSON does not escape. If the bare run takes 250 bytes, a request for 8191
    // adds 7941 of them. `bytes` must be at least the bare size.
    BriefRun run = ledgerRun(end, eventID);
    const auto bare = json::encode(run);
    run.message = QString(bytes - qsizetype(bare->size()), QLatin1Char('m'));
    return run;
}

QByteArray ledgerPayload(const BriefRun& run)
{
    return QByteArray::fromStdString(*json::encode(run));
}

// The error is a variant, so the alternative is tested first; std::get would throw if the error
// held another one.
bool ledgerFailsWithStorage(const BriefStorageError& error)
{
    return std::holds_alternative<BriefError>(error) && std::get<BriefError>(error) == BriefError::storage;
}

// The members are initialised in the order they are declared, and each path builds on an earlier
// member, so `temporary` must stay first. The root is only a name here: creating it is left to
// record or to the test. The folder is deleted with the struct.
struct BriefRunLedgerFolder {
    QTemporaryDir temporary;
    QString root = temporary.filePath(QStringLiteral("Briefs"));
    QString file = BriefRunLedger::path(root);
    QString state = root + QStringLiteral("/state");
};

} // namespace

// Reads the new file back through a second connection, so schema, storage types and payload are
// compared with literals and not with the ledger's own reading. Those literals pin the format on
// disk: a change to the schema or to the payload's keys breaks this test.
TEST(BriefRunLedger, AFirstRunMakesAPrivateDatabaseWithTheFixedSchemaAndNoCompanionFiles)
{
    BriefRunLedgerFolder folder;
    const BriefRun run = ledgerRun(ledgerNow - 60);
    ASSERT_TRUE(BriefRunLedger::record(folder.root, run, ledgerNow));

    // Descending type puts the table before the index. The index that SQLite makes for the text
    // primary key has NULL as its sql, and without ifnull that NULL would swallow the whole joined
    // string.
    EXPECT_EQ(ledgerColumn(folder.file, "SELECT type || ' ' || name || ': ' || ifnull(sql, '-') FROM sqlite_master ORDER BY type DESC"),
        (LedgerTexts{"table runs: CREATE TABLE runs(id TEXT PRIMARY KEY, payload BLOB, finished REAL)",
            "index sqlite_autoindex_runs_1: -"}));
    // WAL mode is kept in the database file and would show through this new connection as well.
    EXPECT_EQ(ledgerColumn(folder.file, "PRAGMA journal_mode"), LedgerTexts{"delete"});
    EXPECT_EQ(ledgerFolderEntries(folder.state), LedgerTexts{"runs.sqlite"});
    EXPECT_EQ(ledgerMode(folder.state), 0700u);
    EXPECT_EQ(ledgerMode(folder.file), 0600u);

    // The row: upper-case id, the end in seconds since 1970, the JSON payload
    // with its eight keys in declared order and dates in seconds since 2001.
    auto connection = ledgerOpen(folder.file);
    auto row = connection.prepare("SELECT id, typeof(payload), payload, typeof(finished), finished FROM runs");
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->step().valueOr(false));
    EXPECT_EQ(row->text(0), uuidText(run.id));
    EXPECT_EQ(row->text(1), "blob");
    const QByteArray stored = row->bytes(2);
    EXPECT_EQ(stored, ledgerPayload(run));
    EXPECT_EQ(row->text(3), "real");
    EXPECT_EQ(row->real(4), 1'780'000'000.0 - 60);
    // Here an error counts as another row and fails the check, where the step above counts an
    // error as no row.
    EXPECT_FALSE(row->step().valueOr(true));
    // The expected key order is not alphabetical, so this comparison also relies on json::Value
    // keeping the order in which keys were parsed.
    const auto payload = json::Value::parse(stored.toStdString());
    std::vector<std::string> keys;
    for (const auto& item : payload.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "eventID", "provider", "reason", "start", "end", "status", "message"}));
    EXPECT_EQ(payload["id"], uuidText(run.id).toStdString());
    EXPECT_EQ(payload["provider"], "claude");
    // The same instant is stored from two epochs: the finished column holds 1779999940, the
    // payload 801692740, which is 978307200 seconds less.
    EXPECT_EQ(payload["end"].get<double>(), ledgerNow.secondsSinceReferenceDate - 60);

    auto recent = BriefRunLedger::recentRuns(folder.root);
    ASSERT_TRUE(recent);
    EXPECT_EQ(*recent, std::vector<BriefRun>{run});
}

// The file is widened to 0644 between two inserts, and the second must narrow it again; setting
// the mode only on creation would fail here. The count of two shows that the second run joined the
// existing file.
TEST(BriefRunLedger, EveryInsertLeavesTheFileOwnerOnly)
{
    BriefRunLedgerFolder folder;
    ASSERT_TRUE(BriefRunLedger::record(folder.root, ledgerRun(ledgerNow), ledgerNow));
    ASSERT_EQ(::chmod(QFile::encodeName(folder.file).constData(), 0644), 0);
    ASSERT_TRUE(BriefRunLedger::record(folder.root, ledgerRun(ledgerNow), ledgerNow));
    EXPECT_EQ(ledgerMode(folder.file), 0600u);
    EXPECT_EQ(ledgerColumn(folder.file, "SELECT count(*) FROM runs"), LedgerTexts{"2"});
}

TEST(BriefRunLedger, ARunWhoseIdIsStoredFailsWithStorageAndLeavesTheFileAsItWas)
{
    BriefRunLedgerFolder folder;
    const BriefRun first = ledgerRun(ledgerNow - 10, QStringLiteral("first"));
    ASSERT_TRUE(BriefRunLedger::record(folder.root, first, ledgerNow));
    // Comparing whole files is stricter than counting rows: a committed write would also alter the
    // change counter in SQLite's file header.
    const QByteArray before = contents(folder.file);

    // This run ends later and has another event id, so an insert that replaced the stored row
    // would show as "again" in the last check.
    BriefRun again = ledgerRun(ledgerNow, QStringLiteral("again"));
    again.id = first.id;
    const auto repeated = BriefRunLedger::record(folder.root, again, ledgerNow);
    ASSERT_FALSE(repeated);
    EXPECT_TRUE(ledgerFailsWithStorage(repeated.error()));
    EXPECT_EQ(contents(folder.file), before);
    EXPECT_EQ(ledgerFolderEntries(folder.state), LedgerTexts{"runs.sqlite"});
    EXPECT_EQ(ledgerEventIDs(BriefRunLedger::recentRuns(folder.root).valueOr(std::vector<BriefRun>{})), LedgerTexts{"first"});
}

TEST(BriefRunLedger, ThePurgeKeepsThirtyDaysByTheCallersClockAndAFutureEndSortsFirst)
{
    BriefRunLedgerFolder folder;
    // A run is kept while its end is no earlier than the caller's clock minus this many seconds.
    const double limit = double(BriefRunLedger::retentionSeconds);
    // Each recorded at its own end, so none is purged by its own insert.
    for (const BriefRun& run : {ledgerRun(ledgerNow - limit - 1, QStringLiteral("a second too old")),
             ledgerRun(ledgerNow - limit, QStringLiteral("exactly thirty days")),
             ledgerRun(ledgerNow - 3600, QStringLiteral("an hour ago"))})
        ASSERT_TRUE(BriefRunLedger::record(folder.root, run, run.end));
    // The last insert ran with the clock an hour before ledgerNow, so the limit was still 3600
    // seconds short of the second run's end and 3599 short of the first's.
    EXPECT_EQ(ledgerColumn(folder.file, "SELECT count(*) FROM runs"), LedgerTexts{"3"});

    // With the clock at ledgerNow the limit falls exactly on the second run, which stays, while
    // the one a second older goes. An end in the future is stored as it is.
    ASSERT_TRUE(BriefRunLedger::record(folder.root, ledgerRun(ledgerNow + 86400, QStringLiteral("tomorrow")), ledgerNow));
    EXPECT_EQ(ledgerEventIDs(BriefRunLedger::recentRuns(folder.root).valueOr(std::vector<BriefRun>{})),
        (LedgerTexts{"tomorrow", "an hour ago", "exactly thirty days"}));

    // A clock far ahead purges every run but the one still ahead of it.
    ASSERT_TRUE(BriefRunLedger::record(folder.root, ledgerRun(ledgerNow + 100 * 86400, QStringLiteral("later")),
        ledgerNow + 86400 + limit));
    // The limit is now ledgerNow + 86400, exactly where "tomorrow" ends, so it stays by the same
    // inclusive rule.
    EXPECT_EQ(ledgerEventIDs(BriefRunLedger::recentRuns(folder.root).valueOr(std::vector<BriefRun>{})), (LedgerTexts{"later", "tomorrow"}));
}

TEST(BriefRunLedger, TheNewestTwentyReadableRunsComeBackAndOtherRowsAreSkipped)
{
    BriefRunLedgerFolder folder;
    // Makes the file and table that the raw inserts need, and leaves one readable run older than
    // the rows that follow.
    ASSERT_TRUE(BriefRunLedger::record(folder.root, ledgerRun(ledgerNow - 1000, QStringLiteral("recorded")), ledgerNow));

    struct Case {
        const char* name;
        std::optional<QByteArray> payload; // none: NULL
    };
    // The two sizes sit on either side of the reading limit: a payload of 8191 bytes is read, one
    // of 8192 is skipped.
    const BriefRun largestRead = ledgerRunOfPayloadSize(ledgerNow - 900, QStringLiteral("8191 bytes"), 8191);
    const BriefRun tooLarge = ledgerRunOfPayloadSize(ledgerNow - 800, QStringLiteral("8192 bytes"), 8192);
    ASSERT_EQ(ledgerPayload(largestRead).size(), 8191);
    ASSERT_EQ(ledgerPayload(tooLarge).size(), 8192);
    BriefRun noEnd = ledgerRun(ledgerNow - 500, QStringLiteral("no end"));
    json::Value missingKey = json::toValue(noEnd);
    missingKey.erase("end");
    const Case rows[] = {
        {"8191 bytes", ledgerPayload(largestRead)},
        {"8192 bytes", ledgerPayload(tooLarge)},
        {"bad JSON", QByteArray("{\"id\":")},
        {"a JSON array", QByteArray("[]")},
        {"a missing key", QByteArray::fromStdString(missingKey.dump())},
        {"empty", QByteArray()},
        {"NULL", std::nullopt},
    };
    // The rows finish from 700 to 694 seconds before ledgerNow, later than "recorded" at 1000, so
    // the reader meets the unreadable rows first and has to go on past them.
    double end = -700;
    for (const Case& c : rows)
        ledgerInsertRaw(folder.file, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), c.payload, ledgerNow + end++);

    auto recent = BriefRunLedger::recentRuns(folder.root);
    ASSERT_TRUE(recent);
    EXPECT_EQ(ledgerEventIDs(*recent), (LedgerTexts{"8191 bytes", "recorded"}));
    // The row was inserted as finishing 700 seconds ago, yet the run still ends 900 seconds ago:
    // its fields come from the payload, not from the column.
    EXPECT_EQ(recent->front(), largestRead);

    // Only twenty, however many are stored.
    for (int index = 0; index < 30; ++index)
        ASSERT_TRUE(BriefRunLedger::record(folder.root, ledgerRun(ledgerNow + index, QString::number(index)), ledgerNow));
    const auto twenty = BriefRunLedger::recentRuns(folder.root);
    ASSERT_TRUE(twenty);
    ASSERT_EQ(twenty->size(), 20u);
    // Runs 0 to 29 end one second apart and later than the earlier rows, so the newest twenty are
    // 29 down to 10.
    EXPECT_EQ(twenty->front().eventID, "29");
    EXPECT_EQ(twenty->back().eventID, "10");
}

// The reader skips payloads of 8192 bytes or more, so a run stored at full length could vanish
// without an error. Each case here exceeds that size through a different field, and record must
// shrink it until it can be read.
TEST(BriefRunLedger, ARunStoredIsARunReadBack)
{
    BriefRunLedgerFolder folder;
    // A long failure text is cut so the run fits.
    BriefRun longMessage = ledgerRunOfPayloadSize(ledgerNow - 30, QStringLiteral("long message"), 20176);
    ASSERT_TRUE(BriefRunLedger::record(folder.root, longMessage, ledgerNow));
    // An event id beyond the bound is stored by its digest, never refused:
    // one invitation's UID must not keep its run from the ledger.
    const BriefRun hugeEvent = ledgerRun(ledgerNow - 20, QString(10000, QLatin1Char('e')));
    ASSERT_TRUE(BriefRunLedger::record(folder.root, hugeEvent, ledgerNow));
    // One grapheme of many marks is not shortened by a cut in graphemes: the
    // texts are left out rather than the run.
    BriefRun oneGrapheme = ledgerRun(ledgerNow - 10, QStringLiteral("one grapheme"));
    // One letter and 9000 combining marks: 18001 bytes in UTF-8, but a single grapheme, so keeping
    // even one grapheme would keep the whole text.
    oneGrapheme.message = QStringLiteral("e") + QString(9000, QChar(0x0301));
    ASSERT_TRUE(BriefRunLedger::record(folder.root, oneGrapheme, ledgerNow));

    const auto recent = BriefRunLedger::recentRuns(folder.root);
    ASSERT_TRUE(recent);
    ASSERT_EQ(ledgerEventIDs(*recent),
        (LedgerTexts{"one grapheme", BriefRun::storedEventID(hugeEvent.eventID).toStdString(), "long message"}));
    EXPECT_EQ(recent->at(0).message, "");
    EXPECT_EQ(recent->at(0).reason, "");
    EXPECT_EQ(recent->at(0).status, "complete");
    // The stored id is no longer the original, so a lookup has to go through concerns, which still
    // matches the full id.
    EXPECT_TRUE(recent->at(1).concerns(hugeEvent.eventID));
    EXPECT_EQ(recent->at(1).reason, hugeEvent.reason);
    EXPECT_EQ(recent->at(2).message, longMessage.message.left(500));
    EXPECT_EQ(recent->at(2).end, longMessage.end);
}

// The stages build on each other in one folder: nothing at all, then the root, then the state
// folder. The null string stands for the first. A missing database must read as an empty list and
// not as an error.
TEST(BriefRunLedger, WithoutADatabaseFileNoRunsAreReadAndNothingIsMade)
{
    BriefRunLedgerFolder folder;
    for (const QString& made : {QString(), folder.root, folder.state}) {
        if (!made.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(made));
        }
        auto recent = BriefRunLedger::recentRuns(folder.root);
        ASSERT_TRUE(recent) << made.toStdString();
        EXPECT_TRUE(recent->empty());
        EXPECT_FALSE(QFileInfo::exists(folder.file));
    }
    EXPECT_TRUE(ledgerFolderEntries(folder.state).empty());
}

// For the cases with a target, a working ledger lies behind the link, so following it would
// succeed and the expected failure can only come from refusing the link.
TEST(BriefRunLedger, ALinkInPlaceOfTheFileOrTheStateFolderFailsBothOperationsAndIsNeverFollowed)
{
    struct Case {
        const char* name;
        bool linkTheFolder;
        bool targetExists;
    };
    const Case cases[] = {
        {"a link to another ledger", false, true},
        {"a dangling link", false, false},
        {"a linked state folder", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BriefRunLedgerFolder folder;
        const QString elsewhere = folder.temporary.filePath(QStringLiteral("elsewhere"));
        const QString target = elsewhere + QStringLiteral("/runs.sqlite");
        if (c.targetExists) {
            ASSERT_TRUE(BriefRunLedger::record(elsewhere + QStringLiteral("/root"), ledgerRun(ledgerNow), ledgerNow));
            // Moving the file out of its own state folder lets a linked state folder lead straight
            // to a runs.sqlite. The emptied "root" tree stays behind and is expected in the
            // listing below.
            ASSERT_TRUE(QFile::rename(BriefRunLedger::path(elsewhere + QStringLiteral("/root")), target));
        }
        else
            ASSERT_TRUE(QDir().mkpath(elsewhere));
        const QByteArray before = contents(target);
        if (c.linkTheFolder) {
            ASSERT_TRUE(QDir().mkpath(folder.root));
            // Here runs.sqlite is an ordinary file once the folder link is followed, so a check of
            // the last path component alone would miss it.
            ASSERT_TRUE(QFile::link(elsewhere, folder.state));
        }
        else {
            ASSERT_TRUE(QDir().mkpath(folder.state));
            ASSERT_TRUE(QFile::link(target, folder.file));
        }

        const auto recorded = BriefRunLedger::record(folder.root, ledgerRun(ledgerNow), ledgerNow);
        ASSERT_FALSE(recorded);
        EXPECT_TRUE(ledgerFailsWithStorage(recorded.error()));
        const auto recent = BriefRunLedger::recentRuns(folder.root);
        ASSERT_FALSE(recent);
        EXPECT_TRUE(ledgerFailsWithStorage(recent.error()));
        EXPECT_EQ(contents(target), before);
        // For the dangling link the list must stay empty: opening it with creation allowed would
        // have made the target.
        const LedgerTexts leftThere = c.targetExists ? LedgerTexts{"root", "runs.sqlite"} : LedgerTexts{};
        EXPECT_EQ(ledgerFolderEntries(elsewhere), leftThere);
    }
}

// A home reached through the system's own link ("/home" on some systems)
// keeps its ledger. /proc/self/root is such a link back to "/" for root.
TEST(BriefRunLedger, ABriefsFolderBehindTheSystemsOwnLinksKeepsItsRuns)
{
    if (::geteuid() != 0)
        PELLMOOR_SKIP() << "only root owns the links the system makes";
    BriefRunLedgerFolder folder;
    // The root is absolute, so joining the strings gives a second path to the same folder, one
    // that passes through a link.
    const QString viaSystemLinks = QStringLiteral("/proc/self/root") + folder.root;

    ASSERT_TRUE(BriefRunLedger::record(viaSystemLinks, ledgerRun(ledgerNow), ledgerNow));
    const auto recent = BriefRunLedger::recentRuns(viaSystemLinks);
    ASSERT_TRUE(recent);
    EXPECT_EQ(ledgerEventIDs(*recent), LedgerTexts{"evt-1"});
    EXPECT_EQ(ledgerColumn(folder.file, "SELECT count(*) FROM runs"), LedgerTexts{"1"});
}

// A FIFO or a folder in place of the file is refused without opening it: a
// FIFO's open would wait for a writer that never comes.
TEST(BriefRunLedger, AFifoOrAFolderInPlaceOfTheFileFailsBothOperationsAtOnce)
{
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        BriefRunLedgerFolder folder;
        ASSERT_TRUE(QDir().mkpath(folder.state));
        if (fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file).constData(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkpath(folder.file));

        // Runs on a thread of its own, so an open that blocks shows as a timeout instead of
        // stopping the test here.
        auto recorded = std::async(std::launch::async, [&] { return BriefRunLedger::record(folder.root, ledgerRun(ledgerNow), ledgerNow); });
        ASSERT_EQ(recorded.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const auto insert = recorded.get();
        ASSERT_FALSE(insert);
        EXPECT_TRUE(ledgerFailsWithStorage(insert.error()));
        auto read = std::async(std::launch::async, [&] { return BriefRunLedger::recentRuns(folder.root); });
        // A future from std::async waits for its thread when destroyed, so leaving with the reader
        // still blocked would hang. Opening the FIFO for writing releases it, and O_NONBLOCK makes
        // that open fail at once if no reader is there.
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // A writer lets a reader stuck in the open go, so the test ends.
            if (fifo)
                ::close(::open(QFile::encodeName(folder.file).constData(), O_WRONLY | O_NONBLOCK));
            FAIL() << "the read waited on the file";
        }
        const auto recent = read.get();
        ASSERT_FALSE(recent);
        EXPECT_TRUE(ledgerFailsWithStorage(recent.error()));
    }
}

// The lock is held for 300 ms, well inside the two-second wait, or for 3500 ms, well beyond it,
// which leaves room for slow machines on both sides.
TEST(BriefRunLedger, AnInsertWaitsForAnotherWritersLockAndFailsWithStorageOnlyWhenItOutlastsTwoSeconds)
{
    struct Case {
        const char* name;
        int heldMs;
        bool recorded;
    };
    const Case cases[] = {
        {"held briefly", 300, true},
        {"held past the wait", 3500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BriefRunLedgerFolder folder;
        ASSERT_TRUE(BriefRunLedger::record(folder.root, ledgerRun(ledgerNow - 5), ledgerNow));
        // Makes record start only once the lock is held. The value is set even if BEGIN fails, so
        // the main thread does not wait for ever.
        std::promise<void> locked;
        std::thread holder([&] {
            auto other = ledgerOpen(folder.file);
            EXPECT_TRUE(other.execute("BEGIN EXCLUSIVE"));
            locked.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(c.heldMs));
            EXPECT_TRUE(other.execute("COMMIT"));
        });
        locked.get_future().wait();
        const auto recorded = BriefRunLedger::record(folder.root, ledgerRun(ledgerNow), ledgerNow);
        // Joined before the count below, which could not read the table while the exclusive lock
        // is held.
        holder.join();
        EXPECT_EQ(bool(recorded), c.recorded);
        if (!recorded) {
            EXPECT_TRUE(ledgerFailsWithStorage(recorded.error()));
        }
        EXPECT_EQ(ledgerColumn(folder.file, "SELECT count(*) FROM runs"), LedgerTexts{c.recorded ? "2" : "1"});
    }
}

// The test plays two parts, chosen by an environment variable: the parent starts two copies of
// this test, and each copy finds the variable set and only inserts. Separate processes are needed
// to contend through SQLite's file locks as two running programs would.
TEST(BriefRunLedger, TwoProcessesInsertingAtOnceKeepEveryRun)
{
    constexpr int runsPerProcess = 200;
    if (const QString root = qEnvironmentVariable("PELLMOOR_TEST_LEDGER_ROOT"); !root.isEmpty()) {
        // A child: records its share as fast as it can.
        const QString tag = qEnvironmentVariable("PELLMOOR_TEST_LEDGER_TAG");
        // Both children wait here for the start the parent gave them, so their inserts overlap
        // instead of following one another.
        tarnwick::testing::waitForCommonStart();
        int failures = 0;
        for (int index = 0; index < runsPerProcess; ++index) {
            const Instant now = Instant::now();
            QElapsedTimer took;
            took.start();
            const auto recorded = BriefRunLedger::record(root, ledgerRun(now, tag + QString::number(index)), now);
            if (!recorded) {
                ++failures;
                ADD_FAILURE() << index << " after " << took.elapsed() << " ms: " << describe(recorded.error()).toStdString();
            }
        }
        EXPECT_EQ(failures, 0);
        // Without this return a child would go on to start children of its own.
        return;
    }

    BriefRunLedgerFolder folder;
    const auto start = tarnwick::testing::commonStart();
    auto first = tarnwick::testing::startChildOfThisTest(
        {{"PELLMOOR_TEST_LEDGER_ROOT", folder.root}, {"PELLMOOR_TEST_LEDGER_TAG", "a"}, start});
    auto second = tarnwick::testing::startChildOfThisTest(
        {{"PELLMOOR_TEST_LEDGER_ROOT", folder.root}, {"PELLMOOR_TEST_LEDGER_TAG", "b"}, start});
    EXPECT_TRUE(tarnwick::testing::childPassed(*first, 180000));
    EXPECT_TRUE(tarnwick::testing::childPassed(*second, 180000));
    EXPECT_EQ(ledgerColumn(folder.file, "SELECT count(*) FROM runs"), LedgerTexts{"400"});
    // The payload is a BLOB, so the cast gives json_extract text. The tags make a0 to a199 and b0
    // to b199, and 400 distinct ids show that no run took the place of another.
    EXPECT_EQ(ledgerColumn(folder.file, "SELECT count(DISTINCT json_extract(CAST(payload AS TEXT), '$.eventID')) FROM runs"),
        LedgerTexts{"400"});
    EXPECT_EQ(ledgerFolderEntries(folder.state), LedgerTexts{"runs.sqlite"});
    EXPECT_EQ(ledgerMode(folder.file), 0600u);
}

} // namespace tarnwick
