#include "AssistantRuntimes/PrivateAgentDirectory.h"

#include "Support/FileDescriptor.h"
#include "Support/JsonUuid.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <memory>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::PrivateAgentDirectory {

namespace {

struct CloseDirectory {
    void operator()(DIR* stream) const { ::closedir(stream); }
};
using DirectoryStream = std::unique_ptr<DIR, CloseDirectory>;

// Empties the open folder `fd`, walking down through descriptors only: an
// entry is unlinked as it is, and only what opens as a folder without
// following a link is entered.
void removeContents(FileDescriptor fd, int depth)
{
    // Far deeper than anything an agent run leaves; the rest is left behind.
    if (depth > 64)
        return;
    DirectoryStream stream(::fdopendir(fd.get()));
    if (!stream)
        return;
    fd.release();
    const int folder = ::dirfd(stream.get());
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (::unlinkat(folder, entry->d_name, 0) == 0 || (errno != EISDIR && errno != EPERM))
            continue;
        FileDescriptor child(::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child)
            continue;
        removeContents(std::move(child), depth + 1);
        ::unlinkat(folder, entry->d_name, AT_REMOVEDIR);
    }
}

} // namespace

Result<QString, PrivateFiles::FileError> create()
{
    // 1. Name: the prefix and a new random UUID, upper case.
    const QString name = QString::fromLatin1(namePrefix) + uuidText(QUuid::createUuid());
    const QString path = QDir(QDir::tempPath()).absoluteFilePath(name);
    // 2. One mkdir, 0700; a name that exists, or anything else, fails.
    if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) != 0)
        return Failure{PrivateFiles::FileError{PrivateFiles::FileError::Kind::system, path, errno}};
    return path;
}

void remove(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    FileDescriptor fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // A link in place of the folder goes; what it points to stays.
        ::unlink(path.constData());
        return;
    }
    removeContents(std::move(fd), 0);
    ::rmdir(path.constData());
}

} // namespace tarnwick::PrivateAgentDirectory
