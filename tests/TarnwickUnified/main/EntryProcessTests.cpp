// Runs the built programs as an agent or a user would start them.

#include "AppShell/BundleInfo.h"
#include "AppShell/PackagedResourceCheck.h"
#include "main/LaunchDispatch.h"
#include "TestSupport/EntryProgram.h"
#include "TestSupport/ProcessRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include "TestSupport/Skips.h"

using tarnwick::testing::ProcessResult;
using tarnwick::testing::entryProgram;
using tarnwick::testing::runProcess;

namespace {

// Starts the built entry and application programs as child processes and compares their exit codes
// and output with expected bytes. The constants and small builders here supply the expected texts
// and the hook requests, and the tests below feed them through runProcess, often as tables run
// against both programs, which must then answer alike. Tests that start only the entry program
// look at which mode wins when flags are combined, at the hand-over to the application program,
// and at what still works without it.
const QString appProgram = QStringLiteral(PELLMOOR_APP_PROGRAM);
const QByteArray refusal = "This compact app excludes the verification harness. Run pellmoor-calendar --help for the checks it has.\n";
// Taken from the code linked into the test, so a reworded help text needs no edit here, while the
// refusal and the hook answers are spelled out and must be changed by hand.
const QByteArray usage = QByteArray::fromStdString(tarnwick::Launch::usageText());

// The option is echoed exactly as typed, a value joined by "=" included: "--width=500" comes back
// whole. The usage text supplies the end of the message, so nothing may be added after it.
QByteArray unknownOption(const QByteArray& option) { return "pellmoor-calendar: unknown option " + option + "\n\n" + usage; }

// Compared byte for byte, so key order, spacing and the absence of a final line break all count,
// not just the JSON's meaning.
const QByteArray allowAnswer =
    R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow","permissionDecisionReason":"Meeting prep approved read operation"}})";
const QByteArray denyAnswer =
    R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"Meeting prep permits only selected Slack and Granola reads"}})";

// The tool name is pasted in without escaping, so it must hold no quote or backslash, or the
// request would be malformed and denied for the wrong reason.
QByteArray request(const QByteArray& tool) { return R"({"tool_name":")" + tool + R"(","tool_input":{"query":"roadmap"}})"; }

// A request for `tool` padded with blanks inside the object to exactly `size` bytes.
QByteArray paddedRequest(const QByteArray& tool, qsizetype size)
{
    // Left without its closing brace, so that the blanks fall inside the object. For the
    // 39-character Slack tool name the head is 54 bytes; a size of 131072 then takes 131017 blanks
    // and the brace. The size must be at least one more than the head's.
    const QByteArray head = R"({"tool_name":")" + tool + R"(")";
    return head + QByteArray(size - head.size() - 1, ' ') + "}";
}

} // namespace

TEST(EntryProgram, RefusedFlagsExitWith64AndTheSentenceOnStandardError)
{
    // The last three rows show that a harness flag is refused wherever it stands: after a brief
    // command, after the hook's flag, or after an option with a value. "--check-" alone and a
    // check nobody knows are refused too.
    const QStringList refused[] = {
        {"--check-empty-day"}, {"--check-"}, {"--fixture"}, {"--native-check"}, {"--render"}, {"--input-probe"},
        {"--performance-checks"}, {"--performance-launch"}, {"--brief-next", "--render"},
        {"--brief-tool-guard", "--check-empty-day"}, {"--width", "400", "--fixture"},
    };
    for (const auto& arguments : refused) {
        for (const auto& program : {entryProgram, appProgram}) {
            const ProcessResult result = runProcess(program, arguments);
            // An exit code means nothing for a process that did not finish, so the test stops here
            // instead of comparing it.
            ASSERT_TRUE(result.finished);
            EXPECT_EQ(result.exitCode, 64) << arguments.join(' ').toStdString();
            EXPECT_EQ(result.standardError, refusal) << arguments.join(' ').toStdString();
            EXPECT_TRUE(result.standardOutput.isEmpty());
        }
    }
}

TEST(EntryProgram, OnlyExactFlagsAreRefused)
{
    // Each with a mode that ends at once, since the others start the program.
    const QStringList passing[] = {{"--check-edition"}, {"--check-resources"}, {"--check-development-mode"},
        {"--verify-icon", "--check-edition"}};
    for (const auto& arguments : passing) {
        const ProcessResult result = runProcess(entryProgram, arguments);
        ASSERT_TRUE(result.finished);
        // Only the refusal is ruled out; whether the check itself passes is not this test's
        // concern.
        EXPECT_NE(result.exitCode, 64) << arguments.join(' ').toStdString();
        EXPECT_FALSE(result.standardError.contains("verification harness")) << arguments.join(' ').toStdString();
    }
    // Near misses are not the harness, but no option of the program either.
    for (const char* option : {"--fixture-clock", "--RENDER", "--render=1", "-render"}) {
        // The edition check follows so that an option wrongly let through would still meet a mode
        // that ends at once.
        const ProcessResult result = runProcess(entryProgram, {option, "--check-edition"});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 64) << option;
        EXPECT_EQ(result.standardError, unknownOption(option)) << option;
    }
}

// An option the program does not know never starts its window: before any
// display or store is touched, it answers and ends.
TEST(EntryProgram, HelpVersionAndUnknownOptionsAnswerAndEnd)
{
    const QByteArray version = "Pellmoor Calendar " + tarnwick::BundleInfo::shortVersion().toUtf8() + "\n";
    // The rows also fix which answer wins: help beats an unknown option beside it, but a harness
    // flag beats help. The 500 after "--width" is taken as its value, so the option reported there
    // is "--helpp".
    struct Case {
        QStringList arguments;
        int exitCode;
        QByteArray standardOutput;
        QByteArray standardError;
    } cases[] = {
        {{"--help"}, 0, usage, {}},
        {{"-h"}, 0, usage, {}},
        {{"--show-setup", "--help"}, 0, usage, {}},
        {{"--help", "--bogus"}, 0, usage, {}},
        {{"--version"}, 0, version, {}},
        {{"--bogus"}, 64, {}, unknownOption("--bogus")},
        {{"-x", "pellmoor-calendar://settings/general"}, 64, {}, unknownOption("-x")},
        {{"--width=500"}, 64, {}, unknownOption("--width=500")},
        {{"--width", "500", "--hide-footer", "--helpp"}, 64, {}, unknownOption("--helpp")},
        {{"--help", "--render"}, 64, {}, refusal},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Were the window started after all, it would find no display.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "minimal");
    for (const auto& c : cases) {
        for (const auto& program : {entryProgram, appProgram}) {
            // Names the program by what follows the last slash, since each row runs twice and a
            // failure must tell which program gave it.
            const std::string shown = program.section('/', -1).toStdString() + " " + c.arguments.join(' ').toStdString();
            const ProcessResult result = runProcess(program, c.arguments, {}, environment, 10000);
            ASSERT_TRUE(result.finished) << shown;
            EXPECT_EQ(result.exitCode, c.exitCode) << shown;
            EXPECT_EQ(result.standardOutput, c.standardOutput) << shown;
            EXPECT_EQ(result.standardError, c.standardError) << shown;
        }
    }
    // With an empty version on both sides the comparison above would still hold, so emptiness is
    // checked by itself.
    EXPECT_FALSE(tarnwick::BundleInfo::shortVersion().isEmpty());
}

TEST(EntryProgram, VerificationFlavorAnswersBeforeTheGate)
{
    // The second and third rows carry flags that would otherwise end in the refusal with 64; here
    // they must not, on either side of the flavor flag.
    for (const QStringList& arguments : {QStringList{"--verification-flavor"}, QStringList{"--render", "--verification-flavor"},
             QStringList{"--verification-flavor", "--check-nothing"}}) {
        const ProcessResult result = runProcess(entryProgram, arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, "shipping\n");
        EXPECT_TRUE(result.standardError.isEmpty());
    }
}

TEST(EntryProgram, HandsOtherModesToTheApplicationProgramWithTheirArguments)
{
    // Two checks are asked for at once; output equal to the resource check's pass line alone shows
    // that it won and that the other printed nothing.
    const ProcessResult check = runProcess(entryProgram, {"--check-resources", "--check-development-mode"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.standardOutput, QByteArray(tarnwick::PackagedResourceCheck::passLine) + "\n");

    // The icon check ran (and found no such file) rather than the display report.
    const ProcessResult icon = runProcess(entryProgram, {"--verify-icon", "/nonexistent/icon.png", "--dock-diagnostics"});
    EXPECT_EQ(icon.exitCode, 1);
    EXPECT_FALSE(icon.standardOutput.contains("Display"));

    const ProcessResult edition = runProcess(entryProgram, {"--check-edition", "--brief-next"});
    EXPECT_EQ(edition.exitCode, 0);
    // Only the start is compared, so fields after the first may change without breaking this test.
    EXPECT_TRUE(edition.standardOutput.startsWith("{\"ai\":true,"));
}

TEST(EntryProgram, ReportsAMissingApplicationProgram)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString lonely = folder.filePath("pellmoor-calendar");
    // QFile::copy carries the permissions over, so the copy can be started. It is alone in its
    // folder, with no application program beside it.
    ASSERT_TRUE(QFile::copy(entryProgram, lonely));

    const ProcessResult application = runProcess(lonely, {});
    EXPECT_EQ(application.exitCode, 1);
    // The path named lies in the copy's own folder, which shows that the application program is
    // looked for beside the running one and not at a fixed place.
    EXPECT_TRUE(application.standardError.startsWith("Pellmoor Calendar could not start " + folder.filePath("pellmoor-calendar-app").toUtf8()));

    // The hook never needs the application program.
    const ProcessResult hook = runProcess(lonely, {"--brief-tool-guard"}, request("ToolSearch"));
    EXPECT_EQ(hook.exitCode, 0);
    EXPECT_EQ(hook.standardOutput, allowAnswer);
}

TEST(ToolHookProcess, AnswersEachRequestWithExactBytesAndExitZero)
{
    const QByteArray slackRead = "mcp__claude_ai_Slack__slack_read_thread";
    // Input that is not exactly one well-formed JSON object is denied, though a line break may
    // follow it. Tool names match by case, so "slack" for "Slack" is denied, and with both flags
    // the stricter discovery rule decides. The padded requests are valid JSON for allowed tools,
    // so only their length can explain a denial: 131072 bytes pass, one more does not.
    struct Case {
        const char* name;
        QStringList arguments;
        QByteArray input;
        QByteArray expected;
    } cases[] = {
        {"research read", {"--brief-tool-guard"}, request(slackRead), allowAnswer},
        {"granola read", {"--brief-tool-guard"}, request("mcp__claude_ai_Granola__list_meetings"), allowAnswer},
        {"discovery read", {"--brief-discovery-tool-guard"}, request(slackRead), denyAnswer},
        {"both flags", {"--brief-tool-guard", "--brief-discovery-tool-guard"}, request(slackRead), denyAnswer},
        {"schema load in discovery", {"--brief-discovery-tool-guard"}, request("ToolSearch"), allowAnswer},
        {"shell", {"--brief-tool-guard"}, request("Bash"), denyAnswer},
        {"other case", {"--brief-tool-guard"}, request("mcp__claude_ai_slack__slack_read_thread"), denyAnswer},
        {"empty input", {"--brief-tool-guard"}, {}, denyAnswer},
        {"malformed JSON", {"--brief-tool-guard"}, R"({"tool_name":"ToolSearch")", denyAnswer},
        {"not an object", {"--brief-tool-guard"}, R"(["ToolSearch"])", denyAnswer},
        {"NUL between objects", {"--brief-tool-guard"}, request("ToolSearch") + '\0' + request("Bash"), denyAnswer},
        {"NUL after the object", {"--brief-tool-guard"}, request("ToolSearch") + '\0', denyAnswer},
        {"byte-order mark", {"--brief-tool-guard"}, "\xEF\xBB\xBF" + request("ToolSearch"), denyAnswer},
        {"two objects", {"--brief-tool-guard"}, request("ToolSearch") + request("Bash"), denyAnswer},
        {"trailing bytes", {"--brief-tool-guard"}, request("ToolSearch") + " ok", denyAnswer},
        {"invalid UTF-8", {"--brief-tool-guard"}, R"({"tool_name":"ToolSearch","tool_input":")" "\xC0\xAF" R"("})", denyAnswer},
        {"trailing line break", {"--brief-tool-guard"}, request("ToolSearch") + "\r\n", allowAnswer},
        {"with the edition check", {"--check-edition", "--brief-tool-guard"}, request("ToolSearch"), allowAnswer},
        {"with a brief command", {"--brief-next", "--brief-tool-guard"}, request(slackRead), allowAnswer},
        {"exactly 131072 bytes", {"--brief-tool-guard"}, paddedRequest(slackRead, 131072), allowAnswer},
        {"131073 bytes", {"--brief-tool-guard"}, paddedRequest(slackRead, 131073), denyAnswer},
        {"far too large", {"--brief-tool-guard"}, paddedRequest("ToolSearch", 1 << 20), denyAnswer},
    };
    for (const auto& c : cases) {
        for (const auto& program : {entryProgram, appProgram}) {
            const ProcessResult result = runProcess(program, c.arguments, c.input);
            ASSERT_TRUE(result.finished) << c.name;
            EXPECT_FALSE(result.crashed) << c.name;
            // A denial is carried by the JSON alone; the exit code stays 0 for both answers.
            EXPECT_EQ(result.exitCode, 0) << c.name;
            EXPECT_EQ(result.standardOutput, c.expected) << c.name; // no line break after the JSON
            EXPECT_TRUE(result.standardError.isEmpty()) << c.name;
        }
    }
    // Guards the helper: were its padding off by a byte, the two rows at the limit would no longer
    // test the limit.
    EXPECT_EQ(paddedRequest(slackRead, 131072).size(), 131072);
}

// The hook, run once per tool call, needs no Qt; the application loads
// OpenSSL the first time something is sealed, so a start that seals nothing
// maps none of it.
TEST(ToolHookProcess, EachProgramNeedsOnlyTheLibrariesItsStartUses)
{
    struct Case {
        QString program;
        const char* library;
    };
    for (const Case& c : {Case{entryProgram, "libQt6"}, Case{appProgram, "libcrypto"}}) {
        SCOPED_TRACE(c.program.toStdString());
        // The dynamic section lists direct dependencies only, so a library pulled in by another
        // library would not show here.
        const ProcessResult dynamic = runProcess("objdump", {"-p", c.program});
        if (!dynamic.finished || dynamic.exitCode != 0)
            PELLMOOR_SKIP() << "objdump is not available";
        // Without a NEEDED entry in the output, the check below would pass having looked at
        // nothing.
        EXPECT_TRUE(dynamic.standardOutput.contains("NEEDED"));
        // A bare prefix is enough: "libQt6" matches any Qt 6 module, whatever follows in the file
        // name.
        EXPECT_FALSE(dynamic.standardOutput.contains(c.library)) << dynamic.standardOutput.toStdString();
    }
}
