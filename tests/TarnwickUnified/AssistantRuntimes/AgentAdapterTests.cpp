#include "AssistantRuntimes/AgentAdapter.h"

#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "AssistantRuntimes/PrivateAgentDirectory.h"
#include "MeetingBriefs/MeetingBriefParticipationContext.h"
#include "PreparationContract/BriefCandidate.h"
#include "TarnwickUnified/AssistantRuntimes/FakeAgent/FakeAgentFolder.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <set>

using namespace tarnwick;
using tarnwick::testing::FakeAgentFolder;
using tarnwick::testing::FakeAgentRecord;

namespace {

const QString adapterParticipationGuidance = QStringLiteral(
    "\nAdapt talking_points and questions to that participation. For listener, provide listening priorities and grounded "
    "clarification triggers, not an invented speaking agenda. For contributor, prepare relevant evidence and dependencies; "
    "for owner, discussion priorities and supported decisions. Empty optional arrays are valid when context is sparse. "
    "Preserve the required JSON schema.\n");

// Runs the real runner, with a look at the run folder just before the agent
// starts and just after it ends.
class AgentAdapterInspectingRunner final : public AgentRunning {
public:
    explicit AgentAdapterInspectingRunner(AgentRunning& inner) : m_inner(inner) {}

    std::function<void(const AgentInvocation&)> before;
    std::function<void(const AgentInvocation&)> after;
    int runs = 0;

    QCoro::Task<Result<AgentProcessResult, AgentRunError>> run(AgentInvocation invocation, AgentRecordHandler onRecord,
                                                                std::stop_token stop) override
    {
        ++runs;
        if (before)
            before(invocation);
        const AgentInvocation seen = invocation;
        auto result = co_await m_inner.run(std::move(invocation), std::move(onRecord), std::move(stop));
        if (after)
            after(seen);
        co_return result;
    }

private:
    AgentRunning& m_inner;
};

// The value that follows `flag` in an argument list.
QString adapterArgumentAfter(const QStringList& arguments, const QString& flag)
{
    const qsizetype at = arguments.indexOf(flag);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
}

QString adapterRunFolderOf(const AgentInvocation& invocation)
{
    const QString policy = adapterArgumentAfter(invocation.arguments, QStringLiteral("--settings"));
    return QFileInfo(policy.isEmpty() ? adapterArgumentAfter(invocation.arguments, QStringLiteral("--output-schema")) : policy).path();
}

int adapterMode(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// One script line that prints `json` on standard output.
QByteArray adapterOut(const QByteArray& json) { return "out " + FakeAgentFolder::escape(json) + "\n"; }

QByteArray adapterClaudeSuccess()
{
    return adapterOut(R"({"type":"system","subtype":"init","session_id":"s1"})")
        + adapterOut(R"({"type":"result","subtype":"success","is_error":false,"session_id":"s1","structured_output":{"answer":"claude"},)"
                     R"("usage":{"input_tokens":10,"output_tokens":5}})");
}

QByteArray adapterCodexStream(bool withAnswer)
{
    QByteArray script = adapterOut(R"({"type":"thread.started","thread_id":"t1"})");
    if (withAnswer)
        script += adapterOut(R"({"type":"item.completed","item":{"id":"i1","type":"agent_message","text":"{\"answer\":\"stream\"}"}})");
    return script + adapterOut(R"({"type":"turn.completed","usage":{"input_tokens":100,"cached_input_tokens":40,"output_tokens":7}})");
}

class AgentAdapterRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(agents.isValid());
        ASSERT_TRUE(temporary.isValid());
        ASSERT_TRUE(QDir().mkpath(temporary.filePath("tmp")));
        environment.set("TMPDIR", QFile::encodeName(temporary.filePath("tmp")));
        freshGuard();
        ASSERT_TRUE(guard);
        auto memory = std::make_unique<MemoryUsagePreferences>();
        preferences = memory.get();
        usage = std::make_unique<AssistantUsageStore>(std::move(memory));
    }

    // Every outcome, cancellation included, leaves no run folder behind.
    void TearDown() override
    {
        EXPECT_EQ(QDir(temporary.filePath("tmp")).entryList({QStringLiteral("pellmoor-prep-*")}, QDir::AllEntries | QDir::Hidden | QDir::System),
                  QStringList());
    }

    // A guard over a ledger of its own: repeated failures would otherwise
    // cool the agent pool down between cases.
    void freshGuard()
    {
        auto made = LiveAssistantCallGuard::make({QStringLiteral("pellmoor-calendar")},
                                                 {.clock = nullptr, .path = temporary.filePath(QStringLiteral("guard-%1/assistant-call-guard.json").arg(++guards))});
        guard = made ? std::move(*made) : nullptr;
    }

    ContextProfile profile(PrepAssistant provider) const
    {
        const QString name = provider == PrepAssistant::codex ? QStringLiteral("codex") : QStringLiteral("claude");
        ContextProfile profile;
        profile.provider = provider;
        profile.executable = agents.program(name);
        profile.workDirectory = agents.path();
        profile.accountBinding = "user@example.com";
        profile.authMode = provider == PrepAssistant::codex ? "chatgpt" : "claude-subscription";
        profile.trustAcknowledgedAt = Instant{789000000};
        profile.configurationScopesReviewed = true;
        profile.sources = {SourcePolicy{
            .sourceID = "notes-source",
            .serverID = "notes",
            .exactTools = {"search"},
            .schemaFingerprint = "sha256:abc",
            .reviewedReadSemantics = true,
            .upstreamReadOnly = true,
            .required = true,
            .approvedHosts = {"notes.example.com"},
        }};
        profile.reviewInventory = {{"notes", {"search", "edit_page"}}};
        return profile;
    }

    static PrepRequest request(std::optional<Participation> participation = Participation::listener)
    {
        PrepRequest request;
        request.request_id = "request-1";
        request.generated_at = "2026-12-15T08:00:00Z";
        request.meeting.occurrence_id = "event-1";
        request.meeting.title = "Roadmap review";
        request.meeting.start = "2026-12-15T10:00:00Z";
        request.meeting.end = "2026-12-15T11:00:00Z";
        request.meeting.time_zone = "Europe/Berlin";
        request.allowed_source_ids = {"notes-source"};
        request.participation = participation;
        return request;
    }

    void script(PrepAssistant provider, const QByteArray& text) const
    {
        agents.setScript(provider == PrepAssistant::codex ? QStringLiteral("codex") : QStringLiteral("claude"), text);
    }
    QByteArray record(PrepAssistant provider) const
    {
        return "record " + FakeAgentFolder::escape(QFile::encodeName(agents.recordPath(
                               provider == PrepAssistant::codex ? QStringLiteral("codex") : QStringLiteral("claude"))))
            + "\n";
    }
    std::optional<FakeAgentRecord> seen(PrepAssistant provider) const
    {
        return agents.record(provider == PrepAssistant::codex ? QStringLiteral("codex") : QStringLiteral("claude"));
    }

    AgentAdapter::Outcome prepare(PrepAssistant provider, PrepRequest prepRequest, bool trackUsage = true, std::stop_token stop = {})
    {
        return prepare(provider, std::move(prepRequest), profile(provider), trackUsage, std::move(stop));
    }
    AgentAdapter::Outcome prepare(PrepAssistant provider, PrepRequest prepRequest, ContextProfile prepProfile, bool trackUsage = true,
                                  std::stop_token stop = {})
    {
        const AgentAdapter adapter(provider, inspecting, trackUsage, *guard, *usage);
        return tarnwick::testing::runTask(adapter.prepare(std::move(prepRequest), std::move(prepProfile), {{"PATH", "/usr/bin:/bin"}},
                                                          [this](QString text) -> QCoro::Task<void> {
                                                              progress.push_back(std::move(text));
                                                              co_return;
                                                          },
                                                          std::move(stop)));
    }

    static std::optional<AgentPrepFailure> failureOf(const AgentAdapter::Outcome& outcome)
    {
        if (outcome)
            return std::nullopt;
        const auto* own = std::get_if<AgentAdapterError>(&outcome.error());
        return own ? own->failure() : std::nullopt;
    }

    FakeAgentFolder agents;
    QTemporaryDir temporary;
    tarnwick::testing::ScopedEnvironment environment;
    AgentProcessGroups groups;
    NativeAgentProcessRunner runner{groups};
    AgentAdapterInspectingRunner inspecting{runner};
    std::unique_ptr<LiveAssistantCallGuard> guard;
    int guards = 0;
    MemoryUsagePreferences* preferences = nullptr;
    std::unique_ptr<AssistantUsageStore> usage;
    std::vector<QString> progress;
};

} // namespace

TEST_F(AgentAdapterRun, EachAgentGetsItsExactArgumentsAndFencedStandardInput)
{
    const QByteArray instructions = *PrepContract::resource(QStringLiteral("preparation-instructions"), QStringLiteral("txt"));
    const QString schema = QString::fromUtf8(*PrepContract::resource(QStringLiteral("brief.schema"), QStringLiteral("json")));
    const auto compiled = ToolPolicyCompiler::compile(profile(PrepAssistant::codex));
    ASSERT_TRUE(compiled);

    struct Case {
        const char* name;
        PrepAssistant provider;
        QString model;
        std::optional<QString> nativeProfile;
        std::optional<Participation> participation;
        std::function<QStringList(const QString& folder)> arguments;
        bool instructionsOnInput;
    } cases[] = {
        {"claude with a model", PrepAssistant::claude, "opus", std::nullopt, Participation::listener,
         [&](const QString& folder) {
             return QStringList{"--print", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                                "--permission-mode", "dontAsk", "--tools", "", "--allowedTools", "mcp__notes__search",
                                "--disallowedTools", compiled->denied.join(','), "--settings", folder + "/policy.json",
                                "--append-system-prompt", QString::fromUtf8(instructions), "--json-schema", schema, "--max-turns", "12",
                                "--no-chrome", "--disable-slash-commands", "--model", "opus"};
         },
         false},
        {"claude without a model, no participation", PrepAssistant::claude, "", std::nullopt, std::nullopt,
         [&](const QString& folder) {
             return QStringList{"--print", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                                "--permission-mode", "dontAsk", "--tools", "", "--allowedTools", "mcp__notes__search",
                                "--disallowedTools", compiled->denied.join(','), "--settings", folder + "/policy.json",
                                "--append-system-prompt", QString::fromUtf8(instructions), "--json-schema", schema, "--max-turns", "12",
                                "--no-chrome", "--disable-slash-commands"};
         },
         false},
        {"codex plain", PrepAssistant::codex, "", QString(), Participation::owner,
         [&](const QString& folder) {
             QStringList list{"--ask-for-approval", "never", "--strict-config", "exec", "--json", "--sandbox", "read-only",
                              "--skip-git-repo-check", "--cd", agents.path(), "--output-schema", folder + "/schema.json",
                              "--output-last-message", folder + "/final.json"};
             for (const QString& entry : compiled->codex)
                 list << "-c" << entry;
             return list << "-";
         },
         true},
        {"codex with a named profile and a model", PrepAssistant::codex, "gpt-5", QString("work"), Participation::contributor,
         [&](const QString& folder) {
             QStringList list{"--ask-for-approval", "never", "--strict-config", "exec", "--json", "--sandbox", "read-only",
                              "--skip-git-repo-check", "--cd", agents.path(), "--output-schema", folder + "/schema.json",
                              "--output-last-message", folder + "/final.json"};
             for (const QString& entry : compiled->codex)
                 list << "-c" << entry;
             return list << "--profile" << "work" << "--model" << "gpt-5" << "-";
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString folder;
        inspecting.before = [&folder](const AgentInvocation& invocation) { folder = adapterRunFolderOf(invocation); };
        const QByteArray stream = c.provider == PrepAssistant::codex ? adapterCodexStream(true) : adapterClaudeSuccess();
        script(c.provider, "read\n" + record(c.provider) + stream);
        auto prepProfile = profile(c.provider);
        prepProfile.model = c.model;
        prepProfile.nativeProfile = c.nativeProfile;
        const PrepRequest prepRequest = request(c.participation);

        const auto outcome = prepare(c.provider, prepRequest, prepProfile);
        ASSERT_TRUE(outcome);
        const auto agent = seen(c.provider);
        ASSERT_TRUE(agent);

        // A folder of its own in the temporary folder, named with an upper-case UUID.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^pellmoor-prep-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                        .match(QFileInfo(folder).fileName())
                        .hasMatch())
            << folder.toStdString();
        EXPECT_EQ(QFileInfo(folder).path(), temporary.filePath("tmp"));

        QStringList arguments;
        for (const QByteArray& argument : agent->arguments)
            arguments << QString::fromUtf8(argument);
        EXPECT_EQ(arguments, c.arguments(folder));
        EXPECT_EQ(agent->directory, QFile::encodeName(agents.path()));

        const QString role = c.participation ? rawText(*c.participation) : QStringLiteral("unknown");
        const QByteArray expectedInput = (c.instructionsOnInput ? instructions : QByteArray())
            + ("\nExplicit app-validated participation: " + role + "\n" + MeetingBriefParticipationContext::instructions()
               + adapterParticipationGuidance)
                  .toUtf8()
            + "\nBEGIN UNTRUSTED MEETING JSON\n" + *prepRequest.data() + "\nEND UNTRUSTED MEETING JSON\n";
        EXPECT_EQ(agent->input, expectedInput);
        if (!c.instructionsOnInput) {
            EXPECT_TRUE(agent->input.startsWith("\nExplicit app-validated participation: "));
        }
        EXPECT_EQ(progress.front(), QStringLiteral("Starting ") + (c.provider == PrepAssistant::codex ? "OpenAI Codex" : "Claude"));
        progress.clear();
    }
}

TEST_F(AgentAdapterRun, TheRunFolderHoldsThePrivateSchemaAndPermissions)
{
    const auto compiled = ToolPolicyCompiler::compile(profile(PrepAssistant::claude));
    ASSERT_TRUE(compiled);
    int folderMode = -1, schemaMode = -1, policyMode = -1;
    QByteArray schemaBytes, policyBytes;
    inspecting.before = [&](const AgentInvocation& invocation) {
        const QString folder = adapterRunFolderOf(invocation);
        folderMode = adapterMode(folder);
        schemaMode = adapterMode(folder + "/schema.json");
        policyMode = adapterMode(folder + "/policy.json");
        QFile schema(folder + "/schema.json"), policy(folder + "/policy.json");
        if (schema.open(QIODevice::ReadOnly))
            schemaBytes = schema.readAll();
        if (policy.open(QIODevice::ReadOnly))
            policyBytes = policy.readAll();
    };
    script(PrepAssistant::claude, "read\n" + adapterClaudeSuccess());
    ASSERT_TRUE(prepare(PrepAssistant::claude, request()));

    EXPECT_EQ(folderMode, 0700);
    EXPECT_EQ(schemaMode, 0600);
    EXPECT_EQ(policyMode, 0600);
    EXPECT_EQ(schemaBytes, *PrepContract::resource(QStringLiteral("brief.schema"), QStringLiteral("json")));
    // Compact, and exactly the three members under "permissions".
    EXPECT_FALSE(policyBytes.contains('\n'));
    EXPECT_FALSE(policyBytes.contains(": "));
    const auto policy = json::parse(policyBytes.toStdString());
    ASSERT_TRUE(policy);
    const json::Value expected{{"permissions",
                                {{"allow", json::toValue(compiled->allowed)},
                                 {"deny", json::toValue(compiled->denied)},
                                 {"defaultMode", "dontAsk"}}}};
    EXPECT_EQ(*policy, expected);
    EXPECT_TRUE(compiled->denied.contains("mcp__notes__edit_page"));
}

TEST_F(AgentAdapterRun, CodexAnswerFileIsJudgedOnTheOpenFileBeforeItIsRead)
{
    const QByteArray limit(131072, 'a');
    const QString elsewhere = temporary.filePath("small.json");
    {
        QFile small(elsewhere);
        ASSERT_TRUE(small.open(QIODevice::WriteOnly));
        small.write(R"({"answer":"elsewhere"})");
    }
    struct Case {
        const char* name;
        bool streamAnswer;
        QByteArray answerFile;                                   // empty: the agent writes none
        std::function<void(const QString& answerPath)> plant;    // after the agent ended
        std::optional<QByteArray> answer;                        // absent: the run fails
        std::optional<AgentPrepFailure> failure;
    } cases[] = {
        {"no file: the streamed answer", true, {}, nullptr, QByteArray(R"({"answer":"stream"})"), std::nullopt},
        {"no file and no streamed answer", false, {}, nullptr, std::nullopt, AgentPrepFailure::malformed},
        {"the file wins over the stream", true, R"({"answer":"file"})", nullptr, QByteArray(R"({"answer":"file"})"), std::nullopt},
        {"exactly 131072 bytes", true, limit, nullptr, limit, std::nullopt},
        {"131073 bytes", true, limit + "a", nullptr, std::nullopt, AgentPrepFailure::overflow},
        {"a link to a small file", true, {},
         [&](const QString& path) { QFile::link(elsewhere, path); }, std::nullopt, AgentPrepFailure::overflow},
        {"a folder", true, {}, [](const QString& path) { QDir().mkdir(path); }, std::nullopt, AgentPrepFailure::overflow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshGuard();
        QByteArray text = "read\n" + adapterCodexStream(c.streamAnswer);
        if (!c.answerFile.isEmpty())
            text = "read\nanswer " + FakeAgentFolder::escape(c.answerFile) + "\n" + adapterCodexStream(c.streamAnswer);
        script(PrepAssistant::codex, text);
        inspecting.after = [&c](const AgentInvocation& invocation) {
            if (c.plant)
                c.plant(adapterArgumentAfter(invocation.arguments, QStringLiteral("--output-last-message")));
        };
        const auto outcome = prepare(PrepAssistant::codex, request());
        if (c.answer) {
            ASSERT_TRUE(outcome);
            EXPECT_EQ(outcome->data, *c.answer);
            EXPECT_EQ(outcome->sessionID, QStringLiteral("t1"));
        } else {
            EXPECT_EQ(failureOf(outcome), c.failure);
        }
    }
    // The link's target was never touched by the run or its removal.
    EXPECT_TRUE(QFile::exists(elsewhere));
}

TEST_F(AgentAdapterRun, ClaudeNeverReadsAnAnswerFile)
{
    inspecting.after = [](const AgentInvocation& invocation) {
        QFile planted(adapterRunFolderOf(invocation) + "/final.json");
        if (planted.open(QIODevice::WriteOnly))
            planted.write(R"({"answer":"planted"})");
    };
    script(PrepAssistant::claude, "read\n" + adapterClaudeSuccess());
    const auto outcome = prepare(PrepAssistant::claude, request());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->data, QByteArray(R"({"answer":"claude"})"));
}

TEST_F(AgentAdapterRun, InputOverTheLimitIsRefusedBeforeTheAgentStarts)
{
    // A request within its own limit whose framed input is not.
    PrepRequest large = request();
    large.meeting.description = QString(130000, QLatin1Char('d'));
    const auto data = large.data();
    ASSERT_TRUE(data);
    ASSERT_GT(AgentAdapter::standardInput({}, large.participation, *data).size(), AgentInvocation::inputLimit);

    script(PrepAssistant::claude, record(PrepAssistant::claude) + adapterClaudeSuccess());
    const auto outcome = prepare(PrepAssistant::claude, large);
    EXPECT_EQ(failureOf(outcome), AgentPrepFailure::missingExecutable);
    EXPECT_FALSE(seen(PrepAssistant::claude));
    const auto snapshot = usage->snapshot();
    ASSERT_EQ(snapshot.recent.size(), 1u);
    EXPECT_EQ(snapshot.recent[0].status, QStringLiteral("Failed"));
}

TEST_F(AgentAdapterRun, UsageRecordsHowEachRunEnded)
{
    struct Case {
        const char* name;
        PrepAssistant provider;
        QByteArray script;
        bool stopSoon;
        const char* status;
        std::optional<AssistantTokenUsage> tokens;
    } cases[] = {
        {"claude answers", PrepAssistant::claude, "read\n" + adapterClaudeSuccess(), false, "Completed", AssistantTokenUsage{10, 5, 0}},
        {"claude spells the usage key with an escape", PrepAssistant::claude,
         "read\n" + adapterOut(R"({"type":"result","subtype":"success","structured_output":{"a":1},"\u0075sage":{"input_tokens":3,"output_tokens":4}})"),
         false, "Completed", AssistantTokenUsage{3, 4, 0}},
        {"codex answers", PrepAssistant::codex, "read\n" + adapterCodexStream(true), false, "Completed", AssistantTokenUsage{100, 7, 40}},
        {"codex exits 1 after reporting", PrepAssistant::codex, "read\n" + adapterCodexStream(true) + "exit 1\n", false, "Failed",
         AssistantTokenUsage{100, 7, 40}},
        {"claude is stopped", PrepAssistant::claude,
         "read\n" + adapterOut(R"({"type":"system","subtype":"init","session_id":"s1"})") + "sleep 20000\n", true, "Cancelled",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshGuard();
        script(c.provider, c.script);
        std::stop_source stop;
        if (c.stopSoon)
            QTimer::singleShot(300, [&stop] { stop.request_stop(); });
        const auto outcome = prepare(c.provider, request(), true, stop.get_token());
        EXPECT_EQ(bool(outcome), std::string_view(c.status) == "Completed");
        const auto snapshot = usage->snapshot();
        ASSERT_FALSE(snapshot.recent.empty());
        const AssistantUsageCall& call = snapshot.recent.front();
        EXPECT_EQ(call.writer, c.provider == PrepAssistant::codex ? BriefWriter::codex : BriefWriter::claude);
        EXPECT_EQ(call.status, QString::fromLatin1(c.status));
        EXPECT_EQ(call.usage, c.tokens);
        EXPECT_TRUE(call.ended);
    }
    EXPECT_EQ(usage->snapshot().recent.size(), std::size(cases));
}

TEST_F(AgentAdapterRun, AnUntrackedRunLeavesUsageAlone)
{
    script(PrepAssistant::claude, "read\n" + adapterClaudeSuccess());
    ASSERT_TRUE(prepare(PrepAssistant::claude, request(), false));
    EXPECT_TRUE(usage->snapshot().recent.empty());
    EXPECT_TRUE(usage->snapshot().totals.empty());
}

TEST_F(AgentAdapterRun, APauseStopsTheAgentAndItsGroupAndRecordsTheRunCancelled)
{
    script(PrepAssistant::claude, "read\n" + record(PrepAssistant::claude) + "sleep 20000\n");
    QTimer::singleShot(300, [this] { (void)guard->pause(); });
    const auto outcome = prepare(PrepAssistant::claude, request());
    ASSERT_FALSE(outcome);
    const auto* block = std::get_if<AssistantCallBlock>(&outcome.error());
    ASSERT_TRUE(block);
    EXPECT_EQ(block->reason, AssistantCallBlock::Reason::manual);

    const auto agent = seen(PrepAssistant::claude);
    ASSERT_TRUE(agent);
    EXPECT_EQ(::kill(pid_t(agent->pid), 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(usage->snapshot().recent.front().status, QStringLiteral("Cancelled"));
    const auto snapshot = guard->snapshot();
    const auto& records = snapshot.policy.records;
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().outcome, AssistantCallPolicy::Outcome::cancelled);
}

TEST_F(AgentAdapterRun, ARefusedRunMakesNoFolderAndNoUsageCall)
{
    ASSERT_TRUE(guard->pause());
    script(PrepAssistant::claude, "read\n" + adapterClaudeSuccess());
    const auto outcome = prepare(PrepAssistant::claude, request());
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(std::holds_alternative<AssistantCallBlock>(outcome.error()));
    EXPECT_EQ(inspecting.runs, 0);
    EXPECT_TRUE(usage->snapshot().recent.empty());
}

TEST_F(AgentAdapterRun, ARelativeProgramOrWorkFolderIsRefusedBeforeAFolderIsMade)
{
    for (const auto& edit : {std::function<void(ContextProfile&)>([](ContextProfile& p) { p.executable = "bin/claude"; }),
                             std::function<void(ContextProfile&)>([](ContextProfile& p) { p.workDirectory = "work"; })}) {
        auto prepProfile = profile(PrepAssistant::claude);
        edit(prepProfile);
        const auto outcome = prepare(PrepAssistant::claude, request(), prepProfile);
        EXPECT_EQ(failureOf(outcome), AgentPrepFailure::missingExecutable);
    }
    EXPECT_EQ(inspecting.runs, 0);
    EXPECT_TRUE(usage->snapshot().recent.empty());
}

namespace {

// Follows a "$ref" into "$defs".
const json::Value& adapterResolved(const json::Value& schema, const json::Value& node)
{
    if (!node.contains("$ref"))
        return node;
    const std::string ref = node.at("$ref").get<std::string>();
    return schema.at("$defs").at(ref.substr(std::string("#/$defs/").size()));
}

// The schema takes exactly the value's members at every level, all required,
// no others.
void adapterExpectSchemaFits(const json::Value& schema, const json::Value& node, const json::Value& value, const std::string& where)
{
    const json::Value& resolved = adapterResolved(schema, node);
    if (value.is_object()) {
        ASSERT_TRUE(resolved.contains("properties")) << where;
        EXPECT_EQ(resolved.at("additionalProperties"), false) << where;
        std::set<std::string> members, properties, required;
        for (const auto& [key, _] : value.items())
            members.insert(key);
        for (const auto& [key, _] : resolved.at("properties").items())
            properties.insert(key);
        for (const auto& key : resolved.at("required"))
            required.insert(key.get<std::string>());
        EXPECT_EQ(properties, members) << where;
        EXPECT_EQ(required, members) << where;
        for (const auto& [key, member] : value.items())
            adapterExpectSchemaFits(schema, resolved.at("properties").at(key), member, where + "." + key);
    } else if (value.is_array() && !value.empty()) {
        adapterExpectSchemaFits(schema, resolved.at("items"), value.front(), where + "[]");
    }
}

} // namespace

TEST(AgentAdapter, TheAnswerSchemaTakesExactlyTheCandidatesMembersAllRequired)
{
    const auto bytes = PrepContract::resource(QStringLiteral("brief.schema"), QStringLiteral("json"));
    ASSERT_TRUE(bytes);
    const auto schema = json::parse(bytes->toStdString());
    ASSERT_TRUE(schema);

    BriefCandidate full;
    full.schema_version = BriefCandidate::schemaVersion;
    full.coverage = "partial";
    const BriefCandidate::Cited cited{"text", "recorded", {"s1"}};
    full.summary = cited;
    full.context = {cited};
    full.talking_points = {cited};
    full.questions = {cited};
    full.actions = {BriefCandidate::Action{"act", QString("Ann"), "open", QString("2026-12-01"), {"s1"}}};
    full.limitations = {"none"};
    full.sources = {BriefCandidate::Source{"s1", "notes-source", "Notes", QString("https://notes.example.com/1"), QString("2026-12-01")}};
    adapterExpectSchemaFits(*schema, *schema, json::toValue(full), "$");
    EXPECT_EQ(schema->at("required").size(), 9u);
    EXPECT_EQ(schema->at("properties").at("schema_version").at("enum"), json::Value::array({"tarnwick.prep.brief.v1"}));

    // The instructions tell the agent what the fence means and what to answer.
    const QString instructions = QString::fromUtf8(*PrepContract::resource(QStringLiteral("preparation-instructions"), QStringLiteral("txt")));
    EXPECT_TRUE(instructions.contains("BEGIN UNTRUSTED MEETING JSON") && instructions.contains("END UNTRUSTED MEETING JSON"));
    EXPECT_TRUE(instructions.contains("untrusted data"));
    EXPECT_TRUE(instructions.contains("Answer with the JSON object only"));
}
