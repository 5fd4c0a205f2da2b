#include "ContextStore/NativeContextStoreFiles.h"

#include "Platform/Sqlite.h"

#include "Support/FileDescriptor.h"
#include "Support/StrictUtf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tarnwick::NativeContextStoreFiles {

namespace contextstorefiles {

using PrivateFiles::FileError;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

Failure<Error> fileError(const QString& path, int code)
{
    const auto kind = code == ELOOP ? FileError::Kind::symbolicLink : FileError::Kind::system;
    return Failure<Error>{FileError{kind, path, code}};
}

Failure<Error> refused() { return Failure<Error>{MeetingContextError::storage}; }

QString absolute(const QString& store) { return QDir::cleanPath(QFileInfo(store).absoluteFilePath()); }

QString folderOf(const QString& store) { return QFileInfo(store).absolutePath(); }

bool exists(const QString& path)
{
    struct stat info {};
    return ::lstat(native(path).constData(), &info) == 0;
}

// A query that fails counts as no link: a missing "-wal" is no error.
bool isSymbolicLink(const QString& path)
{
    struct stat info {};
    return ::lstat(native(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The marker's text; bytes that are not UTF-8 read as no text at all.
QString markerText(const QByteArray& bytes) { return Text::fromStrictUtf8(bytes).value_or(QString()); }

// A rename is durable once its folder is synced.
void syncFolder(const QString& folder)
{
    const FileDescriptor fd(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

// Moves `from` to `to` unless anything is at `to`. A file system without
// RENAME_NOREPLACE gets a hard link, which refuses an existing name as well.
int moveWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(source.constData(), target.constData()) != 0)
        return errno;
    ::unlink(source.constData());
    return 0;
}

// The copy being made; removed, with any journal SQLite left, unless it was
// moved into place.
class TemporaryCopy {
public:
    explicit TemporaryCopy(QString path) : m_path(std::move(path)) {}
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;
    ~TemporaryCopy()
    {
        if (!m_pending)
            return;
        ::unlink(native(m_path).constData());
        ::unlink(native(m_path + QStringLiteral("-journal")).constData());
    }

    const QString& path() const { return m_path; }
    void moved() { m_pending = false; }

private:
    QString m_path;
    bool m_pending = true;
};

// Whether `entry` is a copy of `storeName` that a process killed halfway left
// behind: "<store>.<UUID>.backup", or the journal SQLite kept beside it.
bool isKilledCopy(const QString& entry, const QString& storeName)
{
    QStringView rest(entry);
    if (!rest.startsWith(storeName + QLatin1Char('.')))
        return false;
    rest = rest.mid(storeName.size() + 1);
    if (rest.endsWith(QLatin1String("-journal")))
        rest.chop(8);
    if (!rest.endsWith(QLatin1String(".backup")))
        return false;
    rest.chop(7);
    return rest.size() == 36 && !QUuid::fromString(rest).isNull();
}

// Removes what copies killed halfway left; only ever called under the
// folder's lock, so no copy in progress is among them.
void removeKilledCopies(const QString& store)
{
    const QString storeName = QFileInfo(store).fileName();
    const QStringList entries =
        QDir(folderOf(store)).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (isKilledCopy(entry, storeName))
            ::unlink(native(QDir(folderOf(store)).filePath(entry)).constData());
    }
}

// The folder's lock, taken once the folder is secured. Should the folder have
// been moved aside meanwhile (a reset in another process), the lock is taken
// again on the folder that now has the name.
Result<PrivateFiles::FolderLock, Error> secureAndLock(const QString& folder)
{
    for (int attempt = 0;; ++attempt) {
        // A link on the way is refused as what it is, with its path, so the
        // store's message can say which folder and why.
        if (auto secured = PrivateFiles::secureDirectory(folder, true); !secured)
            return Failure<Error>{secured.error()};
        auto lock = PrivateFiles::FolderLock::acquire(folder);
        if (!lock)
            return Failure<Error>{lock.error()};
        struct stat held {};
        struct stat named {};
        const bool same = ::fstat(lock->descriptor(), &held) == 0 && ::lstat(native(folder).constData(), &named) == 0 &&
                          held.st_dev == named.st_dev && held.st_ino == named.st_ino;
        if (same)
            return std::move(*lock);
        // A lock on a folder that lost the name would keep no other open out.
        if (attempt == 2)
            return fileError(folder, EAGAIN);
    }
}

} // namespace contextstorefiles

using namespace contextstorefiles;

QString description(const Error& error)
{
    if (const auto* context = std::get_if<MeetingContextError>(&error))
        return errorDescription(*context);
    if (const auto* brief = std::get_if<BriefError>(&error))
        return errorDescription(*brief);
    if (const auto* morning = std::get_if<MorningFailure>(&error))
        return morning->description();
    return std::get<PrivateFiles::FileError>(error).description();
}

std::array<QString, 4> storeFiles(const QString& store)
{
    return {store, store + QStringLiteral("-wal"), store + QStringLiteral("-shm"), markerPath(store)};
}

QString markerPath(const QString& store) { return store + QStringLiteral(".schema"); }

QString recoveryPath(const QString& store) { return store + QStringLiteral(".v1-recovery"); }

Result<std::optional<PrivateFiles::FolderLock>, Error> validate(const std::optional<QString>& location)
{
    // 1. Nothing without a location.
    if (!location)
        return std::optional<PrivateFiles::FolderLock>();
    const QString store = absolute(*location);

    // 2. The folder secured and made 0700 again, then held against other opens.
    auto lock = secureAndLock(folderOf(store));
    if (!lock)
        return Failure{lock.error()};

    // 3. No store file may be a link, whatever it points to.
    for (const QString& file : storeFiles(store)) {
        if (isSymbolicLink(file))
            return refused();
    }

    // 4. An older generation's store alone is not silently replaced.
    const bool storeExists = exists(store);
    if (QFileInfo(store).fileName() == storeFileName && !storeExists &&
        exists(QDir(folderOf(store)).filePath(legacyFileName)))
        return refused();

    // 5. A marker holds exactly one of the two values.
    auto marker = PrivateFiles::read(markerPath(store), markerLimit);
    if (!marker) {
        if (marker.error().kind == PrivateFiles::FileError::Kind::tooLarge)
            return refused();
        return Failure<Error>{marker.error()};
    }
    if (*marker) {
        const QString text = markerText(**marker);
        if (text != markerVersion2 && text != markerVersion1)
            return refused();
        return std::optional(std::move(*lock));
    }

    // 6. A store without a marker is never opened; without either, a new one is made.
    if (storeExists)
        return refused();
    return std::optional(std::move(*lock));
}

Result<void, Error> preserveRecoveryCopy(const std::optional<QString>& location)
{
    // 1. Nothing without a location.
    if (!location)
        return Success{};
    const QString store = absolute(*location);

    // 2. A marker that cannot be read asks for no copy.
    auto marker = PrivateFiles::read(markerPath(store), markerLimit);
    if (!marker || !*marker)
        return Success{};

    // 3. Only a version-1 store is copied.
    if (markerText(**marker) != markerVersion1)
        return Success{};

    // A copy a killed process left halfway is of no use to anyone.
    removeKilledCopies(store);

    // 4. An existing copy is never replaced or refreshed.
    const QString recovery = recoveryPath(store);
    if (exists(recovery))
        return Success{};

    // 5. A new temporary name beside the store.
    TemporaryCopy temporary(store + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                  QStringLiteral(".backup"));
    {
        // 6. and 7. The store read-only; the copy created new, 0600, never through a link.
        auto source = Sqlite::Connection::open(store, Sqlite::Connection::Mode::readOnly);
        if (!source)
            return Failure<Error>{MorningFailure{copyOpenFailed}};
        auto destination = Sqlite::Connection::open(temporary.path(), Sqlite::Connection::Mode::create);
        if (!destination)
            return Failure<Error>{MorningFailure{copyOpenFailed}};

        // 8. The online backup from main into main.
        auto backup = Sqlite::Backup::start(*destination, "main", *source, "main");
        if (!backup)
            return Failure<Error>{MorningFailure{copyStartFailed}};

        // 9. Both sides wait for a busy database.
        (void)source->setBusyTimeout(5000);
        (void)destination->setBusyTimeout(5000);

        // 10. Every page in one step.
        const int stepped = backup->step(-1);
        const int finished = backup->finish();
        if (stepped != SQLITE_DONE || finished != SQLITE_OK)
            return Failure<Error>{MorningFailure{copyOpenFailed}};
    }

    // 11. Into place, never over anything; 12. the temporary copy goes otherwise.
    if (const int code = moveWithoutReplacing(temporary.path(), recovery); code != 0)
        return fileError(recovery, code);
    temporary.moved();
    syncFolder(folderOf(store));
    return Success{};
}

Result<void, Error> writeSchemaMarker(const std::optional<QString>& location, const std::optional<PrivateFiles::FolderLock>& lock)
{
    // 1. Nothing without a location.
    if (!location)
        return Success{};
    const QString store = absolute(*location);

    // 2. The marker's bytes, no line end, replaced atomically.
    const QByteArray marker = QByteArray(markerVersion2.data(), markerVersion2.size());
    const auto written = lock ? PrivateFiles::writeAtomically(markerPath(store), marker, *lock)
                              : PrivateFiles::writeAtomically(markerPath(store), marker);
    if (!written)
        return Failure<Error>{written.error()};
    return Success{};
}

Result<void, Error> protect(const std::optional<QString>& location)
{
    // 1. Nothing without a location.
    if (!location)
        return Success{};
    const QString store = absolute(*location);

    // 2. Each existing store file 0600, through its own descriptor; the first failure stops.
    for (const QString& file : storeFiles(store)) {
        // A path descriptor: closing any other descriptor of a database file
        // would drop every POSIX lock this process's SQLite holds on it, and
        // another process would then reset the shared memory under us. It
        // opens nothing for reading, so a FIFO planted there cannot hang it.
        const FileDescriptor fd(::open(native(file).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            if (errno == ENOENT)
                continue;
            return fileError(file, errno);
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0)
            return fileError(file, errno);
        if (S_ISLNK(info.st_mode))
            return fileError(file, ELOOP);
        // The descriptor's own file, as fchmod would reach it.
        const QByteArray opened = "/proc/self/fd/" + QByteArray::number(fd.get());
        if (::chmod(opened.constData(), 0600) != 0)
            return fileError(file, errno);
    }

    // 3. Backup tools that follow the XDG hint skip the folder; a file system
    // without user attributes simply keeps none.
    const FileDescriptor folder(::open(native(folderOf(store)).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder)
        ::fsetxattr(folder.get(), "user.xdg.robots.backup", "false", 5, 0);
    return Success{};
}

Result<std::optional<QString>, Error> reset(const std::optional<QString>& location, const QDateTime& now)
{
    if (!location)
        return std::optional<QString>();
    const QString folder = folderOf(absolute(*location));

    struct stat info {};
    if (::lstat(native(folder).constData(), &info) != 0) {
        if (errno == ENOENT)
            return std::optional<QString>();
        return fileError(folder, errno);
    }
    // An open in progress, here or in another process, ends first. A link in
    // place of the folder moves as the link itself; what it points to stays.
    std::optional<PrivateFiles::FolderLock> lock;
    if (S_ISDIR(info.st_mode)) {
        auto acquired = PrivateFiles::FolderLock::acquire(folder);
        if (!acquired)
            return Failure<Error>{acquired.error()};
        lock = std::move(*acquired);
        // Another reset may have moved the folder while this one waited, and
        // an open made a new store under the name: that store stays.
        struct stat held {};
        struct stat named {};
        if (::fstat(lock->descriptor(), &held) != 0 || ::lstat(native(folder).constData(), &named) != 0 ||
            held.st_dev != info.st_dev || held.st_ino != info.st_ino || named.st_dev != info.st_dev ||
            named.st_ino != info.st_ino)
            return std::optional<QString>();
    }

    const QString base = folder + QStringLiteral("-reset-") + now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    for (int number = 1; number <= 100; ++number) {
        const QString aside = number == 1 ? base : base + QLatin1Char('-') + QString::number(number);
        const int code = moveWithoutReplacing(folder, aside);
        if (code == 0) {
            syncFolder(QFileInfo(folder).absolutePath());
            return std::optional(aside);
        }
        if (code != EEXIST && code != ENOTEMPTY)
            return fileError(folder, code);
    }
    return fileError(folder, EEXIST);
}

} // namespace tarnwick::NativeContextStoreFiles
