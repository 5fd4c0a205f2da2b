/*
 * Checks how an agent program is located and how it is then questioned about its version, sign-in
 * and options. The search is tested on tables of invented paths with a substitute for the
 * executable check, then on real files. The probe runs mostly against a shell script that each
 * case writes first and whose side files afterwards show which commands it got, where and with
 * what environment. Those files grow from call to call, so table cases build a fresh agent each.
 * The last tests put the same probe to the installed agents and to the reviewed fake agent.
 */
#include "AssistantRuntimes/RuntimeDiscovery.h"

#include "AssistantRuntimes/BriefCLI.h"
#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "TarnwickUnified/AssistantRuntimes/FakeAgent/FakeAgentFolder.h"
#include "TarnwickUnified/AssistantRuntimes/FakeAgent/ReviewedFakeAgent.h"
#include "TestSupport/Coroutines.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <map>
#include <set>
#include <variant>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using tarnwick::testing::FakeAgentFolder;

namespace {

// One answer of the stand-in agent to one command line.
struct RuntimeDiscoveryAnswer {
    // The tables fill these fields by position, so their order matters: {{}, "Not logged in\n", 1}
    // is nothing on standard output, that text on standard error and exit status 1.
    QByteArray out;
    QByteArray err;
    int exit = 0;
};

// A stand-in agent as a shell script: it answers each command line (its
// arguments joined with blanks) as the test says, any other with status 64,
// and appends each command line, its working folder and its environment to
// files beside it.
class RuntimeDiscoveryAgent {
public:
    // The name becomes the script's file name, so it also starts the name of every side file, such
    // as "claude.calls".
    explicit RuntimeDiscoveryAgent(const QString& name = QStringLiteral("claude")) : m_name(name) {}

    bool isValid() const { return m_folder.isValid(); }
    QString program() const { return m_folder.filePath(m_name); }
    // The script's own folder doubles as the working folder of the runs.
    QString workFolder() const { return m_folder.path(); }

    // Writes the script and its reply files; it has to run before the probe, since until then
    // there is no program to start. The replies lie in files of their own, so their bytes need no
    // shell quoting.
    void answer(const std::map<QString, RuntimeDiscoveryAnswer>& answers) const
    {
        // printf repeats its format for each argument, so "auth status" is logged as
        // "auth|status|". Calls and folders are appended, but the environment file is overwritten
        // and shows the last command only. The env, sort and cat programs are found through the
        // PATH that the run is given.
        QByteArray script = "#!/bin/sh\nhere=\"$0\"\nprintf '%s|' \"$@\" >> \"$here.calls\"\nprintf '\\n' >> \"$here.calls\"\n"
                            "pwd >> \"$here.folders\"\nenv | sort > \"$here.env\"\ncase \"$*\" in\n";
        // The number follows the key order of the map, not the order of the calls: with
        // "--version", "--help" and "auth status", the files of "--help" get 0.
        int index = 0;
        for (const auto& [command, reply] : answers) {
            const QString stem = program() + QStringLiteral(".%1").arg(index++);
            writeFile(stem + QStringLiteral(".out"), reply.out);
            writeFile(stem + QStringLiteral(".err"), reply.err);
            // The command is a quoted case pattern, so characters like * match literally. It must
            // not contain a double quote, a dollar sign, a backquote or a backslash, which the
            // shell would still interpret.
            script += "\"" + command.toUtf8() + "\") cat \"" + stem.toUtf8() + ".out\"; cat \"" + stem.toUtf8() + ".err\" >&2; exit "
                + QByteArray::number(reply.exit) + ";;\n";
        }
        // The catch-all has to come last, because case takes the first pattern that matches.
        script += "*) exit 64;;\nesac\n";
        writeFile(program(), script);
        // A newly written file has no execute bit, and without it the script could not be started.
        QFile::setPermissions(program(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Each command line it was given, arguments joined with "|".
    QStringList calls() const { return lines(QStringLiteral(".calls")); }
    // One line per command, in the order they ran.
    QStringList folders() const { return lines(QStringLiteral(".folders")); }
    // The variables the last command saw, sorted by the script.
    QStringList environment() const { return lines(QStringLiteral(".env")); }

    // Sets just the provider, the program and the working folder; everything else in the profile
    // keeps its default.
    ContextProfile profile(PrepAssistant provider) const
    {
        ContextProfile profile;
        profile.provider = provider;
        profile.executable = program();
        profile.workDirectory = workFolder();
        return profile;
    }

private:
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    // A missing file gives an empty list, which is the state before the first run. Dropping empty
    // parts removes the one after the final newline, so the list has one entry per line written;
    // even a call without arguments logs a "|".
    QStringList lines(const QString& suffix) const
    {
        QFile file(program() + suffix);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_folder;
    QString m_name;
};

// The turn limit test cuts single lines out of this text by their exact wording, including the
// leading blanks and the newline. If a line changes here, its replace call there has to change
// too, or it removes nothing.
const QByteArray runtimeDiscoveryClaudeHelp =
    "Usage: claude [options]\n  -p, --print\n  --json-schema <schema>\n  --output-format <format>\n  --permission-mode <mode>\n"
    "  --tools <tools...>\n  --allowedTools <tools...>\n  --disallowedTools <tools...>\n  --max-turns <turns>\n";
// Served as the answer to "exec --help", not to the top-level help.
const QByteArray runtimeDiscoveryCodexHelp =
    "Usage: codex exec [OPTIONS]\n  --strict-config\n  --output-schema <FILE>\n  --output-last-message <FILE>\n  --json\n  --sandbox <MODE>\n";

// The method is pasted in without JSON escaping, so it must be a plain word: "oauth" gives
// {"loggedIn":true,"authMethod":"oauth"}.
QByteArray runtimeDiscoveryClaudeStatus(const QByteArray& method)
{
    return R"({"loggedIn":true,"authMethod":")" + method + R"("})";
}

// A probe's outcome in a form tests compare.
using RuntimeDiscoveryOutcome = std::variant<RuntimeProbe, AgentPrepFailure>;

class RuntimeDiscoveryProbe : public ::testing::Test {
protected:
    // Processes orphaned by an agent are handed to this test process instead of to init.
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    // Folds the expected value and its error into one variant, so a table can hold successes and
    // failures in the same column and compare them with a single check.
    RuntimeDiscoveryOutcome probe(const RuntimeDiscoveryAgent& agent, PrepAssistant provider)
    {
        const auto probed = tarnwick::testing::runTask(RuntimeDiscovery::probe(agent.profile(provider), runner, environment));
        if (!probed)
            return probed.error();
        return *probed;
    }

    // The complete environment of the probed commands. PROBE_MARK has no use to the script; the
    // environment test looks for it to see that the given map arrives.
    const QMap<QString, QString> environment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                             {QStringLiteral("HOME"), QDir::tempPath()},
                                             {QStringLiteral("PROBE_MARK"), QStringLiteral("given")}};
    // Has to stand before the runner, which is constructed from it.
    AgentProcessGroups groups;
    NativeAgentProcessRunner runner{groups};
};

} // namespace

// The order is the user's .local/bin, the two fixed folders, then PATH from left to right. From
// "/a:bin::/b/:./tools:/a" the parts "bin", "" and "./tools" drop out. What remains is joined as
// it stands: "/b/" gives "/b//claude", and the second "/a" yields its candidate again.
TEST(RuntimeDiscovery, CandidatesRunFromTheUsersFolderThroughTheFixedOnesToEachAbsolutePathPart)
{
    struct Case {
        const char* name;
        PrepAssistant provider;
        QString home;
        // An absent value leaves PATH out of the environment altogether, which is a different case
        // from an empty PATH.
        std::optional<QString> path;
        QStringList expected;
    } cases[] = {
        {"claude with a mixed PATH", PrepAssistant::claude, "/home/ada", "/a:bin::/b/:./tools:/a",
         {"/home/ada/.local/bin/claude", "/opt/homebrew/bin/claude", "/usr/local/bin/claude", "/a/claude", "/b//claude", "/a/claude"}},
        {"codex without PATH", PrepAssistant::codex, "/home/ada", std::nullopt,
         {"/home/ada/.local/bin/codex", "/opt/homebrew/bin/codex", "/usr/local/bin/codex"}},
        {"an empty home", PrepAssistant::claude, "", "",
         {"/.local/bin/claude", "/opt/homebrew/bin/claude", "/usr/local/bin/claude"}},
        {"on-device is named claude", PrepAssistant::apple, "/h", "/x", {"/h/.local/bin/claude", "/opt/homebrew/bin/claude", "/usr/local/bin/claude", "/x/claude"}},
    };
    for (const auto& c : cases) {
        QMap<QString, QString> environment;
        if (c.path)
            environment.insert("PATH", *c.path);
        EXPECT_EQ(RuntimeDiscovery::candidates(c.provider, c.home, environment), c.expected) << c.name;
    }
}

// The first candidate that passes the check wins, so with both present the user's folder beats
// Homebrew. A program inside a cmux-cli-shims folder is passed over even though it is executable,
// and if it is the only one the result is empty.
TEST(RuntimeDiscovery, FindsTheFirstExecutableCandidateOutsideShimFoldersAndNeverSearchesRelativeParts)
{
    struct Case {
        const char* name;
        QString path;
        std::set<QString> executables;
        std::optional<QString> expected;
    } cases[] = {
        {"user folder before Homebrew", "/usr/bin", {"/opt/homebrew/bin/claude", "/home/ada/.local/bin/claude"}, "/home/ada/.local/bin/claude"},
        {"shim folder skipped", "/home/ada/.cmux/cmux-cli-shims:/srv/agents", {"/home/ada/.cmux/cmux-cli-shims/claude", "/srv/agents/claude"},
         "/srv/agents/claude"},
        {"only shims", "/x/cmux-cli-shims", {"/x/cmux-cli-shims/claude"}, std::nullopt},
        {"relative part never searched", "bin:./bin:/opt/tools", {"bin/claude", "./bin/claude", "/opt/tools/claude"}, "/opt/tools/claude"},
        {"nothing executable", "/a:/b", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        QStringList asked;
        // Answers from the case's set instead of the disk and notes each path it is asked about.
        const auto isExecutable = [&](const QString& path) {
            asked.append(path);
            return c.executables.contains(path);
        };
        EXPECT_EQ(RuntimeDiscovery::findExecutable(PrepAssistant::claude, "/home/ada", {{"PATH", c.path}}, isExecutable), c.expected) << c.name;
        // A correct result alone would not show that relative paths were left alone. Such a path
        // would depend on the current folder, so not even a question about one is allowed.
        for (const QString& path : asked)
            EXPECT_TRUE(path.startsWith(u'/')) << c.name << ": asked about " << path.toStdString();
    }
}

TEST(RuntimeDiscovery, FindsTheFakeAgentOnDiskWithTheDefaultTest)
{
    // Holds the programs that the search should find through PATH, behind a relative part that it
    // has to ignore.
    FakeAgentFolder agents;
    ASSERT_TRUE(agents.isValid());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath(".local/bin"));
    // A folder named like the agent, and a file without the execute bit, are not the agent.
    ASSERT_TRUE(QDir(home.path()).mkpath(".local/bin/claude"));
    // Opening for writing creates the empty file, without the execute bit.
    QFile plain(home.filePath(".local/bin/codex"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    // Only the test's folders: the machine's own may hold the real agents.
    const auto find = [&](PrepAssistant provider, const QString& path) {
        // The last argument replaces the fixed system folders with an empty list.
        return RuntimeDiscovery::findExecutable(provider, home.path(), {{"PATH", path}}, RuntimeDiscovery::defaultIsExecutable, {});
    };
    EXPECT_EQ(find(PrepAssistant::claude, "relative:" + agents.path()), agents.program("claude"));
    EXPECT_EQ(find(PrepAssistant::codex, "relative:" + agents.path()), agents.program("codex"));
    // Without the fake agents' folder in PATH nothing is found, although the home folder holds a
    // plain file named codex.
    EXPECT_EQ(find(PrepAssistant::codex, "/nonexistent"), std::nullopt);
}

// The sign-in is judged before the method: {"loggedIn":false,"authMethod":"oauth"} is
// unauthenticated, while a signed-in reply with an unknown or absent method is an unsupported
// runtime. Only the JSON value true counts as signed in, not the text "true". A failing exit
// status outweighs a good reply.
TEST_F(RuntimeDiscoveryProbe, ReadsVersionSignInAndOptionsOfClaude)
{
    struct Case {
        const char* name;
        QByteArray status;
        int statusExit = 0;
        RuntimeDiscoveryOutcome expected;
    } cases[] = {
        {"subscription by oauth", runtimeDiscoveryClaudeStatus("oauth"), 0, RuntimeProbe{"2.1.0 (Claude Code)", "claude-subscription", true}},
        {"subscription by claude.ai", runtimeDiscoveryClaudeStatus("claude.ai"), 0, RuntimeProbe{"2.1.0 (Claude Code)", "claude-subscription", true}},
        {"api key", runtimeDiscoveryClaudeStatus("api_key"), 0, RuntimeProbe{"2.1.0 (Claude Code)", "api", true}},
        {"api", runtimeDiscoveryClaudeStatus("api"), 0, RuntimeProbe{"2.1.0 (Claude Code)", "api", true}},
        {"another method", runtimeDiscoveryClaudeStatus("bedrock"), 0, AgentPrepFailure::unsupportedRuntime},
        {"no method", R"({"loggedIn":true})", 0, AgentPrepFailure::unsupportedRuntime},
        {"signed out", R"({"loggedIn":false,"authMethod":"oauth"})", 0, AgentPrepFailure::unauthenticated},
        {"loggedIn as text", R"({"loggedIn":"true","authMethod":"oauth"})", 0, AgentPrepFailure::unauthenticated},
        {"not JSON", "Logged in", 0, AgentPrepFailure::unauthenticated},
        {"an array", R"([{"loggedIn":true}])", 0, AgentPrepFailure::unauthenticated},
        {"status fails", runtimeDiscoveryClaudeStatus("oauth"), 1, AgentPrepFailure::unauthenticated},
    };
    for (const auto& c : cases) {
        // Every case has its own folder, so no reply files or logs carry over from the one before.
        RuntimeDiscoveryAgent agent;
        ASSERT_TRUE(agent.isValid());
        // The version comes wrapped in blanks and line ends, while the expected text has none, so
        // the trimming is checked along the way.
        agent.answer({{"--version", {"\n  2.1.0 (Claude Code)\r\n"}}, {"--help", {runtimeDiscoveryClaudeHelp}},
                      {"auth status", {c.status, {}, c.statusExit}}});
        EXPECT_EQ(probe(agent, PrepAssistant::claude), c.expected) << c.name;
    }
}

TEST_F(RuntimeDiscoveryProbe, RunsEachCommandInTheWorkFolderWithTheGivenEnvironmentInOrder)
{
    RuntimeDiscoveryAgent agent;
    ASSERT_TRUE(agent.isValid());
    agent.answer({{"--version", {"1.0"}}, {"--help", {runtimeDiscoveryClaudeHelp}}, {"auth status", {runtimeDiscoveryClaudeStatus("oauth")}}});
    // The probe has to succeed here: one that fails early would stop before the third command, and
    // the checks below count on three.
    ASSERT_TRUE(std::holds_alternative<RuntimeProbe>(probe(agent, PrepAssistant::claude)));
    EXPECT_EQ(agent.calls(), (QStringList{"--version|", "--help|", "auth|status|"}));
    // The script's pwd prints the resolved path, so the temporary folder is resolved too in case
    // it is reached through a link.
    EXPECT_EQ(agent.folders(), QStringList(3, QDir(agent.workFolder()).canonicalPath()));
    // Exactly the given environment, and nothing of this process's.
    QStringList seen = agent.environment();
    // The shell that runs the script may add these variables itself, so they say nothing about
    // what the runner passed.
    seen.removeIf([](const QString& line) { return line.startsWith("PWD=") || line.startsWith("SHLVL=") || line.startsWith("_="); });
    // Besides the mark of its run, which every agent run carries.
    EXPECT_TRUE(tarnwick::testing::takeRunMark(seen)) << seen.join(u' ').toStdString();
    // The script sorts its environment, so the expected entries stand in sorted order.
    EXPECT_EQ(seen, (QStringList{"HOME=" + QDir::tempPath(), "PATH=/usr/bin:/bin", "PROBE_MARK=given"}));
}

// When the turn limit is the only option the help lacks, the probe runs "--max-turns 1 auth
// status" and accepts the option if the reply names the same method as plain "auth status". With
// "oauth" before and "claude.ai" after, the answer is no, although both count as the subscription.
// If another option is missing as well, the outcome is settled and the extra command must not run.
TEST_F(RuntimeDiscoveryProbe, ChecksTheTurnLimitOptionItselfWhenTheHelpLeavesItOut)
{
    QByteArray withoutTurns = runtimeDiscoveryClaudeHelp;
    withoutTurns.replace("  --max-turns <turns>\n", "");
    QByteArray withoutTurnsOrTools = withoutTurns;
    withoutTurnsOrTools.replace("  --tools <tools...>\n", "");
    // This is the form the script matches, joined with blanks; in the call log the same command
    // reads "--max-turns|1|auth|status|".
    const QString check = "--max-turns 1 auth status";
    struct Case {
        const char* name;
        QByteArray help;
        std::optional<RuntimeDiscoveryAnswer> check; // absent: the check must not run
        bool expected;
    } cases[] = {
        {"same method", withoutTurns, RuntimeDiscoveryAnswer{runtimeDiscoveryClaudeStatus("oauth")}, true},
        {"another method", withoutTurns, RuntimeDiscoveryAnswer{runtimeDiscoveryClaudeStatus("claude.ai")}, false},
        {"method missing on one side", withoutTurns, RuntimeDiscoveryAnswer{R"({"loggedIn":true})"}, false},
        {"check fails", withoutTurns, RuntimeDiscoveryAnswer{runtimeDiscoveryClaudeStatus("oauth"), {}, 2}, false},
        {"check not JSON", withoutTurns, RuntimeDiscoveryAnswer{"unknown option"}, false},
        {"another option missing too", withoutTurnsOrTools, std::nullopt, false},
    };
    for (const auto& c : cases) {
        RuntimeDiscoveryAgent agent;
        ASSERT_TRUE(agent.isValid());
        std::map<QString, RuntimeDiscoveryAnswer> answers{
            {"--version", {"2.0"}}, {"--help", {c.help}}, {"auth status", {runtimeDiscoveryClaudeStatus("oauth")}}};
        // Without an answer the script would still log the call and exit with 64, so an unwanted
        // check shows up in the calls.
        if (c.check)
            answers.emplace(check, *c.check);
        agent.answer(answers);
        const auto probed = probe(agent, PrepAssistant::claude);
        // A missing option does not fail the probe; it is reported in the flag of a successful
        // result.
        ASSERT_TRUE(std::holds_alternative<RuntimeProbe>(probed)) << c.name;
        EXPECT_EQ(std::get<RuntimeProbe>(probed).requiredFlagsPresent, c.expected) << c.name;
        // Compares in both directions: the check ran where an answer was supplied and did not run
        // where none was.
        EXPECT_EQ(agent.calls().contains("--max-turns|1|auth|status|"), c.check.has_value()) << c.name;
    }
}

// The sign-in text may come on standard output or on standard error alone, and both must be read.
// Any text after "API key" is ignored, and a signed-in method the probe doesn't know is an
// unsupported runtime, not a missing sign-in.
TEST_F(RuntimeDiscoveryProbe, ReadsTheCodexSignInFromEitherStream)
{
    // Served for "exec --help" in one case; it lists none of the required options, so the flag
    // turns false while the sign-in is still read.
    const QByteArray codexTopHelp = "Usage: codex [OPTIONS]\n";
    struct Case {
        const char* name;
        RuntimeDiscoveryAnswer status;
        QByteArray help;
        RuntimeDiscoveryOutcome expected;
    } cases[] = {
        {"ChatGPT on output", {"Logged in using ChatGPT\n"}, runtimeDiscoveryCodexHelp, RuntimeProbe{"codex-cli 0.177.3", "chatgpt", true}},
        {"ChatGPT on error only", {{}, "Logged in using ChatGPT\n"}, runtimeDiscoveryCodexHelp, RuntimeProbe{"codex-cli 0.177.3", "chatgpt", true}},
        {"API key on error only", {{}, "Logged in using an API key - sk-***\n"}, runtimeDiscoveryCodexHelp,
         RuntimeProbe{"codex-cli 0.177.3", "api", true}},
        {"an option missing", {"Logged in using ChatGPT"}, codexTopHelp, RuntimeProbe{"codex-cli 0.177.3", "chatgpt", false}},
        {"another sign-in", {"Logged in using a device token"}, runtimeDiscoveryCodexHelp, AgentPrepFailure::unsupportedRuntime},
        {"signed out", {{}, "Not logged in\n", 1}, runtimeDiscoveryCodexHelp, AgentPrepFailure::unauthenticated},
    };
    for (const auto& c : cases) {
        RuntimeDiscoveryAgent agent(QStringLiteral("codex"));
        ASSERT_TRUE(agent.isValid());
        agent.answer({{"--version", {"codex-cli 0.177.3\n"}}, {"exec --help", {c.help}}, {"login status", c.status}});
        EXPECT_EQ(probe(agent, PrepAssistant::codex), c.expected) << c.name;
        // The sequence of commands is pinned down only for probes that succeed.
        if (std::holds_alternative<RuntimeProbe>(c.expected)) {
            EXPECT_EQ(agent.calls(), (QStringList{"--version|", "exec|--help|", "login|status|"})) << c.name;
        }
    }
}

TEST_F(RuntimeDiscoveryProbe, TrimsTheVersionAndCutsItTo160Characters)
{
    RuntimeDiscoveryAgent agent;
    ASSERT_TRUE(agent.isValid());
    const QByteArray version = QByteArray(300, 'v');
    // Four whitespace characters precede the 300 letters. Cutting before trimming would leave 156
    // letters instead of the expected 160, so the check also fixes the order of the two steps.
    agent.answer({{"--version", {"\r\n\t " + version + " \n"}}, {"--help", {runtimeDiscoveryClaudeHelp}},
                  {"auth status", {runtimeDiscoveryClaudeStatus("oauth")}}});
    const auto probed = probe(agent, PrepAssistant::claude);
    ASSERT_TRUE(std::holds_alternative<RuntimeProbe>(probed));
    EXPECT_EQ(std::get<RuntimeProbe>(probed).version, QString(160, u'v'));
}

// A help command that exits with 2 ends the probe as unauthenticated, and "auth status" is not
// called even though a good answer is ready for it.
TEST_F(RuntimeDiscoveryProbe, StopsAtTheFirstFailingCommandAndPassesRunnerFailuresOn)
{
    RuntimeDiscoveryAgent agent;
    ASSERT_TRUE(agent.isValid());
    agent.answer({{"--version", {"1.0"}}, {"--help", {{}, "unknown", 2}}, {"auth status", {runtimeDiscoveryClaudeStatus("oauth")}}});
    // The failure is wrapped in the variant so that both sides of the comparison have the same
    // type.
    EXPECT_EQ(probe(agent, PrepAssistant::claude), RuntimeDiscoveryOutcome(AgentPrepFailure::unauthenticated));
    EXPECT_EQ(agent.calls(), (QStringList{"--version|", "--help|"}));

    // A program that can't be started keeps its own failure, missingExecutable, and is not turned
    // into unauthenticated. The profile is altered, so this goes to RuntimeDiscovery directly
    // instead of through the fixture's helper.
    ContextProfile missing = agent.profile(PrepAssistant::claude);
    missing.executable = agent.workFolder() + "/no-such-agent";
    const auto probed = tarnwick::testing::runTask(RuntimeDiscovery::probe(missing, runner, environment));
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error(), AgentPrepFailure::missingExecutable);
}

// The real agents, signed out, from the folder scripts/install-agents.sh
// prints in PELLMOOR_REAL_AGENTS; they exist only when it is set.
namespace {

// Runs the installed agents in a temporary home and working folder, with the environment that the
// brief writer would build for them.
class RuntimeDiscoveryRealAgents : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    void SetUp() override
    {
        const QByteArray folder = qgetenv("PELLMOOR_REAL_AGENTS");
        agents = QString::fromLocal8Bit(folder);
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath("home"));
        ASSERT_TRUE(QDir(root.path()).mkpath("work"));
    }

    ContextProfile profile(PrepAssistant provider) const
    {
        ContextProfile profile;
        profile.provider = provider;
        // The program name comes from the code under test, so the fixture follows any change to
        // it.
        profile.executable = agents + u'/' + RuntimeDiscovery::programName(provider);
        profile.workDirectory = root.filePath("work");
        return profile;
    }

    // What the brief writer gives its children: the reduced environment.
    QMap<QString, QString> childEnvironment(PrepAssistant provider) const
    {
        // Only the kind of writer and the program's path are filled in before it is asked for the
        // environment.
        BriefCLI writer;
        writer.writer = provider == PrepAssistant::codex ? BriefWriter::codex : BriefWriter::claude;
        writer.path = profile(provider).executable;
        // The starting environment is written out here instead of copied from this process, so the
        // result does not depend on the machine's own variables.
        const QMap<QString, QString> base{{"HOME", root.filePath("home")}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"},
                                          {"TMPDIR", QDir::tempPath()}, {"DISPLAY", ":0"}, {"SHELL", "/bin/sh"}};
        return writer.childEnvironment(base, "nobody", root.filePath("home"));
    }

    // A failed command and one that prints nothing both give an empty string, so callers check for
    // emptiness before they rely on the text.
    QString text(PrepAssistant provider, const QStringList& command)
    {
        const auto ran = tarnwick::testing::runTask(
            RuntimeDiscovery::runProbeCommand(command, runner, profile(provider), childEnvironment(provider)));
        return ran ? *ran : QString();
    }

    QString agents;
    QTemporaryDir root;
    AgentProcessGroups groups;
    NativeAgentProcessRunner runner{groups};
};

} // namespace

PELLMOOR_TEST_F_WHEN_SET("PELLMOOR_REAL_AGENTS", RuntimeDiscoveryRealAgents, TheHelpTextsShowEveryOptionTheSystemPassesButTheHiddenTurnLimit)
{
    struct Case {
        PrepAssistant provider;
        QStringList command;
        QStringList options;
    } cases[] = {
        {PrepAssistant::claude, {"--help"},
         {"-p", "--print", "--output-format", "--verbose", "--permission-mode", "--tools", "--no-chrome", "--no-session-persistence",
          "--append-system-prompt", "--setting-sources", "--settings", "--disable-slash-commands", "--allowedTools", "--disallowedTools",
          "--strict-mcp-config", "--mcp-config", "--model", "--json-schema", "--max-turns"}},
        {PrepAssistant::codex, {"--help"}, {"--no-daemon", "--ask-for-approval", "--strict-config", "-c"}},
        {PrepAssistant::codex, {"exec", "--help"},
         {"--ignore-user-config", "--ephemeral", "--json", "--sandbox", "--skip-git-repo-check", "--output-last-message", "--strict-config",
          "--output-schema", "--model", "-c"}},
    };
    // Gaps are collected over all commands and compared once at the end, so a failure lists every
    // missing option together. An entry reads like "claude --help: --max-turns".
    QStringList missing;
    for (const auto& c : cases) {
        const QString help = text(c.provider, c.command);
        // Stops here if the help could not be read; otherwise every option of the case would be
        // listed as missing.
        ASSERT_FALSE(help.isEmpty()) << c.command.join(' ').toStdString();
        for (const QString& option : c.options) {
            if (!help.contains(option))
                missing << RuntimeDiscovery::programName(c.provider) + u' ' + c.command.join(u' ') + QStringLiteral(": ") + option;
        }
    }
    // Claude hides "--max-turns" from its help; the probe's option check is
    // there for that. It is accepted: the same answer as without it, while an
    // unknown option is refused.
    EXPECT_EQ(missing, QStringList{"claude --help: --max-turns"});
    // The three runs differ only in their arguments, so any difference in the outcome comes from
    // the option. The two 15s fill deadline and startupDeadline by position. No record handler is
    // passed, and the output is read from the result.
    const auto plain = tarnwick::testing::runTask(runner.run(
        AgentInvocation{QUrl::fromLocalFile(profile(PrepAssistant::claude).executable), {"auth", "status"}, QUrl::fromLocalFile(root.filePath("work")),
                        childEnvironment(PrepAssistant::claude), {}, 15, 15, false},
        {}, {}));
    const auto turns = tarnwick::testing::runTask(runner.run(
        AgentInvocation{QUrl::fromLocalFile(profile(PrepAssistant::claude).executable), {"--max-turns", "1", "auth", "status"},
                        QUrl::fromLocalFile(root.filePath("work")), childEnvironment(PrepAssistant::claude), {}, 15, 15, false},
        {}, {}));
    const auto unknown = tarnwick::testing::runTask(runner.run(
        AgentInvocation{QUrl::fromLocalFile(profile(PrepAssistant::claude).executable), {"--no-such-option", "auth", "status"},
                        QUrl::fromLocalFile(root.filePath("work")), childEnvironment(PrepAssistant::claude), {}, 15, 15, false},
        {}, {}));
    // All three results are dereferenced below, so each has to be there first.
    ASSERT_TRUE(plain && turns && unknown);
    // The comparison is with the plain run instead of a fixed number, so the test doesn't depend
    // on which status a signed-out agent returns.
    EXPECT_EQ(turns->exitCode, plain->exitCode);
    EXPECT_EQ(turns->output, plain->output);
    // Two empty outputs would be equal as well; this makes sure that a real status reply was
    // compared.
    EXPECT_TRUE(turns->output.contains("\"loggedIn\""));
    // Shows that the agent does refuse options it doesn't know. Without this, the matching answers
    // above could just mean that it ignores them.
    EXPECT_NE(unknown->exitCode, 0);
    EXPECT_TRUE(unknown->output.isEmpty());
}

PELLMOOR_TEST_F_WHEN_SET("PELLMOOR_REAL_AGENTS", RuntimeDiscoveryRealAgents, SignedOutAgentsStartInTheReducedEnvironmentAndProbeAsUnauthenticated)
{
    // The version is asked for first because the probe also reports unauthenticated when one of
    // its commands fails. An agent that could not start properly might otherwise pass for one that
    // is signed out.
    for (const PrepAssistant provider : {PrepAssistant::claude, PrepAssistant::codex}) {
        // They start: the version answers.
        EXPECT_FALSE(text(provider, {"--version"}).trimmed().isEmpty()) << rawValue(provider);
        const auto probed = tarnwick::testing::runTask(RuntimeDiscovery::probe(profile(provider), runner, childEnvironment(provider)));
        ASSERT_FALSE(probed) << rawValue(provider);
        EXPECT_EQ(probed.error(), AgentPrepFailure::unauthenticated) << rawValue(provider);
    }
}

TEST_F(RuntimeDiscoveryProbe, TheReviewedFakeAgentAnswersTheProbeAsItsProfileRecordedAndItsRunAsScripted)
{
    tarnwick::testing::ReviewedFakeAgent agent;
    ASSERT_TRUE(agent.isValid());
    // Scripts the run to write down how it was called. The path is turned into file name bytes and
    // escaped, since it stands inside the text of a directive.
    agent.setRun("record " + FakeAgentFolder::escape(QFile::encodeName(agent.folder.recordPath("claude"))) + "\n");
    const auto profile = agent.profile();
    ASSERT_TRUE(profile) << "the fake agent could not be bound or audited";
    // This local environment, made for the audited profile, hides the fixture's member of the same
    // name for the rest of the test.
    const auto environment = tarnwick::testing::ReviewedFakeAgent::environment(*profile);
    ASSERT_TRUE(environment);
    const auto probed = tarnwick::testing::runTask(RuntimeDiscovery::probe(*profile, runner, *environment));
    ASSERT_TRUE(probed);
    // The expected values come from the profile itself, so the probe has to read back the version
    // and sign-in recorded there, with all required options present.
    EXPECT_EQ(*probed, (RuntimeProbe{profile->runtimeVersion, profile->authMode, true}));
    // Has to be checked before the run below, which creates the record.
    EXPECT_FALSE(agent.folder.record("claude")) << "the probe's commands run no other directive";

    // Arguments that are not one of the probe's commands lead to the scripted run.
    const auto ran = tarnwick::testing::runTask(runner.run(AgentInvocation{.executable = QUrl::fromLocalFile(profile->executable),
        .arguments = {"--print", "x"}, .directory = QUrl::fromLocalFile(profile->workDirectory), .environment = *environment}, {}, {}));
    ASSERT_TRUE(ran);
    const auto seen = agent.folder.record("claude");
    ASSERT_TRUE(seen);
    // The arguments arrive unchanged, in order and with nothing added.
    EXPECT_EQ(seen->arguments, (QList<QByteArray>{"--print", "x"}));
}
