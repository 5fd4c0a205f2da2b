#include "BriefFeatureHostFake.h"

#include "AssistantRuntimes/AssistantUsageStore.h"
#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "AssistantRuntimes/OnDeviceLanguageModel.h"
#include "Briefs/ProviderStateFile.h"
#include "MeetingBriefs/BriefResearch.h"
#include "OnDevice/NativeMeetingIntelligence.h"
#include "TarnwickUnified/AssistantRuntimes/BriefCLIRunSupport.h"
#include "TarnwickUnified/Briefs/TaskGate.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Status = AssistantReadinessDetails::Status;

const QByteArray connectionsTestSignedIn = R"({"loggedIn":true,"authMethod":"claude.ai"})";
const QByteArray connectionsTestSignedOut = R"({"loggedIn":false,"authMethod":"claude.ai"})";
const QByteArray connectionsTestSlackConnected = "claude.ai Slack: https://slack.example/mcp - ✓ Connected\n";
// A Codex brief run that answers "OK": the stream's message and the answer file.
const QByteArray connectionsTestCodexOK =
    "out {\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"OK\"}}\nanswer OK\n";
const QString connectionsTestCalendarOnly = QStringLiteral("Ready · calendar context only; connected sources need a reviewed profile");
const QString connectionsTestNotEligible = QStringLiteral("On-device AI is not available on this computer");

bool connectionsTestWaitUntil(const std::function<bool()>& done)
{
    // Gives up after twenty seconds so that a check that never ends fails the test instead of
    // hanging it. Events are processed here because the checks go on only while this thread's
    // event loop runs.
    const QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A check started now whose result lands in `out`.
void connectionsTestStart(QCoro::Task<BriefReadiness> check, QObject& context, std::optional<BriefReadiness>& out)
{
    // `out` is written through a reference when the check ends, so it has to live until then. An
    // empty `out` means that the check is still running.
    QCoro::connect(std::move(check), &context, [&out](const BriefReadiness& readiness) { out = readiness; });
}

// The brief feature over a fake model whose agents are the stand-in program,
// installed as "claude" and "codex" in a folder of the test's own; the
// version query runs it, the sign-in and connector queries of Claude are
// answered without a process.
class BriefFeatureConnections : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(agents.isValid());
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(scratch.isValid());
        // Set before anything is made, so temporary files that follow the variable land in the
        // test's own folder.
        environment.set("TMPDIR", scratch.path().toUtf8());
        // The guard keeps its file in the scratch folder, so calls counted by one test cannot
        // block another.
        auto guard = LiveAssistantCallGuard::make({"pellmoor-calendar"},
            {.clock = nullptr, .path = scratch.filePath(QStringLiteral("guard/assistant-call-guard.json"))});
        ASSERT_TRUE(guard);
        rig.host->callGuard = std::shared_ptr<LiveAssistantCallGuard>(std::move(*guard));
        rig.host->usage = std::make_shared<AssistantUsageStore>(std::make_unique<MemoryUsagePreferences>());
        rig.host->runner = runner;
        // The model is unavailable by default, so a check of the on-device writer fails with
        // `connectionsTestNotEligible`. A test that needs it ready replaces this before `make`.
        rig.host->onDevice = std::make_unique<NativeMeetingIntelligence>(
            OnDeviceAccess::make(std::make_shared<UnavailableLanguageModel>(), nullptr));
        answerClaudeQueries(connectionsTestSignedIn);
        agents.setScript(QStringLiteral("claude"), "out 2.1.0 (Claude Code)\n");
        // This script prints a brief answer whatever it is asked, which is why the runner answers
        // the Codex version query itself.
        agents.setScript(QStringLiteral("codex"), connectionsTestCodexOK);
    }

    // The feature as restored from `configuration()` saved in the
    // preferences, so that its briefs folder is the test's.
    // A feature whose connection probe marks `probing`, then waits for `probeGate`.
    BriefFeature& makeWithHeldProbe()
    {
        BriefFeature::Injections injections;
        // `probing` is raised before the wait, so a test can tell that the check has reached the
        // probe. Changing something earlier would test another stage of the check.
        injections.connectionProbe = [this](BriefCLI) -> QCoro::Task<Result<QString, BriefRunFailure>> {
            probing = true;
            co_await probeGate.wait();
            co_return QStringLiteral("Ready");
        };
        return make(std::move(injections));
    }

    BriefFeature& make(BriefFeature::Injections injections = {})
    {
        // Stored before the feature is made, since it is restored on creation. Each call writes
        // the starting configuration again, so a test that calls `make` in a loop loses the edits
        // of the round before.
        rig.host->preferenceStore.values[BriefConfiguration::preferenceKey] =
            StoredRecord::stored(QByteArray::fromStdString(*json::encode(configuration())));
        BriefFeature& feature = rig.make(std::move(injections), std::make_unique<BriefDiagnosticLog>(std::nullopt));
        EXPECT_EQ(feature.configuration(), configuration());
        return feature;
    }

    // Every writer on, the stand-ins configured.
    BriefConfiguration configuration() const
    {
        BriefConfiguration configuration;
        configuration.root = root.path();
        // Each writer is listed and none is disabled. A test that needs one switched off has to
        // say so itself.
        configuration.order = {BriefWriter::claude, BriefWriter::codex, BriefWriter::apple};
        configuration.disabled = {};
        configuration.claudePath = agents.program(QStringLiteral("claude"));
        configuration.codexPath = agents.program(QStringLiteral("codex"));
        return configuration;
    }

    // Decides per invocation whether a process is needed. The status is captured by value, so
    // calling this again in the middle of a test changes the sign-in from the next query on.
    void answerClaudeQueries(const QByteArray& status)
    {
        runner->answer = [status](const AgentInvocation& invocation) -> std::optional<AgentProcessResult> {
            if (invocation.arguments == QStringList{"auth", "status"})
                return AgentProcessResult{.exitCode = 0, .output = status};
            if (invocation.arguments == QStringList{"mcp", "list"})
                return AgentProcessResult{.exitCode = 0, .output = connectionsTestSlackConnected};
            // Matches the program's name as well, because Claude's version query has the same
            // argument and is meant to run its script.
            if (invocation.arguments == QStringList{"--version"} && invocation.executable.path().endsWith("/codex"))
                return AgentProcessResult{.exitCode = 0, .output = "codex-cli 0.50.0"};
            return std::nullopt;
        };
    }

    // Forced unless the test says otherwise, so a stored result is not handed back in place of a
    // new check. Tests of reuse pass false.
    BriefReadiness check(BriefWriter writer, bool force = true)
    {
        return runTask(rig.feature->checkConnection(writer, force));
    }

    // A log that cannot be read comes back as an empty list.
    std::vector<BriefDiagnosticRecord> records() const
    {
        auto kept = runTask(rig.feature->diagnosticLog().records(Instant::now()));
        return kept ? *kept : std::vector<BriefDiagnosticRecord>{};
    }

    ProviderStateFile::Table saved() const { return ProviderStateFile::read(root.path() + QLatin1Char('/')); }
    bool savedFileExists() const { return QFile::exists(ProviderStateFile::path(root.path() + QLatin1Char('/'))); }

    // The programs the runner started or answered for, as their arguments.
    int agentRuns() const { return int(runner->invocations.size()); }

    // The order of these members matters, since they end in reverse: the rig goes before the
    // runner, the runner before the process groups it was built on, and the folders with the
    // programs last.
    ScopedEnvironment environment;
    FakeAgentFolder agents;
    QTemporaryDir root;
    QTemporaryDir scratch;
    AgentProcessGroups groups;
    std::shared_ptr<BriefCLIRunRunner> runner = std::make_shared<BriefCLIRunRunner>(groups);
    BriefFeatureRig rig;
    // Held by `makeWithHeldProbe`; it ends before the rig, as a test's own gate did.
    TaskGate probeGate;
    bool probing = false;
};

} // namespace

TEST_F(BriefFeatureConnections, AClaudeCheckRunsTheAgentAndPublishesItsReadiness)
{
    BriefFeature& feature = make();
    const BriefReadiness readiness = check(BriefWriter::claude);

    EXPECT_TRUE(readiness.ready);
    // The expected label is computed from the same connector text that the runner answers with, so
    // it follows the summary's wording.
    EXPECT_EQ(readiness.reason, BriefResearch::connectionSummary(connectionsTestSlackConnected).label);
    EXPECT_EQ(readiness.checked, rig.host->now);
    EXPECT_EQ(readiness.executable, agents.program("claude"));
    EXPECT_EQ(readiness.version, "2.1.0 (Claude Code)");
    // Research without a profile: sources reachable, preparation proven only by a run.
    EXPECT_EQ(readiness.details,
        (AssistantReadinessDetails{Status::verified, Status::verified, Status::notChecked, Status::available}));
    EXPECT_EQ(readiness.transientFailure, std::nullopt);
    // The same value has to be returned, kept in memory and saved to disk. A difference between
    // them would show the user another state after a restart.
    EXPECT_EQ(feature.readiness().at(BriefWriter::claude), readiness);
    EXPECT_EQ(saved().at(BriefWriter::claude), readiness);
    EXPECT_EQ(feature.resolvedPaths().at(BriefWriter::claude), agents.program("claude"));
    EXPECT_TRUE(feature.assistantState().checking().empty());
    // A pass with no failure before it leaves no log line. After a failure the pass is logged as
    // recovered, which the authentication test covers.
    EXPECT_TRUE(records().empty());
}

TEST_F(BriefFeatureConnections, ACodexCheckWithoutAProfileIsReadyForCalendarContext)
{
    make();
    const BriefReadiness readiness = check(BriefWriter::codex);
    EXPECT_TRUE(readiness.ready) << readiness.reason.toStdString();
    EXPECT_EQ(readiness.reason, connectionsTestCalendarOnly);
    EXPECT_EQ(readiness.version, "codex-cli 0.50.0");
    EXPECT_EQ(readiness.details,
        (AssistantReadinessDetails{Status::verified, Status::verified, Status::verified, Status::calendarOnly}));
}

TEST_F(BriefFeatureConnections, TwoChecksBackToBackPublishOnlyTheSecond)
{
    BriefFeature& feature = make();
    // The second check's agent answers only after the first check has ended.
    agents.setScript(QStringLiteral("codex"), "sleep 300\n" + connectionsTestCodexOK);
    QObject context;
    std::optional<BriefReadiness> first;
    std::optional<BriefReadiness> second;
    // Both checks start before any event is processed, so the first is overtaken before it can
    // finish.
    connectionsTestStart(feature.checkConnection(BriefWriter::codex, true), context, first);
    connectionsTestStart(feature.checkConnection(BriefWriter::codex, true), context, second);
    // Each start raises the writer's revision, so it stands at 2 while the first check still
    // carries the older one.
    EXPECT_EQ(feature.probeRevisions().at(BriefWriter::codex), 2);

    ASSERT_TRUE(connectionsTestWaitUntil([&] { return first.has_value(); }));
    EXPECT_FALSE(first->ready);
    EXPECT_EQ(first->reason, "Connection check cancelled or settings changed. Check again.");
    EXPECT_EQ(first->details, std::nullopt);
    // The first result arrives while the second agent is still at work, which is what makes the
    // next two checks meaningful: the writer is still marked as being checked and has no published
    // result.
    EXPECT_FALSE(second.has_value());
    // The abandoned check leaves the mark to the newer one.
    EXPECT_TRUE(feature.assistantState().checking().contains(BriefWriter::codex));
    EXPECT_FALSE(feature.readiness().contains(BriefWriter::codex));

    ASSERT_TRUE(connectionsTestWaitUntil([&] { return second.has_value(); }));
    EXPECT_TRUE(second->ready) << second->reason.toStdString();
    EXPECT_FALSE(feature.assistantState().checking().contains(BriefWriter::codex));
    EXPECT_EQ(feature.readiness().at(BriefWriter::codex), *second);
}

TEST_F(BriefFeatureConnections, ASettingsChangeWhileTheProbeAnswersAbandonsThePassedTest)
{
    BriefFeature& feature = makeWithHeldProbe();
    QObject context;
    std::optional<BriefReadiness> overtaken;
    connectionsTestStart(feature.checkConnection(BriefWriter::codex, true), context, overtaken);
    // The change has to fall between the start of the probe and its answer, so the test waits
    // until the probe is reached.
    ASSERT_TRUE(connectionsTestWaitUntil([&] { return probing; }));
    BriefConfiguration changed = feature.configuration();
    // The timeout has nothing to do with the probe's answer. The check is abandoned because the
    // settings differ from those it started with.
    changed.timeout = 90;
    feature.setConfiguration(changed);
    probeGate.open();
    ASSERT_TRUE(connectionsTestWaitUntil([&] { return overtaken.has_value(); }));
    EXPECT_EQ(overtaken->reason, "Connection check cancelled or settings changed. Check again.");
    EXPECT_FALSE(feature.readiness().contains(BriefWriter::codex));
    // The probe did answer "Ready", so a file here would mean that a result for old settings had
    // been saved.
    EXPECT_FALSE(savedFileExists());
}

TEST_F(BriefFeatureConnections, ARecentCleanResultIsReusedForFifteenMinutes)
{
    BriefFeature& feature = make();
    const Instant start = rig.host->now;
    const BriefReadiness first = check(BriefWriter::claude, false);
    ASSERT_TRUE(first.ready);
    const int runs = agentRuns();

    // 600 seconds lie inside the fifteen minutes, or 900 seconds. The returned value keeps its old
    // check time, and no further program runs.
    rig.host->now = start + 600;
    EXPECT_EQ(check(BriefWriter::claude, false), first);
    EXPECT_EQ(agentRuns(), runs);

    // 960 seconds are past the limit, so the agent is asked again and the check time moves on.
    rig.host->now = start + 960;
    const BriefReadiness again = check(BriefWriter::claude, false);
    EXPECT_GT(agentRuns(), runs);
    EXPECT_EQ(again.checked, start + 960);

    // A failed check without a failure count is reused as well; a forced one is not.
    answerClaudeQueries(connectionsTestSignedOut);
    const BriefReadiness failed = check(BriefWriter::claude, true);
    ASSERT_FALSE(failed.ready);
    const int afterFailure = agentRuns();
    // The failure was checked at 960, so 1500 is only 540 seconds later and it is still reused.
    // The time counts from the last check, not from the first.
    rig.host->now = start + 1500;
    EXPECT_EQ(check(BriefWriter::claude, false), failed);
    EXPECT_EQ(agentRuns(), afterFailure);
    EXPECT_EQ(feature.readiness().at(BriefWriter::claude), failed);
}

TEST_F(BriefFeatureConnections, AutomaticWorkAsksAFailingWriterOnceSoTheUsersFirstRunIsStillAdmitted)
{
    // A first start: three meetings due at once, Codex installed but not
    // signed in. Each automatic attempt counts the failure as the writer
    // chain does; only the first one may run the agent.
    BriefFeature& feature = make();
    // The script fails the run itself, so each real attempt leaves one invocation for the counter
    // below to find.
    agents.setScript(QStringLiteral("codex"), "err CLI authentication unavailable; sign in from a terminal\nexit 1\n");
    const auto codexRuns = [this] {
        // Counts only the brief runs. Version and help queries use the same program and would hide
        // how often the agent was really asked.
        return std::ranges::count_if(runner->invocations, [](const AgentInvocation& invocation) {
            return invocation.executable.path().endsWith(QStringLiteral("/codex")) && invocation.arguments.contains(QStringLiteral("exec"))
                && !invocation.arguments.contains(QStringLiteral("--help"));
        });
    };
    for (int meeting = 0; meeting < 3; ++meeting) {
        SCOPED_TRACE(meeting);
        EXPECT_FALSE(check(BriefWriter::codex, false).ready);
        // Edits a copy of the table and sets it back, which adds the failure the writer chain
        // would count. The check alone does not do this here.
        auto table = feature.readiness();
        table[BriefWriter::codex].failures += 1;
        feature.setReadiness(table);
        // One second per meeting keeps all three attempts well inside the reuse time, so the
        // second and third get the stored failure.
        rig.host->now = rig.host->now + 1;
    }
    EXPECT_EQ(codexRuns(), 1);
    EXPECT_EQ(rig.host->callGuard->snapshot().externalBlock, std::nullopt);

    // The user's own run checks again, and the guard admits it.
    EXPECT_FALSE(check(BriefWriter::codex, true).ready);
    // Forcing passes over the stored failure. The guard still reports no block, because the
    // automatic attempts cost one run and not three.
    EXPECT_EQ(codexRuns(), 2);
    EXPECT_EQ(rig.host->callGuard->snapshot().externalBlock, std::nullopt);
}

TEST_F(BriefFeatureConnections, ADegradedEntryIsReturnedUntilItsEndUnlessForced)
{
    BriefFeature& feature = make();
    const Instant now = rig.host->now;
    // Checked 7200 seconds ago, the entry is far too old for the fifteen-minute reuse. Only
    // `degradedUntil`, still 60 seconds ahead, can be why it is returned.
    const BriefReadiness degraded{.ready = false, .reason = "Retry later", .checked = now - 7200, .failures = 3,
        .degradedUntil = now + 60};
    feature.setReadiness({{BriefWriter::claude, degraded}});
    EXPECT_EQ(check(BriefWriter::claude, false), degraded);
    EXPECT_EQ(agentRuns(), 0);
    EXPECT_TRUE(check(BriefWriter::claude, true).ready);
}

TEST_F(BriefFeatureConnections, AConfiguredPathThatIsNotExecutableFailsWithoutASearch)
{
    using Permission = QFileDevice::Permission;
    const QFileDevice::Permissions ownerOnly = Permission::ReadOwner | Permission::WriteOwner | Permission::ExeOwner;
    const QFileDevice::Permissions readers = Permission::ReadGroup | Permission::ReadOther;
    // Each row breaks one condition for a configured program: an execute bit, no write access for
    // others than the owner, and being a file. The two writable rows are executable, so the write
    // bit alone makes them fail.
    struct Case {
        const char* name;
        bool folder;
        QFileDevice::Permissions permissions;
    } const cases[] = {
        {"not executable", false, Permission::ReadOwner | Permission::WriteOwner | readers},
        // A program another account could rewrite never runs.
        {"writable by its group", false, ownerOnly | readers | Permission::WriteGroup | Permission::ExeGroup},
        {"writable by anyone", false, ownerOnly | readers | Permission::WriteOther | Permission::ExeOther},
        {"a folder", true, ownerOnly | readers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder: "not executable" gives configured-not-executable/codex.
        // The last part stays "codex", so only the mode or the kind of the path is at fault.
        const QString path = scratch.filePath(QStringLiteral("configured-%1/codex").arg(c.name).replace(u' ', u'-'));
        // For the folder case the path itself becomes a folder; otherwise only its parent is made
        // and the program is written into it.
        ASSERT_TRUE(QDir().mkpath(c.folder ? path : QFileInfo(path).path()));
        if (!c.folder) {
            QFile program(path);
            ASSERT_TRUE(program.open(QIODevice::WriteOnly));
            program.write("#!/bin/sh\necho 1.0\n");
            program.close();
        }
        // Set last, so the mode is exactly the one in the row and not what the umask left when the
        // file was made.
        ASSERT_TRUE(QFile::setPermissions(path, c.permissions));
        BriefFeature& feature = make();
        BriefConfiguration configuration = feature.configuration();
        configuration.codexPath = path;
        feature.setConfiguration(configuration);
        // The runner is shared by all rounds and keeps its list, so runs are compared with this
        // count and not with zero.
        const int runs = agentRuns();

        const BriefReadiness readiness = check(BriefWriter::codex);
        EXPECT_FALSE(readiness.ready);
        EXPECT_EQ(readiness.reason, message(AgentPrepFailure::missingExecutable));
        EXPECT_EQ(readiness.executable, std::nullopt);
        EXPECT_EQ(readiness.version, std::nullopt);
        ASSERT_TRUE(readiness.details.has_value());
        EXPECT_EQ(readiness.details->installation, Status::failed);
        EXPECT_EQ(readiness.transientFailure, false);
        // The refusal comes before any process: not even the version is asked of such a program. A
        // working "codex" in the agents folder is not used in its place either.
        EXPECT_EQ(agentRuns(), runs);
        // Each round makes its feature with a new log, so exactly one line is expected every time.
        ASSERT_EQ(records().size(), 1u);
        EXPECT_EQ(records().front().code, "CLI_MISSINGEXECUTABLE");
        EXPECT_EQ(saved().at(BriefWriter::codex), readiness);
    }
}

TEST_F(BriefFeatureConnections, AnEmptyPathIsLookedUpAndRememberedOnlyOnceItPasses)
{
    ScopedEnvironment searchPath;
    // Replaces the whole search path, so a program of that name installed on the machine cannot be
    // the one found.
    searchPath.set("PATH", agents.path().toUtf8());
    BriefFeature& feature = make();
    BriefConfiguration configuration = feature.configuration();
    configuration.codexPath.clear();
    feature.setConfiguration(configuration);

    // Before a check the writer still has an empty path: building it does not search.
    EXPECT_EQ(feature.briefCLI(BriefWriter::codex).path, QString());
    const BriefReadiness readiness = check(BriefWriter::codex);
    EXPECT_TRUE(readiness.ready) << readiness.reason.toStdString();
    EXPECT_EQ(readiness.executable, agents.program("codex"));
    EXPECT_EQ(feature.resolvedPaths().at(BriefWriter::codex), agents.program("codex"));
    // The next writer starts from the finding.
    EXPECT_EQ(feature.briefCLI(BriefWriter::codex).path, agents.program("codex"));
}

TEST_F(BriefFeatureConnections, AFailingVersionWithAPassingHealthCheckIsReadyWithoutAVersion)
{
    // The script prints a version and then exits with 3. The printed text must not be used, while
    // the sign-in and connector queries, answered by the runner, still pass.
    agents.setScript(QStringLiteral("claude"), "out 2.1.0\nexit 3\n");
    make();
    const BriefReadiness readiness = check(BriefWriter::claude);
    EXPECT_TRUE(readiness.ready);
    EXPECT_EQ(readiness.version, std::nullopt);
    EXPECT_EQ(readiness.details->installation, Status::verified);
}

TEST_F(BriefFeatureConnections, AnAuthenticationFailureMarksTheSignInAndIsLogged)
{
    answerClaudeQueries(connectionsTestSignedOut);
    BriefFeature& feature = make();
    const BriefReadiness readiness = check(BriefWriter::claude);
    EXPECT_FALSE(readiness.ready);
    EXPECT_EQ(readiness.reason,
        "[AUTH_REQUIRED · preflight] Claude needs its Claude.ai subscription login. Sign in by running \u201cclaude\u201d in a "
        "terminal and typing /login, then Check availability.");
    // The version query ran before the sign-in failed, so the version and program are reported and
    // the user sees which installation needs the login.
    EXPECT_EQ(readiness.version, "2.1.0 (Claude Code)");
    EXPECT_EQ(readiness.executable, agents.program("claude"));
    EXPECT_EQ(readiness.details,
        (AssistantReadinessDetails{Status::verified, Status::failed, Status::notChecked, Status::notChecked}));
    // Being signed out does not pass by itself, so the failure is not marked as transient. A
    // missed deadline is, as the next test shows.
    EXPECT_EQ(readiness.transientFailure, false);
    EXPECT_EQ(saved().at(BriefWriter::claude), readiness);
    const auto logged = records();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged.front().code, "AUTH_REQUIRED");
    EXPECT_EQ(logged.front().phase, "preflight");
    EXPECT_EQ(logged.front().provider, BriefWriter::claude);
    // A path is remembered only after a passed test.
    EXPECT_FALSE(feature.resolvedPaths().contains(BriefWriter::claude));

    // The recovery after it is logged too.
    answerClaudeQueries(connectionsTestSignedIn);
    EXPECT_TRUE(check(BriefWriter::claude).ready);
    ASSERT_EQ(records().size(), 2u);
    // The second line is written only because a failure came before this pass; the first test of
    // this fixture logs nothing for the same result.
    EXPECT_EQ(records().back().outcome, "recovered");
}

TEST_F(BriefFeatureConnections, ATimedOutProbeIsATransientFailure)
{
    BriefFeature::Injections injections;
    std::vector<BriefCLI> probed;
    // Takes the writer by value and notes it before failing, so the test can look at what the
    // check handed over.
    injections.connectionProbe = [&probed](BriefCLI writer) -> QCoro::Task<Result<QString, BriefRunFailure>> {
        probed.push_back(writer);
        co_return Failure{BriefRunFailure(AgentPrepFailure::deadline)};
    };
    BriefFeature& feature = make(std::move(injections));
    const QUuid meeting = QUuid::createUuid();
    // The third argument is the morning permit and the fourth the meeting permit. Passing only the
    // meeting checks that the two are not swapped on their way to the probe.
    const BriefReadiness readiness = runTask(feature.checkConnection(BriefWriter::codex, true, std::nullopt, meeting));
    EXPECT_EQ(readiness.reason, message(AgentPrepFailure::deadline));
    EXPECT_EQ(readiness.transientFailure, true);
    // The probe replaces the version query and is handed the writer with its permits.
    EXPECT_EQ(readiness.version, std::nullopt);
    ASSERT_EQ(probed.size(), 1u);
    EXPECT_EQ(probed.front().meetingPermit, meeting);
    EXPECT_EQ(probed.front().morningPermit, std::nullopt);
    EXPECT_EQ(probed.front().path, agents.program("codex"));
    // The injected probe stands in for every process of the check, so the runner has nothing
    // recorded.
    EXPECT_EQ(agentRuns(), 0);
}

TEST_F(BriefFeatureConnections, TheOnDeviceWriterReadsTheFacadeAndIsSavedWithoutALogLine)
{
    BriefFeature& feature = make();
    const BriefReadiness readiness = check(BriefWriter::apple);
    EXPECT_FALSE(readiness.ready);
    EXPECT_EQ(readiness.reason, connectionsTestNotEligible);
    // The sign-in does not apply to a model on the computer, and with no usable model the run is
    // never tried, hence not checked.
    EXPECT_EQ(readiness.details,
        (AssistantReadinessDetails{Status::failed, Status::notApplicable, Status::notChecked, Status::calendarOnly}));
    EXPECT_EQ(readiness.executable, std::nullopt);
    EXPECT_EQ(feature.readiness().at(BriefWriter::apple), readiness);
    EXPECT_EQ(saved().at(BriefWriter::apple), readiness);
    // Other failed checks leave a log line; this one is saved to the providers file only.
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(agentRuns(), 0);
}

TEST_F(BriefFeatureConnections, AWriterSwitchedOffIsDisabledInMemoryOnly)
{
    BriefFeature& feature = make();
    BriefConfiguration configuration = feature.configuration();
    configuration.disabled = {BriefWriter::codex};
    feature.setConfiguration(configuration);

    const BriefReadiness readiness = check(BriefWriter::codex);
    // Compares the whole value, so no program, version, detail or failure mark may be filled in
    // for a writer that was never asked.
    EXPECT_EQ(readiness, (BriefReadiness{.ready = false, .reason = "Disabled", .checked = rig.host->now}));
    EXPECT_EQ(feature.readiness().at(BriefWriter::codex), readiness);
    // Being disabled is a setting and not a finding, so it is not kept on disk where it could
    // outlast the setting.
    EXPECT_FALSE(savedFileExists());
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(agentRuns(), 0);
    EXPECT_TRUE(feature.assistantState().checking().empty());
}

TEST_F(BriefFeatureConnections, NoPreparationOrADemoStoresNothingOnDisk)
{
    struct Case {
        const char* name;
        bool preparationOn;
        bool demo;
        BriefReadiness expected;
        bool stored;
    };
    const Instant now = rig.host->now;
    const Case cases[] = {
        {"preparation off", false, false,
            {.reason = "Enable Meeting prep or Morning Brief in Settings → AI Assistant to use preparation.", .checked = now}, false},
        {"demo", true, true, {.ready = true, .reason = "Synthetic · no provider calls", .checked = now}, true},
    };
    BriefFeature& feature = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rows share one feature, so the table is emptied first. An entry found afterwards
        // comes from this row's check.
        feature.setReadiness({});
        // Changed on the host after the feature was made: each check reads the current values, not
        // those of creation.
        rig.host->currentSettings.assistantEnabled = c.preparationOn;
        rig.host->demoMode = c.demo;
        EXPECT_EQ(check(BriefWriter::claude), c.expected);
        // With preparation off, the answer is only returned. The demo's answer is kept in memory
        // too, so its writers appear ready, but it still does not reach the disk.
        EXPECT_EQ(feature.readiness().contains(BriefWriter::claude), c.stored);
        EXPECT_FALSE(savedFileExists());
        EXPECT_EQ(agentRuns(), 0);
        // Both answers come before a check is counted, so no revision is ever made for the writer.
        EXPECT_TRUE(feature.probeRevisions().empty());
    }
}

TEST_F(BriefFeatureConnections, TheWriterIsBuiltFromTheFirstReviewedProfile)
{
    // Fits Codex and comes first in the list, but its configuration scopes are not marked as
    // reviewed, so it has to be passed over.
    ContextProfile unreviewed{.provider = PrepAssistant::codex, .executable = "/opt/first/codex", .workDirectory = "/work/first",
        .trustAcknowledgedAt = Instant{1}, .fingerprint = "f1"};
    unreviewed.model = "first-model";
    ContextProfile reviewed = unreviewed;
    // The spaces are deliberate. The writer is expected to name the model as "second-model",
    // without them.
    reviewed.model = " second-model ";
    reviewed.executable = "/opt/second/codex";
    reviewed.workDirectory = "/work/second";
    reviewed.configurationScopesReviewed = true;
    ContextProfile claude = reviewed;
    claude.provider = PrepAssistant::claude;
    // The wanted profile is last. Reaching it means skipping one that is not reviewed and one that
    // is reviewed but belongs to the other assistant.
    rig.host->profiles = {unreviewed, claude, reviewed};
    BriefFeature& feature = make();
    // Set after `make`, because a feature created in a check run does not load its saved
    // configuration, and `make` expects it restored.
    rig.host->check = true;

    const BriefCLI codex = feature.briefCLI(BriefWriter::codex);
    EXPECT_EQ(codex.profile, reviewed);
    EXPECT_EQ(codex.path, "/opt/second/codex");
    EXPECT_EQ(codex.directory, QUrl::fromLocalFile("/work/second"));
    EXPECT_FALSE(codex.research);
    EXPECT_EQ(codex.runner, runner);
    EXPECT_EQ(codex.callGuard, rig.host->callGuard);
    EXPECT_EQ(codex.usageStore, rig.host->usage);
    EXPECT_FALSE(codex.trackUsage); // a check run counts nothing
    EXPECT_EQ(codex.meetingPermit, std::nullopt);
    // The settings read the model the writer would run, from the same profile.
    EXPECT_EQ(feature.writerModel(BriefWriter::codex), std::optional<QString>("second-model"));
    EXPECT_EQ(feature.writerModel(BriefWriter::codex), codex.effectiveModel());

    // Without a profile: the configured path, the briefs folder's workspace, research for Claude.
    rig.host->profiles.clear();
    rig.host->check = false;
    const BriefCLI bare = feature.briefCLI(BriefWriter::claude);
    EXPECT_EQ(bare.path, agents.program("claude"));
    EXPECT_EQ(bare.directory, QUrl::fromLocalFile(root.path() + "/workspace"));
    EXPECT_TRUE(bare.research);
    EXPECT_TRUE(bare.trackUsage);
    EXPECT_EQ(feature.writerModel(BriefWriter::claude), std::nullopt);
}

TEST_F(BriefFeatureConnections, AProfileThatChangesDuringACheckAbandonsIt)
{
    BriefFeature& feature = makeWithHeldProbe();
    QObject context;
    std::optional<BriefReadiness> result;
    connectionsTestStart(feature.checkConnection(BriefWriter::claude, true), context, result);
    ASSERT_TRUE(connectionsTestWaitUntil([&] { return probing; }));
    // The added profile belongs to Codex while Claude is being checked. The check is abandoned all
    // the same, so a change to any part of the profile list counts, not just to the writer's own
    // entry.
    rig.host->profiles.push_back(ContextProfile{.provider = PrepAssistant::codex});
    probeGate.open();
    ASSERT_TRUE(connectionsTestWaitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->reason, "Connection check cancelled or settings changed. Check again.");
    EXPECT_FALSE(feature.assistantState().checking().contains(BriefWriter::claude));
}

TEST_F(BriefFeatureConnections, ARefreshChecksEachWriterInTheTaskSlotOnce)
{
    BriefFeature::Injections injections;
    TaskGate probeGate;
    std::vector<BriefWriter> probed;
    injections.connectionProbe = [&](BriefCLI writer) -> QCoro::Task<Result<QString, BriefRunFailure>> {
        probed.push_back(writer.writer);
        co_await probeGate.wait();
        co_return QStringLiteral("Ready");
    };
    BriefFeature& feature = make(std::move(injections));
    // A reused result does not stop the refresh: every check is forced.
    feature.setReadiness({{BriefWriter::claude, BriefReadiness{.ready = true, .reason = "old", .checked = rig.host->now}}});

    feature.refreshReadiness();
    ASSERT_TRUE(feature.task().has_value());
    // Only one writer has reached the probe while the gate is shut. The writers are checked one
    // after another, so Codex has to wait for Claude.
    ASSERT_TRUE(connectionsTestWaitUntil([&] { return probed.size() == 1; }));
    // A second refresh while the first holds the slot does nothing.
    feature.refreshReadiness();
    // The gate stays open from here, so the next writer's probe passes without another call.
    probeGate.open();
    ASSERT_TRUE(connectionsTestWaitUntil([&] { return !feature.task().has_value(); }));
    // The exact list proves two things: the second refresh added no checks, and the on-device
    // writer never goes through the connection probe.
    EXPECT_EQ(probed, (std::vector<BriefWriter>{BriefWriter::claude, BriefWriter::codex}));
    EXPECT_EQ(feature.readiness().at(BriefWriter::claude).reason, "Ready");
    EXPECT_EQ(feature.readiness().at(BriefWriter::codex).reason, "Ready");
    EXPECT_EQ(feature.readiness().at(BriefWriter::apple).reason, connectionsTestNotEligible);
}

TEST_F(BriefFeatureConnections, AModelThatEndsWhileTheCheckIsLoggedPublishesNothing)
{
    // A ready model is needed so that the check passes and goes on to write its recovery mark. It
    // must be in place before the feature is made.
    rig.host->onDevice = std::make_unique<ReadyMeetingIntelligence>();
    BriefFeature& feature = make();
    QObject context;
    std::optional<BriefReadiness> result;
    connectionsTestStart(feature.checkConnection(BriefWriter::apple, true), context, result);
    // The recovery mark is being written; the model ends meanwhile.
    ASSERT_FALSE(result.has_value());
    // Drops the host while the feature stays alive. The check has to notice after its pause that
    // the host is gone, or it would publish a result for a model that has ended.
    rig.host.reset();
    ASSERT_TRUE(connectionsTestWaitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->ready);
    // This text differs from the one for a cancelled probe, so it shows that the check got past
    // the connection test and stopped at the later stage.
    EXPECT_EQ(result->reason, "Connection settings changed. Check again.");
    EXPECT_FALSE(feature.readiness().contains(BriefWriter::apple));
    EXPECT_FALSE(savedFileExists());
    EXPECT_TRUE(feature.assistantState().checking().empty());
}

TEST_F(BriefFeatureConnections, AFeatureThatEndsWhileItsProbeAnswersLeavesTheProbeWhole)
{
    TaskGate probeGate;
    bool probing = false;
    BriefFeature::Injections injections;
    // The answer is read from the probe's own state after its wait.
    injections.connectionProbe = [&probeGate, &probing, answer = QStringLiteral("Ready")](
                                     BriefCLI) -> QCoro::Task<Result<QString, BriefRunFailure>> {
        // A coroutine lambda keeps its captures in the lambda object and not in its own frame.
        // `answer` is read only after the wait, so the object has to outlive the feature that was
        // given it.
        probing = true;
        co_await probeGate.wait();
        co_return answer;
    };
    make(std::move(injections));
    QObject context;
    std::optional<BriefReadiness> result;
    connectionsTestStart(rig.feature->checkConnection(BriefWriter::codex, true), context, result);
    ASSERT_TRUE(connectionsTestWaitUntil([&] { return probing; }));
    // Ends the feature while the probe is held, so the gate can open only after the feature's own
    // members are gone.
    rig.feature.reset();
    probeGate.open();
    // The caller still gets a result although the feature no longer exists. It is the text for a
    // cancelled check, even though the probe itself answered "Ready".
    ASSERT_TRUE(connectionsTestWaitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->ready);
    EXPECT_EQ(result->reason, "Connection check cancelled or settings changed. Check again.");
}
