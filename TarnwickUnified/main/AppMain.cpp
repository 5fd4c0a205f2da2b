// The application program. The entry program starts it for every mode that
// needs more than the standard library; started directly, it applies the same
// dispatch, so no mode is reachable here that the entry would refuse.

#include "main/LaunchDispatch.h"
#include "Windows/IconCommands.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

using tarnwick::Launch::Mode;

const char* notBuiltYet(Mode mode)
{
    switch (mode) {
    case Mode::editionReport:
        return "the edition report";
    case Mode::briefCommand:
        return "the headless brief commands";
    case Mode::resourceCheck:
        return "the packaged resource check";
    case Mode::developmentModeCheck:
        return "the packaged start-up check";
    case Mode::dockDiagnostics:
        return "the display report";
    default:
        return "the timeline window";
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv, argv + argc);
    const auto decision = tarnwick::Launch::decide(arguments);
    if (const auto status = tarnwick::Launch::runBasicMode(decision))
        return *status;
    switch (decision.mode) {
    case Mode::iconVerification:
        return tarnwick::IconCommands::verifyIcon(QString::fromUtf8(decision.value->data(), qsizetype(decision.value->size())));
    case Mode::iconExport:
        return tarnwick::IconCommands::exportIcons(QString::fromUtf8(decision.value->data(), qsizetype(decision.value->size())));
    default:
        break;
    }

    std::fprintf(stderr, "Pellmoor Calendar: %s: not built yet.\n", notBuiltYet(decision.mode));
    return 1;
}
