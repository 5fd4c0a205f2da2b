/*
 * Pins how a command line becomes one start-up decision and how the tool hook replies when its
 * input cannot be read. Most cases are table rows passed through decide, which expects the program
 * path in front of the flags; decideFor adds it. unknownOption, argumentValue and usageText are
 * also called directly, so a failure there can be told apart from a wrong order of steps in
 * decide. The hook tests work on a real pipe and on the fixed denial text.
 */
#include "main/LaunchDispatch.h"
#include "main/ToolHookMode.h"

#include "MeetingBriefs/BriefToolDecision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

using namespace tarnwick::Launch;

namespace {

// Takes the flags by value, so inserting the path leaves the caller's table row as it was. The
// vector is gone on return, but its elements view string literals or other static text, so a view
// carried out in the Decision still points at live characters.
Decision decideFor(std::vector<std::string_view> flags)
{
    flags.insert(flags.begin(), "/usr/bin/pellmoor-calendar");
    return decide(flags);
}

} // namespace

// Most rows combine flags that ask for different modes, and the expected mode shows which step
// comes first. For example, --version with --bogus gives the version, yet --check-edition with -x
// reports -x as unknown: usage and version are settled before unknown options, the edition report
// after them. Swapping a row's flags, as with --render and --verification-flavor, shows that
// precedence does not follow argument order.
TEST(LaunchDispatch, FirstApplicableStepDecides)
{
    struct Case {
        std::vector<std::string_view> flags;
        // A row names only the fields it sets; the rest keep their defaults and are still part of
        // the expected value.
        Decision expected;
    } cases[] = {
        {{}, {.mode = Mode::application}},
        {{"--verification-flavor", "--render"}, {.mode = Mode::verificationFlavor}},
        {{"--render", "--verification-flavor"}, {.mode = Mode::verificationFlavor}},
        {{"--brief-tool-guard", "--render"}, {.mode = Mode::refusedFlag}},
        {{"--brief-next", "--check-empty-day"}, {.mode = Mode::refusedFlag}},
        {{"--fixture-clock"}, {.mode = Mode::unknownOption, .option = "--fixture-clock"}},
        {{"--help", "--render"}, {.mode = Mode::refusedFlag}},
        {{"--brief-tool-guard", "--help"}, {.mode = Mode::toolHook, .allowReads = true}},
        {{"--brief-next", "-h"}, {.mode = Mode::usage}},
        {{"--version", "--help"}, {.mode = Mode::usage}},
        {{"--version", "--bogus"}, {.mode = Mode::version}},
        {{"--check-edition"}, {.mode = Mode::editionReport}},
        {{"--brief-tool-guard", "--check-edition"}, {.mode = Mode::toolHook, .allowReads = true}},
        {{"--brief-discovery-tool-guard"}, {.mode = Mode::toolHook, .allowReads = false}},
        {{"--brief-tool-guard", "--brief-discovery-tool-guard"}, {.mode = Mode::toolHook, .allowReads = false}},
        {{"--check-edition", "--brief-next"}, {.mode = Mode::editionReport}},
        {{"--check-development-mode", "--brief-write", "e1"}, {.mode = Mode::briefCommand}},
        {{"--check-development-mode", "--check-resources"}, {.mode = Mode::resourceCheck}},
        {{"--check-development-mode"}, {.mode = Mode::developmentModeCheck}},
        {{"--verify-icon", "/tmp/a.icns"}, {.mode = Mode::iconVerification, .value = "/tmp/a.icns"}},
        {{"--verify-icon"}, {.mode = Mode::application}},
        {{"--export-icons", "/tmp/out", "--dock-diagnostics"}, {.mode = Mode::iconExport, .value = "/tmp/out"}},
        {{"--export-icons"}, {.mode = Mode::application}},
        {{"--dock-diagnostics"}, {.mode = Mode::dockDiagnostics}},
        {{"--writer", "claude"}, {.mode = Mode::application}},
        {{"--width=500"}, {.mode = Mode::unknownOption, .option = "--width=500"}},
        {{"--check-edition", "-x"}, {.mode = Mode::unknownOption, .option = "-x"}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (auto flag : c.flags)
            shown += std::string(flag) + " ";
        EXPECT_EQ(decideFor(c.flags), c.expected) << shown;
    }
}

// An option that takes a value uses up the next argument, so -5 after --width passes while the
// misspelt --widht is reported. Names must match whole and in case: -H and -platformx fail. A lone
// "-" counts as a plain argument, "--" does not.
TEST(LaunchDispatch, OnlyOptionsNeitherTheProgramNorQtTakesAreUnknown)
{
    struct Case {
        std::vector<std::string_view> flags;
        std::optional<std::string_view> unknown;
    } cases[] = {
        {{}, std::nullopt},
        {{"pellmoor-calendar://settings/calendars", "https://example.com", "-"}, std::nullopt},
        {{"--show-setup", "--local-agent-development", "--show-event-times", "--hide-footer", "--brief-demo"}, std::nullopt},
        // A value is never taken for an option, whatever it looks like.
        {{"--width", "-5", "--event-font", "--12", "--block-height", "30"}, std::nullopt},
        {{"--brief-write", "--odd-id", "--writer", "-x"}, std::nullopt},
        {{"--verify-icon", "/tmp/-a.png"}, std::nullopt},
        // Qt's own, with one dash or two.
        {{"-platform", "xcb", "--style", "Fusion", "-style=Fusion", "-reverse", "-session", "1a2b", "-display", ":1"}, std::nullopt},
        {{"--helpme"}, "--helpme"},
        {{"-H"}, "-H"},
        {{"--"}, "--"},
        {{"--width", "500", "--widht", "500"}, "--widht"},
        {{"-platformx"}, "-platformx"},
        {{"--show-setup=1"}, "--show-setup=1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string_view> arguments = c.flags;
        arguments.insert(arguments.begin(), "pellmoor-calendar");
        // front() on an empty vector is undefined, hence the check for the row without flags.
        EXPECT_EQ(unknownOption(arguments), c.unknown) << (c.flags.empty() ? "" : std::string(c.flags.front()));
    }
}

TEST(LaunchDispatch, TheUsageNamesEveryListedModeOnce)
{
    const std::string usage = usageText();
    // The two spaces before and the one after make a mode match as an indented entry; a longer
    // name that merely begins the same way does not count.
    for (const char* mode : {"--brief-next", "--brief-write ID", "--writer NAME", "--brief-probe", "--brief-tool-guard",
             "--brief-discovery-tool-guard", "--check-edition", "--check-resources", "--check-development-mode",
             "--verify-icon PATH", "--export-icons DIR", "--dock-diagnostics", "--verification-flavor", "--show-setup",
             "--local-agent-development", "--width N", "-h, --help", "--version"})
        EXPECT_NE(usage.find(std::string("  ") + mode + " "), std::string::npos) << mode;
    // Accepted by unknownOption above, yet kept out of the usage text.
    EXPECT_EQ(usage.find("--brief-demo"), std::string::npos);
    EXPECT_EQ(usage.find("native-checks"), std::string::npos);
    EXPECT_TRUE(usage.ends_with("\n"));
}

TEST(LaunchDispatch, TheProgramPathIsNotGatedButCountsAsPresent)
{
    // In first place --render is taken as the program's path and refuses nothing, whereas
    // --verification-flavor still selects its mode there. An empty list, without even a path,
    // starts the application.
    const std::vector<std::string_view> refusedName{"--render"};
    EXPECT_EQ(decide(refusedName).mode, Mode::application);
    const std::vector<std::string_view> flavourName{"--verification-flavor"};
    EXPECT_EQ(decide(flavourName).mode, Mode::verificationFlavor);
    EXPECT_EQ(decide(std::vector<std::string_view>{}).mode, Mode::application);
}

TEST(LaunchDispatch, ValueIsTheArgumentAfterTheFirstOccurrence)
{
    // --width appears twice and yields 500, not 700. --event-font stands last with nothing after
    // it, and gives the same nullopt as the absent --block-height.
    const std::vector<std::string_view> arguments{"p", "--width", "500", "--width", "700", "--event-font"};
    EXPECT_EQ(argumentValue(arguments, "--width"), "500");
    EXPECT_EQ(argumentValue(arguments, "--event-font"), std::nullopt);
    EXPECT_EQ(argumentValue(arguments, "--block-height"), std::nullopt);
}

// The first matching argument wins, and the scheme's colon is required: "pellmoor-calendar:" alone
// is a link, "pellmoor-calendar" is not.
TEST(LaunchDispatch, TheApplicationKeepsTheLinkItWasOpenedWith)
{
    const std::string_view settings = "pellmoor-calendar://settings/calendars";
    struct Case {
        std::vector<std::string_view> flags;
        std::optional<std::string_view> link;
    } cases[] = {
        {{settings}, settings},
        {{"--width", "500", settings}, settings},
        {{"pellmoor-calendar://settings/general", settings}, "pellmoor-calendar://settings/general"},
        {{"pellmoor-calendar:"}, "pellmoor-calendar:"},
        {{"pellmoor-calendar"}, std::nullopt},
        {{"pellmoor-calendarx://settings"}, std::nullopt},
        {{"https://example.com"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        const Decision decision = decideFor(c.flags);
        EXPECT_EQ(decision.mode, Mode::application);
        EXPECT_EQ(decision.link, c.link);
    }
    // The program path itself is never the link, and other modes carry none.
    EXPECT_EQ(decide(std::vector<std::string_view>{settings}).link, std::nullopt);
    EXPECT_EQ(decideFor({"--dock-diagnostics", settings}).link, std::nullopt);
}

TEST(ToolHookMode, AnUnreadableInputIsDenied)
{
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    // Descriptor -1 makes reading fail. The hook still returns 0, so the refusal is carried by the
    // JSON it writes, not by the exit status.
    EXPECT_EQ(runToolHook(true, -1, output[1]), 0);
    ::close(output[1]);
    char buffer[512];
    // The write end is closed first, so a hook that wrote nothing gives end of file here instead
    // of blocking the test.
    const auto count = ::read(output[0], buffer, sizeof buffer);
    ::close(output[0]);
    ASSERT_GT(count, 0);
    // The buffer has no terminating zero, so the string is built from the count, which the
    // assertion above has shown to be positive.
    EXPECT_NE(std::string(buffer, std::size_t(count)).find(R"("permissionDecision":"deny")"), std::string::npos);
}

// The fixed denial and the policy's reply come from separate functions; this fails if one wording
// changes without the other.
TEST(ToolHookMode, TheFallbackDenialIsThePolicysOwnDenial)
{
    EXPECT_EQ(fixedHookDenial(), tarnwick::BriefResearch::toolDecision("", true));
}
