#pragma once

#include <QString>

namespace tarnwick::WorkFolderTrust {

// The agent loads hooks and connector processes from its work folder and runs
// them as the user, so a folder another account can change would let it
// plant code there.
inline const QString refusedStage = QStringLiteral("Choose a folder that only your account can change.");

// Whether `path`, links followed, is a folder of the user's own that neither
// other accounts nor a group other than the user's primary group can write.
bool onlyOwnerCanChange(const QString& path);

} // namespace tarnwick::WorkFolderTrust
