#pragma once

#include "AssistantRuntimes/ContextProfileStore.h"
#include "Support/FileDescriptor.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

// The notes folder the user chose, kept in the brief configuration's
// `notesBookmark` bytes as a `FileBookmark`: the folder's absolute path
// without symbolic links, with its device and inode when it was chosen.
namespace tarnwick::NotesFolderBookmark {

// Why a saved bookmark gave no folder.
enum class OpenFailure {
    malformed,   // bytes that are no folder bookmark of this version
    unreachable, // nothing openable as a folder at the path, or a link there
    stale,       // another folder now stands at the path
};

// The bookmark of the folder at `path`; a path through a symbolic link is
// bookmarked as the folder it leads to. Anything but a folder is refused.
Result<QByteArray, FileBookmarkError> make(const QString& path);

// The bookmarked folder, opened for listing without following a link in
// its place, and only while it is still the folder that was chosen.
Result<FileDescriptor, OpenFailure> open(const QByteArray& bookmark);

} // namespace tarnwick::NotesFolderBookmark
