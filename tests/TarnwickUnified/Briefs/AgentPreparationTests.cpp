#include "Briefs/FakeAgentPreparation.h"
#include "Briefs/NativeAgentPreparation.h"

#include "AssistantRuntimes/AgentProcessGroups.h"
#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "PreparationContract/BriefCandidate.h"
#include "PreparationContract/BriefValidator.h"
#include "TarnwickUnified/AssistantRuntimes/FakeAgent/FakeAgentFolder.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/SyntheticPreparation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tarnwick;
using tarnwick::testing::FakeAgentFolder;
using tarnwick::testing::runTask;
using tarnwick::testing::syntheticContextProfile;
using tarnwick::testing::syntheticMeeting;
using tarnwick::testing::syntheticMeetingStart;

namespace {

// A fixed zone, so the requests do not depend on the zone of the machine running the tests.
const QTimeZone agentPreparationZone(QByteArrayLiteral("Europe/Berlin"));

// The progress texts of one run, in order.
struct AgentPreparationProgressLog {
    std::vector<QString> lines;
    // The returned callback points back to this log, so the log must outlive the run that reports
    // to it.
    AgentStreamCollector::Progress callback()
    {
        return [this](QString text) -> QCoro::Task<void> {
            lines.push_back(std::move(text));
            co_return;
        };
    }
};

// Gives nullopt in two cases: the run succeeded, or it failed with an error that is not the
// adapter's own, such as a block by the call guard.
std::optional<AgentAdapterError> agentPreparationOwnError(const AgentPreparing::Outcome& outcome)
{
    if (outcome)
        return std::nullopt;
    const auto* own = std::get_if<AgentAdapterError>(&outcome.error());
    return own ? std::optional(*own) : std::nullopt;
}

} // namespace

TEST(FakeAgentPreparation, AnswersWithTheBundledBriefForTheMeetingThatThenPassesValidation)
{
    const Event meeting = syntheticMeeting();
    struct Case {
        PrepAssistant provider;
        QString progress;
    } cases[] = {
        {PrepAssistant::claude, QStringLiteral("Preparing with Claude · synthetic demo")},
        {PrepAssistant::codex, QStringLiteral("Preparing with OpenAI Codex · synthetic demo")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawText(c.provider).toStdString());
        const ContextProfile profile = syntheticContextProfile(c.provider);
        // The request is built for the same instant that the validator is given below, so time
        // cannot be what makes the brief fail.
        const PrepRequest request = PrepRequest::build(meeting, profile, syntheticMeetingStart - 3600, agentPreparationZone);
        AgentPreparationProgressLog progress;
        FakeAgentPreparation service(std::chrono::milliseconds(0));

        // The empty stop token can never ask for a stop, so this run goes to its end.
        const auto outcome = runTask(service.prepare(request, profile, {{"PATH", "/usr/bin"}}, progress.callback(), {}));

        ASSERT_TRUE(outcome);
        EXPECT_EQ(progress.lines, std::vector<QString>{c.progress});
        EXPECT_EQ(outcome->sessionID, QStringLiteral("synthetic-owned-session"));
        // The outcome's own evidence and session id go in with the text. Validation therefore
        // shows that the parts of the answer fit together, not merely that the text can be read.
        const auto validated = BriefValidator::validate(outcome->data.toStdString(), request, profile, outcome->evidence,
                                                        syntheticMeetingStart - 3600, QStringLiteral("key"), outcome->sessionID);
        ASSERT_TRUE(validated);
        EXPECT_EQ(validated->candidate.summary.text, QStringLiteral("Review the selected synthetic meeting and confirm the prior follow-up."));
        ASSERT_FALSE(validated->candidate.sources.empty());
        EXPECT_EQ(validated->candidate.sources.front().record_date, QStringLiteral("2026-03-13"));
        // The evidence must name the very link the brief cites, or the brief would read as unobserved.
        EXPECT_TRUE(validated->observedCitationIDs.contains(validated->candidate.sources.front().id));
        // A source that was not available must be named in the evidence, even though the brief as
        // a whole is valid.
        EXPECT_TRUE(outcome->evidence.unavailable.contains(QStringLiteral("work-documents")));
    }
}

TEST(FakeAgentPreparation, AStopBeforeOrDuringTheDelayEndsCancelledWithNoAnswer)
{
    const ContextProfile profile = syntheticContextProfile(PrepAssistant::codex);
    const PrepRequest request = PrepRequest::build(syntheticMeeting(), profile, syntheticMeetingStart, agentPreparationZone);
    for (const bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "stopped before the call" : "stopped during the delay");
        std::stop_source stop;
        if (stopFirst)
            stop.request_stop();
        else
            QTimer::singleShot(20, [&stop] { stop.request_stop(); });
        AgentPreparationProgressLog progress;
        // Long enough that only the stop can end the wait within the test's time.
        FakeAgentPreparation service(std::chrono::minutes(10));

        const auto outcome = runTask(service.prepare(request, profile, {}, progress.callback(), stop.get_token()));

        EXPECT_EQ(agentPreparationOwnError(outcome), AgentAdapterError{AgentPrepFailure::cancelled});
        // One line in both rounds: the progress text is sent even when the stop was asked for
        // before the call.
        EXPECT_EQ(progress.lines.size(), 1u);
    }
}

// Prepares a real runner, guard and usage store around the scripted programs. The three are shared
// pointers so that a test can give up its own share during a run.
class NativeAgentPreparationRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(agents.isValid());
        ASSERT_TRUE(temporary.isValid());
        // The folder has to exist before TMPDIR names it, or programs that create temporary files
        // there would fail.
        ASSERT_TRUE(QDir().mkpath(temporary.filePath("tmp")));
        environment.set("TMPDIR", QFile::encodeName(temporary.filePath("tmp")));
        // The guard keeps its state in a file under the test's own folder, so calls counted by one
        // test do not carry over to the next. Making it can fail, hence the check before it is
        // moved out.
        auto made = LiveAssistantCallGuard::make({QStringLiteral("pellmoor-calendar")},
                                                 {.clock = nullptr, .path = temporary.filePath(QStringLiteral("assistant-call-guard.json"))});
        ASSERT_TRUE(made);
        guard = std::move(*made);
        // Preferences held in memory keep these runs out of the user's own usage figures.
        usage = std::make_shared<AssistantUsageStore>(std::make_unique<MemoryUsagePreferences>());
        runner = std::make_shared<NativeAgentProcessRunner>(groups);
    }

    // The synthetic profile, run by the stand-in agent named for its provider.
    ContextProfile profile(PrepAssistant provider) const
    {
        ContextProfile profile = syntheticContextProfile(provider);
        // Codex gets the program of that name, and any other provider gets the one named claude,
        // so a script must be set under the same name.
        profile.executable = agents.program(provider == PrepAssistant::codex ? QStringLiteral("codex") : QStringLiteral("claude"));
        profile.workDirectory = agents.path();
        return profile;
    }

    FakeAgentFolder agents;
    QTemporaryDir temporary;
    tarnwick::testing::ScopedEnvironment environment;
    // Declared before the runner that is built on it, so the fixture releases its runner first.
    AgentProcessGroups groups;
    std::shared_ptr<AgentRunning> runner;
    std::shared_ptr<LiveAssistantCallGuard> guard;
    std::shared_ptr<AssistantUsageStore> usage;
};

TEST_F(NativeAgentPreparationRun, RunsTheProfilesAgentWithTheCallersEnvironmentAndOutlivesTheService)
{
    // Makes one script line that prints the JSON. Escaping comes before the line break is added,
    // so the break still ends the command.
    const auto out = [](const QByteArray& json) { return "out " + FakeAgentFolder::escape(json) + "\n"; };
    // The script records the call first, then plays two messages: the first opens session s1, the
    // second carries the structured output. That output, {"answer":"claude"}, is what must arrive
    // as the outcome's data.
    agents.setScript(QStringLiteral("claude"),
                     "record " + FakeAgentFolder::escape(QFile::encodeName(agents.recordPath(QStringLiteral("claude")))) + "\n"
                         + out(R"({"type":"system","subtype":"init","session_id":"s1"})")
                         + out(R"({"type":"result","subtype":"success","is_error":false,"session_id":"s1",)"
                               R"("structured_output":{"answer":"claude"},"usage":{"input_tokens":10,"output_tokens":5}})"));
    const ContextProfile claude = profile(PrepAssistant::claude);
    const PrepRequest request = PrepRequest::build(syntheticMeeting(), claude, syntheticMeetingStart, agentPreparationZone);
    // The second variable is there to be recognised: it shows that the program received the
    // caller's environment and not the one of the test process.
    const AgentEnvironmentMap callers{{"PATH", "/usr/bin:/bin"}, {"PELLMOOR_MARK", "caller's own"}};
    AgentPreparationProgressLog progress;

    // The service, runner and guard lose their other owners once the run has started: the run keeps what it needs.
    auto service = std::make_unique<NativeAgentPreparation>(runner, true, guard, usage);
    auto task = service->prepare(request, claude, callers, progress.callback(), {});
    // The task is already running at this point, so anything it still read through the destroyed
    // service would be freed memory.
    service.reset();
    runner.reset();
    guard.reset();
    const auto outcome = runTask(std::move(task));

    ASSERT_TRUE(outcome) << (agentPreparationOwnError(outcome) ? "own error" : "guard error");
    EXPECT_EQ(outcome->data, QByteArray(R"({"answer":"claude"})"));
    EXPECT_EQ(outcome->sessionID, QStringLiteral("s1"));
    ASSERT_FALSE(progress.lines.empty());
    EXPECT_EQ(progress.lines.front(), QStringLiteral("Starting Claude"));
    const auto seen = agents.record(QStringLiteral("claude"));
    ASSERT_TRUE(seen);
    // A copy, because takeRunMark removes the run's mark from the list it is given. What is left
    // is compared in full, so one extra inherited variable would fail the test.
    QList<QByteArray> environment = seen->environment;
    EXPECT_TRUE(tarnwick::testing::takeRunMark(environment)) << "every run carries the mark of its own";
    EXPECT_EQ(environment, (QList<QByteArray>{"PATH=/usr/bin:/bin", "PELLMOOR_MARK=caller's own"}));
    ASSERT_FALSE(seen->arguments.isEmpty());
    EXPECT_EQ(seen->arguments.front(), "--print"); // Claude's command line, not Codex's
    // The usage store was shared with the service too, and the finished run is counted there
    // exactly once, under Claude.
    ASSERT_EQ(usage->snapshot().recent.size(), 1u);
    EXPECT_EQ(usage->snapshot().recent.front().writer, BriefWriter::claude);
}

TEST_F(NativeAgentPreparationRun, WithoutAGuardOrARunnerNothingStarts)
{
    // The script does nothing but record its call, so a missing record at the end means that the
    // program was not started in either case.
    agents.setScript(QStringLiteral("claude"),
                     "record " + FakeAgentFolder::escape(QFile::encodeName(agents.recordPath(QStringLiteral("claude")))) + "\n");
    const ContextProfile claude = profile(PrepAssistant::claude);
    const PrepRequest request = PrepRequest::build(syntheticMeeting(), claude, syntheticMeetingStart, agentPreparationZone);
    struct Case {
        const char* name;
        bool withGuard;
        bool withRunner;
        // Holds either a block from the guard or the adapter's own error. The second case picks
        // its alternative by index, the first converts directly from the block.
        GuardedCallError<AgentAdapterError> error;
    } cases[] = {
        {"no guard", false, true, AssistantCallBlock{.reason = AssistantCallBlock::Reason::storage}},
        {"no runner", true, false, GuardedCallError<AgentAdapterError>(std::in_place_index<2>, AgentAdapterError{AgentPrepFailure::startup})},
    };
    for (const auto& c : cases) {
        // Each case takes away one of the two and keeps the other, so the error can be traced to
        // the missing part: a storage block without the guard, a startup failure without the
        // runner.
        NativeAgentPreparation service(c.withRunner ? runner : nullptr, false, c.withGuard ? guard : nullptr, nullptr);
        AgentPreparationProgressLog progress;
        const auto outcome = runTask(service.prepare(request, claude, {}, progress.callback(), {}));
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(outcome.error(), c.error) << c.name;
    }
    EXPECT_FALSE(agents.record(QStringLiteral("claude")));
}
