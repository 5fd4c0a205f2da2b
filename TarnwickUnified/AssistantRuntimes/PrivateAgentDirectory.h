#pragma once

#include "Platform/PrivateFiles.h"
#include "Support/Result.h"

#include <QString>

// The private run folder of one agent run. It lives in the temporary folder
// and is only this user's: made 0700 in one step that fails when the name is
// taken, so no one else can have prepared it or anything in it. Its files are
// written with `PrivateFiles::writeAtomically` (0600 from creation) and read
// with `PrivateFiles::read` (no link followed, size judged on the open file).
namespace tarnwick::PrivateAgentDirectory {

inline constexpr auto namePrefix = "pellmoor-prep-";

// A new folder in `QDir::tempPath()` named "pellmoor-prep-" and a new random
// UUID in upper case, made by one mkdir with mode 0700, no missing parents.
Result<QString, PrivateFiles::FileError> create();

// Deletes the folder and everything in it, ignoring every failure; a folder
// already gone is no failure. Links in it are removed, never followed, even
// one swapped in for a folder while it runs.
void remove(const QString& folder);

} // namespace tarnwick::PrivateAgentDirectory
