/*
 * Checks how BriefCLI turns a writer's settings into agent command lines, child environments and
 * invocations, and when it refuses to. Helpers build a BriefCLI with fixed defaults, run its
 * argument coroutine to the end and fold the list or the failure into one variant, so a whole
 * outcome is compared at once. Most refusals are tested with a runner that counts requests, which
 * shows that the check comes before a process starts; the fixture's tests start fake agents
 * through the default runner. Expected command lines are kept in full, and several tests address
 * them by index, so a changed argument there moves the numbers used further down.
 */
#include "AssistantRuntimes/BriefCLI.h"

#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "MeetingBriefs/BriefResearch.h"
#include "TarnwickUnified/AssistantRuntimes/FakeAgent/FakeAgentFolder.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/ProcessRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <variant>
#include "TestSupport/Skips.h"

namespace tarnwick::brief_cli_arguments_tests {

using tarnwick::testing::FakeAgentFolder;

namespace {

// Only a name that appears in expected arguments and directories. Tests that start a process pass
// a folder that exists instead.
const QString briefCLIRunFolder = QStringLiteral("/tmp/pellmoor-prep-RUN");

// Every run it is asked for fails at once, and is counted.
class BriefCLICountingRunner final : public AgentRunning {
public:
    // The record handler and the stop token are ignored, so a test can rely on the list of
    // invocations and on the startup failure alone.
    QCoro::Task<Result<AgentProcessResult, AgentRunError>> run(AgentInvocation invocation, AgentRecordHandler, std::stop_token) override
    {
        // The request is kept before the failure is returned, so an empty list afterwards proves
        // that nobody asked for a run.
        invocations.append(std::move(invocation));
        co_return Failure{AgentRunError(AgentPrepFailure::startup)};
    }

    QList<AgentInvocation> invocations;
};

// The ASSERT returns from this helper only. A caller goes on after a failed open, though the test
// is still marked as failed. Empty permissions leave the file with those it got on creation.
void briefCLIWrite(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    // Permissions are set after the file is closed, so a mode without write access would not get
    // in the way of writing the bytes.
    if (permissions)
        QFile::setPermissions(path, permissions);
}

// Group and others get nothing here. An agent program that others can write to is refused, so
// copies meant to be accepted are given this mode.
constexpr QFileDevice::Permissions briefCLIOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The runner defaults to none, which suits the tests whose arguments are built without a probe.
// Tests that expect or forbid a probe pass their own.
BriefCLI briefCLIWriter(BriefWriter writer, const QString& path, std::shared_ptr<AgentRunning> runner = {})
{
    // The managed Codex path names a file that does not exist, so a configuration under /etc/codex
    // on the test machine cannot change an outcome. Tests then alter single fields of the returned
    // value.
    return BriefCLI{
        .writer = writer,
        .path = path,
        .directory = QUrl::fromLocalFile(QStringLiteral("/srv/work")),
        .profile = std::nullopt,
        .runner = std::move(runner),
        .research = false,
        .managedCodexPaths = {QStringLiteral("/nonexistent/codex/config.toml")},
    };
}

using BriefCLIOutcome = std::variant<QStringList, BriefCLIFailure>;

// Both results become alternatives of one variant, so a single EXPECT_EQ covers them: an
// unexpected failure compares unequal to the expected list instead of being dereferenced.
BriefCLIOutcome briefCLIArguments(const BriefCLI& writer, const AgentEnvironmentMap& environment = {},
                                  const QString& runFolder = briefCLIRunFolder)
{
    auto built = tarnwick::testing::runTask(BriefCLI::briefArguments(writer, runFolder, environment));
    if (!built)
        return built.error();
    return *built;
}

// Turns a specific failure, such as an AgentPrepFailure, into a BriefCLIFailure at the call and
// into the outcome variant on return, so that both sides of a comparison have the same type.
BriefCLIOutcome briefCLIFailed(BriefCLIFailure failure) { return failure; }

// The full line for Codex without a profile: 13 arguments up to the result path at index 12, then
// 13 pairs of "-c" and a setting at 12 + 1 to 38, then the dash at 39, which makes 40. The dash
// stays last because it tells Codex to read the prompt from standard input.
const QStringList briefCLIIsolatedCodex{
    "--no-daemon", "--ask-for-approval", "never", "--strict-config", "exec", "--ignore-user-config", "--ephemeral", "--json",
    "--sandbox", "read-only", "--skip-git-repo-check", "--output-last-message", "/tmp/pellmoor-prep-RUN/result.md",
    "-c", "features.shell_tool=false", "-c", "features.unified_exec=false", "-c", "features.multi_agent=false",
    "-c", "features.computer_use=false", "-c", "features.apps=false", "-c", "features.plugins=false", "-c", "features.hooks=false",
    "-c", "features.memories=false", "-c", "features.skill_mcp_dependency_install=false", "-c", "features.skill_search=false",
    "-c", "features.skip_host_skill_discovery=true", "-c", "project_doc_max_bytes=0", "-c", "web_search=\"disabled\"", "-",
};

// The flags that the "exec --help" probe has to find. A test removes one of them to play a Codex
// that lacks it.
const QByteArray briefCLICodexExecHelp =
    "--ignore-user-config --ephemeral --sandbox --output-last-message --strict-config --json --skip-git-repo-check";
// These two flags stand before "exec" in the command line, so they are looked for in the help of
// the program itself, not in that of the subcommand.
const QByteArray briefCLICodexHelp = "--no-daemon --ask-for-approval";

// The 23 arguments of a Claude research run, with only the settings document left open. Indexes
// used by the tests: 10 is the turn limit, 12 and 13 the system prompt, 17 the settings, 20 the
// allowed tools.
QStringList briefCLIResearch(const QString& settings)
{
    QStringList allowed = BriefResearch::allowedTools();
    // These two names are added to the allowed list after the research tools. A discovery run
    // keeps just these two.
    allowed << "ToolSearch" << "WaitForMcpServers";
    return {"-p", "--output-format", "stream-json", "--verbose", "--permission-mode", "dontAsk", "--tools", "default", "--no-chrome",
            "--max-turns", "25", "--no-session-persistence", "--append-system-prompt", BriefResearch::researchSystemPrompt(),
            "--setting-sources", "", "--settings", settings, "--disable-slash-commands", "--allowedTools", allowed.join(','),
            "--disallowedTools", BriefResearch::deniedBuiltins().join(',')};
}

// A folder for a reviewed profile: the agent program, a work folder, a home
// and the agent's configuration folder, whose settings configure the
// "notes" server the profile reviewed.
class BriefCLIProfileFolder {
public:
    explicit BriefCLIProfileFolder(PrepAssistant provider) : m_provider(provider)
    {
        // The three folders lie side by side in one temporary root, so a test can get from the
        // configuration folder to its empty neighbour "work".
        QDir root(m_root.path());
        root.mkpath("work");
        root.mkpath("home");
        root.mkpath("config");
        QFile::copy(QStringLiteral(PELLMOOR_FAKE_AGENT), agent());
        // The copy takes over the permissions of its source, so they are narrowed here; a program
        // that group or others may write to would be refused as missing.
        QFile::setPermissions(agent(), briefCLIOwnerOnly);
        // Each provider reads its own format and file name, but both files configure the same
        // "notes" server, so one profile fits either.
        if (provider == PrepAssistant::codex)
            briefCLIWrite(m_root.filePath("config/config.toml"), "[mcp_servers.notes]\ncommand = \"notes-server\"\n");
        else
            briefCLIWrite(m_root.filePath("config/settings.json"), R"({"mcpServers":{"notes":{"command":"notes-server"}}})");
    }

    QString agent() const { return m_root.filePath("agent"); }

    // Paths in the profile point into the temporary root, which is deleted with this object, so
    // the folder has to outlive each profile and writer taken from it.
    ContextProfile profile() const
    {
        ContextProfile profile;
        profile.provider = m_provider;
        profile.executable = agent();
        profile.workDirectory = m_root.filePath("work");
        profile.runtimeHome = m_root.filePath("config");
        profile.accountBinding = "user@example.com";
        profile.authMode = m_provider == PrepAssistant::codex ? "chatgpt" : "claude-subscription";
        profile.trustAcknowledgedAt = Instant{789000000};
        profile.configurationScopesReviewed = true;
        // Two tools are approved, while the inventory below also lists "edit_page". The difference
        // between the two lists is what the Claude policy has to deny by name.
        profile.sources = {SourcePolicy{
            .sourceID = "notes-source",
            .serverID = "notes",
            .exactTools = {"search", "fetch_page"},
            .schemaFingerprint = "sha256:abc",
            .reviewedReadSemantics = true,
            .upstreamReadOnly = true,
            .required = true,
            .approvedHosts = {"notes.example.com"},
        }};
        profile.reviewInventory = {{"notes", {"search", "fetch_page", "edit_page"}}};
        return profile;
    }

    // The writer and the profile name the same program and the same work folder. The fingerprint
    // is still unset, so a test has to fill it in before it can expect arguments.
    BriefCLI writer() const
    {
        BriefCLI writer = briefCLIWriter(m_provider == PrepAssistant::codex ? BriefWriter::codex : BriefWriter::claude, agent());
        writer.profile = profile();
        writer.directory = QUrl::fromLocalFile(m_root.filePath("work"));
        return writer;
    }

    // Built from the writer passed in, because the configuration folder in the environment follows
    // that writer's override or else its profile. A writer with another override needs an
    // environment of its own.
    AgentEnvironmentMap environment(const BriefCLI& writer) const
    {
        return writer.childEnvironment({{"HOME", m_root.filePath("home")}, {"PATH", "/usr/bin:/bin"}}, "ada");
    }

    // A failed copy in the constructor reports nothing by itself; the missing agent file shows up
    // here, so tests ask this first.
    bool isValid() const { return m_root.isValid() && QFile::exists(agent()); }

private:
    QTemporaryDir m_root;
    PrepAssistant m_provider;
};

// For tests that start real processes: a folder of scriptable agents and the runner that BriefCLI
// uses by default.
class BriefCLIAgentRuns : public ::testing::Test {
protected:
    // Orphaned descendants of a started agent are handed to this test process instead of the
    // system's first process. The setting belongs to the process, so it stays on after the suite
    // has ended.
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    void SetUp() override { ASSERT_TRUE(agents.isValid()); }

    FakeAgentFolder agents;
    // Declared before the runner, whose initializer uses it; members are initialized in the order
    // of declaration and destroyed in reverse.
    AgentProcessGroups groups;
    std::shared_ptr<AgentRunning> runner = BriefCLI::defaultRunner(groups);
};

} // namespace

// An override that is set wins even when it trims to nothing: "  \n" over "profile-model" gives no
// model at all, not the profile's. Only an absent override lets the profile's model through, which
// is trimmed too.
TEST(BriefCLIArguments, TheEffectiveModelIsTheTrimmedOverrideElseTheProfilesModel)
{
    struct Case {
        const char* name;
        std::optional<QString> override;
        std::optional<QString> profileModel; // absent: no profile
        std::optional<QString> expected;
    } cases[] = {
        {"override trimmed", " \n claude-sonnet-4 \n", "profile-model", "claude-sonnet-4"},
        {"blank override hides the profile's", "  \n", "profile-model", std::nullopt},
        {"empty override hides the profile's", "", "profile-model", std::nullopt},
        {"no override: the profile's", std::nullopt, "\tgpt-5.1\n", "gpt-5.1"},
        {"empty profile model", std::nullopt, "", std::nullopt},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        BriefCLI writer = briefCLIWriter(BriefWriter::claude, "/usr/bin/claude");
        writer.modelOverride = c.override;
        // With no profile model in the case the writer keeps no profile, so the last case covers a
        // missing profile and not one with an empty model.
        if (c.profileModel) {
            writer.profile = ContextProfile{};
            writer.profile->model = *c.profileModel;
        }
        EXPECT_EQ(writer.effectiveModel(), c.expected) << c.name;
    }
}

// Codex lines end in a dash and the option has to come before it, so {"exec", "--json", "-"} gets
// its model at index 2. Claude lines have no dash and get it at the end; an empty list becomes
// just the option and its value.
TEST(BriefCLIArguments, TheModelGoesBeforeAFinalDashElseAtTheEnd)
{
    struct Case {
        QStringList arguments;
        std::optional<QString> model;
        QStringList expected;
    } cases[] = {
        {{"exec", "--json", "-"}, "gpt-5", {"exec", "--json", "--model", "gpt-5", "-"}},
        {{"-p", "--max-turns", "25"}, "opus", {"-p", "--max-turns", "25", "--model", "opus"}},
        {{"-p"}, std::nullopt, {"-p"}},
        {{}, "m", {"--model", "m"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefCLI::withModel(c.arguments, c.model), c.expected) << c.arguments.join(' ').toStdString();
}

// The seven are PATH, HOME, LANG, TMPDIR, USER, CLAUDE_CONFIG_DIR and CODEX_HOME. Names are
// compared with case, so "path" is dropped. An empty LANG is kept as it is, whereas an empty USER
// or HOME is replaced like a missing one.
TEST(BriefCLIArguments, TheChildEnvironmentKeepsSevenVariablesAndFillsInTheRest)
{
    const AgentEnvironmentMap inherited{
        {"PATH", "/usr/bin:relative::/opt/x"}, {"HOME", "/home/ada"}, {"LANG", ""}, {"TMPDIR", "/tmp/t"}, {"USER", "ada"},
        {"ANTHROPIC_API_KEY", "sk-1"}, {"HTTPS_PROXY", "http://proxy"}, {"SHELL", "/bin/zsh"}, {"LC_ALL", "C"}, {"LOGNAME", "ada"},
        {"CLAUDE_CONFIG_DIR", "/inherited/claude"}, {"CODEX_HOME", "/inherited/codex"}, {"path", "/lower"},
    };
    // PATH starts with the folder of the executable and three system folders. Absolute entries of
    // the inherited PATH follow: "/usr/bin:relative::/opt/x" adds ":/usr/bin:/opt/x". The relative
    // and the empty entry go, and the second "/usr/bin" stays, since duplicates are not removed.
    const QString agentPath = "/opt/agents/bin:/usr/local/bin:/usr/bin:/bin";
    struct Case {
        const char* name;
        BriefWriter writer;
        AgentEnvironmentMap base;
        bool research = false;
        std::optional<QString> override;
        std::optional<QString> profileHome; // absent: no profile
        AgentEnvironmentMap expected;
    } cases[] = {
        {"credentials, proxies and shell settings dropped", BriefWriter::claude, inherited, false, std::nullopt, std::nullopt,
         {{"PATH", agentPath + ":/usr/bin:/opt/x"}, {"HOME", "/home/ada"}, {"LANG", ""}, {"TMPDIR", "/tmp/t"}, {"USER", "ada"},
          {"CLAUDE_CONFIG_DIR", "/inherited/claude"}, {"CODEX_HOME", "/inherited/codex"}}},
        {"user and home missing, no PATH", BriefWriter::codex, {{"LANG", "de_DE.UTF-8"}}, false, std::nullopt, std::nullopt,
         {{"PATH", agentPath}, {"HOME", "/home/account"}, {"LANG", "de_DE.UTF-8"}, {"USER", "account"}}},
        {"user and home empty", BriefWriter::codex, {{"USER", ""}, {"HOME", ""}}, false, std::nullopt, std::nullopt,
         {{"PATH", agentPath}, {"HOME", "/home/account"}, {"USER", "account"}}},
        {"research switches", BriefWriter::claude, {{"HOME", "/h"}, {"USER", "u"}}, true, std::nullopt, std::nullopt,
         {{"PATH", agentPath}, {"HOME", "/h"}, {"USER", "u"}, {"MCP_CONNECTION_NONBLOCKING", "0"}, {"ENABLE_TOOL_SEARCH", "false"}}},
        {"override replaces Claude's folder only", BriefWriter::claude, inherited, false, "/override", "/profile",
         {{"PATH", agentPath + ":/usr/bin:/opt/x"}, {"HOME", "/home/ada"}, {"LANG", ""}, {"TMPDIR", "/tmp/t"}, {"USER", "ada"},
          {"CLAUDE_CONFIG_DIR", "/override"}, {"CODEX_HOME", "/inherited/codex"}}},
        {"the profile's home for Codex", BriefWriter::codex, inherited, false, std::nullopt, "/profile",
         {{"PATH", agentPath + ":/usr/bin:/opt/x"}, {"HOME", "/home/ada"}, {"LANG", ""}, {"TMPDIR", "/tmp/t"}, {"USER", "ada"},
          {"CLAUDE_CONFIG_DIR", "/inherited/claude"}, {"CODEX_HOME", "/profile"}}},
    };
    for (const auto& c : cases) {
        BriefCLI writer = briefCLIWriter(c.writer, "/opt/agents/bin/agent");
        writer.research = c.research;
        writer.runtimeHomeOverride = c.override;
        // A default profile with only its home set is enough here. The override case has both, to
        // show that "/override" wins over "/profile".
        if (c.profileHome) {
            writer.profile = ContextProfile{};
            writer.profile->runtimeHome = *c.profileHome;
        }
        // The second and third arguments are the fallbacks for USER and HOME. They show up in the
        // expected values only where the base has none or an empty one.
        EXPECT_EQ(writer.childEnvironment(c.base, "account", "/home/account"), c.expected) << c.name;
    }
}

// The path is wrapped in single quotes inside a JSON string, and the matcher ".*" puts the hook in
// front of every tool call. Comparing the document as text also fixes the order of its keys.
TEST(BriefCLIArguments, ClaudeResearchIsTwentyThreeArgumentsWithTheHookDocument)
{
    const auto research = BriefCLI::researchArguments(std::nullopt, false, QString("/opt/pellmoor/bin/pellmoor-calendar"));
    ASSERT_TRUE(research);
    const QString document = R"({"hooks":{"PreToolUse":[{"matcher":".*","hooks":[{"type":"command",)"
                             R"("command":"'/opt/pellmoor/bin/pellmoor-calendar' --brief-tool-guard","timeout":5}]}]}})";
    EXPECT_EQ(*research, briefCLIResearch(document));
    EXPECT_EQ(research->size(), 23);
}

// Either managed switch stops the application's own hook from running, so the settings argument
// becomes "{}". The allowed and denied tool lists remain, and they are then what limits the run.
TEST(BriefCLIArguments, ManagedSettingsThatTurnHooksOffGiveAnEmptyDocumentAndKeepTheLists)
{
    for (const QByteArray settings : {R"({"disableAllHooks":true})", R"({"allowManagedHooksOnly":true})"}) {
        // No hook program is needed when no hook is installed.
        const auto research = BriefCLI::researchArguments(settings, false, std::nullopt);
        ASSERT_TRUE(research) << settings.toStdString();
        EXPECT_EQ(*research, briefCLIResearch("{}")) << settings.toStdString();
    }
}

// Nothing can be escaped inside single quotes in a POSIX shell, so a quote in the path closes the
// string, adds an escaped quote and opens it again: o'brien becomes o'\''brien.
TEST(BriefCLIArguments, TheHookCommandQuotesThePathForAPosixShell)
{
    EXPECT_EQ(BriefCLI::hookCommand("/home/o'brien/My Apps/pellmoor-calendar"),
              R"('/home/o'\''brien/My Apps/pellmoor-calendar' --brief-tool-guard)");
    const auto research = BriefCLI::researchArguments(std::nullopt, false, QString("/a'b/pellmoor-calendar"));
    ASSERT_TRUE(research);
    // Inside the JSON document the backslash is itself escaped, so the same sequence appears here
    // with two backslashes. Index 17 is the value after "--settings".
    EXPECT_TRUE(research->at(17).contains(R"("command":"'/a'\\''b/pellmoor-calendar' --brief-tool-guard")")) << research->at(17).toStdString();
}

// Without managed settings a hook has to be installed, so a missing hook program is a refusal and
// not a run without a guard. The description puts the policy's name before the reason.
TEST(BriefCLIArguments, ResearchNeedsTheHookProgramBesideTheApplication)
{
    QTemporaryDir application;
    ASSERT_TRUE(application.isValid());
    const QString unavailable = "The application tool guard is unavailable. Reopen the installed app.";
    const auto without = BriefCLI::researchArguments(std::nullopt, false, std::nullopt);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().reason, unavailable);
    EXPECT_EQ(without.error().description(), "Claude research policy: " + unavailable);

    // A folder, or a file that cannot run, is no hook program.
    EXPECT_EQ(BriefCLI::hookProgram(application.path()), std::nullopt);
    // A folder normally carries the execute bit as well, so testing that bit alone would accept
    // it; the program has to be a file.
    QDir(application.path()).mkpath("pellmoor-calendar");
    EXPECT_EQ(BriefCLI::hookProgram(application.path()), std::nullopt);
    // The folder has to go before a file can take the same name.
    QDir(application.path()).rmdir("pellmoor-calendar");
    briefCLIWrite(application.filePath("pellmoor-calendar"), "", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(BriefCLI::hookProgram(application.path()), std::nullopt);
    // The file is still empty. Only its kind and its permissions count for the lookup, not its
    // contents.
    QFile::setPermissions(application.filePath("pellmoor-calendar"), briefCLIOwnerOnly);
    EXPECT_EQ(BriefCLI::hookProgram(application.path()), application.filePath("pellmoor-calendar"));
    EXPECT_EQ(BriefCLI::hookProgram(""), std::nullopt);
}

TEST(BriefCLIArguments, TheManagedFolderDecidesWhetherResearchMayRun)
{
    QTemporaryDir application;
    ASSERT_TRUE(application.isValid());
    briefCLIWrite(application.filePath("pellmoor-calendar"), "", briefCLIOwnerOnly);
    // Built with the same two functions as the real line, because the application folder is
    // temporary and its path differs from run to run.
    const QString hookDocument = BriefCLI::hookSettings(BriefCLI::hookCommand(application.filePath("pellmoor-calendar")));
    const QString split = "Claude uses split managed settings. This adapter cannot assess them; ask your administrator to review compatibility.";
    const QString mcp = "Managed MCP configuration controls available connectors. Ask your administrator to review this integration.";
    struct Case {
        const char* name;
        // Order matters: a folder has to be listed before the files in it, since writing a file
        // does not create its parent.
        std::vector<std::pair<QString, QByteArray>> files; // a name ending in "/" is a folder
        // Both alternatives have the same type, so a value can be placed only by index;
        // construction by type would be ambiguous.
        std::variant<QString, QString> expected;           // index 0: the settings argument; 1: the refusal
    } cases[] = {
        {"nothing managed", {}, std::variant<QString, QString>(std::in_place_index<0>, hookDocument)},
        {"hidden split JSON and a text file", {{"managed-settings.d/", {}}, {"managed-settings.d/.draft.json", "{}"}, {"managed-settings.d/notes.txt", "x"}},
         std::variant<QString, QString>(std::in_place_index<0>, hookDocument)},
        {"visible split JSON", {{"managed-settings.d/", {}}, {"managed-settings.d/10-policy.json", "{}"}},
         std::variant<QString, QString>(std::in_place_index<1>, split)},
        {"hooks off", {{"managed-settings.json", R"({"disableAllHooks":true})"}}, std::variant<QString, QString>(std::in_place_index<0>, "{}")},
        {"managed connectors", {{"managed-mcp.json", "{}"}}, std::variant<QString, QString>(std::in_place_index<1>, mcp)},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so that files of one case cannot decide the next.
        QTemporaryDir managed;
        ASSERT_TRUE(managed.isValid());
        for (const auto& [name, bytes] : c.files) {
            if (name.endsWith('/'))
                QDir(managed.path()).mkpath(name);
            else
                briefCLIWrite(managed.filePath(name), bytes);
        }
        const auto research = BriefCLI::researchArguments(managed.path(), application.path());
        if (c.expected.index() == 0) {
            ASSERT_TRUE(research) << c.name << ": " << research.error().reason.toStdString();
            EXPECT_EQ(*research, briefCLIResearch(std::get<0>(c.expected))) << c.name;
        } else {
            ASSERT_FALSE(research) << c.name;
            EXPECT_EQ(research.error().reason, std::get<1>(c.expected)) << c.name;
        }
    }
}

// Tools are closed off three times: an empty "--tools" list, a strict connector configuration with
// no servers, and a deny list that starts with "mcp__*". No runner is passed, since this line is
// built without asking the agent anything.
TEST(BriefCLIArguments, ClaudeWithoutResearchAndWithoutAProfileHasNoToolsAndNoConnectors)
{
    FakeAgentFolder agents;
    ASSERT_TRUE(agents.isValid());
    BriefCLI writer = briefCLIWriter(BriefWriter::claude, agents.program("claude"));
    writer.modelOverride = "claude-sonnet-4";
    EXPECT_EQ(briefCLIArguments(writer), BriefCLIOutcome(QStringList{
                                             "-p", "--output-format", "stream-json", "--verbose", "--permission-mode", "dontAsk", "--tools", "",
                                             "--no-chrome", "--max-turns", "25", "--strict-mcp-config", "--mcp-config", R"({"mcpServers":{}})",
                                             "--disallowedTools", "mcp__*,Bash,Write,Edit,WebFetch,WebSearch", "--model", "claude-sonnet-4"}));
}

// The order of the checks is compile, audit, compare. With a profile, Codex gets neither
// "--ignore-user-config" nor the other isolation flags, because the reviewed server is configured
// in that very file, and no runner is needed as no help probe takes place. For Claude, "edit_page"
// is in the inventory but not approved, so it ends the deny list.
TEST(BriefCLIArguments, AReviewedProfileAddsItsCompiledPolicyOnceItsFingerprintHolds)
{
    const QStringList overrides{
        "-c", "features.shell_tool=false", "-c", "features.unified_exec=false", "-c", "features.multi_agent=false", "-c", "agents.enabled=false",
        "-c", "features.skill_mcp_dependency_install=false", "-c", "features.plugins=false", "-c", "web_search=\"disabled\"",
        "-c", "apps._default.enabled=false", "-c", "features.apps=false", "-c", "computer_use.default_app_access=\"deny\"",
        "-c", "mcp_servers.notes.enabled=true", "-c", R"(mcp_servers.notes.enabled_tools=["search","fetch_page"])",
    };
    struct Case {
        PrepAssistant provider;
        QStringList expected;
    } cases[] = {
        {PrepAssistant::codex,
         QStringList{"--ask-for-approval", "never", "--strict-config", "exec", "--json", "--sandbox", "read-only", "--skip-git-repo-check",
                     "--output-last-message", "/tmp/pellmoor-prep-RUN/result.md"}
             + overrides + QStringList{"--model", "gpt-5", "-"}},
        {PrepAssistant::claude,
         {"-p", "--output-format", "stream-json", "--verbose", "--permission-mode", "dontAsk", "--tools", "", "--no-chrome", "--max-turns", "25",
          "--allowedTools", "mcp__notes__search,mcp__notes__fetch_page", "--disallowedTools",
          "Bash,Edit,Write,NotebookEdit,WebFetch,WebSearch,Agent,Task,Skill,Computer,Read,Glob,Grep,mcp__notes__edit_page", "--model", "gpt-5"}},
    };
    for (const auto& c : cases) {
        const BriefCLIProfileFolder folder(c.provider);
        ASSERT_TRUE(folder.isValid());
        BriefCLI writer = folder.writer();
        writer.modelOverride = "gpt-5";
        const AgentEnvironmentMap environment = folder.environment(writer);
        // The expected fingerprint is taken from the audit itself, under the environment the child
        // would get, since the configuration folder that is audited comes from there.
        const auto fingerprint = NativeProfileAudit::audit(*writer.profile, environment);
        ASSERT_TRUE(fingerprint) << fingerprint.error().description().toStdString();

        // Reviewed under another configuration: the run stops.
        writer.profile->fingerprint = QString(64, '0');
        EXPECT_EQ(briefCLIArguments(writer, environment), briefCLIFailed(AgentPrepFailure::bindingChanged)) << rawValue(c.provider);

        // Only the fingerprint changes between the refusal above and the success below, so it
        // alone decides between them.
        writer.profile->fingerprint = *fingerprint;
        EXPECT_EQ(briefCLIArguments(writer, environment), BriefCLIOutcome(c.expected)) << rawValue(c.provider);

        // The child reads the writer's own configuration folder, empty here: that one is audited.
        BriefCLI overridden = writer;
        // The profile's home ends in "/config"; path() cuts that off and leaves the root, and
        // "/work" beside it exists but holds no settings.
        overridden.runtimeHomeOverride = QFileInfo(*writer.profile->runtimeHome).path() + "/work";
        EXPECT_EQ(briefCLIArguments(overridden, folder.environment(overridden)), briefCLIFailed(AgentPrepFailure::bindingChanged))
            << rawValue(c.provider);

        // A profile that does not compile never reaches the audit.
        writer.profile->localContext = {"/srv/notes"};
        // The fingerprint still matches at this point, so the refusal comes from the added local
        // context. This case stays last because it leaves the profile unable to compile.
        EXPECT_EQ(briefCLIArguments(writer, environment), briefCLIFailed(AgentPrepFailure::unsupportedRuntime)) << rawValue(c.provider);
    }
}

// The samples cover a space, a leading dash that would read as an option, a line break with shell
// characters, and a leading dot.
TEST(BriefCLIArguments, AnInvalidModelFailsBeforeAnythingRuns)
{
    const auto counting = std::make_shared<BriefCLICountingRunner>();
    for (const BriefWriter kind : {BriefWriter::codex, BriefWriter::claude}) {
        for (const QString model : {"gpt 5", "-model", "model\n;rm", ".hidden"}) {
            // The executable does not even exist: the model is checked first.
            BriefCLI writer = briefCLIWriter(kind, "/nonexistent/agent", counting);
            writer.modelOverride = model;
            // Research is on for Claude, so the model check is also shown to come before the
            // research policy's own checks.
            writer.research = kind == BriefWriter::claude;
            const auto outcome = briefCLIArguments(writer);
            ASSERT_TRUE(std::holds_alternative<BriefCLIFailure>(outcome)) << model.toStdString();
            // If the executable were checked first, the outcome would be missingExecutable and
            // this comparison would fail.
            EXPECT_EQ(std::get<BriefCLIFailure>(outcome), BriefCLIFailure(BriefCLI::modelInvalid())) << model.toStdString();
        }
    }
    EXPECT_TRUE(counting->invocations.isEmpty());
    EXPECT_EQ(BriefCLI::modelInvalid(), (BriefResearchFailure{"MODEL_INVALID", "preflight",
                                                              "The selected model ID is invalid. Choose the runtime default or enter a valid model ID in Morning brief settings.",
                                                              ""}));
}

// A program that its group may write to gives the same failure as one that does not exist. The
// counting runner shows that Codex is not probed for its flags before its file has been checked.
TEST(BriefCLIArguments, AnExecutableOthersCanChangeNeverRuns)
{
    FakeAgentFolder agents;
    ASSERT_TRUE(agents.isValid());
    const auto counting = std::make_shared<BriefCLICountingRunner>();
    QFile::setPermissions(agents.program("codex"), briefCLIOwnerOnly | QFileDevice::WriteGroup | QFileDevice::ExeGroup);
    EXPECT_EQ(briefCLIArguments(briefCLIWriter(BriefWriter::codex, agents.program("codex"), counting)),
              briefCLIFailed(AgentPrepFailure::missingExecutable));
    EXPECT_EQ(briefCLIArguments(briefCLIWriter(BriefWriter::claude, agents.filePath("missing"), counting)),
              briefCLIFailed(AgentPrepFailure::missingExecutable));
    EXPECT_TRUE(counting->invocations.isEmpty());
}

// One existing path from the list is enough, even as an empty file: "config.toml" is absent here
// and "requirements.toml" has no bytes. The refusal comes before the help probes, so the runner
// sees no request.
TEST(BriefCLIArguments, AManagedCodexFileRefusesAnUnreviewedRun)
{
    FakeAgentFolder agents;
    ASSERT_TRUE(agents.isValid());
    briefCLIWrite(agents.filePath("requirements.toml"), "");
    const auto counting = std::make_shared<BriefCLICountingRunner>();
    BriefCLI writer = briefCLIWriter(BriefWriter::codex, agents.program("codex"), counting);
    writer.managedCodexPaths = {agents.filePath("config.toml"), agents.filePath("requirements.toml")};
    EXPECT_EQ(briefCLIArguments(writer),
              briefCLIFailed(BriefResearchFailure{"CODEX_MANAGED_PROFILE", "preflight",
                                                  "Codex uses managed configuration. Use a reviewed read-only work profile for meeting preparation.", ""}));
    EXPECT_TRUE(counting->invocations.isEmpty());
    EXPECT_EQ(BriefCLI::defaultManagedCodexPaths, (QStringList{"/etc/codex/config.toml", "/etc/codex/requirements.toml"}));
}

// Two probes, "exec --help" and "--help", precede the line. One script answers both, so its output
// holds the flags of both help texts, and each run is recorded in the same place.
TEST_F(BriefCLIAgentRuns, TheIsolatedCodexBriefIsFortyArgumentsAfterBothProbes)
{
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    agents.setScript("codex", "outraw " + briefCLICodexExecHelp + " " + briefCLICodexHelp + "\nrecord " + agents.recordPath("codex").toUtf8() + "\n");
    BriefCLI writer = briefCLIWriter(BriefWriter::codex, agents.program("codex"), runner);
    const auto built = tarnwick::testing::runTask(BriefCLI::briefArguments(writer, run.path(), {{"PATH", "/usr/bin"}}));
    ASSERT_TRUE(built);
    QStringList expected = briefCLIIsolatedCodex;
    // Index 12 is the value after "--output-last-message", the one argument that depends on the
    // run's folder.
    expected.replace(12, run.filePath("result.md"));
    EXPECT_EQ(*built, expected);
    EXPECT_EQ(built->size(), 40);
    // The last probe: "--help" in the run's folder.
    const auto seen = agents.record("codex");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->arguments, (QList<QByteArray>{"--help"}));
    // The agent reports its directory with symbolic links resolved, so the temporary path is
    // resolved before it is compared.
    EXPECT_EQ(seen->directory, QDir(run.path()).canonicalPath().toUtf8());

    writer.modelOverride = "gpt-5.1-codex";
    const auto withModel = tarnwick::testing::runTask(BriefCLI::briefArguments(writer, run.path(), {}));
    ASSERT_TRUE(withModel);
    // The model's two arguments push the dash from index 39 to 41. Index 38 still holds the last
    // "-c" setting, so the slice shows the seam and the end.
    EXPECT_EQ(withModel->mid(38), (QStringList{"web_search=\"disabled\"", "--model", "gpt-5.1-codex", "-"}));
}

// A missing flag asks for an update, whichever of the two help texts should have named it. A help
// call that exits with 2 counts as an unsupported runtime although it printed every flag, so the
// exit code outweighs the output.
TEST_F(BriefCLIAgentRuns, ACodexWithoutAnIsolationFlagOrAWorkingHelpIsRefused)
{
    QByteArray withoutEphemeral = briefCLICodexExecHelp;
    // The space after the flag goes with it, so the remaining flags stay separated by single
    // spaces.
    withoutEphemeral.replace("--ephemeral ", "");
    const BriefResearchFailure update{"CODEX_UPDATE_REQUIRED", "preflight",
                                      "Update Codex CLI to a version supporting isolated calendar preparation, then check connection again.", ""};
    struct Case {
        const char* name;
        QByteArray script;
        BriefCLIFailure expected;
    } cases[] = {
        {"no --ephemeral", "outraw " + withoutEphemeral + " " + briefCLICodexHelp + "\n", update},
        {"no --no-daemon", "outraw " + briefCLICodexExecHelp + " --ask-for-approval\n", update},
        {"help fails", "outraw " + briefCLICodexExecHelp + " " + briefCLICodexHelp + "\nexit 2\n", AgentPrepFailure::unsupportedRuntime},
    };
    for (const auto& c : cases) {
        agents.setScript("codex", c.script);
        // The probes start in the run's folder, so an existing one is passed in place of the fixed
        // name used as default.
        EXPECT_EQ(briefCLIArguments(briefCLIWriter(BriefWriter::codex, agents.program("codex"), runner), {}, agents.path()),
                  briefCLIFailed(c.expected))
            << c.name;
    }
}

// A discovery run is derived from a finished research line: it loses the system prompt, gets one
// turn, keeps two allowed tools and uses another guard option in its hook.
TEST(BriefCLIArguments, DiscoveryChangesTheResearchLineAtTheFirstOfEachFlag)
{
    const QString hook = BriefCLI::hookSettings(BriefCLI::hookCommand("/opt/p/pellmoor-calendar"));
    QStringList expected = briefCLIResearch(hook);
    // Removing the prompt's flag and value moves everything after index 13 down by two: the
    // allowed tools go from 20 to 18 and the settings from 17 to 15. The turn limit lies before
    // the gap and stays at 10.
    expected.remove(12, 2);
    expected[18] = "ToolSearch,WaitForMcpServers";
    expected[10] = "1";
    expected[15] = QString(hook).replace("--brief-tool-guard", "--brief-discovery-tool-guard");
    EXPECT_EQ(BriefCLI::discoveryArguments(briefCLIResearch(hook)), expected);
    EXPECT_TRUE(expected[15].contains("'/opt/p/pellmoor-calendar' --brief-discovery-tool-guard"));

    // Odd lines must not break the rewriting. A flag without a value stays as it is, or is simply
    // removed in the case of the system prompt; only the first of two turn limits changes;
    // settings without the guard option are left alone; no missing flag is added.
    struct Case {
        QStringList given;
        QStringList expected;
    } cases[] = {
        {{"-p", "--max-turns"}, {"-p", "--max-turns"}},
        {{"--append-system-prompt"}, {}},
        {{"--max-turns", "25", "--max-turns", "25"}, {"--max-turns", "1", "--max-turns", "25"}},
        {{"-p", "--settings", "{}"}, {"-p", "--settings", "{}"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefCLI::discoveryArguments(c.given), c.expected) << c.given.join(' ').toStdString();
}

// The expected values list the program, arguments, directory, environment, input, two time limits
// and the framing switch, in that order. Isolated Codex runs and its probes use the run's folder,
// the others the writer's directory. The switch is on for briefs and discovery, and off for the
// short status commands.
TEST(BriefCLIArguments, EachInvocationHasItsFolderInputLimitsAndFraming)
{
    const AgentEnvironmentMap environment{{"PATH", "/bin"}};
    BriefCLI claude = briefCLIWriter(BriefWriter::claude, "/opt/agents/claude");
    BriefCLI codex = briefCLIWriter(BriefWriter::codex, "/opt/agents/codex");
    const QUrl work = QUrl::fromLocalFile("/srv/work");
    const QUrl run = QUrl::fromLocalFile(briefCLIRunFolder);
    struct Case {
        const char* name;
        AgentInvocation invocation;
        AgentInvocation expected;
    } cases[] = {
        {"claude brief", claude.briefInvocation({"-p"}, environment, briefCLIRunFolder, "Prep", 180),
         {QUrl::fromLocalFile("/opt/agents/claude"), {"-p"}, work, environment, "Prep", 180, 180, true}},
        {"isolated codex brief", codex.briefInvocation({"-"}, environment, briefCLIRunFolder, "Prep", 20),
         {QUrl::fromLocalFile("/opt/agents/codex"), {"-"}, run, environment, "Prep", 20, 20, true}},
        {"codex probe", codex.codexProbeInvocation({"exec", "--help"}, environment, briefCLIRunFolder),
         {QUrl::fromLocalFile("/opt/agents/codex"), {"exec", "--help"}, run, environment, {}, 10, 10, false}},
        {"version", claude.versionInvocation(environment), {QUrl::fromLocalFile("/opt/agents/claude"), {"--version"}, work, environment, {}, 20, 20, false}},
        {"sign-in", claude.signInStatusInvocation(environment),
         {QUrl::fromLocalFile("/opt/agents/claude"), {"auth", "status"}, work, environment, {}, 20, 20, false}},
        {"connectors", claude.connectorListInvocation(environment),
         {QUrl::fromLocalFile("/opt/agents/claude"), {"mcp", "list"}, work, environment, {}, 45, 45, false}},
        {"discovery", claude.discoveryInvocation({"-p"}, environment),
         {QUrl::fromLocalFile("/opt/agents/claude"), {"-p"}, work, environment, "Do not call tools or read sources. Reply only READY.", 45, 45, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.invocation, c.expected) << c.name;

    // With a reviewed profile, Codex runs in the work folder.
    codex.profile = ContextProfile{};
    // The mere presence of a profile moves the run, even one with nothing filled in; the run's
    // folder is then ignored.
    EXPECT_EQ(codex.briefInvocation({"-"}, environment, briefCLIRunFolder, "Prep", 20).directory, work);
}

// Takes the command the whole way: from the program's path through shell quoting and JSON into the
// settings, back out again, and through a real shell to the program. A mistake in either layer of
// quoting would stop it from starting in this folder.
TEST(BriefCLIArguments, TheBuiltHookCommandRunsTheProgramFromAFolderWithASpaceAndAQuote)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath("Pellmoor's apps");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(PELLMOOR_ENTRY_PROGRAM, folder + "/pellmoor-calendar"));
    // Both programs are copied, so that the entry program finds its usual neighbour in the new
    // folder too.
    ASSERT_TRUE(QFile::copy(PELLMOOR_APP_PROGRAM, folder + "/pellmoor-calendar-app"));

    const auto program = BriefCLI::hookProgram(folder);
    ASSERT_EQ(program, folder + "/pellmoor-calendar");
    const auto research = BriefCLI::researchArguments(std::nullopt, false, program);
    ASSERT_TRUE(research);
    // Reading the command back through a JSON parser undoes the JSON escaping, which leaves
    // exactly the text a shell would be given.
    const auto document = json::parse(research->at(17).toStdString());
    ASSERT_TRUE(document);
    const QString command = QString::fromStdString((*document)["hooks"]["PreToolUse"][0]["hooks"][0]["command"].get<std::string>());
    EXPECT_EQ(command, BriefCLI::hookCommand(*program));

    // The answers are compared byte for byte, so the order of keys, the wording and the absence of
    // a final line break are all fixed.
    const QByteArray allow =
        R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow","permissionDecisionReason":"Meeting prep approved read operation"}})";
    const QByteArray deny =
        R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"Meeting prep permits only selected Slack and Granola reads"}})";
    struct Case {
        QByteArray tool;
        QByteArray expected;
    } cases[] = {
        {"mcp__claude_ai_Slack__slack_read_thread", allow},
        {"Bash", deny},
    };
    for (const auto& c : cases) {
        // The tool call goes in on standard input as JSON, and the shell receives the command as a
        // single argument, which leaves the quoting for it to undo.
        const auto answered = tarnwick::testing::runProcess("/bin/sh", {"-c", command},
                                                            R"({"tool_name":")" + c.tool + R"(","tool_input":{"channel":"C1"}})");
        ASSERT_TRUE(answered.finished) << c.tool.toStdString();
        // A denial exits with 0 as well: the decision is carried by the printed document, not by
        // the exit code.
        EXPECT_EQ(answered.exitCode, 0) << c.tool.toStdString() << answered.standardError.toStdString();
        EXPECT_EQ(answered.standardOutput, c.expected) << c.tool.toStdString();
    }
}

// Covers the default arguments, which look beside the running program and in the machine's managed
// folder.
TEST(BriefCLIArguments, TheHookProgramIsTheEntryProgramBesideThisProgram)
{
    // The build puts the programs side by side, as an installation does.
    EXPECT_EQ(BriefCLI::hookProgram(QCoreApplication::applicationDirPath()), QFileInfo(PELLMOOR_ENTRY_PROGRAM).absoluteFilePath());
    // Managed settings on the machine could refuse research or empty the hook document, so the
    // rest would test the machine and not the code. The check above does not depend on them and
    // runs regardless.
    if (QFileInfo::exists(BriefCLI::defaultManagedClaudeFolder))
        PELLMOOR_SKIP() << "this machine has managed Claude settings";
    const auto research = BriefCLI::researchArguments();
    ASSERT_TRUE(research) << research.error().reason.toStdString();
    EXPECT_EQ(research->at(17), BriefCLI::hookSettings(BriefCLI::hookCommand(QFileInfo(PELLMOOR_ENTRY_PROGRAM).absoluteFilePath())));
}

// HOME, PATH, LANG and TMPDIR are passed on unchanged, so an empty HOME stays empty here, unlike
// in an agent's environment. USER, the agents' folders, the key and ZDOTDIR are left out. The
// command runs in the temporary folder with a limit of 10 and without framing.
TEST(BriefCLIArguments, TheLoginShellLookupIsALoginShellWithNoInputAndFourVariables)
{
    const AgentEnvironmentMap base{{"HOME", ""}, {"PATH", "/usr/bin"}, {"LANG", "C.UTF-8"}, {"TMPDIR", "/var/tmp"}, {"USER", "ada"},
                                   {"CLAUDE_CONFIG_DIR", "/c"}, {"CODEX_HOME", "/x"}, {"ANTHROPIC_API_KEY", "k"}, {"ZDOTDIR", "/z"}};
    EXPECT_EQ(BriefCLI::loginShellLookup("claude", "/usr/bin/fish", base),
              (AgentInvocation{QUrl::fromLocalFile("/usr/bin/fish"), {"-lc", "command -v claude"}, QUrl::fromLocalFile(QDir::tempPath()),
                               {{"HOME", ""}, {"PATH", "/usr/bin"}, {"LANG", "C.UTF-8"}, {"TMPDIR", "/var/tmp"}}, {}, 10, 10, false}));
}

TEST_F(BriefCLIAgentRuns, TheLookupAcceptsOnlyOneAbsoluteRunnablePathOutsideShims)
{
    QTemporaryDir place;
    ASSERT_TRUE(place.isValid());
    QDir(place.path()).mkpath("home");
    QDir(place.path()).mkpath("cmux-cli-shims");
    const QString shell = place.filePath("login-shell");
    // The script writes its arguments, input and environment to files named after itself, then
    // prints the prepared answer and exits with the prepared status. Its first cat ends only when
    // standard input does, so a lookup that left the input open would hang here.
    briefCLIWrite(shell,
                  // Its PATH holds no tools: they are named in full.
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n/bin/cat > \"$0.input\"\n/usr/bin/env | /usr/bin/sort > \"$0.env\"\n"
                  "/bin/cat \"$0.answer\"\nexit \"$(/bin/cat \"$0.status\")\"\n",
                  briefCLIOwnerOnly);
    // The shim is a copy of an agent that is accepted elsewhere in this test, so what sets it
    // apart is the folder it lies in.
    const QString shim = place.filePath("cmux-cli-shims/claude");
    QFile::copy(agents.program("claude"), shim);
    const QString shared = place.filePath("shared-claude");
    QFile::copy(agents.program("claude"), shared);
    // Others may write to this copy, which makes it unacceptable even though it is absolute and
    // runnable.
    QFile::setPermissions(shared, briefCLIOwnerOnly | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString real = agents.program("claude");

    // Blank lines around a path are tolerated, but a second path is not, even when it repeats the
    // first. The failed shell prints a good path, which shows that its status is checked as well.
    struct Case {
        const char* name;
        QByteArray answer;
        int status;
        std::optional<QString> expected; // absent: missingExecutable
    } cases[] = {
        {"one path", "\n" + real.toUtf8() + "\n", 0, real},
        {"a shim", shim.toUtf8() + "\n", 0, std::nullopt},
        {"two lines", real.toUtf8() + "\n" + real.toUtf8() + "\n", 0, std::nullopt},
        {"a relative name", "claude\n", 0, std::nullopt},
        {"others may change it", shared.toUtf8(), 0, std::nullopt},
        {"the shell failed", real.toUtf8(), 1, std::nullopt},
        {"nothing", "", 0, std::nullopt},
    };
    // The known folders hold no agent yet, so each case has to ask the shell. The relative PATH
    // entry and the empty list of machine folders keep real agents of the machine out of the
    // search.
    const BriefCLIExecutableLookup lookup{
        .home = place.filePath("home"),
        // Only the test's own folders, wherever the machine keeps real agents.
        .environment = {{"PATH", "relative:" + place.filePath("home")}, {"HOME", "/home/ada"}, {"USER", "ada"}},
        .isExecutable = RuntimeDiscovery::defaultIsExecutable,
        .loginShell = shell,
        .machineFolders = {},
    };
    for (const auto& c : cases) {
        // Answer and status are rewritten before each lookup, because the script reads them anew
        // each time it runs.
        briefCLIWrite(shell + ".answer", c.answer);
        briefCLIWrite(shell + ".status", QByteArray::number(c.status));
        const auto found = tarnwick::testing::runTask(BriefCLI::locateExecutable("claude", *runner, lookup));
        if (c.expected) {
            ASSERT_TRUE(found) << c.name;
            EXPECT_EQ(*found, *c.expected) << c.name;
        } else {
            ASSERT_FALSE(found) << c.name;
            EXPECT_EQ(found.error(), BriefCLILookupFailure(AgentPrepFailure::missingExecutable)) << c.name;
        }
    }
    // The record is that of the last case, as the script overwrites its files on every run; the
    // question is the same for all of them.
    QFile args(shell + ".args");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll(), "-lc\ncommand -v claude\n");
    QFile input(shell + ".input");
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    EXPECT_TRUE(input.readAll().isEmpty());
    QFile environment(shell + ".env");
    ASSERT_TRUE(environment.open(QIODevice::ReadOnly));
    const QByteArray seen = environment.readAll();
    EXPECT_TRUE(seen.contains("HOME=/home/ada\n"));
    // USER is set in the lookup's environment, so its absence here shows that the variables were
    // filtered before the shell started.
    EXPECT_FALSE(seen.contains("USER="));

    // Only the two agents' names; a program in the known folders needs no shell.
    briefCLIWrite(shell + ".status", "0");
    const auto other = tarnwick::testing::runTask(BriefCLI::locateExecutable("bash", *runner, lookup));
    ASSERT_FALSE(other);
    // A name other than the two agents' gives a different kind of failure from an agent that was
    // looked for and not found.
    EXPECT_EQ(other.error(), BriefCLILookupFailure(BriefError::unavailable));
    QDir(place.path()).mkpath("home/.local/bin");
    QFile::copy(agents.program("codex"), place.filePath("home/.local/bin/codex"));
    // The record of the earlier runs is deleted first, so that its absence at the end proves the
    // shell was not started for "codex".
    QFile::remove(shell + ".args");
    const auto known = tarnwick::testing::runTask(BriefCLI::locateExecutable("codex", *runner, lookup));
    ASSERT_TRUE(known);
    // The program was found in .local/bin below the lookup's home, which is not on the PATH given
    // above.
    EXPECT_EQ(*known, place.filePath("home/.local/bin/codex"));
    EXPECT_FALSE(QFile::exists(shell + ".args"));
}

} // namespace tarnwick::brief_cli_arguments_tests
