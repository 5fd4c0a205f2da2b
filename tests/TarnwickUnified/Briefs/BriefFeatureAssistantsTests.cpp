/*
 * Drives a BriefFeature built on a fake host through its assistant handling: scanning for
 * installed assistants, choosing which goes first, labelling readiness, saving provider state and
 * recording diagnostics. Most tests walk a table of cases with a fresh rig per case, set the host
 * and configuration, may then end the model, and check what the feature reports. The feature stays
 * usable after the host is gone, so host fields are set before rig.end(). Scan answers and some
 * record results arrive through the Qt event loop, which the tests pump by hand.
 */
#include "BriefFeatureHostFake.h"

#include "Briefs/ProviderStateFile.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "Support/AppStorageNamespace.h"
#include "TestSupport/Coroutines.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Compared word for word with the status shown after a refused write, so a change to the feature's
// wording must be repeated here.
const QString assistantsTestFailureStatus =
    QStringLiteral("Diagnostic log could not be saved. Meeting preparation remains available.");

// Pumps the event loop until the condition holds, because results handed to the main thread are
// delivered only while events are processed. The condition is tested before the deadline, so one
// that already holds returns true without running an event. After 10000 ms it gives up and returns
// false, which the callers turn into a test failure instead of a hang.
bool assistantsTestWaitUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The path is made from the writer's raw text and nothing is looked up on disk. The session count
// is what the tests vary to make one assistant lead another.
AssistantInstallation assistantsTestEntry(BriefWriter writer, std::optional<qint64> sessions)
{
    return {.writer = writer, .path = QStringLiteral("/usr/bin/") + rawText(writer), .sessions = sessions};
}

// A scan that counts its runs and answers with `result`; while `held` it
// waits until it is released or stopped.
struct AssistantsTestScan {
    // Codex leads here with 9 sessions against 2 for Claude, while the test configuration puts
    // Claude first, so applying this result has a visible effect on the order and the summary.
    std::vector<AssistantInstallation> result{assistantsTestEntry(BriefWriter::claude, 2),
        assistantsTestEntry(BriefWriter::codex, 9)};
    // These flags are atomic because the scan changes or reads them on its worker while the test
    // polls them from the main thread.
    std::atomic<int> runs = 0;
    std::atomic<bool> held = false;
    std::atomic<bool> returned = false;
    std::mutex mutex;
    // The _any variant is needed for the wait that takes a stop token; a plain condition_variable
    // has no such overload.
    std::condition_variable_any wake;

    // The returned function keeps a pointer to this object, so the object must outlive any worker
    // still running it. The tests declare it before the rig, which is therefore destroyed first.
    AssistantDiscovery::Scan scan()
    {
        return [this](std::stop_token stop) {
            // Counted before the wait, so a test can see that a held scan has begun and make its
            // change while the scan is in flight.
            ++runs;
            std::unique_lock lock(mutex);
            // Returns at once when nothing is held. A stop request also ends the wait, and since
            // the outcome is ignored, a stopped scan still hands back its full result; dropping
            // that result is left to the feature.
            wake.wait(lock, stop, [this] { return !held.load(); });
            returned = true;
            return result;
        };
    }
    // The flag changes under the mutex so that the waiter cannot test it, miss the notification
    // and then sleep on.
    void release()
    {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        wake.notify_all();
    }
};

// Claude comes first on purpose: when Codex leads the scan, a move to the front shows as codex,
// claude, apple.
BriefConfiguration assistantsTestConfiguration(bool automaticPriority = true)
{
    BriefConfiguration configuration;
    configuration.order = {BriefWriter::claude, BriefWriter::codex, BriefWriter::apple};
    configuration.automaticAssistantPriority = automaticPriority;
    return configuration;
}

// Reads the log back to the end before returning. A read that fails gives an empty vector, so
// tests that expect records assert the count before they index.
std::vector<BriefDiagnosticRecord> assistantsTestRecords(BriefFeature& feature)
{
    auto kept = runTask(feature.diagnosticLog().records(Instant::now()));
    return kept ? *kept : std::vector<BriefDiagnosticRecord>{};
}

} // namespace

// Reordering while a preparation or the morning refresh is under way would change the writers
// beneath running work, so the order must stay put then. The detection summary is updated in every
// case, even where the order is not.
TEST(BriefFeatureAssistants, TheLeaderMovesFirstOnlyWhileNothingIsPrepared)
{
    struct Case {
        const char* name;
        bool automaticPriority;
        bool preparing;
        bool morningBusy;
        bool modelGone;
        bool reordered;
    };
    // In the row where the model has ended, the morning flag is set as well: the busy state
    // belongs to the host, so once the host is gone it no longer blocks the move.
    const Case cases[] = {
        {"idle", true, false, false, false, true},
        {"a preparation runs", true, true, false, false, false},
        {"the morning brief refreshes", true, false, true, false, false},
        {"the model has ended", true, false, true, true, true},
        {"automatic priority off", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BriefFeatureRig rig;
        auto& feature = rig.make();
        feature.setConfiguration(assistantsTestConfiguration(c.automaticPriority));
        if (c.preparing)
            feature.setRunning(QStringLiteral("e1"));
        // Set while the host still exists; the row without a model ends it just below.
        rig.host->morning.isBusy = c.morningBusy;
        if (c.modelGone)
            rig.end();
        int changed = 0;
        // Connected after setConfiguration, so a signal from the setup is not counted and one
        // reorder gives exactly 1.
        QObject::connect(&feature, &BriefFeature::configurationChanged, [&] { ++changed; });

        feature.applyAssistantInstallations(
            {assistantsTestEntry(BriefWriter::claude, 2), assistantsTestEntry(BriefWriter::codex, 9)});

        EXPECT_EQ(feature.assistantState().assistantDiscoverySummary(),
            "Detected Codex · login and source access checked separately");
        // The leader is lifted to the front and the others keep their relative order: claude,
        // codex, apple becomes codex, claude, apple.
        const std::vector<BriefWriter> expected = c.reordered
            ? std::vector{BriefWriter::codex, BriefWriter::claude, BriefWriter::apple}
            : std::vector{BriefWriter::claude, BriefWriter::codex, BriefWriter::apple};
        EXPECT_EQ(feature.configuration().order, expected);
        EXPECT_EQ(changed, c.reordered ? 1 : 0);
    }
}

// Assigning an identical order would still announce a configuration change to listeners, so the
// signal count must stay at 0.
TEST(BriefFeatureAssistants, AnOrderAlreadyLedByTheLeaderIsNotAssignedAgain)
{
    BriefFeatureRig rig;
    auto& feature = rig.make();
    feature.setConfiguration(assistantsTestConfiguration());
    int changed = 0;
    QObject::connect(&feature, &BriefFeature::configurationChanged, [&] { ++changed; });

    // Claude leads with 5 sessions against 1 and already stands first, so the summary names it but
    // nothing moves.
    feature.applyAssistantInstallations({assistantsTestEntry(BriefWriter::claude, 5), assistantsTestEntry(BriefWriter::codex, 1)});
    EXPECT_EQ(feature.assistantState().assistantDiscoverySummary(),
        "Detected Claude · login and source access checked separately");
    EXPECT_EQ(changed, 0);
}

// Time is passed in as an argument, so the reuse window is tested without sleeping. Measured from
// the first scan, 299 seconds still reuses the snapshot and 300 starts a new scan: the limit
// itself is outside the window.
TEST(BriefFeatureAssistants, AScanIsReusedForJustUnderFiveMinutes)
{
    AssistantsTestScan scan;
    BriefFeatureRig rig;
    auto& feature = rig.make({.installationScan = scan.scan()});
    const Instant now = rig.host->now;

    feature.discoverAssistants(now);
    ASSERT_TRUE(assistantsTestWaitUntil([&] { return !feature.discovery().running(); }));
    EXPECT_EQ(scan.runs, 1);
    EXPECT_EQ(feature.assistantState().assistantDiscoverySummary(),
        "Detected Codex · login and source access checked separately");

    // The snapshot is applied again: a summary changed meanwhile comes back.
    feature.assistantState().setAssistantDiscoverySummary(QStringLiteral("stale"));
    feature.discoverAssistants(now + 299);
    // Checked without pumping events, which shows that reuse is answered inside the call and
    // starts no worker.
    EXPECT_FALSE(feature.discovery().running());
    EXPECT_EQ(scan.runs, 1);
    EXPECT_EQ(feature.assistantState().assistantDiscoverySummary(),
        "Detected Codex · login and source access checked separately");

    feature.discoverAssistants(now + 300);
    ASSERT_TRUE(assistantsTestWaitUntil([&] { return !feature.discovery().running(); }));
    EXPECT_EQ(scan.runs, 2);
}

// An injected scan takes precedence over demo mode. Without one, demo mode reports a fixed summary
// and does not search for real programs.
TEST(BriefFeatureAssistants, ADemoWithoutAnInjectedScanFindsSyntheticAssistants)
{
    struct Case {
        const char* name;
        bool injected;
        QString summary;
        int runs;
    };
    const Case cases[] = {
        {"no scan", false, QStringLiteral("Demo uses synthetic assistants"), 0},
        {"an injected scan runs", true, QStringLiteral("Detected Codex · login and source access checked separately"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssistantsTestScan scan;
        BriefFeatureRig rig;
        rig.host->demoMode = true;
        // Left without a scan unless the case provides one, which is how the feature tells the two
        // rows apart.
        BriefFeature::Injections injections;
        if (c.injected)
            injections.installationScan = scan.scan();
        auto& feature = rig.make(std::move(injections));

        feature.discoverAssistants(rig.host->now);
        // Holds at once if no scan was started, so one wait serves both rows.
        ASSERT_TRUE(assistantsTestWaitUntil([&] { return !feature.discovery().running(); }));
        EXPECT_EQ(feature.assistantState().assistantDiscoverySummary(), c.summary);
        EXPECT_EQ(scan.runs, c.runs);
    }
}

// Whether a scan is wanted is judged twice: when it would start, and again when its answer
// arrives. Each change is made between those two moments, with the worker held, so the second
// judgement is the one that decides.
TEST(BriefFeatureAssistants, AScanIsNotStartedOrAppliedOnceItIsNoLongerWanted)
{
    enum class Change { none, stopped, preparationOff, modelGone };
    struct Case {
        const char* name;
        Change change;
        bool applied;
    };
    const Case cases[] = {
        {"still wanted", Change::none, true},
        {"the model stopped", Change::stopped, false},
        {"assistant preparation turned off", Change::preparationOff, false},
        {"the model ended", Change::modelGone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssistantsTestScan scan;
        // Must be set before discovery starts, or the worker could finish before the change is
        // made.
        scan.held = true;
        BriefFeatureRig rig;
        auto& feature = rig.make({.installationScan = scan.scan()});
        // Kept for comparison: a dropped answer must leave this text alone, and the unchanged case
        // must replace it.
        const QString before = feature.assistantState().assistantDiscoverySummary();

        feature.discoverAssistants(rig.host->now);
        ASSERT_TRUE(feature.discovery().running());
        // Waits for the worker to enter the scan; otherwise the change might come before the scan
        // had begun.
        ASSERT_TRUE(assistantsTestWaitUntil([&] { return scan.runs == 1; }));
        switch (c.change) {
        case Change::none:
            break;
        case Change::stopped:
            rig.host->stopped = true;
            break;
        case Change::preparationOff:
            rig.host->currentSettings.assistantEnabled = false;
            break;
        case Change::modelGone:
            rig.end();
            break;
        }
        scan.release();
        // Discovery must stop running even when the answer is dropped, or it would look busy for
        // good.
        ASSERT_TRUE(assistantsTestWaitUntil([&] { return !feature.discovery().running(); }));

        EXPECT_EQ(feature.discovery().snapshot().has_value(), c.applied);
        EXPECT_EQ(feature.assistantState().assistantDiscoverySummary() != before, c.applied);

        // Nor does a new discovery start while the change holds.
        if (!c.applied) {
            // 600 seconds lies well beyond the 300-second reuse window, so a recent snapshot
            // cannot be the reason that no scan starts. Without a host there is no model date, so
            // the real time is used.
            feature.discoverAssistants(rig.host ? rig.host->now + 600 : Instant::now());
            EXPECT_FALSE(feature.discovery().running());
            EXPECT_EQ(scan.runs, 1);
        }
    }
}

// The rows fix the order of precedence: disabled beats checking, checking beats sharing being off,
// and that beats the saved readiness. Sharing applies to Codex but not to Apple, which runs on the
// device.
TEST(BriefFeatureAssistants, ReadinessLabelsFollowTheConfigurationTheChecksAndTheModelsClock)
{
    const Instant clock = Instant::now();
    // Degraded until one hour after the captured time. The host's date is set two hours after it,
    // so with a model 7200 is past 3600 and the label is Ready; without one the real clock is
    // still inside the hour and the label is Retry later.
    const BriefReadiness degraded{.ready = true, .reason = QStringLiteral("Ready"), .checked = clock,
        .degradedUntil = clock + 3600};
    struct Case {
        const char* name;
        BriefWriter writer;
        bool disabled;
        bool checking;
        bool allowCLI;
        std::optional<BriefReadiness> readiness;
        bool modelGone;
        QString label;
    };
    const Case cases[] = {
        {"disabled while being checked", BriefWriter::claude, true, true, true, degraded, false, "Disabled"},
        {"being checked", BriefWriter::claude, false, true, true, degraded, false, "Checking…"},
        {"sharing off", BriefWriter::codex, false, false, false, degraded, false, "Sharing off"},
        {"on device ignores sharing", BriefWriter::apple, false, false, false, std::nullopt, false, "Not checked"},
        // The model's date lies past the degradation; the clock's does not.
        {"degradation over by the model's date", BriefWriter::claude, false, false, true, degraded, false, "Ready"},
        {"degraded by the clock without a model", BriefWriter::claude, false, false, true, degraded, true, "Retry later"},
        {"failed", BriefWriter::apple, false, false, true, BriefReadiness{.ready = false, .checked = clock}, false,
            "Unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BriefFeatureRig rig;
        rig.host->now = clock + 7200;
        auto& feature = rig.make();
        BriefConfiguration configuration = assistantsTestConfiguration();
        configuration.disabled = c.disabled ? std::set{c.writer} : std::set<BriefWriter>{};
        configuration.allowCLI = c.allowCLI;
        feature.setConfiguration(configuration);
        // Set for the same writer as the disabled flag, so the first row really has both states
        // competing.
        feature.assistantState().setChecking(c.checking ? std::set{c.writer} : std::set<BriefWriter>{});
        std::map<BriefWriter, BriefReadiness> readiness;
        // A writer with no entry in the map is what gives Not checked, which differs from an entry
        // whose check failed.
        if (c.readiness)
            readiness[c.writer] = *c.readiness;
        feature.setReadiness(readiness);
        if (c.modelGone)
            rig.end();

        EXPECT_EQ(feature.readinessLabel(c.writer), c.label);
    }
}

// A scan changes no saved readiness: a record says what the last check
// found, even where the scan finds otherwise, and so does the state file.
TEST(BriefFeatureAssistants, AScanKeepsEverySavedReadinessAndItsFile)
{
    const BriefReadiness ready{.ready = true, .reason = QStringLiteral("Ready"), .checked = Instant{800000000}};
    const BriefReadiness missing{.ready = false, .reason = message(AgentPrepFailure::missingExecutable), .checked = Instant{800000000}};
    const BriefReadiness signedOut{.ready = false, .reason = QStringLiteral("Sign in to Claude"), .checked = Instant{800000000}};
    // Only the writer is filled in: no path and no session count stand for an assistant the scan
    // did not find.
    const AssistantInstallation notFound{.writer = BriefWriter::claude};
    struct Case {
        const char* name;
        BriefReadiness saved;
        AssistantInstallation scanned;
        QString label;
    };
    const Case cases[] = {
        {"ready, but no longer found", ready, notFound, QStringLiteral("Ready")},
        {"not installed, but found now", missing, assistantsTestEntry(BriefWriter::claude, 1), QStringLiteral("Unavailable")},
        {"signed out and found", signedOut, assistantsTestEntry(BriefWriter::claude, 1), QStringLiteral("Unavailable")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        BriefFeatureRig rig;
        auto& feature = rig.make();
        // Automatic priority is off, so applying the scan cannot also change the configuration.
        BriefConfiguration configuration = assistantsTestConfiguration(false);
        // With sharing off the label would read Sharing off and hide the saved readiness being
        // tested.
        configuration.allowCLI = true;
        configuration.order = {BriefWriter::claude};
        configuration.root = root.path();
        feature.setConfiguration(configuration);
        feature.setReadiness({{BriefWriter::claude, c.saved}});
        feature.saveProviderState();
        // The expected state is read from the file itself, so the later comparison is between two
        // reads of the same format.
        const auto before = ProviderStateFile::read(root.path() + "/");
        // Without this check, a file that was never written would read as empty both times and the
        // comparison below would pass for nothing.
        ASSERT_TRUE(before.contains(BriefWriter::claude));

        feature.applyAssistantInstallations({c.scanned});

        EXPECT_EQ(feature.readiness(), (std::map<BriefWriter, BriefReadiness>{{BriefWriter::claude, c.saved}}));
        EXPECT_EQ(feature.readinessLabel(BriefWriter::claude), c.label);
        EXPECT_EQ(ProviderStateFile::read(root.path() + "/"), before) << "the next start reads the same";
    }
}

// Demo mode, a check run and a missing model must each leave the folder without a state file, so
// none of them can overwrite what a normal run saved.
TEST(BriefFeatureAssistants, TheProviderStateIsSavedOnlyWithAModelOutsideDemoModeAndCheckRuns)
{
    struct Case {
        const char* name;
        bool demo;
        bool check;
        bool modelGone;
        bool saved;
    };
    const Case cases[] = {
        {"a model", false, false, false, true},
        {"demo mode", true, false, false, false},
        {"a check run", false, true, false, false},
        {"the model has ended", false, false, true, false},
    };
    // The Codex entry also fills the failure count, degradation end and executable, so the
    // comparison after reading shows that these optional parts survive the file too. Its
    // degradation ends 1800 seconds after the check.
    const std::map<BriefWriter, BriefReadiness> table{
        {BriefWriter::claude, {.ready = true, .reason = QStringLiteral("Ready"), .checked = Instant{800000000}}},
        {BriefWriter::codex,
            {.ready = false, .reason = QStringLiteral("Sign in to Codex"), .checked = Instant{800000100}, .failures = 2,
                .degradedUntil = Instant{800001900}, .executable = QStringLiteral("/usr/bin/codex")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        BriefFeatureRig rig;
        // Both flags are set before the feature is made, so it sees them from its construction on.
        rig.host->demoMode = c.demo;
        rig.host->check = c.check;
        auto& feature = rig.make();
        BriefConfiguration configuration = feature.configuration();
        configuration.root = root.path();
        feature.setConfiguration(configuration);
        // Readiness is in memory in every row; what differs is whether it may be written.
        feature.setReadiness(table);
        if (c.modelGone)
            rig.end();

        feature.saveProviderState();

        // Existence is checked apart from the content, because an empty table alone would not show
        // whether a file was left behind.
        EXPECT_EQ(QFile::exists(ProviderStateFile::path(root.path() + "/")), c.saved);
        if (c.saved) {
            EXPECT_EQ(ProviderStateFile::read(root.path() + "/"), table);
        }
    }
}

// Failing to save provider state must not disturb the user: the readiness in memory, the message
// and the diagnostic status stay as they were.
TEST(BriefFeatureAssistants, AProviderStateThatCannotBeWrittenIsSilent)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A file where the "state" folder belongs.
    QFile blocker(root.filePath("state"));
    // Opening for writing creates the empty file that stands in the folder's way.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    BriefFeatureRig rig;
    auto& feature = rig.make();
    BriefConfiguration configuration = feature.configuration();
    configuration.root = root.path();
    feature.setConfiguration(configuration);
    const std::map<BriefWriter, BriefReadiness> table{{BriefWriter::apple, {.ready = true, .checked = Instant{1}}}};
    feature.setReadiness(table);
    // Taken after the setup and just before the save, so a difference can come only from the save.
    const QString message = feature.message();

    feature.saveProviderState();
    EXPECT_EQ(feature.readiness(), table);
    EXPECT_EQ(feature.message(), message);
    EXPECT_EQ(feature.assistantState().diagnosticStatus(), QString());
}

// Covers both families of errors, each with its own cancellation. A cancellation is no failure and
// leaves the log empty, while other causes are stored under a code together with the model's build
// and version, or unknown once the model has ended.
TEST(BriefFeatureAssistants, DiagnosticRecordsCarryTheModelsBuildAndSkipCancellations)
{
    struct Case {
        const char* name;
        DiagnosticCause cause;
        bool modelGone;
        std::optional<QString> code; // none: nothing is recorded
        QString build;
        QString version;
    };
    const Case cases[] = {
        {"a storage failure", BriefError::storage, false, QStringLiteral("STORAGE"), "7", "1.2"},
        {"an agent failure", AgentPrepFailure::quota, false, QStringLiteral("CLI_QUOTA"), "7", "1.2"},
        {"without a model", BriefError::badOutput, true, QStringLiteral("BAD_OUTPUT"), "unknown", "unknown"},
        {"a cancelled agent", AgentPrepFailure::cancelled, false, std::nullopt, "", ""},
        {"a cancelled preparation", BriefError::cancelled, false, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BriefFeatureRig rig;
        // The log is given no folder, so the records are read back through the log and no file is
        // involved.
        auto& feature = rig.make({}, std::make_unique<BriefDiagnosticLog>(std::nullopt));
        if (c.modelGone)
            rig.end();

        runTask(feature.recordDiagnostic(c.cause, BriefWriter::codex, QStringLiteral("preflight")));

        const auto records = assistantsTestRecords(feature);
        if (!c.code) {
            EXPECT_TRUE(records.empty());
            // The cancelled rows stop here, so their empty build and version are never compared.
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].code, *c.code);
        EXPECT_EQ(records[0].outcome, "failure");
        EXPECT_EQ(records[0].provider, BriefWriter::codex);
        EXPECT_EQ(records[0].phase, "preflight");
        EXPECT_EQ(records[0].build, c.build);
        EXPECT_EQ(records[0].version, c.version);
        EXPECT_EQ(feature.assistantState().diagnosticStatus(), QString());
    }
}

// Follows one status through a sequence where each step needs the one before: a refused write sets
// it, a cancelled caller's successful write leaves it, and a recovery clears it.
TEST(BriefFeatureAssistants, ALogThatCannotBeSavedShowsUntilARecordIsSaved)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString current = folder.filePath(BriefDiagnosticLog::currentFileName);
    const QString target = folder.filePath("elsewhere");
    QFile elsewhere(target);
    ASSERT_TRUE(elsewhere.open(QIODevice::WriteOnly));
    elsewhere.close();
    // The link points to a file that exists, so the refusal is due to the link and not to a
    // missing target.
    ASSERT_TRUE(QFile::link(target, current));

    BriefFeatureRig rig;
    auto& feature = rig.make({}, std::make_unique<BriefDiagnosticLog>(folder.path()));

    // A log file replaced by a link is refused.
    runTask(feature.recordDiagnostic(BriefError::storage, BriefWriter::claude, QStringLiteral("generation")));
    EXPECT_EQ(feature.assistantState().diagnosticStatus(), assistantsTestFailureStatus);
    // The refusal must leave the link in place, neither following it nor replacing it with a new
    // file.
    EXPECT_TRUE(QFileInfo(current).isSymLink());

    // The write of a caller cancelled meanwhile happens; the status stays.
    ASSERT_TRUE(QFile::remove(current));
    std::stop_source cancelled;
    // Stop is requested before the call, so the caller counts as cancelled from the start. The
    // record is still written, but a cancelled caller may not touch the status, even to clear it.
    cancelled.request_stop();
    runTask(feature.recordDiagnostic(BriefError::storage, BriefWriter::claude, QStringLiteral("generation"),
        cancelled.get_token()));
    EXPECT_EQ(feature.assistantState().diagnosticStatus(), assistantsTestFailureStatus);
    // One record, not two: the refused one was not kept for a later write.
    ASSERT_EQ(assistantsTestRecords(feature).size(), 1u);

    // A recovery after the failure clears it.
    runTask(feature.recordDiagnostic(std::nullopt, BriefWriter::claude, QStringLiteral("generation")));
    EXPECT_EQ(feature.assistantState().diagnosticStatus(), QString());
    const auto records = assistantsTestRecords(feature);
    ASSERT_EQ(records.size(), 2u);
    // Passing no cause records a recovery, placed after the earlier failure, so the log shows the
    // problem and its end in order.
    EXPECT_EQ(records[1].outcome, "recovered");
    EXPECT_EQ(records[1].code, "RECOVERED");

    // The model's own steps report the same way once the log has answered.
    ASSERT_TRUE(QFile::remove(folder.filePath(BriefDiagnosticLog::olderFileName)));
    // The older log file is now a link as well, which is enough for the next record to be refused
    // although the current file is sound.
    ASSERT_TRUE(QFile::link(target, folder.filePath(BriefDiagnosticLog::olderFileName)));
    // This overload is not awaited: it takes the time as an argument and returns before the log
    // has answered, so the status has to be waited for.
    feature.recordDiagnostic(DiagnosticFailure{.code = "CALENDAR_ACCESS_DENIED", .stage = "connections"}, BriefWriter::none,
        QStringLiteral("connections"), Instant::now());
    EXPECT_TRUE(assistantsTestWaitUntil(
        [&] { return feature.assistantState().diagnosticStatus() == assistantsTestFailureStatus; }));
}

// A pending write must not keep the model alive, yet it must still finish, store its record and
// update the status.
TEST(BriefFeatureAssistants, AModelThatEndsWhileARecordIsWrittenIsGoneAtOnce)
{
    BriefFeatureRig rig;
    auto& feature = rig.make({}, std::make_unique<BriefDiagnosticLog>(std::nullopt));
    // A weak reference observes the host's lifetime without extending it.
    std::weak_ptr<BriefFeatureHostFake> host = rig.host;
    bool written = false;
    // Starts the write without waiting for it; the callback runs later, when the event loop is
    // pumped.
    QCoro::connect(feature.recordDiagnostic(BriefError::storage, BriefWriter::codex, QStringLiteral("preflight")), &feature,
        [&] { written = true; });
    ASSERT_FALSE(written);

    // Ended without turning the event loop, so the write is still in flight.
    rig.host.reset();
    EXPECT_TRUE(host.expired());
    // Plants a known status while the write is in flight. Its later disappearance shows that the
    // finished write reported to the feature even though the model was gone.
    feature.revealDiagnosticLog();
    EXPECT_EQ(feature.assistantState().diagnosticStatus(), QStringLiteral("Demo uses memory-only diagnostics."));

    ASSERT_TRUE(assistantsTestWaitUntil([&] { return written; }));
    EXPECT_EQ(feature.assistantState().diagnosticStatus(), QString());
    ASSERT_EQ(assistantsTestRecords(feature).size(), 1u);
}

// Where there is no file to show, in demo mode or without a model, a status text is set instead of
// opening anything.
TEST(BriefFeatureAssistants, TheLogIsRevealedOnlyWithAModelOutsideDemoMode)
{
    struct Case {
        const char* name;
        bool demo;
        bool modelGone;
        bool revealed;
    };
    const Case cases[] = {
        {"a model", false, false, true},
        {"demo mode", true, false, false},
        {"the model has ended", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BriefFeatureRig rig;
        rig.host->demoMode = c.demo;
        auto& feature = rig.make();
        if (c.modelGone)
            rig.end();

        feature.revealDiagnosticLog();

        // After the model has ended there may be no host left to ask, so that row rests on the
        // status text alone.
        if (rig.host) {
            EXPECT_EQ(rig.host->revealed,
                c.revealed ? std::vector{AppStorageNamespace::logsPath() + "/meeting-prep.jsonl"} : std::vector<QString>{});
        }
        EXPECT_EQ(feature.assistantState().diagnosticStatus(),
            c.revealed ? QString() : QStringLiteral("Demo uses memory-only diagnostics."));
    }
}

// Here the feature itself is stopped, not the host. Discovery must count as finished at once, and
// an answer that still arrives must change neither the snapshot nor the summary.
TEST(BriefFeatureAssistants, AScanThatEndsAfterStopIsDropped)
{
    AssistantsTestScan scan;
    scan.held = true;
    BriefFeatureRig rig;
    auto& feature = rig.make({.installationScan = scan.scan()});
    const QString before = feature.assistantState().assistantDiscoverySummary();

    feature.discoverAssistants(rig.host->now);
    // Ensures the worker is inside the scan, so stop() meets a running scan and not one still
    // waiting to start.
    ASSERT_TRUE(assistantsTestWaitUntil([&] { return scan.runs == 1; }));
    feature.stop();
    EXPECT_FALSE(feature.discovery().running());
    scan.release();
    // The scan's answer reaches the main thread after its worker returns.
    ASSERT_TRUE(assistantsTestWaitUntil([&] { return scan.returned.load(); }));
    // A dropped answer gives no signal to wait for, so the loop is pumped twenty times to let a
    // late one arrive before the checks.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    EXPECT_EQ(feature.discovery().snapshot(), std::nullopt);
    EXPECT_EQ(feature.assistantState().assistantDiscoverySummary(), before);
}
