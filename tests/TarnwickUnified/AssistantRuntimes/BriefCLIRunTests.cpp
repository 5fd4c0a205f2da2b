/*
 * Runs a prompt through a BriefCLI writer and checks the brief, the failure, the usage record and
 * what is left behind. A test steers the fake agent by its script and the fixture's runner by two
 * functions, one called before the agent starts and one that changes its result. These functions,
 * the guard and the usage store outlast a single run, so loops over cases renew or clear what one
 * case could pass to the next. The last test starts real agents and needs an environment variable
 * to be set.
 */
#include "AssistantRuntimes/BriefCLI.h"
#include "AssistantRuntimes/BriefCLIProvider.h"

#include "AssistantRuntimes/AssistantUsageStore.h"
#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "TarnwickUnified/AssistantRuntimes/BriefCLIRunSupport.h"
#include "TestSupport/Coroutines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <iostream>
#include <vector>
#include "TestSupport/Skips.h"

namespace tarnwick::brief_cli_run_tests {

using testing::BriefCLIRunFixture;
using testing::BriefCLIRunRunner;

namespace {

using BriefCLIRunOutcome = Result<BriefProviderOutput, BriefRunFailure>;

// This line has no line end, so each script that uses it adds one. The Codex turn below brings its
// own.
const QByteArray briefCLIRunClaudeAnswer = R"(out {"type":"result","subtype":"success","is_error":false,"result":"## Brief"})";
// The text "Brief" in this turn is not what a Codex run returns. The brief is read from the answer
// file, and a run without that file fails even though this message arrived.
const QByteArray briefCLIRunCodexTurn =
    "out {\"type\":\"item.completed\",\"item\":{\"id\":\"i1\",\"type\":\"agent_message\",\"text\":\"Brief\"}}\n"
    "out {\"type\":\"turn.completed\",\"usage\":{\"input_tokens\":10,\"cached_input_tokens\":2,\"output_tokens\":5}}\n";
// The subtype says success while `is_error` is true, so a reader that trusted the subtype would
// take the sign-in notice for a brief.
const QByteArray briefCLIRunSignedOut =
    R"(out {"type":"result","subtype":"success","is_error":true,"result":"Not logged in · Please run /login"})";

BriefRunFailure briefCLIRunFailure(const BriefCLIRunOutcome& outcome)
{
    // The ASSERT macros work only in functions that return nothing, so this is an EXPECT and the
    // next line must cope with a success.
    EXPECT_FALSE(outcome);
    return outcome ? BriefRunFailure(BriefError::unavailable) : outcome.error();
}

class BriefCLIRun : public BriefCLIRunFixture {
protected:
    BriefCLIRunOutcome run(const BriefCLI& writer, std::int64_t seconds = 20, std::stop_token stop = {})
    {
        auto outcome = tarnwick::testing::runTask(writer.execute(QStringLiteral("Prepare the meeting."), seconds, {}, stop));
        // Checked here so that successful, failed and cancelled runs alike must remove their
        // private folder from the temporary folder.
        EXPECT_TRUE(runFolders().isEmpty()) << runFolders().join(u' ').toStdString();
        return outcome;
    }
};

} // namespace

TEST_F(BriefCLIRun, AFailedExitCarriesTheDiagnosticOrTheWritersSentence)
{
    struct Case {
        BriefWriter writer;
        bool research;
        int exit;
        std::optional<QString> diagnostic; // absent: the runner's own
        QString summary;
    };
    // What decides the sentence is the diagnostic. One ending in "sign in from a terminal" is
    // replaced by the writer's own sign-in, an empty one by "exited before completion", and other
    // text is kept. For example, Codex with exit 3 and an empty diagnostic gives "Codex exited
    // before completion" and "exit=3".
    const Case cases[] = {
        {BriefWriter::claude, true, 1, "CLI authentication unavailable; sign in in Terminal", "CLI authentication unavailable; sign in in Terminal"},
        // Signed out: the sentence names the writer's own sign-in.
        {BriefWriter::codex, false, 1, "CLI authentication unavailable; sign in from a terminal",
            "CLI authentication unavailable. Sign in by running \u201ccodex login\u201d in a terminal, then Check availability."},
        {BriefWriter::claude, false, 1, "CLI authentication unavailable; sign in from a terminal",
            "CLI authentication unavailable. Sign in by running \u201cclaude\u201d in a terminal and typing /login, then Check "
            "availability."},
        {BriefWriter::codex, false, 3, "", "Codex exited before completion. Check availability and retry."},
        {BriefWriter::claude, true, 3, "", "Claude exited before completion. Check availability and retry."},
        // Codex never researches, so its own name stays.
        {BriefWriter::codex, true, 3, "", "Codex exited before completion. Check availability and retry."},
        {BriefWriter::claude, false, 2, std::nullopt, "CLI exited with status 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary.toStdString());
        BriefCLI writer = this->writer(c.writer, c.research);
        // The error line gives the agent some output of its own. None of the expected summaries
        // repeats it.
        script(c.writer, "err something went wrong\nexit " + QByteArray::number(c.exit) + "\n");
        // An empty string and no value differ: the first wipes the runner's diagnostic, the second
        // leaves it in place.
        if (c.diagnostic)
            runner->rewrite = [d = *c.diagnostic](AgentProcessResult& result) { result.diagnostic = d; };
        EXPECT_EQ(briefCLIRunFailure(run(writer)),
                  BriefRunFailure(BriefResearchFailure{"CLI_EXIT", "process", c.summary, "exit=" + QString::number(c.exit)}));
        // The runner is shared by the cases. Without this the last case, which wants the runner's
        // own diagnostic, would get the one set for the case before it.
        runner->rewrite = {};
        renewGuard(); // each failure counts against the agent pool
    }
}

TEST_F(BriefCLIRun, AnEnterprisePolicyRefusalFailsEvenWithExitZero)
{
    // The script delivers a complete, valid answer, so the diagnostic set below is the only reason
    // to fail.
    script(BriefWriter::claude, briefCLIRunClaudeAnswer + "\n");
    runner->rewrite = [](AgentProcessResult& result) { result.diagnostic = "Blocked by enterprise policy"; };
    EXPECT_EQ(briefCLIRunFailure(run(writer(BriefWriter::claude, false))), BriefRunFailure(BriefError::policy));
}

TEST_F(BriefCLIRun, ASignedOutClaudeIsAskedToSignInWithResearchOnOrOff)
{
    for (const bool research : {true, false}) {
        SCOPED_TRACE(research);
        // The agent also exits with 1, which alone would give `CLI_EXIT`. The signed-out result
        // has to be recognised ahead of the exit status.
        script(BriefWriter::claude, briefCLIRunSignedOut + "\nerr Not logged in\nexit 1\n");
        const BriefRunFailure failure = briefCLIRunFailure(run(writer(BriefWriter::claude, research)));
        const auto* coded = std::get_if<BriefResearchFailure>(&failure);
        ASSERT_TRUE(coded);
        EXPECT_EQ(coded->code, "AUTH_REQUIRED");
        EXPECT_EQ(coded->stage, "login");
    }
}

TEST_F(BriefCLIRun, ARunOutOfTimeIsCodedInResearchAndPassedOnOtherwise)
{
    // The sleep is far longer than the limit of one second given to both runs.
    script(BriefWriter::claude, "out {\"type\":\"system\",\"subtype\":\"init\",\"tools\":[]}\nsleep 5000\n");
    // The limit appears in the sentence as "1-second". The expected counts come from a stream that
    // has read nothing, so an init event without tools must leave them unchanged.
    EXPECT_EQ(briefCLIRunFailure(run(writer(BriefWriter::claude, true), 1)),
              BriefRunFailure(BriefResearchFailure{
                  "CLI_DEADLINE", "process",
                  "Claude exceeded the 1-second research limit. Its processes were stopped; retry or increase the timeout in advanced settings.",
                  BriefStream(true, {}, {}).diagnosticCounts()}));
    // The same script without research gives the bare deadline failure, with no code or sentence.
    EXPECT_EQ(briefCLIRunFailure(run(writer(BriefWriter::claude, false), 1)), BriefRunFailure(AgentPrepFailure::deadline));
}

TEST_F(BriefCLIRun, ACancelledResearchRunIsCancelledAndItsUsageClosedSo)
{
    script(BriefWriter::claude, "out {\"type\":\"system\",\"subtype\":\"init\",\"tools\":[]}\nsleep 10000\n");
    std::stop_source stop;
    // The stop has to arrive while the run is waiting, so a timer sends it after 300 ms, well
    // inside the limit of 60 seconds. The timer fires only because waiting for the task keeps the
    // event loop turning.
    QTimer::singleShot(300, [&stop] { stop.request_stop(); });
    BriefCLI writer = this->writer(BriefWriter::claude, true);
    // The fixture's writers leave usage untracked, so a test that looks at the statuses has to
    // switch it on.
    writer.trackUsage = true;
    EXPECT_EQ(briefCLIRunFailure(run(writer, 60, stop.get_token())), BriefRunFailure(AgentPrepFailure::cancelled));
    EXPECT_EQ(usageStatuses(), QStringList{"Cancelled"});
    // A cancelled call must give its place back, or the guard would go on counting it as active.
    EXPECT_EQ(guard->snapshot().activeCount, 0);
}

TEST_F(BriefCLIRun, TheCodexAnswerFileIsReadOnlyBelowTheLimitAndNeverThroughALink)
{
    struct Case {
        const char* name;
        std::function<void(const QString& answer)> prepare;
        // With `read` set the brief must have that many letters. With only `failure` set that
        // value must come back, and with neither the error of reading the file is expected.
        std::optional<qsizetype> read; // absent: refused
        std::optional<BriefRunFailure> failure;
    };
    // The link's target is small and readable, so its size cannot be the reason for the refusal.
    const QString elsewhere = agents.filePath("elsewhere.md");
    QFile small(elsewhere);
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write("small");
    small.close();
    const auto sized = [](qsizetype size) {
        return [size](const QString& answer) {
            QFile file(answer);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(size, 'a'));
        };
    };
    // The limit itself is already too much: 131071 bytes are read and 131072 are refused.
    const Case cases[] = {
        {"131071 bytes", sized(131071), 131071, std::nullopt},
        {"131072 bytes", sized(131072), std::nullopt, BriefRunFailure(BriefError::badOutput)},
        {"a link to a small file", [&](const QString& answer) { QFile::link(elsewhere, answer); }, std::nullopt,
         BriefRunFailure(BriefError::badOutput)},
        {"no file", [](const QString&) {}, std::nullopt, std::nullopt},
        {"not UTF-8", [](const QString& answer) {
             QFile file(answer);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // The byte 0xFF cannot occur in UTF-8, so this text cannot be decoded. The space also
             // ends the second escape, since a "b" right after it would be read as another hex
             // digit.
             file.write("\xff\xfe bad");
         },
         std::nullopt, std::nullopt},
    };
    script(BriefWriter::codex, briefCLIRunCodexTurn);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renewGuard();
        // The function holds references to the case and to locals of the test. It is replaced in
        // each round, and the run that calls it ends before they go out of scope.
        runner->before = [&](const AgentInvocation& invocation) {
            const qsizetype at = invocation.arguments.indexOf("--output-last-message");
            // A failed ASSERT leaves only this function. The agent would still start, and the run
            // would then find no prepared file.
            ASSERT_GE(at, 0);
            // The private folder is new in the temporary folder, and the
            // isolated Codex works in it.
            const QFileInfo folder(invocation.directory.toLocalFile());
            EXPECT_EQ(folder.absolutePath(), temporary.path());
            EXPECT_TRUE(folder.fileName().startsWith("pellmoor-prep-"));
            // "pellmoor-prep-" has 14 characters, so `mid(14)` is the part that differs from run
            // to run. It must hold no lower-case letters.
            EXPECT_EQ(folder.fileName().mid(14), folder.fileName().mid(14).toUpper());
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(folder.absoluteFilePath()).constData(), &info), 0);
            // The mask drops the file type and keeps the permission bits with setuid, setgid and
            // sticky. Only the owner may read, write or enter the folder.
            EXPECT_EQ(info.st_mode & 07777, 0700u);
            EXPECT_EQ(invocation.arguments.at(at + 1), folder.absoluteFilePath() + "/result.md");
            c.prepare(invocation.arguments.at(at + 1));
        };
        const BriefCLIRunOutcome outcome = run(writer(BriefWriter::codex, false));
        if (c.read) {
            ASSERT_TRUE(outcome);
            // The whole text is compared, so a read that stopped short would fail here.
            EXPECT_EQ(outcome->markdown, QString(*c.read, u'a'));
        } else if (c.failure) {
            EXPECT_EQ(briefCLIRunFailure(outcome), *c.failure);
        } else {
            // The read's own error, as it is.
            const BriefRunFailure failure = briefCLIRunFailure(outcome);
            EXPECT_TRUE(std::holds_alternative<PrivateFiles::FileError>(failure)) << failure.index();
        }
    }
}

TEST_F(BriefCLIRun, AnUnreviewedCodexMayOnlyAnswerReasonOrReportErrors)
{
    struct Case {
        QByteArray line;
        std::optional<BriefRunFailure> failure;
    };
    // The command is refused as soon as it starts, not when it completes. An item whose type is a
    // number and an event without an item pass, while JSON that is no object is bad output.
    const Case cases[] = {
        {R"({"type":"item.started","item":{"type":"command_execution","command":"ls"}})", BriefRunFailure(BriefError::policy)},
        {R"({"type":"item.completed","item":{"type":"agent_message","text":"x"}})", std::nullopt},
        {R"({"type":"item.completed","item":{"type":"reasoning","text":"x"}})", std::nullopt},
        {R"({"type":"item.completed","item":{"type":"error","message":"x"}})", std::nullopt},
        {R"({"type":"item.completed","item":{"type":7}})", std::nullopt},
        {R"({"type":"thread.started"})", std::nullopt},
        {R"(["item"])", BriefRunFailure(BriefError::badOutput)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const auto checked = BriefCLI::checkCodexItem(c.line);
        // Success becomes an empty optional, so passing and refused lines can share one
        // comparison.
        EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error()), c.failure);
    }
    // Text that is no JSON at all gives the decoder's error, which differs from the bad output
    // given for the array above.
    EXPECT_TRUE(std::holds_alternative<json::DecodeError>(BriefCLI::checkCodexItem("not json").error()));

    // In a run the item stops the agent before its answer is read.
    script(BriefWriter::codex, "out " + cases[0].line + "\n" + briefCLIRunCodexTurn);
    // The answer file is complete and the script goes on to a normal turn, so a policy failure can
    // only come from the command item.
    runner->before = [](const AgentInvocation& invocation) {
        QFile answer(invocation.arguments.at(invocation.arguments.indexOf("--output-last-message") + 1));
        ASSERT_TRUE(answer.open(QIODevice::WriteOnly));
        answer.write("Brief");
    };
    EXPECT_EQ(briefCLIRunFailure(run(writer(BriefWriter::codex, false))), BriefRunFailure(BriefError::policy));
}

TEST_F(BriefCLIRun, UsageRecordsEachTrackedRunAndNothingUntracked)
{
    struct Case {
        QByteArray script;
        bool track;
        QStringList statuses;
    };
    // An empty list of statuses is what an untracked run must leave, even though the run itself
    // succeeds.
    const Case cases[] = {
        {briefCLIRunClaudeAnswer + "\n", true, {"Completed"}},
        {"exit 4\n", true, {"Failed"}},
        {briefCLIRunClaudeAnswer + "\n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        // Both the store and the guard are replaced before the writer is built, because the writer
        // keeps the pointers it finds. With the old store, the statuses of earlier cases would be
        // counted again.
        resetUsage();
        renewGuard();
        script(BriefWriter::claude, c.script);
        BriefCLI writer = this->writer(BriefWriter::claude, false);
        writer.trackUsage = c.track;
        const BriefCLIRunOutcome outcome = run(writer);
        // The script with exit 4 expects "Failed" and is tracked, so the run must fail. The
        // untracked case expects no status but has a good answer, so `!c.track` makes its expected
        // outcome a success.
        EXPECT_EQ(bool(outcome), c.statuses == QStringList{"Completed"} || !c.track);
        EXPECT_EQ(usageStatuses(), c.statuses);
    }
    // The counts the stream reported are kept with the call.
    resetUsage();
    script(BriefWriter::codex, briefCLIRunCodexTurn);
    runner->before = [](const AgentInvocation& invocation) {
        QFile answer(invocation.arguments.at(invocation.arguments.indexOf("--output-last-message") + 1));
        ASSERT_TRUE(answer.open(QIODevice::WriteOnly));
        answer.write("Brief");
    };
    BriefCLI codex = writer(BriefWriter::codex, false);
    codex.trackUsage = true;
    const BriefCLIRunOutcome outcome = run(codex);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->markdown, "Brief");
    // A call is closed by a task that may still be waiting when the run returns. The store is read
    // directly here, so the pending events have to be processed first.
    QCoreApplication::processEvents();
    const auto recent = usage->snapshot().recent;
    // An ASSERT, because `front` on an empty list would be undefined.
    ASSERT_EQ(recent.size(), 1u);
    ASSERT_TRUE(recent.front().usage);
    // This is the value of `output_tokens` in the scripted turn.
    EXPECT_EQ(recent.front().usage->output, 5);
}

TEST_F(BriefCLIRun, ARefusedCallStartsNoAgent)
{
    // The pause has to come before the run, since the guard is asked before an agent starts.
    ASSERT_TRUE(guard->pause());
    // An agent that did start would leave a record at this path. The missing record therefore
    // shows that no process ran, which the failure alone would not.
    script(BriefWriter::claude, "record " + agents.recordPath("claude").toUtf8() + "\n" + briefCLIRunClaudeAnswer + "\n");
    const BriefRunFailure failure = briefCLIRunFailure(run(writer(BriefWriter::claude, false)));
    EXPECT_TRUE(std::holds_alternative<AssistantCallBlock>(failure));
    EXPECT_FALSE(agents.record("claude"));
    BriefCLI unguarded = writer(BriefWriter::claude, false);
    // This drops only the writer's own pointer and leaves the fixture's guard as it is. A writer
    // without a guard must refuse the call, not run unguarded.
    unguarded.callGuard.reset();
    EXPECT_TRUE(std::holds_alternative<AssistantCallBlock>(briefCLIRunFailure(run(unguarded))));
    EXPECT_FALSE(agents.record("claude"));
}

TEST_F(BriefCLIRun, AClaudeRunReturnsItsStreamsAnswer)
{
    // The script reads its input before it records, so the record can hold the prompt that was
    // passed in.
    script(BriefWriter::claude, "read\nrecord " + agents.recordPath("claude").toUtf8() + "\n" + briefCLIRunClaudeAnswer + "\n");
    const BriefCLIRunOutcome outcome = run(writer(BriefWriter::claude, false));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->markdown, "## Brief");
    const auto record = agents.record("claude");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->input, "Prepare the meeting.");
    // Claude works in the directory given to the writer, whereas the isolated Codex works in its
    // private run folder.
    EXPECT_EQ(record->directory, agents.path().toUtf8());
}

} // namespace tarnwick::brief_cli_run_tests

namespace tarnwick::brief_cli_run_tests {

TEST_F(BriefCLIRun, TheProgramAnswersClaudesToolHookSoASlackReadGoesOnAndBashIsDenied)
{
    const QString binFolder = QFileInfo(QStringLiteral(PELLMOOR_ENTRY_PROGRAM)).absolutePath();
    // Nothing is created at this path, so the arguments are built without managed settings.
    const QString managed = temporary.filePath("no-managed-settings");
    BriefCLI writer = this->writer(BriefWriter::claude, true);
    // The fixture's fixed research line holds no hook, so the program's own arguments take its
    // place. The function is called later, during the run, and so keeps copies of both paths.
    writer.researchArgumentProvider = [managed, binFolder] { return BriefCLI::researchArguments(managed, binFolder); };
    const QByteArray slack = "mcp__claude_ai_Slack__slack_search_public";
    // The Slack hook must allow the call, after which a tool use and a matching result with the
    // same id show a finished read. The Bash hook must deny, and the script then skips to the next
    // "endtool", passes over "exit 9" and prints the answer. A wrong decision on Bash would end
    // the run with status 9 and no brief.
    script(BriefWriter::claude,
           "out {\"type\":\"system\",\"subtype\":\"init\",\"tools\":[\"" + slack + "\"]}\n"
           "hook " + slack + "\n"
           "out {\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"id\":\"toolu_1\",\"name\":\"" + slack + "\"}]}}\n"
           "out {\"type\":\"user\",\"message\":{\"content\":[{\"type\":\"tool_result\",\"tool_use_id\":\"toolu_1\",\"is_error\":false,\"content\":\"[]\"}]}}\n"
           "endtool\n"
           "hook Bash\n"
           "out {\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"id\":\"toolu_2\",\"name\":\"Bash\"}]}}\n"
           "exit 9\n" // reached only if Bash were allowed
           "endtool\n" +
           briefCLIRunClaudeAnswer + "\n");
    const BriefCLIRunOutcome outcome = run(writer, 60);
    ASSERT_TRUE(outcome) << briefProviderFailure(outcome.error()).message.toStdString();
    // The source is the middle part of the tool name, between "mcp__" and "__slack_search_public".
    // Bash was denied and adds nothing.
    EXPECT_EQ(outcome->checkedSources, QStringList{"claude_ai_Slack"});
    const QStringList arguments = runner->invocations.last().arguments;
    // The hook reaches Claude through the settings document on its command line, so that document
    // has to name the guard flag.
    EXPECT_TRUE(arguments.at(arguments.indexOf("--settings") + 1).contains(BriefCLI::toolGuardFlag));
}

} // namespace tarnwick::brief_cli_run_tests

namespace tarnwick::real_agent_tests {
// RealAgentTests.cpp: the agent processes still alive or unreaped.
std::vector<pid_t> agentProcessesLeft(const QString& program);
} // namespace tarnwick::real_agent_tests

namespace tarnwick::brief_cli_run_tests {

PELLMOOR_TEST_F_WHEN_SET("PELLMOOR_REAL_AGENTS", BriefCLIRun, RealAgentsSignedOutEndTheirBriefRunsAndLeaveNothing)
{
    const QByteArray agentsFolder = qgetenv("PELLMOOR_REAL_AGENTS");
    // The real Codex has to answer the help probes itself, or the test would check flags it may
    // not have.
    runner->answerCodexProbes = false;
    const QString binFolder = QFileInfo(QStringLiteral(PELLMOOR_ENTRY_PROGRAM)).absolutePath();
    const QString managed = temporary.filePath("no-managed-settings");
    // The agents get this empty folder as their home, so a login kept in the home of whoever runs
    // the tests is not found there.
    ASSERT_TRUE(QDir(temporary.path()).mkpath("home"));
    const auto real = [&](BriefWriter which, bool research) {
        BriefCLI writer = this->writer(which, research);
        // Links are resolved because the same path is used below to look for processes left over.
        // `canonicalFilePath` gives an empty string when the program does not exist.
        writer.path = QFileInfo(QString::fromLocal8Bit(agentsFolder) + (which == BriefWriter::claude ? "/claude" : "/codex")).canonicalFilePath();
        writer.baseEnvironment = {{"PATH", "/usr/bin:/bin"}, {"HOME", temporary.filePath("home")}, {"LANG", "C.UTF-8"}};
        writer.researchArgumentProvider = [managed, binFolder] { return BriefCLI::researchArguments(managed, binFolder); };
        writer.trackUsage = true;
        return writer;
    };
    // Claude must end with the same code and stage either way, although the two runs use different
    // arguments.
    for (const bool research : {false, true}) {
        SCOPED_TRACE(research ? "Claude researching" : "Claude");
        renewGuard();
        const BriefCLI claude = real(BriefWriter::claude, research);
        const BriefRunFailure failure = briefCLIRunFailure(run(claude, 60));
        const auto* coded = std::get_if<BriefResearchFailure>(&failure);
        ASSERT_TRUE(coded) << briefProviderFailure(failure).message.toStdString();
        EXPECT_EQ(coded->code, "AUTH_REQUIRED") << coded->errorDescription().toStdString();
        EXPECT_EQ(coded->stage, "login");
        EXPECT_TRUE(real_agent_tests::agentProcessesLeft(claude.path).empty());
    }
    renewGuard();
    const BriefCLI codex = real(BriefWriter::codex, false);
    const BriefRunFailure failure = briefCLIRunFailure(run(codex, 30));
    // What Codex says when signed out is printed and not compared. The test asks only that the run
    // fails and leaves no process.
    std::cout << "[ real Codex ] " << briefProviderFailure(failure).message.toStdString() << '\n';
    EXPECT_TRUE(real_agent_tests::agentProcessesLeft(codex.path).empty());
    // The fixture's runner starts its agents through these groups, so a count of 0 means that no
    // group is still registered after the three runs.
    EXPECT_EQ(groups.count(), 0u);
    // The store is not reset between the runs, so it holds two Claude calls and one Codex call.
    // Being signed out counts as failed, not as cancelled.
    EXPECT_EQ(usageStatuses(), (QStringList{"Failed", "Failed", "Failed"}));
}

} // namespace tarnwick::brief_cli_run_tests
