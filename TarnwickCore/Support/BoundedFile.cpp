#include "Support/BoundedFile.h"

#include "Support/FileDescriptor.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::BoundedFile {

Result<QByteArray, ReadError> read(const QString& path, qsizetype limit)
{
    // O_NONBLOCK keeps a FIFO from holding the open until a writer comes.
    FileDescriptor fd;
    do {
        fd.reset(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    } while (!fd && errno == EINTR);
    if (!fd)
        return Failure{errno == ENOENT ? ReadError::missing : ReadError::unreadable};
    return readOpened(fd.get(), limit);
}

Result<QByteArray, ReadError> readOpened(int fd, qsizetype limit)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return Failure{ReadError::unreadable};
    QByteArray bytes(limit + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(fd, bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Failure{ReadError::unreadable};
        if (count == 0)
            break;
        filled += count;
    }
    if (filled > limit)
        return Failure{ReadError::tooLarge};
    bytes.truncate(filled);
    return bytes;
}

} // namespace tarnwick::BoundedFile
