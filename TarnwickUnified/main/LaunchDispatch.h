#pragma once

#include <optional>
#include <span>
#include <string_view>

// What this process is, decided from its arguments before anything else
// exists. Plain standard C++: the fast entry program uses it without Qt.
namespace tarnwick::Launch {

enum class Mode {
    verificationFlavor, // prints the build flavour
    refusedFlag,        // a developer mode this build does not carry
    toolHook,           // the agents' tool-permission hook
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

    bool operator==(const Decision&) const = default;
};

inline constexpr std::string_view refusalMessage =
    "This compact app excludes the verification harness. Use scripts/native-checks.sh.";

// Flags are whole arguments compared exactly; the program path counts too.
bool isPresent(std::span<const std::string_view> arguments, std::string_view flag);

// The argument after the first occurrence of the flag; none when that
// occurrence is the last argument.
std::optional<std::string_view> argumentValue(std::span<const std::string_view> arguments, std::string_view flag);

// The first step of the fixed order that applies. `arguments` starts with the
// program path.
Decision decide(std::span<const std::string_view> arguments);

// Runs the modes that need nothing but the standard library (the flavour, the
// refusal and the hook) and gives their exit status; none for every other mode.
std::optional<int> runBasicMode(const Decision& decision);

} // namespace tarnwick::Launch
