#include "main/LaunchDispatch.h"

#include "main/ToolHookMode.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace tarnwick::Launch {

namespace {

constexpr std::array<std::string_view, 3> allowedChecks{"--check-resources", "--check-development-mode", "--check-edition"};
constexpr std::array<std::string_view, 6> refusedFlags{
    "--fixture", "--native-check", "--render", "--input-probe", "--performance-checks", "--performance-launch"};

// Every option the program takes, in the order the usage lists them. A line
// without a flag opens a group under its title; an option without a meaning
// is taken but not listed.
struct Option {
    std::string_view flag;
    std::string_view value; // the value's name; empty for a flag alone
    std::string_view meaning;
    std::string_view alias = {};
};

constexpr std::array<Option, 30> options{{
    {"", "", "Window options (without a mode the program starts in the tray):"},
    {"--show-setup", "", "open the first-run welcome at launch"},
    {"--local-agent-development", "", "allow the locally installed Claude and Codex agents in a development build"},
    {"--width", "N", "widget width for this run, 360 to 800"},
    {"--event-font", "N", "event font size for this run, 10 to 22"},
    {"--block-height", "N", "event block height for this run, 20 to 52"},
    {"--show-event-times", "", "show event times for this run"},
    {"--hide-footer", "", "hide the footer for this run"},
    {"--brief-demo", "", ""}, // only a demo calendar reads it, and this build has none
    {"", "", "Headless brief commands (no window):"},
    {"--brief-next", "", "list the next meetings to prepare, as JSON"},
    {"--brief-write", "ID", "prepare the brief of one listed meeting and print its Markdown"},
    {"--writer", "NAME", "with --brief-write: claude, codex, apple or none"},
    {"--brief-probe", "", "check the connection of each assistant writer"},
    {"", "", "The agents' tool-permission hook (a request on standard input):"},
    {"--brief-tool-guard", "", "answer one request, research reads allowed"},
    {"--brief-discovery-tool-guard", "", "answer one request, research reads refused"},
    {"", "", "Checks:"},
    {"--check-edition", "", "print the edition report"},
    {"--check-resources", "", "check the packaged resources"},
    {"--check-development-mode", "", "check a start-up without calendar access"},
    {"--verify-icon", "PATH", "check that an image file decodes"},
    {"--export-icons", "DIR", "write the monogram artwork into a folder"},
    {"--dock-diagnostics", "", "print the screens and their bottom panel strip"},
    {"--verification-flavor", "", "print the build flavour"},
    {"", "", "This text and the version:"},
    {"--help", "", "print this text", "-h"},
    {"--version", "", "print the version"},
    {"", "", "pellmoor-calendar://settings/calendars opens the calendar settings, in the running program or a new one."},
    {"", "", "Exit status: 0 done, 1 failed or no X display reached, 64 an option the program does not take, "
             "69 a Wayland session without XWayland."},
}};

// Qt's own options, which its application object takes out of the
// arguments; Qt reads them with one dash or two.
constexpr std::array<std::string_view, 14> qtOptionsWithValue{"-platform", "-platformpluginpath", "-platformtheme",
    "-plugin", "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-session", "-display", "-geometry", "-name",
    "-visual", "-style", "-stylesheet"};
constexpr std::array<std::string_view, 5> qtFlags{"-reverse", "-widgetcount", "-sync", "-nograb", "-dograb"};
constexpr std::array<std::string_view, 3> qtJoinedValue{"-style=", "-stylesheet=", "-qmljsdebugger="};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view argument)
{
    return std::find(list.begin(), list.end(), argument) != list.end();
}

bool refused(std::string_view argument)
{
    if (argument.starts_with("--check-") && !listed(allowedChecks, argument))
        return true;
    return listed(refusedFlags, argument);
}

void write(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

void writeLine(std::FILE* stream, std::string_view text)
{
    write(stream, std::string(text) + '\n');
}

const Option* ownOption(std::string_view argument)
{
    const auto found = std::find_if(options.begin(), options.end(), [&](const Option& option) {
        return !option.flag.empty() && (option.flag == argument || option.alias == argument);
    });
    return found == options.end() ? nullptr : &*found;
}

bool isLink(std::string_view argument)
{
    return argument.size() > linkScheme.size() && argument.starts_with(linkScheme) && argument[linkScheme.size()] == ':';
}

} // namespace

std::string_view programVersion() { return PELLMOOR_VERSION; }

std::string usageText()
{
    std::string text = "Usage: pellmoor-calendar [option...] [pellmoor-calendar://settings/calendars]\n";
    for (const Option& option : options) {
        if (option.flag.empty()) {
            text += "\n";
            text += option.meaning;
            text += option.meaning.empty() ? "" : "\n";
            continue;
        }
        if (option.meaning.empty())
            continue;
        std::string left = "  ";
        if (!option.alias.empty())
            left += std::string(option.alias) + ", ";
        left += option.flag;
        if (!option.value.empty())
            left += " " + std::string(option.value);
        left.resize(std::max<std::size_t>(left.size() + 2, 32), ' ');
        text += left;
        text += option.meaning;
        text += "\n";
    }
    return text;
}

std::optional<std::string_view> unknownOption(std::span<const std::string_view> arguments)
{
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!argument.starts_with('-') || argument == "-" || isLink(argument))
            continue;
        if (const Option* option = ownOption(argument)) {
            if (!option->value.empty())
                ++i;
            continue;
        }
        const std::string_view qt = argument.starts_with("--") ? argument.substr(1) : argument;
        if (listed(qtOptionsWithValue, qt)) {
            ++i;
            continue;
        }
        if (listed(qtFlags, qt)
            || std::any_of(qtJoinedValue.begin(), qtJoinedValue.end(), [&](std::string_view p) { return qt.starts_with(p); }))
            continue;
        return argument;
    }
    return std::nullopt;
}

bool isPresent(std::span<const std::string_view> arguments, std::string_view flag)
{
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

std::optional<std::string_view> argumentValue(std::span<const std::string_view> arguments, std::string_view flag)
{
    const auto found = std::find(arguments.begin(), arguments.end(), flag);
    if (found == arguments.end() || found + 1 == arguments.end())
        return std::nullopt;
    return *(found + 1);
}

std::optional<std::string_view> openedLink(std::span<const std::string_view> arguments)
{
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (isLink(arguments[i]))
            return arguments[i];
    }
    return std::nullopt;
}

Decision decide(std::span<const std::string_view> arguments)
{
    const auto present = [&](std::string_view flag) { return isPresent(arguments, flag); };

    if (present("--verification-flavor"))
        return {.mode = Mode::verificationFlavor};
    if (arguments.size() > 1 && std::any_of(arguments.begin() + 1, arguments.end(), refused))
        return {.mode = Mode::refusedFlag};
    if (present("--brief-tool-guard") || present("--brief-discovery-tool-guard"))
        return {.mode = Mode::toolHook, .allowReads = !present("--brief-discovery-tool-guard")};
    // Before anything starts: an option the program does not take never
    // starts its window or a mode on a guess.
    if (present("--help") || present("-h"))
        return {.mode = Mode::usage};
    if (present("--version"))
        return {.mode = Mode::version};
    if (const auto option = unknownOption(arguments))
        return {.mode = Mode::unknownOption, .option = option};
    if (present("--check-edition"))
        return {.mode = Mode::editionReport};
    if (present("--brief-next") || present("--brief-write") || present("--brief-probe"))
        return {.mode = Mode::briefCommand};
    if (present("--check-resources"))
        return {.mode = Mode::resourceCheck};
    if (present("--check-development-mode"))
        return {.mode = Mode::developmentModeCheck};
    if (const auto path = argumentValue(arguments, "--verify-icon"))
        return {.mode = Mode::iconVerification, .value = path};
    if (const auto path = argumentValue(arguments, "--export-icons"))
        return {.mode = Mode::iconExport, .value = path};
    if (present("--dock-diagnostics"))
        return {.mode = Mode::dockDiagnostics};
    return {.mode = Mode::application, .link = openedLink(arguments)};
}

std::optional<int> runBasicMode(const Decision& decision)
{
    switch (decision.mode) {
    case Mode::verificationFlavor:
        writeLine(stdout, "shipping");
        return 0;
    case Mode::refusedFlag:
        writeLine(stderr, refusalMessage);
        return 64;
    case Mode::toolHook:
        return runToolHook(decision.allowReads);
    case Mode::usage:
        write(stdout, usageText());
        return 0;
    case Mode::version:
        writeLine(stdout, "Pellmoor Calendar " + std::string(programVersion()));
        return 0;
    case Mode::unknownOption:
        write(stderr, "pellmoor-calendar: unknown option " + std::string(decision.option.value_or("")) + "\n\n" + usageText());
        return 64;
    default:
        return std::nullopt;
    }
}

} // namespace tarnwick::Launch
