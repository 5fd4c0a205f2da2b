/*
 * Checks a diagnostic log that keeps its records in memory or, given a folder, in a current and an
 * older file with one record a line. The tests append and read through awaited tasks, then look at
 * the files directly to see what was stored, moved or left untouched. Times are offsets from one
 * fixed instant, and the "now" passed to a read decides which records are still in range. The last
 * test runs itself again in two child processes, told apart from the parent by an environment
 * variable.
 */
#include "Briefs/BriefDiagnosticLog.h"

#include "TestSupport/RecordingBriefFeature.h"
#include "Support/Iso8601.h"
#include "TarnwickUnified/Platform/ChildProcess.h"
#include "TestSupport/AwaitTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::diagnostic_log_tests {

using tarnwick::testing::await;

namespace {

// The text is a constant that parses, so the optional is dereferenced without a check.
const Instant nineOClock = *Iso8601::dateTime("2026-01-31T09:00:00Z");

Instant at(double seconds) { return Instant{nineOClock.secondsSinceReferenceDate + seconds}; }

// A record the log accepts as it stands; tests for refusal spoil one field of it. Each call makes
// a new id, so two records with the same time and content can still be told apart.
BriefDiagnosticRecord failure(Instant time, BriefWriter provider = BriefWriter::codex, const QString& phase = "preflight")
{
    return BriefDiagnosticRecord{
        .id = QUuid::createUuid(),
        .time = time,
        .provider = provider,
        .phase = phase,
        .outcome = "failure",
        .code = "AUTH_REQUIRED",
        .stage = "login",
    };
}

// About 370 bytes a line: one fits a 512-byte file, two do not.
BriefDiagnosticRecord counted(Instant time)
{
    BriefDiagnosticRecord record = failure(time);
    // The counts are there to make the line long, which lets the size test fill a file with a
    // single record.
    for (const char* name : {"durationMs", "schemas", "calls", "successfulSources", "denied", "failedReads", "exit",
             "agendaBullets", "agendaWords", "agendaHeadings", "agendaSources"})
        record.counts[name] = 1000;
    return record;
}

QByteArray fileData(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty too, so an empty result does not show that the
    // file exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

std::vector<QUuid> idsOf(const std::vector<BriefDiagnosticRecord>& records)
{
    std::vector<QUuid> ids;
    for (const auto& record : records)
        ids.push_back(record.id);
    return ids;
}

// The ids in one log file, in file order.
std::vector<QUuid> idsIn(const QString& path)
{
    std::vector<QUuid> ids;
    // Each record ends in a newline, so splitting leaves an empty last piece, which is skipped.
    // Any other line that does not parse makes `value()` throw, and the test fails.
    for (const QByteArray& line : fileData(path).split('\n')) {
        if (!line.isEmpty())
            ids.push_back(BriefDiagnosticRecord::fromLine(line).value().id);
    }
    return ids;
}

mode_t modeOf(const QString& path)
{
    // lstat reads the entry itself and does not follow a link. The mask drops the file type and
    // keeps the permission bits. A missing file leaves the zeroed mode, which matches none of the
    // modes expected here.
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// A log over a fresh folder.
struct DiagnosticLogFolder {
    // Must stay the first member, since the paths below are built from it in declaration order.
    // The "logs" folder is not created here: either the log makes it or the test does.
    QTemporaryDir dir;
    QString root = dir.filePath("logs");
    QString current = root + "/meeting-prep.jsonl";
    QString older = root + "/meeting-prep.1.jsonl";
};

} // namespace

TEST(BriefDiagnosticLog, LimitsAreRaisedToTheirSmallest)
{
    const BriefDiagnosticLog defaults(std::nullopt);
    // By default a file may hold 256 KiB (256 * 1024), and records are kept for 30 days (30 *
    // 86,400 seconds).
    EXPECT_EQ(defaults.byteLimit(), 262144);
    EXPECT_EQ(defaults.retention(), 2592000);
    // Both values lie below their minimum and are raised, not refused: 100 bytes becomes 512, and
    // half a second becomes 1.
    const BriefDiagnosticLog small(std::nullopt, 100, 0.5);
    EXPECT_EQ(small.byteLimit(), 512);
    EXPECT_EQ(small.retention(), 1);
    EXPECT_EQ(small.filePath(), std::nullopt);
}

TEST(BriefDiagnosticLog, WithoutAFolderTheNewestTwoHundredStayInMemory)
{
    BriefDiagnosticLog log(std::nullopt);
    std::vector<QUuid> ids;
    for (int i = 0; i < 205; ++i) {
        auto record = failure(at(i));
        ids.push_back(record.id);
        ASSERT_TRUE(await(log.append(record)));
    }
    const auto kept = await(log.records(at(205))).value();
    // Of 205 records the first five are gone: the oldest make room, and the newest are not turned
    // away.
    EXPECT_EQ(idsOf(kept), std::vector<QUuid>(ids.begin() + 5, ids.end()));
}

TEST(BriefDiagnosticLog, RecordsArePrivateLinesInTheFolderReadInTimeOrder)
{
    DiagnosticLogFolder folder;
    BriefDiagnosticLog log(folder.root);
    const auto later = failure(at(60));
    const auto earlier = failure(at(0));
    ASSERT_TRUE(await(log.append(later)));
    ASSERT_TRUE(await(log.append(earlier)));

    // A record joins the file at its end; reading puts it in time order.
    EXPECT_EQ(fileData(folder.current), later.line() + earlier.line());
    EXPECT_EQ(fileData(folder.older), "");
    // The log creates the folder and both files itself, closed to other users. The mode of the
    // older file also shows that it exists, which its empty content does not.
    EXPECT_EQ(modeOf(folder.root), 0700u);
    EXPECT_EQ(modeOf(folder.current), 0600u);
    EXPECT_EQ(modeOf(folder.older), 0600u);
    EXPECT_EQ(await(log.records(at(60))).value(), (std::vector{earlier, later}));
    // The listing includes hidden entries, so a temporary or lock file left behind in the folder
    // would show up here.
    EXPECT_EQ(QDir(folder.root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        (QStringList{"meeting-prep.1.jsonl", "meeting-prep.jsonl"}));
}

TEST(BriefDiagnosticLog, AnInvalidRecordIsRefusedAndNothingIsWritten)
{
    DiagnosticLogFolder folder;
    BriefDiagnosticLog log(folder.root);
    auto record = failure(at(0));
    // A code the log does not know. The record is refused before the folder is touched, and the
    // log in memory applies the same check.
    record.code = "CLI_SOMETHINGNEW";
    const auto refused = await(log.append(record));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), BriefStorageError{BriefError::badOutput});
    EXPECT_FALSE(QFile::exists(folder.current));

    BriefDiagnosticLog memory(std::nullopt);
    EXPECT_EQ(await(memory.append(record)).error(), BriefStorageError{BriefError::badOutput});
}

TEST(BriefDiagnosticLog, AFullCurrentFileSpillsIntoTheOlderOneAndThenRecordsAreDropped)
{
    DiagnosticLogFolder folder;
    BriefDiagnosticLog log(folder.root, 512);
    const std::vector records{counted(at(0)), counted(at(1)), counted(at(2))};
    // These two bounds carry the test: above 256 bytes two records cannot share a 512-byte file,
    // and up to 512 one still fits.
    ASSERT_GT(records[0].line().size(), 256);
    ASSERT_LE(records[0].line().size(), 512);

    ASSERT_TRUE(await(log.append(records[0])));
    EXPECT_EQ(idsIn(folder.current), idsOf({records[0]}));
    EXPECT_EQ(idsIn(folder.older), idsOf({}));
    ASSERT_TRUE(await(log.append(records[1])));
    EXPECT_EQ(idsIn(folder.current), idsOf({records[1]}));
    EXPECT_EQ(idsIn(folder.older), idsOf({records[0]}));
    // The second record moves to the older file and replaces the first, which is lost. With room
    // for one record in each file, two of the three remain.
    ASSERT_TRUE(await(log.append(records[2])));
    EXPECT_EQ(idsIn(folder.current), idsOf({records[2]}));
    EXPECT_EQ(idsIn(folder.older), idsOf({records[1]}));
    EXPECT_EQ(idsOf(await(log.records(at(2))).value()), idsOf({records[1], records[2]}));
}

TEST(BriefDiagnosticLog, OnlyRecordsWithinTheRetentionAndFiveMinutesAheadAreKept)
{
    DiagnosticLogFolder folder;
    ASSERT_TRUE(QDir().mkpath(folder.root));
    const double day = 86400;
    // Pairs of records stand on either side of both limits. Exactly 30 days old is kept and one
    // second more is not; 300 seconds ahead is kept and 301 is not.
    const auto tooOld = failure(at(-30 * day - 1));
    const auto oldest = failure(at(-30 * day));
    const auto ahead = failure(at(300));
    const auto tooFarAhead = failure(at(301));
    auto duplicate = failure(at(-60));
    // A copy, so it has the same id with different content. The older file is read first, so its
    // version stays and this one is dropped.
    auto second = duplicate;
    second.outcome = "recovered";
    second.code = "RECOVERED";
    second.stage = "preflight";
    auto invalid = failure(at(-30));
    invalid.stage = "tool";
    // Lines that do not parse, and empty ones, are skipped without failing the read.
    writeFile(folder.older, tooOld.line() + oldest.line() + duplicate.line() + "not a record\n\n");
    writeFile(folder.current, tooFarAhead.line() + ahead.line() + second.line() + invalid.line());

    BriefDiagnosticLog log(folder.root);
    EXPECT_EQ(await(log.records(at(0))).value(), (std::vector{oldest, duplicate, ahead}));

    const auto added = failure(at(0));
    ASSERT_TRUE(await(log.append(added)));
    // An append also tidies up: what is still valid in both files is gathered in the current one,
    // and the older is left empty. The new record goes to the end although `ahead` has a later
    // time, because the file follows the order of appending.
    EXPECT_EQ(idsIn(folder.current), idsOf({oldest, duplicate, ahead, added}));
    EXPECT_EQ(fileData(folder.older), "");
}

TEST(BriefDiagnosticLog, ALinkedOrOversizedLogFileFailsEveryOperationAndIsLeftAlone)
{
    struct Case {
        const char* name;
        std::function<void(const DiagnosticLogFolder&)> plant;
    };
    // Each entry puts something in place of a log file that is no plain file within the limit. The
    // last is 513 bytes, one more than the log below allows.
    const std::vector<Case> cases{
        {"a link as the current file",
            [](const DiagnosticLogFolder& f) {
                writeFile(f.dir.filePath("elsewhere.jsonl"), failure(at(0)).line());
                ASSERT_EQ(::symlink(QFile::encodeName(f.dir.filePath("elsewhere.jsonl")).constData(),
                              QFile::encodeName(f.current).constData()),
                    0);
            }},
        {"a link as the older file",
            [](const DiagnosticLogFolder& f) {
                ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(f.older).constData()), 0);
            }},
        {"a folder as the current file", [](const DiagnosticLogFolder& f) { ASSERT_TRUE(QDir().mkpath(f.current)); }},
        {"a file over the limit", [](const DiagnosticLogFolder& f) { writeFile(f.current, QByteArray(513, '\n')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticLogFolder folder;
        ASSERT_TRUE(QDir().mkpath(folder.root));
        c.plant(folder);
        // Taken before the log is used, so the comparison at the end shows that no operation
        // added, removed or renamed anything.
        const auto before = QDir(folder.root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        const QByteArray elsewhere = fileData(folder.dir.filePath("elsewhere.jsonl"));

        BriefDiagnosticLog log(folder.root, 512);
        EXPECT_EQ(await(log.records(at(0))).error(), BriefStorageError{BriefError::storage});
        EXPECT_EQ(await(log.append(failure(at(0)))).error(), BriefStorageError{BriefError::storage});
        // A recovery must first look for an earlier failure, so it fails on an unreadable log as
        // well.
        EXPECT_EQ(await(log.recordRecovery(BriefWriter::codex, "preflight", at(0), "1", "1")).error(),
            BriefStorageError{BriefError::storage});
        EXPECT_EQ(QDir(folder.root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), before);
        EXPECT_EQ(fileData(folder.dir.filePath("elsewhere.jsonl")), elsewhere);
    }
}

TEST(BriefDiagnosticLog, ALinkOnTheWayToTheFolderIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("real")));
    // The link is a parent of the log folder, not the folder itself. The empty "real" folder at
    // the end shows that nothing was created through it.
    ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath("real")).constData(), QFile::encodeName(dir.filePath("state")).constData()), 0);
    BriefDiagnosticLog log(dir.filePath("state/logs"));
    EXPECT_EQ(await(log.append(failure(at(0)))).error(), BriefStorageError{BriefError::storage});
    EXPECT_TRUE(QDir(dir.filePath("real")).isEmpty());
}

TEST(BriefDiagnosticLog, ARecoveryFollowsOnlyAFailureOfTheSameWriterAndPhase)
{
    for (const bool onDisk : {true, false}) {
        SCOPED_TRACE(onDisk ? "in a folder" : "in memory");
        DiagnosticLogFolder folder;
        BriefDiagnosticLog log(onDisk ? std::optional(folder.root) : std::nullopt);
        // True means that the operation succeeded, not that a record was written: a recovery with
        // no failure to answer succeeds and adds nothing.
        const auto recover = [&](BriefWriter writer, double seconds) {
            return bool(await(log.recordRecovery(writer, "preflight", at(seconds), "412", "1.2-rc")));
        };
        ASSERT_TRUE(await(log.append(failure(at(0), BriefWriter::codex))));
        ASSERT_TRUE(await(log.append(failure(at(1), BriefWriter::codex))));
        ASSERT_TRUE(await(log.append(failure(at(2), BriefWriter::codex, "generation"))));
        ASSERT_TRUE(await(log.append(failure(at(3), BriefWriter::claude))));

        // The recovery at 10 answers both Codex failures in this phase, so the one at 11 finds
        // nothing open. Claude's calls at 12 and 13 go the same way, and Apple never failed. Four
        // failures and two recoveries make six records.
        ASSERT_TRUE(recover(BriefWriter::codex, 10));
        ASSERT_TRUE(recover(BriefWriter::codex, 11));
        ASSERT_TRUE(recover(BriefWriter::claude, 12));
        ASSERT_TRUE(recover(BriefWriter::claude, 13));
        ASSERT_TRUE(recover(BriefWriter::apple, 14));

        const auto records = await(log.records(at(20))).value();
        ASSERT_EQ(records.size(), 6u);
        // Records are read in time order, so the failures at 0 to 3 come first and this is the
        // recovery from 10.
        const auto& codex = records[4];
        EXPECT_EQ(codex.provider, BriefWriter::codex);
        EXPECT_EQ(codex.time, at(10));
        EXPECT_EQ(codex.outcome, "recovered");
        EXPECT_EQ(codex.code, "RECOVERED");
        EXPECT_EQ(codex.stage, "preflight");
        EXPECT_EQ(codex.phase, "preflight");
        EXPECT_EQ(codex.build, "412");
        // The version "1.2-rc" was not accepted and is stored as "unknown", while the build is
        // kept. An unsuitable version does not cost the whole record.
        EXPECT_EQ(codex.version, "unknown");
        EXPECT_TRUE(codex.counts.empty());
        EXPECT_EQ(records[5].provider, BriefWriter::claude);
        EXPECT_EQ(records[5].time, at(12));
    }
}

TEST(BriefDiagnosticLog, AFailedWriteShowsTheStatusSentenceAndLeavesTheLinkAlone)
{
    DiagnosticLogFolder folder;
    ASSERT_TRUE(QDir().mkpath(folder.root));
    writeFile(folder.dir.filePath("elsewhere.jsonl"), "kept\n");
    ASSERT_EQ(::symlink(QFile::encodeName(folder.dir.filePath("elsewhere.jsonl")).constData(),
                  QFile::encodeName(folder.current).constData()),
        0);
    RecordingBriefFeature brief(folder.root);
    brief.recordDiagnostic(std::nullopt, BriefWriter::none, "connections", at(0));
    QElapsedTimer waited;
    waited.start();
    // The call returns before the write has finished, and its outcome arrives through the event
    // loop. If it does not come within ten seconds, the checks below run anyway and fail on the
    // status text.
    while (brief.pendingDiagnostics() > 0 && waited.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    EXPECT_EQ(brief.diagnosticStatus(), "Diagnostic log could not be saved. Meeting preparation remains available.");
    EXPECT_EQ(QFile::symLinkTarget(folder.current), folder.dir.filePath("elsewhere.jsonl"));
    EXPECT_EQ(fileData(folder.dir.filePath("elsewhere.jsonl")), "kept\n");
}

// Two programs logging into one folder at once, each through a log of its
// own, as the program and a headless brief command do.
TEST(BriefDiagnosticLog, TwoProcessesAppendingAtOnceKeepEveryRecord)
{
    constexpr int each = 500;
    // With the variable set, this process is one of the two children: it appends its records and
    // returns before the part that starts children, which would otherwise repeat without end.
    if (const QString root = qEnvironmentVariable("PELLMOOR_TEST_DIAGNOSTIC_LOG"); !root.isEmpty()) {
        // The limit is 1 MiB, so that size alone drops nothing. Even at the 370 bytes of a padded
        // record, 1,000 lines would need about 370,000 bytes.
        BriefDiagnosticLog log(root, 1 << 20);
        const auto writer = qEnvironmentVariable("PELLMOOR_TEST_DIAGNOSTIC_WRITER") == "claude" ? BriefWriter::claude
                                                                                              : BriefWriter::codex;
        // Both children wait for the same start, so their appends overlap. If one finished before
        // the other began, the test would prove nothing.
        tarnwick::testing::waitForCommonStart();
        for (int i = 0; i < each; ++i) {
            const auto appended = await(log.append(failure(nineOClock, writer)));
            ASSERT_TRUE(appended) << i << ": " << describe(appended.error()).toStdString();
        }
        return;
    }

    DiagnosticLogFolder folder;
    const auto start = tarnwick::testing::commonStart();
    auto first = tarnwick::testing::startChildOfThisTest(
        {{"PELLMOOR_TEST_DIAGNOSTIC_LOG", folder.root}, {"PELLMOOR_TEST_DIAGNOSTIC_WRITER", "claude"}, start});
    auto second = tarnwick::testing::startChildOfThisTest(
        {{"PELLMOOR_TEST_DIAGNOSTIC_LOG", folder.root}, {"PELLMOOR_TEST_DIAGNOSTIC_WRITER", "codex"}, start});
    EXPECT_TRUE(tarnwick::testing::childPassed(*first, 300000));
    EXPECT_TRUE(tarnwick::testing::childPassed(*second, 300000));

    BriefDiagnosticLog log(folder.root, 1 << 20);
    // All records carry this same time, so age cannot remove any of them, and one that is missing
    // was lost between the two writers.
    const auto records = await(log.records(nineOClock)).value();
    EXPECT_EQ(records.size(), std::size_t(2 * each));
    // The total is 1,000, so 500 from Claude leaves 500 from Codex, and neither writer has
    // overwritten the other's records.
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return r.provider == BriefWriter::claude; }),
        each);
}

} // namespace tarnwick::diagnostic_log_tests
