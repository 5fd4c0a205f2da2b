/*
 * Runs meeting preparation from the model's request down to a fake agent program started as a real
 * process. A test first has the agent reviewed into a profile, then scripts what the agent does,
 * builds a model around that profile, and asks for a preparation while pumping the event loop.
 * Results are read from the assistant state, the usage store and the files the agent leaves, where
 * a missing record file shows that it was not started. The call guard, the usage store and the
 * home folder are shared by the cases of one test, so each case has to leave them as it found
 * them.
 */
#include "AppModel/PreparationLifecycle.h"
#include "AssistantRuntimes/AgentProcessGroups.h"
#include "AssistantRuntimes/AssistantUsagePreferences.h"
#include "AssistantRuntimes/AssistantUsageStore.h"
#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "Briefs/AgentLifecycle.h"
#include "Briefs/AgentPrepStorage.h"
#include "Briefs/EncryptedPrepCache.h"
#include "Briefs/KeychainPrepKeyResolver.h"
#include "Briefs/NativePrepKeyStore.h"
#include "Platform/NativeKeychainReader.h"

#include "AppModelFixture.h"
#include "TarnwickUnified/AssistantRuntimes/FakeAgent/ReviewedFakeAgent.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/SyntheticPreparation.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <sys/prctl.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>
#include "TestSupport/Skips.h"
#include "AppModel/AgentFeatures.h"
#include "AppModel/AdaptiveLifecycle.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// An empty value counts as unset. Tests that depend on the private session call this first and
// skip themselves when it is false.
bool agentE2EInSession() { return !qEnvironmentVariableIsEmpty("PELLMOOR_SESSION_INNER"); }

// Says yes to every question, at once or when the test lets a held answer go.
class AgentE2EAlerts final : public AgentPrepAlerts {
public:
    bool hold = false;
    // Counts held questions as well as answered ones, so a test can tell that a question was put
    // even before it is answered.
    int asked = 0;
    std::vector<std::function<void(bool)>> held;

    void ask(const AgentPrepAlert&, std::function<void(bool)> answered) override
    {
        ++asked;
        if (hold)
            held.push_back(std::move(answered));
        else
            answered(true);
    }
    // Answers at once with no path, the same as a user who cancels the dialog.
    void chooseSaveFile(const QString&, std::function<void(std::optional<QString>)> chosen) override { chosen(std::nullopt); }
};

// The files below the folder, at any depth, whose bytes hold the text as UTF-8.
QStringList agentE2EFilesHolding(const QString& folder, const QString& text)
{
    QStringList holding;
    // Hidden is needed to list dot files and to descend into dot folders such as .claude; without
    // it a leak there would go unnoticed.
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        QFile file(walk.next());
        // A file that cannot be opened is passed over, so the result lists only files that were
        // actually read.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            holding << file.fileName();
    }
    return holding;
}

bool agentE2EWrite(const QString& path, const QByteArray& bytes)
{
    // The result of mkpath is not looked at: if the folder could not be made, opening the file
    // below fails and the function returns false.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The work folder's server list: the notes server the profile's source reads.

// A run script that leaves a record at `path` if the agent is ever run for
// a preparation; it answers nothing, so such a run could not pass either.
QByteArray agentE2ERecordingRun(const QString& path)
{
    return "record " + FakeAgentFolder::escape(QFile::encodeName(path)) + "\n";
}

// A run script that prints the lines as Claude's stream.
QByteArray agentE2EStream(const QList<QByteArray>& lines)
{
    QByteArray script;
    // Each line is escaped by itself and gets its own "out" command, so quotes and backslashes in
    // the JSON reach the agent's output as part of the line.
    for (const QByteArray& line : lines)
        script += "out " + FakeAgentFolder::escape(line) + "\n";
    return script;
}

} // namespace

// A model over the real agent parts: the fake Claude as a reviewed profile's
// agent, run through the model's own runner, call guard, usage store and
// agent cache. HOME and the data folder are the test's own, so the agent's
// settings and the sealed cache land there.
class AgentPrepEndToEnd : public AppModelTest {
protected:
    // Makes this process the one that orphaned descendants are handed to, in place of init, so
    // grandchildren left by an agent stay its children and can be waited for here. The setting
    // lasts for the life of the process.
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // Both variables are set before any guard, profile or model exists, since the agent's
        // settings and the cache folder are looked up through them.
        m_environment.set("HOME", QFile::encodeName(m_home.path()));
        m_environment.set("XDG_DATA_HOME", QFile::encodeName(dataFolder()));
        auto guard = LiveAssistantCallGuard::make({QStringLiteral("pellmoor-calendar")},
                                                  {.clock = nullptr, .path = m_home.filePath(QStringLiteral("assistant-call-guard.json"))});
        ASSERT_TRUE(guard);
        m_guard = std::move(*guard);
    }
    void TearDown() override
    {
        // The model goes first: it was given a bare pointer to m_groups, and as a member of the
        // base fixture it would otherwise be destroyed after m_groups.
        m_model.reset();
        // Only a test that set m_keyring has a key to remove. The keyring outlives the test's
        // temporary folder, so the item would otherwise stay behind on it.
        if (m_keyring)
            m_keyring->remove(KeychainPrepKeyResolver(m_keyring).item());
    }

    QString dataFolder() const { return m_home.filePath(QStringLiteral("data")); }

    // A new fake agent and its profile, checked against the settings as they are now.
    ContextProfile reviewAgent()
    {
        // Destroys the agent of an earlier case and starts a fresh one, so paths taken from the
        // old agent must not be used after this call.
        m_agent.emplace();
        EXPECT_TRUE(m_agent->isValid());
        const auto profile = m_agent->profile();
        EXPECT_TRUE(profile) << "the fake agent could not be bound or audited";
        // With no profile the failure is already recorded; an empty profile lets the function
        // return a value, and the test goes on to fail in its own checks.
        return profile.value_or(ContextProfile{});
    }

    // A model whose meeting calendar lists one upcoming meeting and whose
    // settings' context check passed for `profile`. No keyring: the agent
    // cache stays in memory.
    AppModel& makeModel(const ContextProfile& profile, std::shared_ptr<KeychainReading> keyring = nullptr)
    {
        Settings stored;
        stored.assistantEnabled = true;
        stored.meetingPrepEnabled = true;
        stored.prepAssistant = PrepAssistant::claude;
        stored.roles = {{"work", CalendarRole::meeting}};
        AppModel& model = make({.stored = stored,
            .contextKeyring = std::move(keyring),
            .agents = {.callGuard = m_guard,
                .usage = m_usage,
                .groups = &m_groups,
                .profiles = [profile] { return std::vector<ContextProfile>{profile}; },
                .saveProfiles = [](const std::vector<ContextProfile>&) { return true; }}});
        model.setCalendars({CalendarInfo{.id = "work", .title = "Work", .account = "Work", .accountID = QStringLiteral("acct"), .color = "AA0000"}});
        // One meeting starting an hour after the fixture's start time and lasting 30 minutes: 5400
        // - 3600 = 1800 seconds.
        model.setEvents({Event{.id = "planning", .calendarID = "work", .title = "Quarterly planning", .start = start + 3600, .end = start + 5400}});
        m_alerts = std::make_shared<AgentE2EAlerts>();
        model.agentLifecycle().setAlerts(m_alerts);
        // What the settings page keeps once its check of the profile passed.
        model.agentLifecycle().saveProfile(profile);
        return model;
    }

    Event meeting() const { return m_model->eligibleEvents().at(0); }

    // Runs the event loop until the model's agent run has ended; false after a minute.
    bool runEnded()
    {
        QElapsedTimer clock;
        clock.start();
        while (m_model->agentLifecycle().isRunning()) {
            if (clock.elapsed() > 60000)
                return false;
            // The run makes progress through events on this thread, so the loop has to keep
            // pumping them. The 200 microsecond sleep keeps it from spinning at full load.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
        return true;
    }

    // Prepares the meeting as the user asks for it and waits for the run.
    void prepare()
    {
        m_model->agentLifecycle().prepareWithAgent(meeting(), false, false);
        // A fatal failure here returns from prepare() alone; the calling test carries on with its
        // own expectations.
        ASSERT_TRUE(runEnded()) << "the agent run did not end";
    }

    // Declared first and therefore destroyed last among these members, so the folder is still
    // there while the guard and the agent are torn down.
    QTemporaryDir m_home;
    ScopedEnvironment m_environment;
    AgentProcessGroups m_groups;
    std::shared_ptr<LiveAssistantCallGuard> m_guard;
    // Kept in memory, and shared by every model a test builds, so a count of recent runs covers
    // all cases so far.
    std::shared_ptr<AssistantUsageStore> m_usage = std::make_shared<AssistantUsageStore>(std::make_unique<MemoryUsagePreferences>());
    std::shared_ptr<KeychainReading> m_keyring;
    std::shared_ptr<AgentE2EAlerts> m_alerts;
    std::optional<ReviewedFakeAgent> m_agent;
};

TEST_F(AgentPrepEndToEnd, AConsentedRunShowsTheAgentsBriefWhichEnablingThePrivateCacheSealsUnderTheDataFolder)
{
    if (!agentE2EInSession())
        PELLMOOR_SKIP() << "needs the private desktop session of scripts/with-session.sh";
    m_keyring = std::make_shared<NativeKeychainReader>();
    // A random marker cannot occur in any file by chance, so finding it on disk means that this
    // very summary was written there.
    const QString marker = QStringLiteral("Marker-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const ContextProfile profile = reviewAgent();
    // The answer is scripted after the review. The run below still succeeds, so changing the
    // script does not count as a change to the reviewed agent.
    m_agent->answerWith(syntheticEventOnlyAnswer(marker + QStringLiteral(" confirm the prior follow-up.")));
    AppModel& model = makeModel(profile, m_keyring);

    prepare();
    EXPECT_EQ(m_alerts->asked, 1) << "consent, asked once";
    // A reference to the live state: the checks further down see what later calls have changed
    // without fetching it again.
    const AgentFeatureState& state = model.assistantState();
    EXPECT_EQ(state.agentStage(), "Limited context · review the draft");
    EXPECT_EQ(state.agentFailure(), std::nullopt);
    EXPECT_EQ(state.agentRunEventID(), std::nullopt);
    ASSERT_TRUE(state.agentBrief());
    EXPECT_TRUE(state.agentBrief()->candidate.summary.text.startsWith(marker));
    EXPECT_EQ(state.agentBriefs().count(meeting().id), 1u);
    ASSERT_EQ(m_usage->snapshot().recent.size(), 1u) << "the run was counted";
    EXPECT_EQ(m_usage->snapshot().recent.front().writer, BriefWriter::claude);

    // Without the key the brief is kept for this session only.
    const QString folder = EncryptedPrepCache::defaultDirectory();
    // Fatal on purpose: if the cache folder were outside the test's data folder, the steps below
    // would write into the real user's data.
    ASSERT_TRUE(folder.startsWith(dataFolder() + u'/')) << folder.toStdString();
    const QString sealed = folder + u'/' + state.agentBrief()->cacheKey + QStringLiteral(".sealed");
    EXPECT_FALSE(QFile::exists(sealed));

    // The user enables the cache: the key is made on the keyring, the brief sealed.
    ASSERT_TRUE(runTask(model.agentFeatures().storage().keyStore()->unlock()));
    ASSERT_TRUE(runTask(model.enablePrivateCache()));
    EXPECT_EQ(model.preparationLifecycle().privateCacheStatus(), "Encrypted cache enabled");
    EXPECT_TRUE(QFile::exists(sealed)) << sealed.toStdString();
    // The search covers the whole home folder and not just the cache, so a copy in a settings or
    // guard file would be caught as well.
    EXPECT_EQ(agentE2EFilesHolding(m_home.path(), marker), QStringList()) << "no file holds the summary in the clear";

    // The sealed brief answers the next request: the agent is not run again.
    const QString record = m_agent->folder.recordPath(QStringLiteral("claude"));
    // From here a started agent would leave the record and give no answer, so an unchanged brief
    // and an absent record together show that the cache answered.
    m_agent->setRun(agentE2ERecordingRun(record));
    // A copy, because state is live: comparing through the reference after the next prepare()
    // would compare the brief with itself.
    const ValidatedBrief first = *state.agentBrief();
    prepare();
    EXPECT_EQ(state.agentFailure(), std::nullopt);
    EXPECT_EQ(state.agentBrief(), first);
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_EQ(m_alerts->asked, 1) << "the same profile is not asked again";
}

TEST_F(AgentPrepEndToEnd, ABriefIsReadyOnlyWhenTheApprovedSourceShowedWhatItCites)
{
    // Both cases use this same answer, which claims "context_backed" and cites one note by its
    // link. Only the tool result differs, so any difference in the outcome comes from checking the
    // citation against what the tool returned.
    const QByteArray answer = R"({"schema_version":"tarnwick.prep.brief.v1","coverage":"context_backed",
      "summary":{"text":"The Atlas launch moved to May.","kind":"recorded","source_ids":["n1"]},
      "context":[{"text":"Launch date moved to May.","kind":"recorded","source_ids":["n1"]}],
      "actions":[],"talking_points":[],"questions":[],"limitations":[],
      "sources":[{"id":"n1","source_id":"work-notes","title":"Atlas notes","url":"https://notes.example.com/n/1","record_date":null}]})";
    struct Case {
        const char* name;
        QByteArray toolResult;
        QString stage;
        QString coverage;
    } cases[] = {
        {"the cited link in the tool's answer", R"({"title":"Atlas notes","url":"https://notes.example.com/n/1"})", "Ready", "context_backed"},
        {"the tool's answer without that link", R"({"title":"Atlas notes"})", "Limited context · review the draft", "partial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ContextProfile profile = reviewAgent();
        // The stream follows the order of a real session: start, tool call, tool result, final
        // answer. The result carries the id "t1" of the call, which is what ties the shown content
        // to the notes tool.
        m_agent->setRun(agentE2EStream({
            R"({"type":"system","subtype":"init","session_id":"sourced"})",
            R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"mcp__notes__search_notes","input":{"query":"Atlas"}}]}})",
            R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":)" + c.toolResult + "}]}}",
            R"({"type":"result","subtype":"success","is_error":false,"session_id":"sourced","structured_output":)"
                + QJsonDocument::fromJson(answer).toJson(QJsonDocument::Compact) + R"(,"usage":{"input_tokens":10,"output_tokens":5}})",
        }));
        AppModel& model = makeModel(profile);

        prepare();
        const AgentFeatureState& state = model.assistantState();
        EXPECT_EQ(state.agentFailure(), std::nullopt);
        EXPECT_EQ(state.agentStage(), c.stage);
        ASSERT_TRUE(state.agentBrief());
        // The coverage is read from the brief the model kept, not from the agent's text, which
        // says "context_backed" in both cases.
        EXPECT_EQ(state.agentBrief()->coverage, c.coverage);
    }
}

TEST_F(AgentPrepEndToEnd, ASettingsFileOfTheAgentChangedSinceTheCheckStopsTheRunBeforeTheAgentStarts)
{
    const QString userSettings = m_home.filePath(QStringLiteral(".claude/settings.json"));
    struct Case {
        const char* name;
        // A case with reviewed content needs an absolute path, since that content is written
        // before the agent's folder exists.
        QString path; // relative: in the agent's folder
        std::optional<QByteArray> reviewed; // written before the check; absent: as the agent's review leaves it
        std::optional<QByteArray> now;      // absent: removed since
    } cases[] = {
        {"the user's settings added", userSettings, std::nullopt, R"({"model":"opus"})"},
        {"the user's settings rewritten", userSettings, R"({"model":"opus"})", R"({"model":"sonnet"})"},
        {"the user's settings removed", userSettings, R"({"model":"opus"})", std::nullopt},
        {"the user's agent state added", m_home.filePath(QStringLiteral(".claude.json")), std::nullopt, "{}"},
        {"project settings added in the work folder", QStringLiteral("work/.claude/settings.local.json"), std::nullopt, "{}"},
        {"another server configured for the work folder", QStringLiteral("work/.mcp.json"), std::nullopt,
         R"({"mcpServers":{"notes":{"command":"notes-server"},"mail":{"command":"/bin/false"}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before reviewAgent(), so that the check takes this content as the approved
        // state.
        if (c.reviewed) {
            ASSERT_TRUE(agentE2EWrite(c.path, *c.reviewed));
        }
        const ContextProfile profile = reviewAgent();
        // Resolved only now because each case has a new agent with a folder of its own.
        const QString path = QDir::isAbsolutePath(c.path) ? c.path : QDir(m_agent->folder.path()).filePath(c.path);
        const QString record = m_agent->folder.recordPath(QStringLiteral("claude"));
        m_agent->setRun(agentE2ERecordingRun(record));
        AppModel& model = makeModel(profile);
        // The change comes after the profile was made and saved and before the run is asked for,
        // which is the gap the binding check has to cover.
        if (c.now)
            ASSERT_TRUE(agentE2EWrite(path, *c.now));
        else
            ASSERT_TRUE(QFile::remove(path));

        prepare();
        const AgentFeatureState& state = model.assistantState();
        EXPECT_EQ(state.agentFailure(), AgentPrepFailure::bindingChanged);
        EXPECT_EQ(state.agentStage(), message(AgentPrepFailure::bindingChanged));
        EXPECT_EQ(state.agentBrief(), std::nullopt);
        EXPECT_FALSE(QFile::exists(record)) << "the agent was run";
        // A run stopped by the binding check is not counted as usage. The store is shared by the
        // cases, so this also covers the earlier ones.
        EXPECT_TRUE(m_usage->snapshot().recent.empty());

        // The user's files lie in the home folder that all cases share; left there, they would
        // become part of what the next case's review approves. In the removal case there is
        // nothing left to remove and the result is ignored.
        QFile::remove(path);
        QDir(m_home.filePath(QStringLiteral(".claude"))).removeRecursively();
    }
}

TEST_F(AgentPrepEndToEnd, AGuardRefusalPausesTheRunWithTheGuardsOwnSentenceAndTheAgentNeverStarts)
{
    using Reason = AssistantCallBlock::Reason;
    struct Case {
        const char* name;
        Reason reason;
        // Makes the guard refuse agent calls; gives back what lets them go again.
        std::function<std::function<void()>(LiveAssistantCallGuard&)> refuse;
    } cases[] = {
        {"every call paused", Reason::manual,
         [](LiveAssistantCallGuard& guard) -> std::function<void()> {
             EXPECT_TRUE(guard.pause());
             return [&guard] { EXPECT_TRUE(guard.resume()); };
         }},
        {"another agent call running", Reason::busy,
         [](LiveAssistantCallGuard& guard) -> std::function<void()> {
             // Takes the slot for a running agent call and keeps it, so the preparation's own call
             // is refused as busy until finish() is called with this id.
             const auto running = guard.begin(AssistantCallPool::external);
             EXPECT_TRUE(running);
             if (!running)
                 return [] {};
             // The id is copied into the closure, since the local it comes from is gone when the
             // closure runs.
             return [&guard, id = *running] { guard.finish(id, AssistantCallPolicy::Outcome::succeeded); };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ContextProfile profile = reviewAgent();
        const QString record = m_agent->folder.recordPath(QStringLiteral("claude"));
        m_agent->setRun(agentE2ERecordingRun(record));
        AppModel& model = makeModel(profile);
        // Refusal starts only after the model is built, so the refusal meets the run itself and
        // not the setup.
        const auto release = c.refuse(*m_guard);

        prepare();
        const AgentFeatureState& state = model.assistantState();
        EXPECT_EQ(state.agentFailure(), AgentPrepFailure::safetyPaused);
        // The expected text is built from an equal block, so the test follows the guard's wording
        // and would fail if the model put a sentence of its own in its place.
        EXPECT_EQ(state.agentStage(), (AssistantCallBlock{.reason = c.reason, .pool = AssistantCallPool::external}.errorDescription()));
        EXPECT_EQ(state.agentBrief(), std::nullopt);
        EXPECT_FALSE(QFile::exists(record)) << "the agent was run";
        // The guard is shared by both cases: without this the manual pause would still be in force
        // when the second case expects "busy".
        release();
    }
}

TEST_F(AgentPrepEndToEnd, AnAgentProgramReplacedWhileConsentIsAskedIsNeverRun)
{
    struct Case {
        const char* name;
        bool inPlace; // the same file rewritten, or another one moved to its path
    } cases[] = {
        {"another program moved to its path", false},
        {"the program rewritten in place", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ContextProfile profile = reviewAgent();
        const QString record = m_agent->folder.recordPath(QStringLiteral("claude"));
        const QString replacementRecord = m_agent->folder.filePath(QStringLiteral("replacement.record"));
        m_agent->setRun(agentE2ERecordingRun(record));
        AppModel& model = makeModel(profile);
        // Set on the alerts object makeModel() has just installed; the question then stays open
        // while the program is swapped.
        m_alerts->hold = true;

        // Called directly because prepare() waits for the run to end, and here the test has to act
        // while consent is still pending.
        model.agentLifecycle().prepareWithAgent(meeting(), false, false);
        ASSERT_EQ(m_alerts->held.size(), 1u);
        EXPECT_EQ(model.assistantState().agentStage(), "Awaiting consent");

        // Any command line of the replacement, probe or run, leaves a record.
        const QByteArray replacement = "#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(replacementRecord) + "'\n";
        const QString program = m_agent->program();
        if (c.inPlace) {
            // Rewriting keeps the same inode and permission bits, so the path still names an
            // executable file and only its content differs.
            ASSERT_TRUE(agentE2EWrite(program, replacement));
        } else {
            const QString staged = m_agent->folder.filePath(QStringLiteral("staged"));
            ASSERT_TRUE(agentE2EWrite(staged, replacement));
            // A newly written file is not executable. Without this bit it could not start at all,
            // and the missing record would prove nothing.
            ASSERT_TRUE(QFile::setPermissions(staged, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            // rename() puts the other file at the path in one step, so the path is at no moment
            // without a program.
            ASSERT_EQ(::rename(QFile::encodeName(staged).constData(), QFile::encodeName(program).constData()), 0);
        }

        // Consent is given only now, after the swap, so the check that refuses the run must happen
        // after the answer and not just before the question.
        m_alerts->held.front()(true);
        ASSERT_TRUE(runEnded()) << "the agent run did not end";
        const AgentFeatureState& state = model.assistantState();
        EXPECT_EQ(state.agentFailure(), AgentPrepFailure::bindingChanged);
        EXPECT_EQ(state.agentBrief(), std::nullopt);
        EXPECT_FALSE(QFile::exists(replacementRecord)) << "the replacement was run";
        EXPECT_FALSE(QFile::exists(record));
    }
}

// Three meetings asked for 50 ms apart, each request replacing the one
// before, with an agent that answers at once and one that takes 2 s: the
// agent runs, timed by the agent itself from its start to its end (answered
// or stopped), never overlap, and the last meeting asked for gets its brief.
TEST_F(AgentPrepEndToEnd, RunsAskedForInQuickSuccessionNeverOverlap)
{
    if (!agentE2EInSession())
        PELLMOOR_SKIP() << "needs the private desktop session of scripts/with-session.sh";
    // With 0 ms a run can be over before the next request arrives; with 2000 ms a run that has
    // started is still at work when the next one comes 50 ms later, so it must be stopped first.
    for (const int answerAfterMs : {0, 2000}) {
        SCOPED_TRACE(answerAfterMs);
        const ContextProfile profile = reviewAgent();
        const QString stamps = m_agent->folder.filePath(QStringLiteral("runs.stamps"));
        // The stamp command comes before the sleep, so the start is on record even for a run that
        // is stopped while it waits.
        m_agent->answerWith(syntheticEventOnlyAnswer(QStringLiteral("Confirm the prior follow-up.")),
            "stamp " + FakeAgentFolder::escape(QFile::encodeName(stamps)) + "\nsleep " + QByteArray::number(answerAfterMs) + "\n");
        AppModel& model = makeModel(profile);
        // Replaces the single meeting of makeModel() with three in order of start, so that indexes
        // 0 to 2 below pick m1, m2 and m3.
        model.setEvents({Event{.id = "m1", .calendarID = "work", .title = "Planning", .start = start + 3600, .end = start + 5400},
            Event{.id = "m2", .calendarID = "work", .title = "Review", .start = start + 7200, .end = start + 9000},
            Event{.id = "m3", .calendarID = "work", .title = "Retro", .start = start + 10800, .end = start + 12600}});

        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                (void)settleUntil([] { return false; }, 50); // 50 ms of the event loop
            model.agentLifecycle().prepareWithAgent(model.eligibleEvents().at(std::size_t(i)), false, false);
        }

        // Every run the agent started has ended, and the slot is free.
        struct Run {
            // -1 means not stamped yet; the wait below takes a run as finished only when both
            // values are 0 or more.
            qint64 start = -1;
            qint64 end = -1;
        };
        std::map<QByteArray, Run> runs;
        const auto readStamps = [&] {
            runs.clear();
            QFile file(stamps);
            // No file yet means that no run has started, which leaves the map empty.
            if (!file.open(QIODevice::ReadOnly))
                return;
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                // A line reads as process id, "start" or another word for the end, and a time: "41
                // start 1000" sets the start of run 41 to 1000. The empty piece after the last
                // newline does not have three parts and is skipped.
                if (parts.size() == 3)
                    (parts[1] == "start" ? runs[parts[0]].start : runs[parts[0]].end) = parts[2].toLongLong();
            }
        };
        ASSERT_TRUE(settleUntil(
            [&] {
                readStamps();
                // The check for an empty map is needed because all_of holds for no elements, which
                // would end the wait before the first run had stamped anything.
                return !model.agentLifecycle().isRunning() && !runs.empty()
                    && std::ranges::all_of(runs, [](const auto& run) { return run.second.start >= 0 && run.second.end >= 0; });
            },
            60000)) << model.agentLifecycle().isRunning() << " runs " << runs.size() << " stage "
                     << model.assistantState().agentStage().toStdString() << " message "
                     << model.adaptiveLifecycle().message().toStdString();
        std::vector<Run> ordered;
        for (const auto& [pid, run] : runs)
            ordered.push_back(run);
        // The map is ordered by the text of the process id, which says nothing about time.
        std::ranges::sort(ordered, {}, &Run::start);
        // Comparing neighbours is enough once sorted: if each run starts no earlier than the end
        // of the one before, no two overlap. Runs of 1000 to 3000 and 3100 to 5100 pass; a second
        // start at 2900 fails.
        for (std::size_t i = 1; i < ordered.size(); ++i)
            EXPECT_GE(ordered[i].start, ordered[i - 1].end) << "run " << i << " started before the one before it ended";
        EXPECT_TRUE(model.assistantState().agentBriefs().contains(QStringLiteral("m3")))
            << runs.size() << " " << model.assistantState().agentStage().toStdString() << " asked " << m_alerts->asked;
        QFile::remove(stamps);
        // The model is dropped before the next pass replaces the agent it was built for.
        m_model.reset();
    }
}
