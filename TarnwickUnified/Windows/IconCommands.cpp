/*
 * Turns the results of the icon export and decode into a report line and an exit status for the
 * command line.
 */
#include "Windows/IconCommands.h"

#include "Windows/PellmoorIcon.h"

namespace tarnwick::IconCommands {

int exportIcons(const QString& folder, std::FILE* out)
{
    if (PellmoorIcon::exportArtwork(folder))
        return 0;
    std::fputs("Could not export monogram icons\n", out);
    return 1;
}

int verifyIcon(const QString& path, std::FILE* out)
{
    const auto representations = PellmoorIcon::decodedRepresentations(path);
    // Having no value marks the failure; otherwise the value is the count printed below.
    if (!representations) {
        std::fputs("FAIL native ICNS decode\n", out);
        return 1;
    }
    std::fprintf(out, "PASS native ICNS decode: %d representations\n", *representations);
    return 0;
}

} // namespace tarnwick::IconCommands
