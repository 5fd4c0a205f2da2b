#include "Platform/PrivateFiles.h"

#include "Support/FileDescriptor.h"
#include "Support/JsonUuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
void syncFolder(const FolderLock& lock)
{
    ::fsync(lock.descriptor());
}

// "." + an upper-case UUID + ".tmp", the name every temporary file gets now.
bool isTemporaryName(std::string_view entry)
{
    constexpr std::string_view prefix = ".";
    constexpr std::string_view suffix = ".tmp";
    if (entry.size() != prefix.size() + 36 + suffix.size() || !entry.starts_with(prefix) || !entry.ends_with(suffix))
        return false;
    const std::string_view uuid = entry.substr(prefix.size(), 36);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const char c = uuid[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// The names earlier builds gave the temporary files of `fileName`:
// "<name>.tmp-XXXXXX" and the fixed "<name>.tmp".
bool isEarlierTemporaryOf(std::string_view entry, std::string_view fileName)
{
    if (!entry.starts_with(fileName))
        return false;
    entry.remove_prefix(fileName.size());
    if (entry == ".tmp")
        return true;
    return entry.size() == std::string_view(".tmp-XXXXXX").size() && entry.starts_with(".tmp-");
}

// Unlinks, never follows: a link planted at such a name goes as well. Every
// writer of the folder holds its lock, so any temporary file in it is a
// dead writer's, whichever file it was meant to replace. Listed through a
// descriptor of its own, so the folder's read position is never shared.
void removeLeftoverTemporariesAt(int folder, const QByteArray& baseName)
{
    FileDescriptor listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listed)
        return;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listed.get()), &::closedir);
    if (!listing)
        return;
    listed.release();
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name(entry->d_name);
        if (isTemporaryName(name) || isEarlierTemporaryOf(name, std::string_view(baseName.constData(), std::size_t(baseName.size()))))
            ::unlinkat(folder, entry->d_name, 0);
    }
}

void removeLeftoverTemporaries(const QString& folder, const QString& fileName)
{
    const FileDescriptor opened(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (opened)
        removeLeftoverTemporariesAt(opened.get(), native(fileName));
}

// A new file of a unique name beside the target, created exclusively with
// mode 0600, so no two writers ever share one. Removed again unless it was
// renamed into place.
class TemporaryFile {
public:
    static Result<TemporaryFile, FileError> create(const QString& target)
    {
        return createAt(AT_FDCWD, parentOf(target) + u'/', parentOf(target));
    }

    // In the open folder `folder`, its name in it `prefix` + the unique
    // name; `shown` names the folder in errors.
    static Result<TemporaryFile, FileError> createAt(int folder, const QString& prefix, const QString& shown)
    {
        // Hidden, and never a name a link could have been planted at ahead.
        const QString unique = QStringLiteral(".") + uuidText(QUuid::createUuid()) + QStringLiteral(".tmp");
        QByteArray name = native(prefix + unique);
        const QString path = shown + u'/' + unique;
        const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return systemError(path);
        return TemporaryFile(folder, std::move(name), path, fd);
    }

    TemporaryFile(TemporaryFile&& other) noexcept
        : m_folder(other.m_folder), m_name(std::move(other.m_name)), m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)),
          m_pending(std::exchange(other.m_pending, false))
    {
    }
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_pending)
            ::unlinkat(m_folder, m_name.constData(), 0);
    }

    const QByteArray& name() const { return m_name; }

    // Writes, syncs and closes the file.
    Result<void, FileError> write(const QByteArray& data)
    {
        const bool written = ::fchmod(m_fd, 0600) == 0 && writeAll(m_fd, data) && ::fsync(m_fd) == 0;
        const int writeError = errno;
        const int fd = std::exchange(m_fd, -1);
        const bool closed = ::close(fd) == 0;
        if (!written)
            return systemError(m_path, writeError);
        if (!closed)
            return systemError(m_path);
        return Success{};
    }

    void renamed() { m_pending = false; }

private:
    TemporaryFile(int folder, QByteArray name, QString path, int fd)
        : m_folder(folder), m_name(std::move(name)), m_path(std::move(path)), m_fd(fd)
    {
    }

    int m_folder = AT_FDCWD; // the name is relative to it
    QByteArray m_name;
    QString m_path;
    int m_fd = -1;
    bool m_pending = true;
};

// The file systems that cannot lock, where writers go on unlocked.
bool lockingUnsupported(int code)
{
    return code == ENOLCK || code == EOPNOTSUPP || code == EINVAL || code == EBADF;
}

// A folder that nobody but root may change: owned by root, writable by no
// group and no other user.
bool onlyRootWrites(const struct stat& folder)
{
    return folder.st_uid == 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// As many system links as the kernel itself follows in one path.
constexpr int maximumSystemLinks = 40;

std::optional<QByteArray> linkTarget(int folder, const QByteArray& name)
{
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t size = ::readlinkat(folder, name.constData(), target.data(), std::size_t(target.size()));
    if (size >= target.size())
        errno = ENAMETOOLONG;
    if (size <= 0 || size >= target.size())
        return std::nullopt;
    target.truncate(size);
    return target;
}

// Whether the open file is what `writeAtomically` leaves with `data`: a
// regular file of this user's, mode 0600, holding exactly those bytes.
bool descriptorHolds(int fd, const QByteArray& data, struct stat& info)
{
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0600
        || info.st_size != data.size())
        return false;
    // One byte more than expected is asked for, so a file that grew since the check differs.
    QByteArray held(data.size() + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < held.size()) {
        const ssize_t count = ::read(fd, held.data() + filled, std::size_t(held.size() - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        filled += count;
    }
    return filled == data.size() && held.first(filled) == data;
}

FileStamp privateFileStamp(const struct stat& info)
{
    return FileStamp{.device = quint64(info.st_dev),
        .inode = quint64(info.st_ino),
        .mode = quint32(info.st_mode),
        .size = qint64(info.st_size),
        .changedSeconds = qint64(info.st_ctim.tv_sec),
        .changedNanoseconds = qint64(info.st_ctim.tv_nsec)};
}

// What an atomic write may replace, from the answer of an lstat or a
// fstatat that does not follow links: nothing, or a regular file.
Result<void, FileError> replaceableFile(int statted, const struct stat& existing, const QString& target)
{
    if (statted == 0) {
        if (S_ISLNK(existing.st_mode))
            return error(FileError::Kind::symbolicLink, target);
        if (!S_ISREG(existing.st_mode))
            return error(FileError::Kind::notRegularFile, target);
    } else if (errno != ENOENT) {
        return systemError(target);
    }
    return Success{};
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

Result<FolderLock, FileError> FolderLock::acquire(const QString& folder)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    if (auto made = makeFolders(absolute); !made)
        return Failure{made.error()};
    const int fd = ::open(native(absolute).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemError(absolute);
    return wait(FolderLock(absolute, fd, false));
}

Result<FolderLock, FileError> FolderLock::acquireAt(int folder, const QString& shown)
{
    // A descriptor of its own: the lock goes when it closes.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemError(shown);
    return wait(FolderLock(shown, fd, false));
}

Result<FolderLock, FileError> FolderLock::wait(FolderLock lock)
{
    const int fd = lock.m_fd;
    const QString& absolute = lock.m_folder;
    // Writes take milliseconds; a writer that holds the lock for seconds is
    // stuck, and a save that waits for it fails rather than hanging. Short
    // polls keep a busy writer from taking the lock back every time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock.m_held = true;
            return lock;
        }
        if (errno == EINTR)
            continue;
        if (lockingUnsupported(errno))
            return lock;
        if (errno != EWOULDBLOCK)
            return systemError(absolute);
        ::usleep(1000);
    }
    return systemError(absolute, EWOULDBLOCK);
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_folder(std::move(other.m_folder)), m_fd(std::exchange(other.m_fd, -1)), m_held(std::exchange(other.m_held, false))
{
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_folder = std::move(other.m_folder);
        m_fd = std::exchange(other.m_fd, -1);
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

// Closing the descriptor releases the lock.
FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString folderOf(const QString& path)
{
    return parentOf(QFileInfo(path).absoluteFilePath());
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

bool isPrivateFolder(const QString& path)
{
    struct stat info {};
    if (::lstat(native(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

Result<void, FileError> secureDirectory(const QString& path, bool resetMode)
{
    if (auto opened = openSecureDirectory(path, resetMode); !opened)
        return Failure{opened.error()};
    return Success{};
}

Result<FileDescriptor, FileError> openSecureDirectory(const QString& path, bool resetMode, FollowedLinks followedLinks)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // One component still to walk: its name, the path that errors name and
    // whether it is the folder itself.
    struct Step {
        QByteArray name;
        QString shown;
        bool last = false;
    };
    std::deque<Step> steps;
    QString shown;
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype index = 0; index < parts.size(); ++index) {
        shown += QLatin1Char('/') + parts[index];
        steps.push_back(Step{native(parts[index]), shown, index == parts.size() - 1});
    }

    FileDescriptor parent;
    bool trusted = false; // every folder walked so far is root's alone
    // Every folder walked so far is one that only this user or root can
    // change; `parentShared`: the last of them is a sticky folder others may
    // write, which keeps only the entries of the user's or root's.
    const uid_t user = ::geteuid();
    bool userTrusted = false;
    bool parentShared = false;
    const auto judgeUserFolder = [&](const struct stat& folder) {
        const bool ours = folder.st_uid == 0 || folder.st_uid == user;
        const bool othersWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        userTrusted = userTrusted && ours && (!othersWrite || (folder.st_mode & S_ISVTX) != 0);
        parentShared = othersWrite;
    };
    const auto startAtRoot = [&]() -> bool {
        parent = FileDescriptor(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info {};
        if (!parent || ::fstat(parent.get(), &info) != 0)
            return false;
        trusted = onlyRootWrites(info);
        userTrusted = true;
        judgeUserFolder(info);
        return true;
    };
    if (!startAtRoot())
        return systemError(QStringLiteral("/"));

    int followed = 0;
    while (!steps.empty()) {
        const Step step = std::move(steps.front());
        steps.pop_front();
        bool made = false;
        struct stat info {};
        while (::fstatat(parent.get(), step.name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return systemError(step.shown);
            if (::mkdirat(parent.get(), step.name.constData(), 0700) == 0) {
                made = true;
                continue;
            }
            if (errno != EEXIST)
                return systemError(step.shown);
        }
        // In a shared sticky folder only an entry of the user's or root's is
        // safe from the others who may write there.
        const bool entryOurs = info.st_uid == 0 || info.st_uid == user;
        if (parentShared && !entryOurs)
            userTrusted = false;
        if (S_ISLNK(info.st_mode)) {
            // Only a link of the system's own on the way is followed (or, when
            // asked, one only the user or root could have placed), and its
            // target is walked under the same rules.
            const bool systemLink = trusted && info.st_uid == 0;
            const bool userLink = followedLinks == FollowedLinks::userOrSystem && userTrusted && !parentShared && entryOurs;
            if (step.last || !(systemLink || userLink) || ++followed > maximumSystemLinks)
                return error(FileError::Kind::symbolicLink, step.shown);
            auto target = linkTarget(parent.get(), step.name);
            if (!target)
                return systemError(step.shown);
            const QList<QByteArray> targetParts = target->split('/');
            for (auto part = targetParts.crbegin(); part != targetParts.crend(); ++part) {
                if (!part->isEmpty() && *part != ".")
                    steps.push_front(Step{*part, step.shown, false});
            }
            if (target->startsWith('/') && !startAtRoot())
                return systemError(step.shown);
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            return error(FileError::Kind::notFolder, step.shown);
        FileDescriptor folder(::openat(parent.get(), step.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) {
            if (errno == ENOTDIR)
                return error(FileError::Kind::notFolder, step.shown);
            return systemError(step.shown);
        }
        // mkdirat honours the umask, which may have narrowed 0700 further.
        if ((made || (step.last && resetMode)) && ::fchmod(folder.get(), 0700) != 0)
            return systemError(step.shown);
        struct stat opened {};
        const bool known = ::fstat(folder.get(), &opened) == 0;
        trusted = trusted && known && onlyRootWrites(opened);
        if (known)
            judgeUserFolder(opened);
        else
            userTrusted = false;
        parent = std::move(folder);
    }
    return parent;
}

Result<QString, FileError> securedRealPath(const QString& file, bool resetMode)
{
    const QString folder = folderOf(file);
    if (auto secured = secureDirectory(folder, resetMode); !secured)
        return Failure{secured.error()};
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(QFile::encodeName(folder).constData(), nullptr), &std::free);
    if (!resolved)
        return systemError(folder);
    return QFile::decodeName(resolved.get()) + u'/' + QFileInfo(file).fileName();
}

Result<std::optional<QByteArray>, FileError> read(const QString& path, qint64 limit)
{
    return readAt(AT_FDCWD, native(path), path, limit);
}

Result<std::optional<QByteArray>, FileError> readAt(int folder, const QByteArray& name, const QString& shown, qint64 limit)
{
    // O_NONBLOCK keeps a FIFO planted in place of the file from hanging the open.
    Descriptor fd(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return std::optional<QByteArray>();
        return systemError(shown);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return systemError(shown);
    if (!S_ISREG(info.st_mode))
        return error(FileError::Kind::notRegularFile, shown);
    if (info.st_size > limit)
        return error(FileError::Kind::tooLarge, shown);

    // Read straight into a buffer of the file's size and one byte more, so
    // the end is seen without a copy; a file that grows after the check is
    // read at most one byte past the limit, enough to know it is too large.
    QByteArray data(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (filled > limit)
                return error(FileError::Kind::tooLarge, shown);
            data.resize(std::min<qint64>(limit + 1, qint64(filled) * 2));
        }
        const ssize_t count = ::read(fd.get(), data.data() + filled, std::size_t(data.size() - filled));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return systemError(shown);
        }
        if (count == 0)
            break;
        filled += count;
    }
    if (filled > limit)
        return error(FileError::Kind::tooLarge, shown);
    data.truncate(filled);
    return std::optional<QByteArray>(std::move(data));
}

bool holds(const QString& path, const QByteArray& data)
{
    Descriptor fd(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    return fd.valid() && descriptorHolds(fd.get(), data, info);
}

Result<void, FileError> writeAtomically(const QString& path, const QByteArray& data)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    auto lock = FolderLock::acquire(parentOf(target));
    if (!lock)
        return Failure{lock.error()};
    return writeAtomically(target, data, *lock);
}

Result<void, FileError> writeAtomically(const QString& path, const QByteArray& data, const FolderLock& lock)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    Q_ASSERT(lock.folder() == parentOf(target));

    const QByteArray targetName = native(target);
    struct stat existing {};
    if (auto replaceable = replaceableFile(::lstat(targetName.constData(), &existing), existing, target); !replaceable)
        return replaceable;

    // Every writer holds the lock, so a temporary file found now belongs to
    // a writer that died. Without the lock another writer may be mid-write.
    if (lock.held())
        removeLeftoverTemporaries(lock.folder(), QFileInfo(target).fileName());

    auto temporary = TemporaryFile::create(target);
    if (!temporary)
        return Failure{temporary.error()};
    if (auto written = temporary->write(data); !written)
        return written;
    if (::rename(temporary->name().constData(), targetName.constData()) != 0)
        return systemError(target);
    temporary->renamed();
    syncFolder(lock);
    return Success{};
}

Result<void, FileError> writeAtomicallyAt(const FolderLock& lock, const QByteArray& name, const QByteArray& data)
{
    const int folder = lock.descriptor();
    const QString target = lock.folder() + u'/' + QFile::decodeName(name);
    struct stat existing {};
    if (auto replaceable = replaceableFile(::fstatat(folder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW), existing, target);
        !replaceable)
        return replaceable;

    // As in the write by path: a temporary file found under the lock is a
    // dead writer's.
    if (lock.held())
        removeLeftoverTemporariesAt(folder, name);

    auto temporary = TemporaryFile::createAt(folder, QString(), lock.folder());
    if (!temporary)
        return Failure{temporary.error()};
    if (auto written = temporary->write(data); !written)
        return written;
    if (::renameat(folder, temporary->name().constData(), folder, name.constData()) != 0)
        return systemError(target);
    temporary->renamed();
    syncFolder(lock);
    return Success{};
}

Result<void, FileError> writeNew(const QString& path, const QByteArray& data)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    const Descriptor fd(::open(native(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return systemError(target);
    // The mode stays 0600 whatever the umask took from it.
    if (::fchmod(fd.get(), 0600) != 0 || !writeAll(fd.get(), data))
        return systemError(target);
    return Success{};
}

namespace {

// `target` made a second name of the file at `source`, when that file holds
// `data` under its one name as `writeAtomically` leaves it. False, with
// nothing changed, whenever it cannot be: the caller then writes the bytes.
bool placeSecondName(const QString& target, const QByteArray& data, const QString& source,
    const std::optional<FileStamp>& synced, const FolderLock& lock)
{
    // 1. Only over a regular file or none, as the write would go.
    const QByteArray targetName = native(target);
    struct stat existing {};
    if (::lstat(targetName.constData(), &existing) == 0 ? !S_ISREG(existing.st_mode) : errno != ENOENT)
        return false;

    // 2. The source as such a write leaves it, and its bytes on disk before
    //    their new name is: synced, unless the caller knows this version is.
    Descriptor fd(::open(native(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!fd.valid() || !descriptorHolds(fd.get(), data, info) || info.st_nlink != 1)
        return false;
    if (synced != privateFileStamp(info) && ::fdatasync(fd.get()) != 0)
        return false;

    // 3. Linked at a temporary name, which must be that very file, then renamed into place.
    if (lock.held())
        removeLeftoverTemporaries(lock.folder(), QFileInfo(target).fileName());
    const QByteArray temporary = native(parentOf(target) + QStringLiteral("/.") + uuidText(QUuid::createUuid()) + QStringLiteral(".tmp"));
    if (::link(native(source).constData(), temporary.constData()) != 0)
        return false;
    struct stat linked {};
    const bool same = ::lstat(temporary.constData(), &linked) == 0 && linked.st_dev == info.st_dev && linked.st_ino == info.st_ino;
    if (!same || ::rename(temporary.constData(), targetName.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    // A rename between two names of one file leaves both in place.
    ::unlink(temporary.constData());
    syncFolder(lock);
    return true;
}

} // namespace

std::optional<FileStamp> stamp(const QString& path)
{
    struct stat info {};
    if (::lstat(native(path).constData(), &info) != 0)
        return std::nullopt;
    return privateFileStamp(info);
}

Result<void, FileError> linkOrWriteAtomically(const QString& path, const QByteArray& data, const QString& source,
    const std::optional<FileStamp>& synced)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    auto lock = FolderLock::acquire(parentOf(target));
    if (!lock)
        return Failure{lock.error()};
    if (placeSecondName(target, data, QFileInfo(source).absoluteFilePath(), synced, *lock))
        return Success{};
    return writeAtomically(target, data, *lock);
}

Result<void, FileError> append(const QString& path, const QByteArray& data)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    if (auto folder = ensurePrivateFolder(parentOf(target)); !folder)
        return folder;
    // O_NONBLOCK: a FIFO planted in place of the file must not hang the open.
    Descriptor fd(::open(native(target).constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.valid())
        return systemError(target);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return systemError(target);
    if (!S_ISREG(info.st_mode))
        return error(FileError::Kind::notRegularFile, target);

    // One write call keeps a line whole against other appenders; a short
    // write (a full disk) continues where it stopped.
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t count = ::write(fd.get(), data.constData() + done, size_t(data.size() - done));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return systemError(target);
        }
        done += count;
    }
    if (::fsync(fd.get()) != 0)
        return systemError(target);
    return Success{};
}

} // namespace tarnwick::PrivateFiles
