#include "main/LaunchDispatch.h"

#include "main/ToolHookMode.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tarnwick::Launch {

namespace {

constexpr std::array<std::string_view, 3> allowedChecks{"--check-resources", "--check-development-mode", "--check-edition"};
constexpr std::array<std::string_view, 6> refusedFlags{
    "--fixture", "--native-check", "--render", "--input-probe", "--performance-checks", "--performance-launch"};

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

void writeLine(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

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
        const std::string_view argument = arguments[i];
        if (argument.size() > linkScheme.size() && argument.starts_with(linkScheme) && argument[linkScheme.size()] == ':')
            return argument;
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
    default:
        return std::nullopt;
    }
}

} // namespace tarnwick::Launch
