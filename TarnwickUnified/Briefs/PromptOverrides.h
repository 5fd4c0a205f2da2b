#pragma once

#include "Briefs/BriefStorage.h"
#include "Briefs/BriefStorageError.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

// The user's prompt overrides in "prompts/user" of the briefs folder: files
// there replace the built-in prompt of the same relative path. Archived
// overrides stay beside it as "prompts/user-backup-<UUID>"; nothing here
// ever deletes a file.
namespace tarnwick::PromptOverrides {

// "README.txt" of "prompts/user", exactly as written: one line of UTF-8.
const QByteArray& readme();

// The folder tree of the storage prepared (with `includeInBackup`), then
// "README.txt" written when nothing at all is at its path, so a README the
// user edited or replaced is never touched. Gives the "prompts/user" folder
// to show. A storage without a folder (demo mode) has nothing to open.
QCoro::Task<Result<QString, BriefStorageError>> open(std::shared_ptr<BriefStorage> storage, bool includeInBackup);

// Moves whatever is at "prompts/user" aside with one rename to
// "prompts/user-backup-" and a new upper-case UUID, then makes the folder
// again, refusing symbolic links on the way. With nothing to archive only
// the folder is made.
Result<void, BriefStorageError> reset(const BriefStorage& storage);

} // namespace tarnwick::PromptOverrides
