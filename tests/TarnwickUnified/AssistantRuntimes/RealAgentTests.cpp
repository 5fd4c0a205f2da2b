// The real Claude and Codex programs, signed out, run through the runner.
// They need the folder that scripts/install-agents.sh prints in
// PELLMOOR_REAL_AGENTS and exist only when it is set.

#include "AssistantRuntimes/BriefStream.h"
#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "MeetingBriefs/BriefResearch.h"
#include "TestSupport/Coroutines.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include "TestSupport/Skips.h"

namespace tarnwick::real_agent_tests {

using namespace std::chrono_literals;

// Gives no folder both when the variable is unset and when it is set but empty, because qgetenv
// returns an empty array in either case.
std::optional<QString> realAgentsFolder()
{
    const QByteArray folder = qgetenv("PELLMOOR_REAL_AGENTS");
    if (folder.isEmpty())
        return std::nullopt;
    return QString::fromLocal8Bit(folder);
}

// Processes of the agent still alive or unreaped: a child of this test (the
// orphans of the agent's group are adopted here, as the session's init
// would), or anything running a program of the agents' install.
std::vector<pid_t> agentProcessesLeft(const QString& program)
{
    // The path is resolved through symbolic links before its folder is taken, because the exe
    // links under /proc name the resolved file. Comparing with the unresolved path would miss an
    // agent that was started through a link.
    const QString install = QFileInfo(QFileInfo(program).canonicalFilePath()).absolutePath();
    // A process that was just killed takes a moment to disappear, so the scan repeats every 20 ms
    // for up to 3 seconds. It returns early once nothing is left; after that time it returns what
    // the last scan found.
    const auto until = std::chrono::steady_clock::now() + 3s;
    for (;;) {
        // Reaps the children that have already ended, without blocking: waitpid gives 0 when the
        // remaining ones still run and -1 when there are none. An unreaped child would keep its
        // /proc entry with this process as parent and be counted below.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::vector<pid_t> left;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            // Entries such as "self" or "sys" are not numbers and are skipped, as is this test
            // process itself.
            const pid_t pid = entry.toInt(&number);
            if (!number || pid == ::getpid())
                continue;
            // The link reads as empty when it can't be resolved, for example for a kernel thread;
            // such a process can then count only through its parent.
            const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            // A process may end between the listing and this open; it is then no longer left over.
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // The line reads "pid (name) state parent ...", and the name may itself hold blanks or
            // brackets, so the split starts after the last ')'. "812 (my agent) S 400 812" gives
            // "S" and "400", which makes fields[1] the parent. An empty read gives a single field,
            // which the size check below turns away.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            const bool ours = fields.size() > 1 && fields[1].toInt() == ::getpid();
            if (ours || (!exe.isEmpty() && exe.startsWith(install)))
                left.push_back(pid);
        }
        if (left.empty() || std::chrono::steady_clock::now() > until)
            return left;
        std::this_thread::sleep_for(20ms);
    }
}

class RealAgentRun : public ::testing::Test {
protected:
    // Orphaned descendants are handed to this process instead of to init. That lets
    // agentProcessesLeft reap them and recognise them by their parent number; without it a
    // grandchild that outlived the agent would get another parent.
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    void SetUp() override
    {
        const auto found = realAgentsFolder();
        ASSERT_TRUE(found);
        folder = *found;
        // A failed assertion here keeps the test body from running, so the tests can rely on both
        // folders being there.
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir(home.path()).mkpath("home"));
        ASSERT_TRUE(QDir(home.path()).mkpath("work"));
    }

    // Builds the environment from scratch rather than from this process's, with HOME in the
    // temporary folder, so a sign-in in the developer's own home is not picked up. Entries of
    // extra replace defaults with the same key.
    AgentInvocation invocation(const QString& agent, QStringList arguments, QMap<QString, QString> extra = {}) const
    {
        QMap<QString, QString> environment{{"PATH", "/usr/bin:/bin"}, {"HOME", home.filePath("home")}, {"LANG", "C.UTF-8"},
                                           {"TMPDIR", QDir::tempPath()}, {"USER", "nobody"}};
        environment.insert(extra);
        return AgentInvocation{
            .executable = QUrl::fromLocalFile(folder + "/" + agent),
            .arguments = std::move(arguments),
            .directory = QUrl::fromLocalFile(home.filePath("work")),
            .environment = std::move(environment),
            .input = "Prepare a brief for the weekly planning meeting.\n",
            .deadline = 10,
            .startupDeadline = 10,
        };
    }

    QString folder;
    QTemporaryDir home;
    // Declared before the runner, which is constructed from it: members are initialised in the
    // order of declaration.
    AgentProcessGroups groups;
    NativeAgentProcessRunner runner{groups};
};

PELLMOOR_TEST_F_WHEN_SET("PELLMOOR_REAL_AGENTS", RealAgentRun, RealClaudeSignedOutRunsToItsEndAndLeavesNoProcess)
{
    // The research command line, with the built-in this version adds denied too.
    QStringList allowed = BriefResearch::allowedTools();
    allowed << "ToolSearch" << "WaitForMcpServers";
    const QStringList denied = BriefResearch::deniedBuiltins() + QStringList{"DesignSync"};
    const AgentInvocation claude = invocation("claude", {"-p", "--output-format", "stream-json", "--verbose", "--permission-mode", "dontAsk",
                                                         "--tools", "default", "--no-chrome", "--max-turns", "25", "--no-session-persistence",
                                                         "--setting-sources", "", "--settings", "{}", "--disable-slash-commands",
                                                         "--allowedTools", allowed.join(','), "--disallowedTools", denied.join(',')});
    BriefStream stream(true, {}, {});
    // Each output record goes straight into the stream, and a record the stream rejects is handed
    // back to the runner as a handler error. An empty optional means the record was accepted. The
    // stream is captured by reference and so has to outlive the run.
    const auto ran = tarnwick::testing::runTask(runner.run(claude,
        [&stream](QByteArray record) -> QCoro::Task<std::optional<AgentRunError>> {
            auto consumed = co_await stream.consume(std::move(record));
            if (!consumed)
                co_return AgentRunError::fromHandler(consumed.error());
            co_return std::nullopt;
        }, {}));
    // Being signed out is not an error of the run: the result is there, with exit status 1, and
    // the reason has to be read from the stream's output.
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->exitCode, 1);
    const auto output = stream.output();
    ASSERT_FALSE(output);
    // The alternative is asserted first, because std::get on any other one would throw.
    ASSERT_TRUE(std::holds_alternative<BriefResearchFailure>(output.error()));
    EXPECT_EQ(std::get<BriefResearchFailure>(output.error()).code, "AUTH_REQUIRED");
    // The count shows that the runner's own bookkeeping is empty; the next check asks the system
    // itself.
    EXPECT_EQ(groups.count(), 0u);
    EXPECT_TRUE(agentProcessesLeft(claude.executable.toLocalFile()).empty());
}

PELLMOOR_TEST_F_WHEN_SET("PELLMOOR_REAL_AGENTS", RealAgentRun, RealCodexSignedOutEndsWithinTenSecondsAndLeavesNoProcess)
{
    // Codex gets its own empty CODEX_HOME, so no stored sign-in is found there, and a folder for
    // the last-message file.
    QDir(home.path()).mkpath("codex");
    QDir(home.path()).mkpath("run");
    QStringList arguments{"--no-daemon", "--ask-for-approval", "never", "--strict-config", "exec", "--ignore-user-config", "--ephemeral",
                          "--json", "--sandbox", "read-only", "--skip-git-repo-check", "--output-last-message",
                          home.filePath("run/result.md")};
    // Every setting becomes its own "-c" and "name=value" pair. The value is read as TOML, so the
    // quotes around "disabled" belong to the argument.
    for (const char* setting : {"features.shell_tool=false", "features.unified_exec=false", "features.multi_agent=false",
                                "features.computer_use=false", "features.apps=false", "features.plugins=false", "features.hooks=false",
                                "features.memories=false", "features.skill_mcp_dependency_install=false", "features.skill_search=false",
                                "features.skip_host_skill_discovery=true", "project_doc_max_bytes=0", "web_search=\"disabled\""})
        arguments << "-c" << setting;
    // The dash makes Codex take the prompt from standard input, which is the input that
    // invocation() sets.
    arguments << "-";
    const AgentInvocation codex = invocation("codex", arguments, {{"CODEX_HOME", home.filePath("codex")}});
    std::vector<QByteArray> records;
    const auto ran = tarnwick::testing::runTask(runner.run(codex,
        [&records](QByteArray record) -> QCoro::Task<std::optional<AgentRunError>> {
            records.push_back(std::move(record));
            co_return std::nullopt;
        }, {}));
    // An error that carries no preparation failure is printed as malformed.
    ASSERT_TRUE(ran) << "the run ended with " << (ran ? "" : rawText(ran.error().prepFailure().value_or(AgentPrepFailure::malformed)).toStdString());
    EXPECT_NE(ran->exitCode, 0);
    // Here the sign-out is read from the run's diagnostic, whereas the Claude test finds it in the
    // parsed stream.
    EXPECT_EQ(ran->diagnostic, "CLI authentication unavailable; sign in from a terminal");
    EXPECT_EQ(groups.count(), 0u);
    EXPECT_TRUE(agentProcessesLeft(codex.executable.toLocalFile()).empty());
}

} // namespace tarnwick::real_agent_tests
