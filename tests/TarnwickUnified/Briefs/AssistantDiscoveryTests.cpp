/*
 * Checks how session files are counted, how assistants are found on disk, and how a scan's result
 * becomes a summary, a writer order and readiness labels. The counting and scanning tests build
 * small trees in temporary folders, so the numbers they expect come from files they made
 * themselves. Two of them fork a child, because they change the user or the descriptor limit of
 * the process that does the counting. The last tests drive an AssistantDiscovery with an injected
 * scan and a fixed time, and process events until it is no longer running before they look at what
 * was applied.
 */
#include "Briefs/AssistantDiscovery.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

// A fixed time passed in as "now", so that ages such as 299 and 300 seconds are exact and do not
// depend on the machine's clock.
const Instant discoveryTestNoon = Instant::fromUnixSeconds(1772530200);

// Creates an empty file, and its folders, at `relative` under `root`.
void discoveryTestTouch(const QString& root, const QString& relative)
{
    const QString path = QDir(root).filePath(relative);
    // QFile does not create missing folders, so they must exist before the open.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A fatal assertion returns from this helper alone: the failure is recorded and the calling
    // test goes on. It also requires the helper to return void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

std::filesystem::path discoveryTestPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

// Many empty files in one folder, without the cost of QFile per file.
void discoveryTestManyFiles(const QString& folder, int count, int from = 0)
{
    QDir().mkpath(folder);
    const std::string base = QFile::encodeName(folder).toStdString();
    for (int i = from; i < from + count; ++i) {
        const std::string path = base + "/rollout-" + std::to_string(i) + ".jsonl";
        // O_EXCL makes a name that already exists an error, so after a full run the folder has
        // gained exactly `count` files. Their names fit the Codex pattern, so they count in either
        // naming mode.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

bool discoveryTestWaitUntil(const std::function<bool()>& done)
{
    // Ten seconds is the limit for a condition that never comes true, not a delay. The condition
    // is tested before the deadline, so one that already holds returns at once, without processing
    // events.
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // A finished scan reports back to the thread that waits here, so sleeping without
        // processing events could leave `running()` true until the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

AssistantInstallation discoveryTestEntry(BriefWriter writer, bool found, std::optional<qint64> sessions)
{
    // The path and the count are set independently. A test can therefore give an assistant that
    // was not found a large count, and check that the count does not make it the leader.
    return {.writer = writer,
            .path = found ? std::optional<QString>(QStringLiteral("/usr/bin/") + rawText(writer)) : std::nullopt,
            .sessions = sessions};
}

} // namespace

TEST(AssistantDiscovery, SessionFilesFollowEachAssistantsNaming)
{
    struct Case {
        const char* name;
        QStringList files;
        bool codexRollouts;
        qint64 expected;
    };
    // With `codexRollouts` set, a name must begin with "rollout-" and end in ".jsonl", so the
    // first row counts one of its three files. Without it, any ".jsonl" name counts unless a
    // folder named "subagents" lies above it. In the fourth row p1/a.jsonl and p2/deep/b.jsonl
    // count, while p2/subagents/c/d.jsonl and p2/e.json do not, which gives 2.
    const Case cases[] = {
        {"codex rollouts only", {"rollout-1.jsonl", "notes.jsonl", "rollout-2.txt"}, true, 1},
        {"codex rollouts in dated folders", {"2026/01/02/rollout-a.jsonl", "2026/01/03/rollout-b.jsonl", "2026/x.jsonl"}, true, 2},
        {"claude subagents belong to another session", {"a.jsonl", "subagents/b.jsonl"}, false, 1},
        {"claude subagents deeper down", {"p1/a.jsonl", "p2/deep/b.jsonl", "p2/subagents/c/d.jsonl", "p2/e.json"}, false, 2},
        {"claude counts any jsonl name", {"rollout-1.jsonl", "session.jsonl"}, false, 2},
        {"a folder named like a session is none", {"folder.jsonl/rollout-inner.txt"}, true, 0},
        {"an empty folder", {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Made even when the row has no files: an existing empty folder counts as 0, while a
        // missing one would give no count.
        QDir().mkpath(dir.filePath(QStringLiteral("s")));
        for (const QString& file : c.files)
            discoveryTestTouch(dir.filePath(QStringLiteral("s")), file);
        EXPECT_EQ(countSessionFiles(discoveryTestPath(dir.filePath(QStringLiteral("s"))), c.codexRollouts), c.expected);
    }
}

TEST(AssistantDiscovery, LinksAreNeitherEnteredNorCounted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The link targets lie beside the counted folder, not in it, so their files can enter the
    // count only through a link.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    const QString sessions = dir.filePath(QStringLiteral("sessions"));
    discoveryTestTouch(outside, QStringLiteral("rollout-1.jsonl"));
    discoveryTestTouch(outside, QStringLiteral("rollout-2.jsonl"));
    discoveryTestTouch(sessions, QStringLiteral("rollout-own.jsonl"));
    ASSERT_TRUE(QFile::link(outside, QDir(sessions).filePath(QStringLiteral("linked"))));
    ASSERT_TRUE(QFile::link(QDir(outside).filePath(QStringLiteral("rollout-1.jsonl")),
                            QDir(sessions).filePath(QStringLiteral("rollout-link.jsonl"))));

    // Entering the linked folder would add 2 and counting the linked file would add 1, so the
    // total shows which rule broke. With both rules kept, the folder's own file is left, in either
    // naming mode.
    EXPECT_EQ(countSessionFiles(discoveryTestPath(sessions), true), 1);
    EXPECT_EQ(countSessionFiles(discoveryTestPath(sessions), false), 1);
}

TEST(AssistantDiscovery, AMissingFolderHasNoCount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // No count is a different answer from 0: when the leader is chosen, a missing count ranks
    // below a count of zero.
    EXPECT_EQ(countSessionFiles(discoveryTestPath(dir.filePath(QStringLiteral("absent"))), true), std::nullopt);
}

TEST(AssistantDiscovery, AnUnreadableFolderHasNoCount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sessions = dir.filePath(QStringLiteral("sessions"));
    discoveryTestTouch(sessions, QStringLiteral("rollout-1.jsonl"));
    // QTemporaryDir makes its folder for the owner alone. A child that has given up root must
    // still pass through it, or the count would fail here and not at the folder under test.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(sessions).constData(), 0), 0);

    // Counted in a child that, when run as root, gives up root so the mode holds.
    const auto folder = discoveryTestPath(sessions);
    // Giving up root cannot be undone in this process, and later tests may need it, so a child
    // does it and reports through its exit status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because a process that has given up the root user may no longer
        // change its group. Status 3 marks a failed setup, apart from 1 for a wrong count. `_exit`
        // also keeps the child from running the exit handlers and the test runner's code it
        // inherited.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const auto counted = countSessionFiles(folder, true);
        ::_exit(counted ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(QFile::encodeName(sessions).constData(), 0700);
    // By now the mode has been restored, so the temporary folder can be removed even if this
    // assertion ends the test. A child killed by a signal has no exit status to read, so that case
    // is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an unreadable session folder was counted";
}

TEST(AssistantDiscovery, AWalkThatFailsPartWayHasNoCount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // With a session at the very top, a walk that is cut short has already seen one. Returning the
    // partial sum would give 1, which the test can tell from no count.
    discoveryTestTouch(dir.path(), QStringLiteral("rollout-top.jsonl"));
    QString deep = dir.path();
    for (int level = 0; level < 64; ++level)
        deep = QDir(deep).filePath(QStringLiteral("d"));
    // Creating this one file also creates the 64 nested folders above it.
    discoveryTestTouch(deep, QStringLiteral("rollout-deep.jsonl"));

    // Each open level holds a descriptor: with few allowed, the walk cannot
    // reach the bottom, and the part it saw is not a count.
    const auto folder = discoveryTestPath(dir.path());
    // The lowered descriptor limit holds for the whole process, so it is set in a child and the
    // other tests keep theirs.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A few descriptors above those already open: enough to start, not to finish.
        const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (next < 0)
            ::_exit(3);
        ::close(next);
        // `next` was the lowest free descriptor, and the limit is one more than the highest number
        // allowed. If `next` is 5, numbers 5 to 20 remain, which is at most 16 open folders for a
        // tree 64 levels deep.
        const rlimit few{.rlim_cur = rlim_t(next) + 16, .rlim_max = rlim_t(next) + 16};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0)
            ::_exit(3);
        const auto counted = countSessionFiles(folder, true);
        ::_exit(counted ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a walk cut short was taken as a count";
}

TEST(AssistantDiscovery, TwentyThousandItemsAreTooManyToCount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto root = discoveryTestPath(dir.path());
    // One folder and 19,998 files in it: 19,999 items.
    discoveryTestManyFiles(dir.filePath(QStringLiteral("day")), 19998);
    // One item below the limit still gives an exact count. The folder "day" uses up one item
    // without being a session, which is why the count is 19,998 and not 19,999.
    EXPECT_EQ(countSessionFiles(root, true), 19998);

    // This name is no session, yet it is the 20,000th item. The limit is on what the walk visits,
    // not on what it counts, and reaching it drops the whole result.
    discoveryTestTouch(dir.path(), QStringLiteral("notes.txt"));
    EXPECT_EQ(countSessionFiles(root, true), std::nullopt);
}

TEST(AssistantDiscovery, AStoppedCountGivesWhatItHasSoFar)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    discoveryTestManyFiles(dir.path(), 50);
    std::stop_source stopped;
    stopped.request_stop();
    // A stop is not a failure: the walk returns the sum it has, here 0 because it was stopped
    // before it began, and not an empty optional.
    EXPECT_EQ(countSessionFiles(discoveryTestPath(dir.path()), true, stopped.get_token()), 0);

    // A stop that arrives during the walk ends it early with a real count.
    std::stop_source midway;
    // Set just before the count begins, so that the stop is requested once the thread is running.
    // How far the walk gets by then depends on scheduling, so the test checks a value and its
    // upper bound, not an exact number.
    std::atomic<bool> started = false;
    std::optional<qint64> counted;
    std::thread walker([&] {
        started = true;
        counted = countSessionFiles(discoveryTestPath(dir.path()), true, midway.get_token());
    });
    while (!started)
        std::this_thread::yield();
    midway.request_stop();
    // The join comes before `counted` is read, since the thread writes it without a lock.
    walker.join();
    ASSERT_TRUE(counted.has_value());
    EXPECT_LE(*counted, 50);
}

TEST(AssistantDiscovery, OnlyAnAbsoluteCodexHomeIsTaken)
{
    struct Case {
        const char* name;
        RuntimeDiscovery::Environment environment;
        std::optional<QString> expected;
    };
    // A relative value is dropped, not resolved against the working directory, so the folder read
    // does not depend on where the program was started.
    const Case cases[] = {
        {"absolute", {{"CODEX_HOME", "/srv/codex"}}, QStringLiteral("/srv/codex")},
        {"relative", {{"CODEX_HOME", "codex"}}, std::nullopt},
        {"dot relative", {{"CODEX_HOME", "./codex"}}, std::nullopt},
        {"empty", {{"CODEX_HOME", ""}}, std::nullopt},
        {"unset", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codexHome(c.environment), c.expected);
    }
}

TEST(AssistantDiscovery, TheDefaultScanReadsBothSessionFolders)
{
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(home.isValid() && elsewhere.isValid());
    // The three trees hold 2, 1 and 3 sessions, so a count by itself tells which folder was read.
    discoveryTestTouch(home.path(), QStringLiteral(".claude/projects/p/a.jsonl"));
    discoveryTestTouch(home.path(), QStringLiteral(".claude/projects/p/b.jsonl"));
    discoveryTestTouch(home.path(), QStringLiteral(".codex/sessions/rollout-1.jsonl"));
    discoveryTestTouch(elsewhere.path(), QStringLiteral("sessions/rollout-1.jsonl"));
    discoveryTestTouch(elsewhere.path(), QStringLiteral("sessions/rollout-2.jsonl"));
    discoveryTestTouch(elsewhere.path(), QStringLiteral("sessions/rollout-3.jsonl"));

    // A relative CODEX_HOME is none, so "~/.codex" is read.
    const auto byDefault = defaultInstallationScan(home.path(), codexHome({{"CODEX_HOME", "elsewhere"}}));
    // The entries are read by position below, so the size is asserted first. Claude comes first
    // and Codex second, whatever their counts.
    ASSERT_EQ(byDefault.size(), 2u);
    EXPECT_EQ(byDefault[0].writer, BriefWriter::claude);
    EXPECT_EQ(byDefault[0].sessions, 2);
    EXPECT_EQ(byDefault[1].writer, BriefWriter::codex);
    EXPECT_EQ(byDefault[1].sessions, 1);

    const auto moved = defaultInstallationScan(home.path(), codexHome({{"CODEX_HOME", elsewhere.path()}}));
    // CODEX_HOME replaces the folder under home and is not added to it: the count is 3, not 4. Its
    // "sessions" folder lies directly inside it.
    EXPECT_EQ(moved[1].sessions, 3);
}

namespace {

// A file with `text` at `path`, executable by its owner only.
void writeProgram(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closed before anything runs it: the text must have reached the file, and Linux refuses to
    // execute a file that is still open for writing.
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

} // namespace

// Claude installed where only the login shell's search path finds it (an nvm
// or npm prefix, a folder added in the profile): the scan finds it as the
// runs do. The shell's answer passes the runs' test; without a login shell,
// or with an answer that is no absolute path, nothing is found.
TEST(AssistantDiscovery, TheScanFindsWhatOnlyTheLoginShellsPathHolds)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath("home");
    const QString prefix = root.filePath("npm-prefix/bin");
    ASSERT_TRUE(QDir().mkpath(home) && QDir().mkpath(prefix));
    const QString claude = prefix + QStringLiteral("/claude");
    writeProgram(claude, "#!/bin/sh\necho 2.0.0\n");
    // A login shell whose profile puts the prefix on the search path.
    const QString shell = root.filePath("login-shell");
    // The script runs its second argument as the command, the way a shell called with an option
    // and a command does. By then PATH has been replaced, so the command sees the prefix that the
    // scan's own environment lacks.
    writeProgram(shell, "#!/bin/sh\nPATH=" + prefix.toUtf8() + ":/usr/bin:/bin\nexport PATH\nexec /bin/sh -c \"$2\"\n");
    const QString lying = root.filePath("lying-shell");
    // This shell answers every question with the bare word "claude". That names a program but is
    // no absolute path, so it must not be taken as one.
    writeProgram(lying, "#!/bin/sh\necho claude\n");

    // The home folder is empty, PATH names two system folders and there are no machine folders, so
    // the login shell is the one way to the prefix. The three calls below differ in that shell
    // alone.
    const auto scan = [&](std::optional<QString> loginShell) {
        return defaultInstallationScan(BriefCLIExecutableLookup{.home = home,
                                           .environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", home}},
                                           .loginShell = std::move(loginShell),
                                           .machineFolders = {}},
            std::nullopt);
    };
    const auto found = scan(shell);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, claude);
    EXPECT_EQ(found[1].path, std::nullopt) << "no Codex anywhere";
    EXPECT_EQ(applyAssistantInstallations(found, BriefConfiguration{}, false).summary,
        QStringLiteral("Detected Claude · login and source access checked separately"));

    EXPECT_EQ(scan(std::nullopt)[0].path, std::nullopt);
    EXPECT_EQ(scan(lying)[0].path, std::nullopt);
}

TEST(AssistantDiscovery, TheSummaryNamesTheLeaderAndReordersOnlyWhenAllowed)
{
    using W = BriefWriter;
    // The three configurations differ in one respect each: `manual` forbids automatic reordering,
    // and `withoutCodex` has an order that lacks the writer which is to lead.
    const BriefConfiguration automatic{.order = {W::claude, W::codex, W::apple}, .automaticAssistantPriority = true};
    BriefConfiguration manual = automatic;
    manual.automaticAssistantPriority = false;
    BriefConfiguration withoutCodex = automatic;
    withoutCodex.order = {W::apple, W::claude};
    const QString both = QStringLiteral("Both assistants found · login and source access checked separately");
    const QString claude = QStringLiteral("Detected Claude · login and source access checked separately");
    const QString codex = QStringLiteral("Detected Codex · login and source access checked separately");
    const std::vector<W> codexFirst{W::codex, W::claude, W::apple};

    struct Case {
        const char* name;
        std::vector<AssistantInstallation> scan;
        BriefConfiguration configuration;
        bool reorderNow;
        InstallationOutcome expected;
    };
    // The outcome holds the summary and a new order, which is empty when the order stays.
    // Assistants that were not found drop out before counts are compared, so 900 sessions of a
    // missing Claude lose to 0 of a found Codex. With 1 against 9, Codex leads and moves to the
    // front while the others keep their sequence: claude, codex, apple becomes codex, claude,
    // apple. Forbidding the reorder changes the order alone; the summary still names the leader.
    const Case cases[] = {
        {"nothing found",
         {discoveryTestEntry(W::claude, false, 40), discoveryTestEntry(W::codex, false, std::nullopt)},
         automatic, true, {QStringLiteral("No Claude or Codex CLI found in standard locations"), std::nullopt}},
        {"an empty scan", {}, automatic, true, {QStringLiteral("No Claude or Codex CLI found in standard locations"), std::nullopt}},
        {"equal counts have no leader",
         {discoveryTestEntry(W::claude, true, 5), discoveryTestEntry(W::codex, true, 5)}, automatic, true, {both, std::nullopt}},
        {"two missing counts tie",
         {discoveryTestEntry(W::claude, true, std::nullopt), discoveryTestEntry(W::codex, true, std::nullopt)}, automatic, true,
         {both, std::nullopt}},
        {"a missing count ranks below zero",
         {discoveryTestEntry(W::claude, true, std::nullopt), discoveryTestEntry(W::codex, true, 0)}, automatic, true,
         {codex, codexFirst}},
        {"claude leads and is already first",
         {discoveryTestEntry(W::claude, true, 3), discoveryTestEntry(W::codex, true, std::nullopt)}, automatic, true,
         {claude, std::nullopt}},
        {"only codex found, whatever its count",
         {discoveryTestEntry(W::claude, false, 900), discoveryTestEntry(W::codex, true, 0)}, automatic, true, {codex, codexFirst}},
        {"a preparation in progress keeps the order",
         {discoveryTestEntry(W::claude, true, 1), discoveryTestEntry(W::codex, true, 9)}, automatic, false, {codex, std::nullopt}},
        {"manual priority keeps the order",
         {discoveryTestEntry(W::claude, true, 1), discoveryTestEntry(W::codex, true, 9)}, manual, true, {codex, std::nullopt}},
        {"a leader missing from the order is added first",
         {discoveryTestEntry(W::claude, true, 1), discoveryTestEntry(W::codex, true, 9)}, withoutCodex, true,
         {codex, std::vector<W>{W::codex, W::apple, W::claude}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applyAssistantInstallations(c.scan, c.configuration, c.reorderNow), c.expected);
    }
}

TEST(AssistantDiscovery, ReadinessLabelsTakeTheFirstThatApplies)
{
    using W = BriefWriter;
    // Two configurations that differ in `allowCLI` alone; Apple is disabled in both.
    const BriefConfiguration sharing{.disabled = {W::apple}, .allowCLI = true};
    BriefConfiguration private_ = sharing;
    private_.allowCLI = false;
    const Instant now = discoveryTestNoon;
    // Codex is marked ready and degraded at once, to show that the delay wins. The entry for
    // `none` has a delay that ends exactly at `now`, to show that the end itself no longer counts
    // as degraded.
    const std::map<W, BriefReadiness> table{
        {W::claude, BriefReadiness{.ready = true, .checked = now}},
        {W::codex, BriefReadiness{.ready = true, .checked = now, .degradedUntil = now + 60}},
        {W::none, BriefReadiness{.ready = false, .checked = now, .degradedUntil = now}},
        {W::apple, BriefReadiness{.ready = true, .checked = now}},
    };

    struct Case {
        const char* name;
        W writer;
        BriefConfiguration configuration;
        std::set<W> checking;
        std::map<W, BriefReadiness> readiness;
        const char* expected;
    };
    // The tests run in this order: disabled, being checked, sharing off, no entry, still degraded,
    // and last ready or not. Sharing off concerns the command-line writers, so `none` passes that
    // step and, with an empty table, comes out as "Not checked".
    const Case cases[] = {
        {"disabled wins over checking", W::apple, sharing, {W::apple}, table, "Disabled"},
        {"checking", W::claude, sharing, {W::claude}, table, "Checking…"},
        {"checking wins over sharing off", W::claude, private_, {W::claude}, table, "Checking…"},
        {"sharing off for a command-line writer", W::codex, private_, {}, table, "Sharing off"},
        {"sharing off leaves calendar only alone", W::none, private_, {}, {}, "Not checked"},
        {"no entry", W::claude, sharing, {}, {}, "Not checked"},
        {"degraded until later", W::codex, sharing, {}, table, "Retry later"},
        {"degraded until now is over", W::none, sharing, {}, table, "Unavailable"},
        {"ready", W::claude, sharing, {}, table, "Ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readinessLabel(c.writer, c.configuration, c.checking, c.readiness, now), QString::fromUtf8(c.expected));
    }
}

namespace {

// A discovery over an injected scan that records its calls and results.
struct DiscoveryTestRig {
    // Atomic because the scan runs on another thread while the test reads the number.
    std::atomic<int> scans = 0;
    std::vector<std::vector<AssistantInstallation>> applied;
    // Asked when a discovery is requested and again when its result arrives, so a test can change
    // the answer in between.
    bool admitted = true;
    // The default scan copies this from its own thread, so a test must not change it while a scan
    // is running.
    std::vector<AssistantInstallation> result{discoveryTestEntry(BriefWriter::codex, true, 4)};

    // The callbacks keep a pointer to the rig, so the rig must outlive the discovery. The tests
    // declare the rig first, and locals are destroyed in reverse order.
    std::unique_ptr<AssistantDiscovery> make(AssistantDiscovery::Scan scan = {})
    {
        if (!scan)
            scan = [this](std::stop_token) {
                ++scans;
                return result;
            };
        return std::make_unique<AssistantDiscovery>([this] { return admitted; },
                                                    [this](const auto& entries) { applied.push_back(entries); }, std::move(scan));
    }
};

} // namespace

TEST(AssistantDiscovery, ASnapshotIsReusedForJustUnderFiveMinutes)
{
    DiscoveryTestRig rig;
    auto discovery = rig.make();
    using Start = AssistantDiscovery::Start;

    ASSERT_EQ(discovery->discover(discoveryTestNoon), Start::started);
    // A second request during a scan neither starts another nor queues one.
    EXPECT_EQ(discovery->discover(discoveryTestNoon), Start::busy);
    ASSERT_TRUE(discoveryTestWaitUntil([&] { return !discovery->running(); }));
    ASSERT_EQ(rig.applied.size(), 1u);
    EXPECT_EQ(discovery->snapshot(), (AssistantDiscovery::Snapshot{discoveryTestNoon, rig.result}));

    // At an age of 299 seconds the snapshot is applied again without a scan, so the applied
    // results rise to 2 while the scans stay at 1. At 300 seconds it is too old.
    EXPECT_EQ(discovery->discover(discoveryTestNoon + 299), Start::reused);
    EXPECT_EQ(rig.scans, 1);
    EXPECT_EQ(rig.applied.size(), 2u);

    EXPECT_EQ(discovery->discover(discoveryTestNoon + 300), Start::started);
    ASSERT_TRUE(discoveryTestWaitUntil([&] { return !discovery->running(); }));
    EXPECT_EQ(rig.scans, 2);
    // The snapshot carries the time given to `discover`, not the time at which the scan ended.
    EXPECT_EQ(discovery->snapshot()->checked, discoveryTestNoon + 300);

    // A clock moved back makes the snapshot look as if from the future.
    EXPECT_EQ(discovery->discover(discoveryTestNoon + 299), Start::started);
    ASSERT_TRUE(discoveryTestWaitUntil([&] { return !discovery->running(); }));
    EXPECT_EQ(rig.scans, 3);
}

TEST(AssistantDiscovery, AResultNoLongerWantedIsDropped)
{
    DiscoveryTestRig rig;
    rig.admitted = false;
    auto discovery = rig.make();
    EXPECT_EQ(discovery->discover(discoveryTestNoon), AssistantDiscovery::Start::refused);
    EXPECT_EQ(rig.scans, 0);

    rig.admitted = true;
    ASSERT_EQ(discovery->discover(discoveryTestNoon), AssistantDiscovery::Start::started);
    // Permission is withdrawn after the scan has started. The scan still finishes, but its result
    // reaches neither the callback nor the snapshot, so there is nothing for a later request to
    // reuse.
    rig.admitted = false;
    ASSERT_TRUE(discoveryTestWaitUntil([&] { return !discovery->running(); }));
    EXPECT_TRUE(rig.applied.empty());
    EXPECT_EQ(discovery->snapshot(), std::nullopt);
}

TEST(AssistantDiscovery, ACancelledScanStopsAndOnlyTheNewerResultApplies)
{
    DiscoveryTestRig rig;
    // These locals are declared before the discovery because the scan uses them by reference and
    // the discovery is destroyed first.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::atomic<int> calls = 0;
    std::atomic<bool> firstStopped = false;
    auto discovery = rig.make([&](std::stop_token stop) {
        if (calls++ == 0) {
            std::unique_lock lock(mutex);
            // The predicate is always false, so the wait ends on a stop request and on nothing
            // else. The first scan therefore cannot finish before it is cancelled.
            wake.wait(lock, stop, [] { return false; });
            firstStopped = stop.stop_requested();
            return std::vector<AssistantInstallation>{discoveryTestEntry(BriefWriter::claude, true, 1)};
        }
        return rig.result;
    });

    ASSERT_EQ(discovery->discover(discoveryTestNoon), AssistantDiscovery::Start::started);
    const quint64 first = discovery->revision();
    discovery->cancel();
    // No events have been processed since the cancel, so the state changes within the call itself.
    // The higher revision sets the cancelled scan apart from the next one.
    EXPECT_FALSE(discovery->running());
    EXPECT_GT(discovery->revision(), first);

    ASSERT_EQ(discovery->discover(discoveryTestNoon + 1), AssistantDiscovery::Start::started);
    ASSERT_TRUE(discoveryTestWaitUntil([&] { return !discovery->running(); }));
    EXPECT_TRUE(firstStopped);
    // The first scan returned a Claude entry after its stop. One applied result, equal to the
    // rig's Codex entry, shows that the late one was discarded.
    ASSERT_EQ(rig.applied.size(), 1u);
    EXPECT_EQ(rig.applied[0], rig.result);
    EXPECT_EQ(discovery->snapshot()->checked, discoveryTestNoon + 1);
}

TEST(AssistantDiscovery, EndingDuringAScanStopsIt)
{
    DiscoveryTestRig rig;
    std::atomic<bool> stopped = false;
    auto discovery = rig.make([&](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait(lock, stop, [] { return false; });
        stopped = stop.stop_requested();
        return std::vector<AssistantInstallation>{};
    });
    ASSERT_EQ(discovery->discover(discoveryTestNoon), AssistantDiscovery::Start::started);
    // Destroying the discovery requests the stop and waits for the scan to return. Without that
    // wait, `stopped` could still be false on the next line, and the scan could outlive the locals
    // it refers to.
    discovery.reset();
    EXPECT_TRUE(stopped);
    // Gives a result that was already queued its chance to arrive, so the check below would notice
    // one delivered after the end.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.applied.empty());
}
