#pragma once

// What the brief run, check and provider tests share: the fake agents in a
// folder, the native runner behind a wrapper that can answer the Codex help
// probes, prepare a run and rewrite a result, a call guard over a file of its
// own, usage in memory, and a temporary folder of the test's own, where the
// run folders are made.

#include "AssistantRuntimes/AssistantUsageStore.h"
#include "AssistantRuntimes/BriefCLI.h"
#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "TarnwickUnified/AssistantRuntimes/FakeAgent/FakeAgentFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <functional>
#include <memory>

namespace tarnwick::testing {

inline const QByteArray briefCLIRunCodexHelp =
    "--ignore-user-config --ephemeral --sandbox --output-last-message --strict-config --json --skip-git-repo-check --no-daemon --ask-for-approval";

// The research command line the tests give Claude: the stream flags alone,
// or, with a hook document, "--settings" too.
inline QStringList briefCLIRunResearchLine(const std::optional<QString>& settings = std::nullopt)
{
    QStringList line{"-p", "--output-format", "stream-json", "--verbose", "--max-turns", "25", "--allowedTools", "x"};
    if (settings)
        line << "--settings" << *settings;
    return line;
}

class BriefCLIRunRunner final : public AgentRunning {
public:
    explicit BriefCLIRunRunner(AgentProcessGroups& groups) : m_native(groups) {}

    QCoro::Task<Result<AgentProcessResult, AgentRunError>> run(AgentInvocation invocation, AgentRecordHandler onRecord,
                                                               std::stop_token stop) override
    {
        invocations.append(invocation);
        // The Codex help probes: a Codex that knows every flag.
        if (answerCodexProbes && !invocation.jsonLines && invocation.arguments.contains("--help"))
            co_return AgentProcessResult{.exitCode = 0, .output = briefCLIRunCodexHelp};
        if (answer) {
            if (auto answered = answer(invocation))
                co_return *answered;
        }
        if (before)
            before(invocation);
        auto ran = co_await m_native.run(std::move(invocation), std::move(onRecord), stop);
        if (ran && rewrite)
            rewrite(*ran);
        co_return ran;
    }

    bool answerCodexProbes = true;
    // A result given without starting anything; none: the agent runs.
    std::function<std::optional<AgentProcessResult>(const AgentInvocation&)> answer;
    std::function<void(const AgentInvocation&)> before;
    std::function<void(AgentProcessResult&)> rewrite;
    QList<AgentInvocation> invocations;

private:
    NativeAgentProcessRunner m_native;
};

class BriefCLIRunFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

    void SetUp() override
    {
        ASSERT_TRUE(agents.isValid());
        ASSERT_TRUE(temporary.isValid());
        ASSERT_TRUE(guardFolder.isValid());
        m_formerTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", temporary.path().toUtf8());
        renewGuard();
        resetUsage();
    }

    // A guard over a new file: no failure counted, no limit reached.
    void renewGuard()
    {
        const QString path = guardFolder.filePath(QStringLiteral("guard-%1/assistant-call-guard.json").arg(++m_guards));
        auto made = LiveAssistantCallGuard::make({"pellmoor-calendar"}, {.clock = nullptr, .path = path});
        ASSERT_TRUE(made);
        guard = std::shared_ptr<LiveAssistantCallGuard>(std::move(*made));
    }

    void TearDown() override
    {
        if (m_formerTemporary.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_formerTemporary);
    }

    BriefCLI writer(BriefWriter which, bool research) const
    {
        const bool claude = which == BriefWriter::claude;
        return BriefCLI{
            .writer = which,
            .path = agents.program(claude ? "claude" : "codex"),
            .directory = QUrl::fromLocalFile(agents.path()),
            .profile = std::nullopt,
            .runner = runner,
            .research = research,
            .managedCodexPaths = {agents.filePath("managed-codex.toml")},
            .researchArgumentProvider = [] { return Result<QStringList, BriefManagedPolicyFailure>(briefCLIRunResearchLine()); },
            .trackUsage = false,
            .callGuard = guard,
            .usageStore = usage,
            .baseEnvironment = {{"PATH", "/usr/bin:/bin"}, {"HOME", agents.path()}},
        };
    }

    void script(BriefWriter which, const QByteArray& text) const
    {
        agents.setScript(which == BriefWriter::claude ? "claude" : "codex", text);
    }

    // The run folders left in the test's temporary folder.
    QStringList runFolders() const
    {
        return QDir(temporary.path()).entryList({"pellmoor-prep-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    void resetUsage() { usage = std::make_shared<AssistantUsageStore>(std::make_unique<MemoryUsagePreferences>()); }

    // The statuses of the recorded calls, newest first, once the closing
    // tasks have run.
    QStringList usageStatuses() const
    {
        QCoreApplication::processEvents();
        QStringList statuses;
        for (const auto& call : usage->snapshot().recent)
            statuses.append(call.status);
        return statuses;
    }

    FakeAgentFolder agents;
    QTemporaryDir temporary;
    QTemporaryDir guardFolder;
    AgentProcessGroups groups;
    std::shared_ptr<BriefCLIRunRunner> runner = std::make_shared<BriefCLIRunRunner>(groups);
    std::shared_ptr<LiveAssistantCallGuard> guard;
    std::shared_ptr<AssistantUsageStore> usage;

private:
    QByteArray m_formerTemporary;
    int m_guards = 0;
};

} // namespace tarnwick::testing
