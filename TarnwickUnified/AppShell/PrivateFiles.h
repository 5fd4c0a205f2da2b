#pragma once

#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Files that only this user may read: folders 0700, files 0600, written
// atomically through a ".tmp" sibling, and never reached through a symbolic
// link in place of the file or of the private folder itself.
namespace tarnwick::PrivateFiles {

struct FileError {
    enum class Kind { symbolicLink, notRegularFile, notFolder, tooLarge, system };
    Kind kind = Kind::system;
    QString path;
    int code = 0; // errno of a system failure

    QString description() const;
    bool operator==(const FileError&) const = default;
};

// Creates the missing folders of `path` with mode 0700; folders that already
// exist are left as they are.
Result<void, FileError> makeFolders(const QString& path);

// A folder of our own: created like `makeFolders`, refused when it is a
// symbolic link or not a folder, and narrowed to 0700 when we own it.
Result<void, FileError> ensurePrivateFolder(const QString& path);

// The file's bytes, or none when there is no file. A symbolic link, anything
// but a regular file and a file larger than `limit` are refused.
Result<std::optional<QByteArray>, FileError> read(const QString& path, qint64 limit);

// Replaces the file with `data` (mode 0600) through "<path>.tmp", renamed into
// place once written and synced; missing parent folders are made with 0700. A
// symbolic link or a non-file in place of the file is refused, never followed.
Result<void, FileError> writeAtomically(const QString& path, const QByteArray& data);

} // namespace tarnwick::PrivateFiles
