#pragma once

#include <QString>

#include <cstdio>

// The two icon modes of the command line. Each writes its one report line to
// `out` and gives the process's exit status.
namespace tarnwick::IconCommands {

// Writes the artwork into `folder`: nothing on success (0); "Could not export
// monogram icons" on failure (1).
int exportIcons(const QString& folder, std::FILE* out = stdout);

// Decodes the icon file at `path`: "PASS native ICNS decode: <n>
// representations" (0), else "FAIL native ICNS decode" (1).
int verifyIcon(const QString& path, std::FILE* out = stdout);

} // namespace tarnwick::IconCommands
