#include "AdaptiveViews/RecipeFileAccess.h"

#include "AdaptivePrep/RecipeFile.h"
#include "Support/FileDescriptor.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::RecipeFileAccess {

std::optional<QByteArray> readRecipeFile(const QString& path)
{
    // O_NOFOLLOW refuses a link (ELOOP) and O_NONBLOCK keeps a FIFO from
    // holding the open until a writer comes.
    FileDescriptor fd;
    do {
        fd.reset(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    } while (!fd && errno == EINTR);
    if (!fd)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // The reported size is not trusted: the file may grow while it is read,
    // and one byte past the limit is enough to refuse it.
    QByteArray bytes(RecipeFile::maximumBytes + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(fd.get(), bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        filled += count;
    }
    if (filled > RecipeFile::maximumBytes)
        return std::nullopt;
    bytes.truncate(filled);
    return bytes;
}

bool writeRecipeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Narrowed before any byte is written: the temporary file takes the
    // permissions of a file it replaces, or the umask's for a new one.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

} // namespace tarnwick::RecipeFileAccess
