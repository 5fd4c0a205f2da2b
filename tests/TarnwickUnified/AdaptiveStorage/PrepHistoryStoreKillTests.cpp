/*
 * The tests here run their own executable again as child processes and judge the SQLite file those
 * children leave behind. An environment variable decides which half of a test body runs: with it
 * the process works on the store, without it the process starts children and checks. The first
 * test kills one child after another over a single database and compares its row counts with the
 * number in the stored workspace. The second lets two children race to look up the same new
 * binding. Children report over standard output, which the parent searches for a fixed word.
 */
#include "HistoryStoreFixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace tarnwick {
namespace {

using testing::runTask;

// Carries the database path to a child. In the kill test its mere presence also selects the
// child's half.
constexpr auto childPathVariable = "PELLMOOR_HISTORY_KILL_CHILD";
const QString binding = QStringLiteral("work:killed");

// One key for every workspace, the same in every process.
class FixedKeys final : public AdaptiveKeys {
public:
    // The arguments are ignored, so what a killed child sealed still opens in the parent and in
    // the next child. Keys held in one process's memory would be gone with it.
    QCoro::Task<Result<SecretKey, AdaptiveKeyError>> key(QUuid, bool, std::stop_token) override
    {
        co_return SecretKey(QByteArray(32, '\x42'));
    }
};

// The number of the save a workspace was written by.
int saveNumber(const AdaptiveWorkspace& workspace) { return workspace.workspaceInstructions.toInt(); }

// Each save n writes the workspace numbered n, three records created at n and one envelope.
TEST(PrepHistoryStoreKill, EverySaveIsWhollyThereOrWhollyAbsentAfterAKill)
{
    // The child's half has no normal end: the loop below runs until the kill or until a failed
    // assertion returns from the test.
    if (qEnvironmentVariableIsSet(childPathVariable)) {
        PrepHistoryStore store(qEnvironmentVariable(childPathVariable), std::make_shared<FixedKeys>());
        auto loaded = runTask(store.workspace(binding));
        ASSERT_TRUE(loaded.hasValue()) << loaded.error().index() << " "
                                       << (std::holds_alternative<PrivateFiles::FileError>(loaded.error())
                                                  ? std::get<PrivateFiles::FileError>(loaded.error()).description().toStdString()
                                                  : std::string());
        AdaptiveWorkspace current = *loaded;
        // Numbering goes on from what is stored. If the killed child got as far as 41, this one
        // starts at 42, which keeps the row counts proportional to the number over all rounds.
        for (int number = saveNumber(current) + 1;; ++number) {
            AdaptiveWorkspace next = current;
            next.workspaceInstructions = QString::number(number);
            std::vector<HistoryRecord> records;
            for (int index = 0; index < 3; ++index)
                records.push_back(testing::record(next, number));
            // `current` is the expected copy, so it must equal the stored workspace or the save is
            // refused as stale. That is why it is moved forward after each success.
            ASSERT_TRUE(runTask(store.save(next, current, records, {[&] {
                SyncEnvelope envelope;
                envelope.workspaceID = next.id;
                envelope.accountNamespace = QStringLiteral("ns");
                envelope.kind = QStringLiteral("outcome");
                envelope.operation = QStringLiteral("upsert");
                return envelope;
            }()})));
            current = next;
            std::printf("saved %d\n", number);
            // Standard output to a pipe is buffered in blocks; without the flush the parent would
            // not see the line until much later.
            std::fflush(stdout);
        }
    }

    // Created outside the loop, so later rounds open a database that has already been through a
    // kill.
    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/AdaptivePrep/adaptive-prep.sqlite");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(childPathVariable), path);
    int lastSeen = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=PrepHistoryStoreKill.EverySaveIsWhollyThereOrWhollyAbsentAfterAKill")});
        ASSERT_TRUE(child.waitForStarted());
        // Killed at a random moment once it is saving.
        QByteArray output;
        // The test framework's own banner arrives first and a line may come in pieces, so the
        // search runs over everything gathered. A wait that times out or meets the child's end
        // stops the loop.
        while (!output.contains("saved ") && child.waitForReadyRead(30000))
            output += child.readAllStandardOutput();
        ASSERT_TRUE(output.contains("saved ")) << output.toStdString();
        // The delay is below 200 ms and differs each round, so the kills land at different points
        // of a save.
        QThread::usleep(QRandomGenerator::global()->bounded(200000));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(30000));
        // Qt reports death by a signal as a crash. A child that failed an assertion ends normally
        // and is caught here.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

        // A read-only SQLite connection cannot roll back a journal left by a kill, so the store
        // reads the file before the raw checks below.
        PrepHistoryStore store(path, std::make_shared<FixedKeys>());
        auto workspace = runTask(store.workspace(binding));
        ASSERT_TRUE(workspace.hasValue());
        const int saved = saveNumber(*workspace);
        // A later kill must not lose an earlier save: after 57 in one round, the next must show 57
        // or more.
        EXPECT_GE(saved, lastSeen);
        lastSeen = saved;

        auto connection = Sqlite::Connection::open(path, Sqlite::Connection::Mode::readOnly);
        ASSERT_TRUE(connection.hasValue());
        const auto value = [&](const char* sql) {
            auto statement = connection->prepare(sql);
            EXPECT_TRUE(statement && statement->step().valueOr(false)) << sql;
            return statement->text(0);
        };
        EXPECT_EQ(value("PRAGMA integrity_check"), QStringLiteral("ok"));
        // With 57 saved there must be 171 records, 57 distinct creation times and 57 outbox rows.
        // A save cut in half would break one of these.
        EXPECT_EQ(value("SELECT count(*) FROM records").toInt(), 3 * saved);
        EXPECT_EQ(value("SELECT count(DISTINCT created_at) FROM records").toInt(), saved);
        EXPECT_EQ(value("SELECT count(*) FROM outbox").toInt(), saved);
        auto records = runTask(store.records(workspace->id, Instant{}));
        ASSERT_TRUE(records.hasValue()) << "every stored payload opens";
    }
    // With 0 saves the count checks above would hold trivially, 0 against 0.
    EXPECT_GT(lastSeen, 0) << "the child saved at least once";
}

constexpr auto lookupBindingVariable = "PELLMOOR_HISTORY_LOOKUP_BINDING";

// Two programs opening one new calendar binding at once end with one workspace between them.
TEST(PrepHistoryStoreProcesses, TwoProgramsLookingUpOneNewBindingShareOneWorkspace)
{
    if (qEnvironmentVariableIsSet(lookupBindingVariable)) {
        PrepHistoryStore store(qEnvironmentVariable(childPathVariable), std::make_shared<FixedKeys>());
        auto found = runTask(store.workspace(qEnvironmentVariable(lookupBindingVariable)));
        ASSERT_TRUE(found.hasValue());
        std::printf("workspace %s\n", qPrintable(found->id.toString(QUuid::WithoutBraces)));
        std::fflush(stdout);
        return;
    }

    QTemporaryDir root;
    const QString path = root.path() + QStringLiteral("/AdaptivePrep/adaptive-prep.sqlite");
    // The rounds share one database file, so in the first of them the two programs also race to
    // create it.
    constexpr int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(childPathVariable), path);
        // A binding already stored would leave nothing to race for, so each round uses a new one.
        environment.insert(QLatin1String(lookupBindingVariable), QStringLiteral("work:new-%1").arg(round));
        std::vector<std::unique_ptr<QProcess>> children;
        for (int index = 0; index < 2; ++index) {
            auto child = std::make_unique<QProcess>();
            child->setProcessEnvironment(environment);
            child->start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PrepHistoryStoreProcesses.TwoProgramsLookingUpOneNewBindingShareOneWorkspace")});
            children.push_back(std::move(child));
        }
        // Equal lines collapse in the set, so two programs that found the same workspace leave one
        // entry.
        std::set<QByteArray> found;
        for (const auto& child : children) {
            ASSERT_TRUE(child->waitForFinished(60000));
            const QByteArray output = child->readAllStandardOutput();
            ASSERT_EQ(child->exitCode(), 0) << output.toStdString();
            const qsizetype at = output.indexOf("workspace ");
            ASSERT_GE(at, 0) << output.toStdString();
            found.insert(output.mid(at, output.indexOf('\n', at) - at));
        }
        EXPECT_EQ(found.size(), 1u) << "each program made a workspace of its own";
    }
    auto connection = Sqlite::Connection::open(path, Sqlite::Connection::Mode::readOnly);
    ASSERT_TRUE(connection.hasValue());
    auto statement = connection->prepare("SELECT count(*) FROM workspaces");
    ASSERT_TRUE(statement && statement->step().valueOr(false));
    // Counting rows also catches a spare workspace that neither program printed.
    EXPECT_EQ(statement->integer(0), rounds);
}

} // namespace
} // namespace tarnwick
