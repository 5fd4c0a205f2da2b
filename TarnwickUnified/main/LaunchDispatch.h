#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// What this process is, decided from its arguments before anything else
// exists. Plain standard C++: the fast entry program uses it without Qt.
namespace tarnwick::Launch {

enum class Mode {
    verificationFlavor, // prints the build flavour
    refusedFlag,        // a developer mode this build does not carry
    toolHook,           // the agents' tool-permission hook
    usage,              // "--help" or "-h": the modes, on standard output
    version,
    unknownOption,      // an option the program does not take: the modes, on standard error
    editionReport,
    briefCommand,       // the headless brief commands
    resourceCheck,
    developmentModeCheck,
    iconVerification,
    iconExport,
    dockDiagnostics,
    application,
};

struct Decision {
    Mode mode = Mode::application;
    bool allowReads = true;                // tool hook only
    std::optional<std::string_view> value; // icon verification and export: the path
    std::optional<std::string_view> link;  // application: the link it was opened with
    std::optional<std::string_view> option; // unknown option: the first one

    bool operator==(const Decision&) const = default;
};

// The program's own link scheme, as the desktop file registers it.
inline constexpr std::string_view linkScheme = "pellmoor-calendar";

inline constexpr std::string_view refusalMessage =
    "This compact app excludes the verification harness. Run pellmoor-calendar --help for the checks it has.";

// The version the build carries, the one the tray shows.
std::string_view programVersion();

// What `--help` prints: every mode and option the program takes, from the
// one table that also decides which options are known.
std::string usageText();

// Flags are whole arguments compared exactly; the program path counts too.
bool isPresent(std::span<const std::string_view> arguments, std::string_view flag);

// The argument after the first occurrence of the flag; none when that
// occurrence is the last argument.
std::optional<std::string_view> argumentValue(std::span<const std::string_view> arguments, std::string_view flag);

// The link the desktop opened the program with (its file passes it as the
// one argument): the first argument after the program path in the program's
// scheme, exactly as given. Whether the link is one the program opens is the
// receiver's to decide.
std::optional<std::string_view> openedLink(std::span<const std::string_view> arguments);

// The first argument that looks like an option (it starts with "-") and is
// none of the program's own nor of Qt's, skipping the values of those that
// take one; none when every option is known. Other arguments (the link) are
// not options.
std::optional<std::string_view> unknownOption(std::span<const std::string_view> arguments);

// The first step of the fixed order that applies. `arguments` starts with the
// program path.
Decision decide(std::span<const std::string_view> arguments);

// Runs the modes that need nothing but the standard library (the flavour, the
// refusal, the hook, the usage and the version) and gives their exit status;
// none for every other mode.
std::optional<int> runBasicMode(const Decision& decision);

} // namespace tarnwick::Launch
