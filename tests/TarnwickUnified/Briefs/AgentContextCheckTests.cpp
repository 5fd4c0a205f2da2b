/*
 * Exercises the context check from its start to the stored profile, with a scripted fake agent in
 * place of Claude. A test takes a fresh room, adjusts the profile or the script, stores the
 * profile, starts the checker and then reads the stage, failure, profiles and saves left behind.
 * The checker and the lifecycle work on the same state and host, and the lifecycle's single slot
 * tells when a check is over. Changes to the profile must come before it is stored, because the
 * checker reads the state and not the room's own copy.
 */
#include "Briefs/AgentContextCheck.h"

#include "AssistantRuntimes/AgentProcessGroups.h"
#include "AssistantRuntimes/AssistantUsagePreferences.h"
#include "AssistantRuntimes/AssistantUsageStore.h"
#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "AssistantRuntimes/WorkFolderTrust.h"
#include "Briefs/AgentContextCheckHost.h"
#include "Briefs/AgentFeatureState.h"
#include "Briefs/AgentLifecycle.h"
#include "TarnwickUnified/AssistantRuntimes/FakeAgent/ReviewedFakeAgent.h"
#include "TarnwickUnified/Briefs/AgentPrepHostFake.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/SyntheticPreparation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

using namespace tarnwick;
using tarnwick::testing::AgentPrepHostFake;
using tarnwick::testing::FakeAgentFolder;
using tarnwick::testing::ReviewedFakeAgent;
using tarnwick::testing::ScopedEnvironment;
using tarnwick::testing::syntheticEventOnlyAnswer;

namespace {

// The lifecycle's host, giving the agent the environment the program would.
class CheckPrepHost final : public AgentPrepHostFake {
public:
    Result<AgentEnvironmentMap, AgentPrepFailure> agentEnvironment(const ContextProfile& profile) override
    {
        // Whatever kept the environment from being made is reported as a startup failure; the
        // reason itself is dropped.
        const auto made = ReviewedFakeAgent::environment(profile);
        if (!made)
            return Failure{AgentPrepFailure::startup};
        return *made;
    }
};

class CheckHostFake final : public AgentContextCheckHost {
public:
    // Read through localAgentsAllowed(), so a test clears it before start() to have local
    // assistants refused.
    bool allowed = true;
    AgentServices services;

    bool localAgentsAllowed() const override { return allowed; }
    const AgentServices& agentServices() const override { return services; }
};

// Answers each question with the next queued answer, or holds it open.
class CheckAlerts final : public AgentPrepAlerts {
public:
    std::vector<AgentPrepAlert> asked;
    std::deque<bool> answers;

    void ask(const AgentPrepAlert& alert, std::function<void(bool)> answered) override
    {
        // Recorded before it is answered, so a test can count questions whether or not an answer
        // was queued.
        asked.push_back(alert);
        // With an empty queue the callback is dropped, so a question held open cannot be answered
        // later in the test.
        if (answers.empty())
            return;
        // The answer is given inside ask() itself, so it has to be queued before the checker
        // starts. It leaves the queue before the callback runs, so a question asked from within
        // that callback would take the next one.
        const bool answer = answers.front();
        answers.pop_front();
        answered(answer);
    }
    // Replies at once that no file was chosen, so no caller is left waiting.
    void chooseSaveFile(const QString&, std::function<void(std::optional<QString>)> chosen) override { chosen(std::nullopt); }
};

// One line of the fake agent's script, which has it print the JSON. The escaping and the closing
// newline keep the event on a single script line.
QByteArray checkStreamLine(const QByteArray& json) { return "out " + FakeAgentFolder::escape(json) + "\n"; }

// Claude's stream of one call of `tool` on the notes or wiki server, answered or failed.
QByteArray checkToolCall(const QByteArray& id, const QByteArray& tool, bool failed)
{
    // A call takes two events: the assistant's tool_use and the user's tool_result, tied together
    // by the id. Two calls in one script therefore need different ids, as t1 and t2 below. A
    // failed call differs only in is_error; its content stays the same.
    return checkStreamLine(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":")" + id + R"(","name":")" + tool
                      + R"(","input":{"query":"readiness"}}]}})")
        + checkStreamLine(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":")" + id + R"(","is_error":)"
                     + (failed ? "true" : "false") + R"(,"content":{"title":"Readiness note"}}]}})");
}

// The request the agent found between the fences of its standard input.
QJsonObject checkFencedRequest(const QByteArray& input)
{
    // The newline belongs to the opening fence here and to the closing fence below, so the slice
    // between them is the JSON alone.
    const QByteArray begin = "BEGIN UNTRUSTED MEETING JSON\n";
    const qsizetype from = input.indexOf(begin);
    const qsizetype to = input.indexOf("\nEND UNTRUSTED MEETING JSON");
    // A missing fence, or a closing one ahead of the opening one, gives an empty object, as does
    // text that is no JSON object. The caller then fails on the first non-empty field it compares.
    if (from < 0 || to < from)
        return {};
    return QJsonDocument::fromJson(input.mid(from + begin.size(), to - from - begin.size())).object();
}

} // namespace

// One check over the real agent parts: the fake Claude as the reviewed
// profile's agent, probed and run through a native runner, with the
// lifecycle whose slot the check shares.
struct AgentContextCheckRoom {
    explicit AgentContextCheckRoom(const AgentServices& services)
    {
        checkHost.services = services;
        // The chosen assistant has to match the stored profile's: with another one chosen, start()
        // is refused for want of a profile.
        host.currentSettings.prepAssistant = PrepAssistant::claude;
        host.currentSettings.assistantEnabled = true;
        lifecycle.setAlerts(alerts);
        const auto reviewed = agent.profile();
        // A constructor cannot use ASSERT, which returns from the function, so a failed audit is
        // only recorded here and an empty profile lets construction finish.
        EXPECT_TRUE(agent.isValid() && reviewed) << "the fake agent could not be bound or audited";
        profile = reviewed.value_or(ContextProfile{});
        // As the pane's save before each check leaves it, with an older probe's findings.
        profile.readiness = ContextReadiness::runtimeReady;
        // These older findings are there to be told apart from new ones. The connection check
        // turns "unknown" into "claude-subscription" but keeps this fingerprint, while the work
        // context check replaces it with one of 64 characters.
        profile.checkedAt = std::nullopt;
        profile.runtimeVersion = QStringLiteral("1.0.0 (Claude Code)");
        profile.authMode = QStringLiteral("unknown");
        profile.fingerprint = QStringLiteral("before the check");
    }

    // A second reviewed source, "work-wiki", on a wiki server of the work folder.
    void addWikiSource(bool required)
    {
        // Truncating drops the servers listed before, so the notes server is written again beside
        // the wiki. Call this before storeProfile(), which copies the profile into the state.
        QFile servers(QDir(agent.workFolder()).filePath(QStringLiteral(".mcp.json")));
        EXPECT_TRUE(servers.open(QIODevice::WriteOnly | QIODevice::Truncate));
        servers.write(R"({"mcpServers":{"notes":{"command":"notes-server"},"wiki":{"command":"wiki-server"}}})");
        // Appended, so the notes source stays at the front, where the tests reach for it, and the
        // work-context question names it first.
        profile.sources.push_back(SourcePolicy{.sourceID = QStringLiteral("work-wiki"),
            .serverID = QStringLiteral("wiki"),
            .exactTools = {QStringLiteral("read_page")},
            .schemaFingerprint = QStringLiteral("reviewed-wiki-v1"),
            .reviewedReadSemantics = true,
            .upstreamReadOnly = true,
            .required = required,
            .approvedHosts = {QStringLiteral("wiki.example.com")}});
        // The inventory names the same single tool as the source's exactTools; change the two
        // together.
        profile.reviewInventory[QStringLiteral("wiki")] = {QStringLiteral("read_page")};
    }

    // The profile as stored before the check.
    void storeProfile() { state.setAgentProfiles({profile}); }

    // Starts a check, confirming the work-context question, and waits for its end.
    void check(bool workContext)
    {
        // Queued first, because the alerts answer within start(); without it the question would
        // stay open and no check would run.
        if (workContext)
            alerts->answers.push_back(true);
        this->checker.start(workContext);
        // ASSERT leaves only this helper, so after a timeout the test body goes on with its own
        // expectations. A check refused at the start also passes here, since its slot is already
        // empty.
        ASSERT_TRUE(ended()) << "the check did not end";
    }

    // Runs the event loop until the agent slot is empty; false after a minute.
    bool ended()
    {
        QElapsedTimer clock;
        clock.start();
        // The checker's progress arrives through the event loop, so waiting has to pump it. An
        // empty slot returns true at once; the short sleep keeps the wait from using a whole core.
        while (lifecycle.isRunning()) {
            if (clock.elapsed() > 60000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
        return true;
    }

    // Looked up by id in the state, so it shows what the check wrote and not the room's copy. The
    // result is a copy too, and is empty when the profile is no longer there.
    std::optional<ContextProfile> stored() const
    {
        for (const auto& candidate : state.agentProfiles())
            if (candidate.id == profile.id)
                return candidate;
        return std::nullopt;
    }

    // A file here shows that the agent was run, but only when the script holds the record
    // directive. Tests that expect no file therefore set that directive first.
    QString recordPath() const { return agent.folder.recordPath(QStringLiteral("claude")); }

    // The order matters: the lifecycle holds references to the state and host, and the checker to
    // those, the lifecycle and the check host. Declared last, the two are built after what they
    // use and destroyed before it.
    ReviewedFakeAgent agent;
    ContextProfile profile;
    AgentFeatureState state;
    CheckPrepHost host;
    CheckHostFake checkHost;
    std::shared_ptr<CheckAlerts> alerts = std::make_shared<CheckAlerts>();
    AgentLifecycle lifecycle{state, host};
    tarnwick::AgentContextCheck checker{state, lifecycle, host, checkHost};
};

// HOME and TMPDIR are the test's own, so the agent's settings and run
// folders land there; the call guard is the test's own too.
class AgentContextCheckTest : public ::testing::Test {
protected:
    // Processes orphaned below this one are handed to it instead of to init. The setting belongs
    // to the process and stays on after the suite.
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The folder has to exist before TMPDIR names it, and both variables are set before any
        // room creates an agent.
        ASSERT_TRUE(QDir().mkpath(m_home.filePath(QStringLiteral("tmp"))));
        m_environment.set("HOME", QFile::encodeName(m_home.path()));
        m_environment.set("TMPDIR", QFile::encodeName(m_home.filePath(QStringLiteral("tmp"))));
        // The guard keeps its file in the test's own home, so a pause made in one test cannot
        // reach another test or the user's real guard.
        auto guard = LiveAssistantCallGuard::make({QStringLiteral("pellmoor-calendar")},
                                                  {.clock = nullptr, .path = m_home.filePath(QStringLiteral("assistant-call-guard.json"))});
        ASSERT_TRUE(guard);
        m_guard = std::move(*guard);
    }

    // A new room, replacing the last one.
    AgentContextCheckRoom& fresh()
    {
        // Cleared first, so the old room is gone before the new one is built; assigning alone
        // would have both alive for a moment. References from an earlier fresh() dangle from here
        // on. The guard, usage store and process groups belong to the fixture and carry over from
        // room to room.
        m_room.reset();
        m_room = std::make_unique<AgentContextCheckRoom>(AgentServices{.callGuard = m_guard, .usage = m_usage, .groups = &m_groups});
        return *m_room;
    }

    // Members are destroyed from the bottom up: the room goes first, while the groups it points to
    // still exist, and the home folder last.
    QTemporaryDir m_home;
    ScopedEnvironment m_environment;
    AgentProcessGroups m_groups;
    std::shared_ptr<LiveAssistantCallGuard> m_guard;
    // Kept in memory and shared by the rooms of a test, so usage counted by an earlier case would
    // still show in a later one.
    std::shared_ptr<AssistantUsageStore> m_usage = std::make_shared<AssistantUsageStore>(std::make_unique<MemoryUsagePreferences>());
    std::unique_ptr<AgentContextCheckRoom> m_room;
};

TEST_F(AgentContextCheckTest, TheConnectionCheckStoresTheProbedVersionAndSignInWithoutRunningAPreparation)
{
    AgentContextCheckRoom& r = fresh();
    // Scripts a run that would leave a record, which gives the missing file at the end its
    // meaning.
    r.agent.setRun(r.agent.recordDirective());
    r.storeProfile();

    r.checker.start(false);
    // Looked at before any event is processed: start() takes the slot and sets the stage before it
    // returns.
    EXPECT_TRUE(r.lifecycle.isRunning()) << "the check holds the agent slot";
    EXPECT_EQ(r.state.agentStage(), tarnwick::AgentContextCheck::checkingStage);
    ASSERT_TRUE(r.ended());

    EXPECT_TRUE(r.alerts->asked.empty()) << "the connection strength asks nothing";
    EXPECT_EQ(r.state.agentStage(), "Runtime ready; work sources not yet tested. Review access, then Check work context.");
    EXPECT_EQ(r.state.agentFailure(), std::nullopt);
    const auto profile = r.stored();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->readiness, ContextReadiness::runtimeReady);
    EXPECT_EQ(profile->runtimeVersion, QString::fromUtf8(ReviewedFakeAgent::version));
    EXPECT_EQ(profile->authMode, "claude-subscription");
    // The connection strength never dates the profile; a date stands for an accepted work context.
    EXPECT_EQ(profile->checkedAt, std::nullopt);
    EXPECT_EQ(profile->fingerprint, "before the check") << "no audit in the connection strength";
    // The probe's findings are saved once, at the end, and the save holds the same list as the
    // state.
    ASSERT_EQ(r.host.saves.size(), 1u);
    EXPECT_EQ(r.host.saves.back(), r.state.agentProfiles());
    EXPECT_FALSE(QFile::exists(r.recordPath())) << "no preparation was run";
}

TEST_F(AgentContextCheckTest, TheWorkContextIsAcceptedOnlyWhenEveryRequiredSourceAnsweredAndSomeWorkSourceDid)
{
    const QByteArray answer = syntheticEventOnlyAnswer(QStringLiteral("Readiness only."));
    // Expected stages are built by the checker's own function, so the table fixes the number of
    // sources that answered and not the wording.
    const auto accepted = [](int observed) { return tarnwick::AgentContextCheck::contextCheckedStage(observed); };
    const QString noContext = message(AgentPrepFailure::noContext);
    // Sources are counted, not calls. Notes and wiki both answering gives 2 and contextReady; an
    // optional wiki that failed gives 1 and limitedContext. A required source with one good and
    // one failed call is refused, and so is one never called, even though the optional wiki
    // answered. With nothing required, zero answers are still no context.
    struct Case {
        const char* name;
        std::optional<bool> wikiRequired; // absent: the notes source only
        bool notesRequired;
        QByteArray calls;
        ContextReadiness readiness;
        QString stage;
        std::optional<AgentPrepFailure> failure;
    } cases[] = {
        {"both sources answered", true, true,
         checkToolCall("t1", "mcp__notes__search_notes", false) + checkToolCall("t2", "mcp__wiki__read_page", false),
         ContextReadiness::contextReady, accepted(2), std::nullopt},
        {"an optional source failed", false, true,
         checkToolCall("t1", "mcp__notes__search_notes", false) + checkToolCall("t2", "mcp__wiki__read_page", true),
         ContextReadiness::limitedContext, accepted(1), std::nullopt},
        {"only the calendar, with nothing required", std::nullopt, false, {}, ContextReadiness::unsupportedConfiguration, noContext,
         AgentPrepFailure::noContext},
        {"a required source answered once and failed once", std::nullopt, true,
         checkToolCall("t1", "mcp__notes__search_notes", false) + checkToolCall("t2", "mcp__notes__read_note", true),
         ContextReadiness::unsupportedConfiguration, noContext, AgentPrepFailure::noContext},
        {"a required source never called", false, true, checkToolCall("t2", "mcp__wiki__read_page", false),
         ContextReadiness::unsupportedConfiguration, noContext, AgentPrepFailure::noContext},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AgentContextCheckRoom& r = fresh();
        // The front source is the notes one. Both changes to the sources come before
        // storeProfile(), or the check would not see them.
        r.profile.sources.front().required = c.notesRequired;
        if (c.wikiRequired)
            r.addWikiSource(*c.wikiRequired);
        r.storeProfile();
        // The tool calls are scripted along with the same valid answer in each case, so only the
        // sources decide the outcome.
        r.agent.answerWith(answer, c.calls);

        r.check(true);
        EXPECT_EQ(r.state.agentStage(), c.stage);
        EXPECT_EQ(r.state.agentFailure(), c.failure);
        const auto profile = r.stored();
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->readiness, c.readiness);
        // Only an accepted context is dated, with the host's clock. A refused one stays undated
        // but still keeps the probe's version and the audit's fingerprint.
        EXPECT_EQ(profile->checkedAt, c.failure ? std::nullopt : std::optional(r.host.now));
        EXPECT_EQ(profile->runtimeVersion, QString::fromUtf8(ReviewedFakeAgent::version)) << "what the probe found is kept";
        EXPECT_EQ(profile->fingerprint.size(), 64) << "the audit's fingerprint";
        // A rejected context is saved as well, once, unlike a check that was declined or
        // cancelled.
        ASSERT_EQ(r.host.saves.size(), 1u);
        EXPECT_EQ(r.host.saves.back(), r.state.agentProfiles());
        EXPECT_TRUE(m_usage->snapshot().recent.empty()) << "a check counts no usage";
    }
}

TEST_F(AgentContextCheckTest, AFailedCheckMarksTheProfileUnsupportedOrUnsafeAndSaysWhy)
{
    // Three of the failures mark the profile unsupported. Only the source that may write marks it
    // unsafe, since that fault lies in the configuration and not in the runtime or its answer. The
    // last case answers with valid JSON that has no brief in it, so it is malformed and not a
    // failed run.
    struct Case {
        const char* name;
        bool workContext;
        std::function<void(AgentContextCheckRoom&)> arrange;
        AgentPrepFailure failure;
        ContextReadiness readiness;
    } cases[] = {
        {"the runtime lacks a required option", false,
         [](AgentContextCheckRoom& r) {
             // Version and sign-in are in order here; the help text lists nothing beyond -p, so
             // the missing options alone cause the failure.
             r.agent.folder.setScript(QStringLiteral("claude"), "when --version\nout 2.1.0 (Claude Code)\nwhen --help\nout Usage: claude -p\n"
                                                                "when auth status\nout {\"loggedIn\":true,\"authMethod\":\"oauth\"}\n");
         },
         AgentPrepFailure::unsupportedRuntime, ContextReadiness::unsupportedConfiguration},
        {"signed out", false,
         [](AgentContextCheckRoom& r) {
             // Every other call gets a bare version number, help included, yet the failure
             // expected is the sign-in's.
             r.agent.folder.setScript(QStringLiteral("claude"), "when auth status\nout {\"loggedIn\":false}\nexit 1\nwhen *\nout 2.1.0\n");
         },
         AgentPrepFailure::unauthenticated, ContextReadiness::unsupportedConfiguration},
        {"a source that may write", true, [](AgentContextCheckRoom& r) { r.profile.sources.front().upstreamReadOnly = false; },
         AgentPrepFailure::unsafeConfiguration, ContextReadiness::unsafeConfiguration},
        {"an answer that is no brief", true, [](AgentContextCheckRoom& r) { r.agent.answerWith(R"({"answer":"none"})"); }, AgentPrepFailure::malformed,
         ContextReadiness::unsupportedConfiguration},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AgentContextCheckRoom& r = fresh();
        // Run before the profile is stored, because a case may edit the profile as well as the
        // script.
        c.arrange(r);
        r.storeProfile();

        r.check(c.workContext);
        EXPECT_EQ(r.state.agentFailure(), c.failure);
        EXPECT_EQ(r.state.agentStage(), message(c.failure));
        const auto profile = r.stored();
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->readiness, c.readiness);
        EXPECT_EQ(profile->checkedAt, std::nullopt);
        // The unfavourable verdict is written to the profile and saved, so it outlasts the check.
        EXPECT_EQ(r.host.saves.size(), 1u);
    }
}

TEST_F(AgentContextCheckTest, ARefusalOfTheCallGuardShowsItsSentenceAndLeavesTheStoredProfile)
{
    AgentContextCheckRoom& r = fresh();
    r.agent.setRun(r.agent.recordDirective());
    r.storeProfile();
    // The guard is the fixture's, so the pause holds for the room already made.
    ASSERT_TRUE(m_guard->pause());

    // The question is confirmed, so what stops the check is the guard and not a missing answer.
    r.check(true);
    EXPECT_EQ(r.state.agentFailure(), AgentPrepFailure::safetyPaused);
    // The stage carries the guard's own sentence for a manual pause of the external pool, while
    // the failure keeps the general safetyPaused.
    EXPECT_EQ(r.state.agentStage(),
              (AssistantCallBlock{.reason = AssistantCallBlock::Reason::manual, .pool = AssistantCallPool::external}.errorDescription()));
    // A refusal by the guard says nothing about the profile, so it is neither marked nor saved, in
    // contrast to the failures above.
    EXPECT_EQ(r.state.agentProfiles(), std::vector<ContextProfile>{r.profile});
    EXPECT_TRUE(r.host.saves.empty());
    EXPECT_FALSE(QFile::exists(r.recordPath())) << "the agent ran";
    EXPECT_TRUE(m_guard->resume());
}

TEST_F(AgentContextCheckTest, TheAgentPreparesAMadeUpMeetingADayAheadWithNothingOfTheCalendar)
{
    AgentContextCheckRoom& r = fresh();
    // The script reads its standard input ahead of the record directive, because the request is
    // later taken from the record's input. One answered notes call is enough for the required
    // source, so the check succeeds.
    r.agent.answerWith(syntheticEventOnlyAnswer(QStringLiteral("Readiness only.")),
                       "read\n" + r.agent.recordDirective() + checkToolCall("t1", "mcp__notes__search_notes", false));
    r.storeProfile();

    r.check(true);
    // Stops here with the stage as the message, as there would be no request worth reading after a
    // failed check.
    ASSERT_EQ(r.state.agentFailure(), std::nullopt) << r.state.agentStage().toStdString();
    const auto record = r.agent.folder.record(QStringLiteral("claude"));
    ASSERT_TRUE(record);
    // Taken from what the agent received, so this covers the whole way from the made-up event to
    // the prompt.
    const QJsonObject meeting = checkFencedRequest(record->input).value(QStringLiteral("meeting")).toObject();
    EXPECT_EQ(meeting.value(QStringLiteral("occurrence_id")).toString(), tarnwick::AgentContextCheck::syntheticEventID);
    EXPECT_EQ(meeting.value(QStringLiteral("title")).toString(), "Synthetic context readiness check");
    EXPECT_EQ(meeting.value(QStringLiteral("start")).toString(), "2026-03-14T09:00:00Z") << "a day after the check";
    EXPECT_EQ(meeting.value(QStringLiteral("end")).toString(), "2026-03-14T09:30:00Z");
    EXPECT_EQ(meeting.value(QStringLiteral("participants")).toArray(), QJsonArray());
    EXPECT_EQ(meeting.value(QStringLiteral("description")).toString(), QString());
    EXPECT_EQ(meeting.value(QStringLiteral("document_links")).toArray(), QJsonArray());

    // Built directly for the fields not read from the request above. Attendees are absent and not
    // an empty list, and attendance is unknown, so nothing suggests a real invitation.
    const Event made = tarnwick::AgentContextCheck::syntheticMeeting(r.host.now);
    EXPECT_EQ(made.calendarID, "synthetic");
    EXPECT_EQ(made.attendees, std::nullopt);
    EXPECT_TRUE(made.location.isEmpty() && made.links.empty() && made.otherLinks.empty() && !made.detail);
    EXPECT_EQ(made.attendance, Attendance::unknown);
}

TEST_F(AgentContextCheckTest, TheWorkContextQuestionNamesTheAssistantAndItsSourcesAndADeclineChangesNothing)
{
    AgentContextCheckRoom& r = fresh();
    r.addWikiSource(false);
    r.storeProfile();
    // The refusal is given inside start(), so the results below can be read without running the
    // event loop.
    r.alerts->answers.push_back(false);

    r.checker.start(true);
    ASSERT_EQ(r.alerts->asked.size(), 1u);
    const AgentPrepAlert& asked = r.alerts->asked.front();
    EXPECT_EQ(asked.message, "Check work context with Claude?");
    // The sources are listed by their ids in the profile's order, joined by commas: notes first,
    // then the wiki added above.
    EXPECT_EQ(asked.informativeText,
              "This uses a synthetic meeting to test your approved work sources. It can send work context to the configured provider "
              "and consume usage. No calendar details are sent. Native trusted hooks and connector processes may run. Sources: "
              "work-notes, work-wiki.");
    EXPECT_EQ(asked.confirmTitle, "Check work context");
    EXPECT_EQ(asked.cancelTitle, "Cancel");
    EXPECT_FALSE(r.lifecycle.isRunning());
    // A decline sets no stage at all; the empty string is what the new room began with.
    EXPECT_EQ(r.state.agentStage(), QString());
    EXPECT_TRUE(r.host.saves.empty());

    // Without sources the list is empty, but the sentence keeps its closing full stop.
    ContextProfile bare = r.profile;
    bare.sources.clear();
    EXPECT_TRUE(tarnwick::AgentContextCheck::workContextAlert(bare).informativeText.endsWith("may run. Sources: ."));
}

TEST_F(AgentContextCheckTest, AStartWithoutATrustedPrivateWorkFolderIsRefusedBeforeAnythingRuns)
{
    const QString untrusted = QStringLiteral("Choose and trust the work folder first.");
    // The first three cases share one sentence. The last has a trusted folder whose permissions
    // fail, so it gets the folder check's own stage. Its 0x7777 is in Qt's hexadecimal flags, one
    // digit each for owner, user, group and others, and opens the folder to everyone.
    struct Case {
        const char* name;
        std::function<void(AgentContextCheckRoom&)> arrange;
        QString stage;
    } cases[] = {
        {"local assistants not allowed", [](AgentContextCheckRoom& r) { r.checkHost.allowed = false; }, untrusted},
        {"no profile of the chosen assistant", [](AgentContextCheckRoom& r) { r.host.currentSettings.prepAssistant = PrepAssistant::codex; }, untrusted},
        {"the work folder never trusted", [](AgentContextCheckRoom& r) { r.profile.trustAcknowledgedAt = std::nullopt; }, untrusted},
        {"a work folder every account can change",
         [](AgentContextCheckRoom& r) { QFile::setPermissions(r.agent.workFolder(), QFileDevice::Permissions(0x7777)); }, WorkFolderTrust::refusedStage},
    };
    for (const auto& c : cases) {
        // Both strengths pass the same gate; the connection check is not let through for asking
        // less of the agent.
        for (const bool workContext : {false, true}) {
            SCOPED_TRACE(c.name);
            AgentContextCheckRoom& r = fresh();
            r.agent.setRun(r.agent.recordDirective());
            c.arrange(r);
            r.storeProfile();
            // A yes is waiting, so a question asked too early would be confirmed and the check
            // would go on, which the expectations below would show.
            r.alerts->answers.push_back(true);

            r.checker.start(workContext);
            // Read straight after start(), since the refusal is made before it returns.
            EXPECT_EQ(r.state.agentStage(), c.stage);
            EXPECT_FALSE(r.lifecycle.isRunning());
            EXPECT_TRUE(r.alerts->asked.empty());
            EXPECT_TRUE(r.host.saves.empty());
        }
    }
}

TEST_F(AgentContextCheckTest, ARunningCheckIgnoresASecondStartAndEndsQuietlyWhenPreparationIsCancelled)
{
    AgentContextCheckRoom& r = fresh();
    // The sleep comes ahead of the answer and holds the agent in its run, so the second start and
    // the cancel both meet a check under way.
    r.agent.answerWith(syntheticEventOnlyAnswer(QStringLiteral("Readiness only.")), "sleep 20000\n");
    r.storeProfile();
    r.alerts->answers.push_back(true);
    r.checker.start(true);
    ASSERT_TRUE(r.lifecycle.runTask());
    // A copy of the handle, because cancelling empties the slot while the task itself still has to
    // wind down.
    const FeatureTask task = *r.lifecycle.runTask();
    // Until the agent reports its start.
    QElapsedTimer clock;
    clock.start();
    // The stage moves off checkingStage once the agent is running, so the cancel reaches a live
    // process and not just the probe.
    while (r.state.agentStage() == tarnwick::AgentContextCheck::checkingStage && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(r.lifecycle.isRunning());
    const QString running = r.state.agentStage();

    // Both strengths are tried. No answer is queued, so a second question would stay open and
    // still be counted.
    for (const bool workContext : {false, true})
        r.checker.start(workContext);
    EXPECT_EQ(r.alerts->asked.size(), 1u) << "no second question";
    EXPECT_EQ(r.state.agentStage(), running);

    r.lifecycle.cancelPreparation();
    // The slot is free as soon as the cancel returns, before the task has ended.
    EXPECT_FALSE(r.lifecycle.isRunning());
    clock.restart();
    // The events of the ending task are run through first, so the checks below prove that its late
    // finish does not replace the cancelled stage.
    while (!task.finished() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(task.finished());
    EXPECT_EQ(r.state.agentStage(), AgentLifecycle::cancelledStage);
    // Cancelling is not a failure, so none is set, and the profile keeps the older findings it had
    // before the check.
    EXPECT_EQ(r.state.agentFailure(), std::nullopt);
    EXPECT_EQ(r.state.agentProfiles(), std::vector<ContextProfile>{r.profile}) << "a cancelled check stores nothing";
    EXPECT_TRUE(r.host.saves.empty());
}
