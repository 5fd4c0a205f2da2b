#pragma once

#include "Platform/PrivateFiles.h"
#include "Support/Result.h"

#include <QDir>
#include <QString>

#include <utility>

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

// A run's folder, deleted when its owner goes, however the run ends.
class Folder {
public:
    explicit Folder(QString path) : m_path(std::move(path)) {}
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() { remove(m_path); }

    QString filePath(const QString& name) const { return QDir(m_path).filePath(name); }
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace tarnwick::PrivateAgentDirectory
