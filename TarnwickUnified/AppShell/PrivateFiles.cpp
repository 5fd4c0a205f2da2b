#include "AppShell/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::PrivateFiles {

namespace {

// Closes the descriptor when the scope ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now and tells whether the close itself succeeded.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

QByteArray native(const QString& path) { return QFile::encodeName(path); }

Failure<FileError> systemError(const QString& path, int code = errno)
{
    if (code == ELOOP)
        return Failure{FileError{FileError::Kind::symbolicLink, path, code}};
    return Failure{FileError{FileError::Kind::system, path, code}};
}

Failure<FileError> error(FileError::Kind kind, const QString& path)
{
    return Failure{FileError{kind, path, 0}};
}

QString parentOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

bool writeAll(int fd, const QByteArray& data)
{
    const char* bytes = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, std::size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        left -= written;
    }
    return true;
}

// A rename is durable once the folder that holds it is synced.
void syncFolder(const QString& folder)
{
    Descriptor fd(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

} // namespace

QString FileError::description() const
{
    switch (kind) {
    case Kind::symbolicLink:
        return QStringLiteral("%1 is a symbolic link; it was left untouched.").arg(path);
    case Kind::notRegularFile:
        return QStringLiteral("%1 is not a regular file; it was left untouched.").arg(path);
    case Kind::notFolder:
        return QStringLiteral("%1 is not a folder; it was left untouched.").arg(path);
    case Kind::tooLarge:
        return QStringLiteral("%1 is larger than expected; it was left untouched.").arg(path);
    case Kind::system:
        return QStringLiteral("%1: %2.").arg(path, QString::fromLocal8Bit(std::strerror(code)));
    }
    return {};
}

Result<void, FileError> makeFolders(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray name = native(current);
        struct stat info {};
        if (::stat(name.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return error(FileError::Kind::notFolder, current);
            continue;
        }
        if (errno != ENOENT)
            return systemError(current);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return systemError(current);
        // mkdir honours the umask; a narrower umask must not widen the mode
        // and a wider one must not loosen it.
        ::chmod(name.constData(), 0700);
    }
    return Success{};
}

Result<void, FileError> ensurePrivateFolder(const QString& path)
{
    if (auto made = makeFolders(parentOf(QFileInfo(path).absoluteFilePath())); !made)
        return made;
    const QByteArray name = native(QFileInfo(path).absoluteFilePath());
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return systemError(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return systemError(path);
    if (S_ISLNK(info.st_mode))
        return error(FileError::Kind::symbolicLink, path);
    if (!S_ISDIR(info.st_mode))
        return error(FileError::Kind::notFolder, path);
    if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0)
        return systemError(path);
    return Success{};
}

Result<std::optional<QByteArray>, FileError> read(const QString& path, qint64 limit)
{
    // O_NONBLOCK keeps a FIFO planted in place of the file from hanging the open.
    Descriptor fd(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return std::optional<QByteArray>();
        return systemError(path);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return systemError(path);
    if (!S_ISREG(info.st_mode))
        return error(FileError::Kind::notRegularFile, path);
    if (info.st_size > limit)
        return error(FileError::Kind::tooLarge, path);

    QByteArray data;
    char chunk[16384];
    for (;;) {
        const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return systemError(path);
        }
        if (count == 0)
            break;
        if (data.size() + count > limit)
            return error(FileError::Kind::tooLarge, path);
        data.append(chunk, count);
    }
    return std::optional<QByteArray>(std::move(data));
}

Result<void, FileError> writeAtomically(const QString& path, const QByteArray& data)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    const QString folder = parentOf(target);
    if (auto made = makeFolders(folder); !made)
        return made;

    const QByteArray targetName = native(target);
    struct stat existing {};
    if (::lstat(targetName.constData(), &existing) == 0) {
        if (S_ISLNK(existing.st_mode))
            return error(FileError::Kind::symbolicLink, target);
        if (!S_ISREG(existing.st_mode))
            return error(FileError::Kind::notRegularFile, target);
    } else if (errno != ENOENT) {
        return systemError(target);
    }

    // A leftover ".tmp" (or a link planted there) is removed, never written through.
    const QString temporary = target + QStringLiteral(".tmp");
    const QByteArray temporaryName = native(temporary);
    if (::unlink(temporaryName.constData()) != 0 && errno != ENOENT)
        return systemError(temporary);
    Descriptor fd(::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return systemError(temporary);
    const bool written = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), data) && ::fsync(fd.get()) == 0;
    const int writeError = errno;
    if (!fd.close() || !written) {
        const int code = written ? errno : writeError;
        ::unlink(temporaryName.constData());
        return systemError(temporary, code);
    }
    if (::rename(temporaryName.constData(), targetName.constData()) != 0) {
        const int code = errno;
        ::unlink(temporaryName.constData());
        return systemError(target, code);
    }
    syncFolder(folder);
    return Success{};
}

} // namespace tarnwick::PrivateFiles
