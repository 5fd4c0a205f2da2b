#include "Briefs/SealedPrepFolder.h"

#include "Platform/CryptoLibrary.h"
#include "Platform/SealedBox.h"
#include "Support/FileDescriptor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {

namespace {

const QString sealedSuffix = QStringLiteral(".sealed");

// The key bytes, wiped however the caller leaves.
class WipedPrepKey {
public:
    explicit WipedPrepKey(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    WipedPrepKey(const WipedPrepKey&) = delete;
    WipedPrepKey& operator=(const WipedPrepKey&) = delete;
    ~WipedPrepKey()
    {
        if (!m_bytes.isEmpty())
            CryptoLibrary::cleanse(m_bytes.data(), size_t(m_bytes.size()));
    }
    QByteArrayView view() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

bool isPrepCacheKey(const QString& key)
{
    if (key.size() != 64)
        return false;
    for (const QChar c : key) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex)
            return false;
    }
    return true;
}

// lstat of a path: none when nothing is there, an error for any other failure.
Result<std::optional<struct stat>, PrepCacheError> prepCacheLstat(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        return std::optional<struct stat>(info);
    if (errno == ENOENT)
        return std::optional<struct stat>();
    return Failure{PrepCacheError::fromFile({PrivateFiles::FileError::Kind::system, path, errno})};
}

PrepCacheError prepCacheFileError(const PrivateFiles::FileError& error)
{
    using K = PrivateFiles::FileError::Kind;
    if (error.kind == K::system)
        return PrepCacheError::fromFile(error);
    return PrepCacheError::unavailable(); // a link, a non-file or an oversized file where ours should be
}

PrepCacheError prepCacheSystemError(const QString& path, int code = errno)
{
    return PrepCacheError::fromFile({PrivateFiles::FileError::Kind::system, path, code});
}

// The key's file name in the folder; keys are hex digits already checked.
QByteArray prepCacheFileName(const QString& key)
{
    return key.toLatin1() + QByteArrayLiteral(".sealed");
}

Result<void, PrepCacheError> removePrepCacheFile(int folder, const QByteArray& name, const QString& path)
{
    if (::unlinkat(folder, name.constData(), 0) == 0 || errno == ENOENT)
        return Success{};
    return Failure{prepCacheSystemError(path)};
}

// The names in an open folder, without "." and "..", sorted; none with errno
// set when the folder cannot be listed. Listed through a descriptor of its
// own, so the folder's read position is never shared.
std::optional<std::vector<QByteArray>> prepFolderNames(int folder)
{
    FileDescriptor listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listed)
        return std::nullopt;
    // The stream takes the descriptor over and closes it itself.
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(listed.get()), &::closedir);
    if (!stream)
        return std::nullopt;
    listed.release();
    std::vector<QByteArray> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (!entry) {
            if (errno != 0)
                return std::nullopt;
            break;
        }
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

LegacyPrepError legacyPrepError(const PrepCacheError& error)
{
    switch (error.kind) {
    case PrepCacheError::Kind::cacheUnavailable:
        return AgentPrepFailure::cacheUnavailable;
    case PrepCacheError::Kind::file:
        return error.file;
    case PrepCacheError::Kind::undecodable:
        return json::DecodeError{json::DecodeError::Kind::InvalidValue, {}, "not a validated brief"};
    case PrepCacheError::Kind::cancelled:
        return AgentPrepFailure::cancelled;
    }
    return AgentPrepFailure::cacheUnavailable;
}

Failure<LegacyPrepError> legacySystemFailure(const QString& path, int code = errno)
{
    return Failure<LegacyPrepError>{PrivateFiles::FileError{PrivateFiles::FileError::Kind::system, path, code}};
}

Result<std::vector<QByteArray>, LegacyPrepError> legacyFolderNames(int folder, const QString& path)
{
    auto names = prepFolderNames(folder);
    if (!names)
        return legacySystemFailure(path);
    return std::move(*names);
}

FileDescriptor openLegacyFolder(const QString& path)
{
    return FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Copies one entry of `from` into `to` when it is a regular file, 0600, and
// whether it did. The entry is opened without following a link and judged on
// the open descriptor, so a link or a pipe swapped in meanwhile is skipped too.
Result<bool, LegacyPrepError> copyLegacyFile(int from, int to, const QByteArray& name, const QString& target)
{
    struct stat info {};
    if (::fstatat(from, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return false;
        return legacySystemFailure(target);
    }
    if (!S_ISREG(info.st_mode))
        return false;
    FileDescriptor source(::openat(from, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!source) {
        if (errno == ENOENT || errno == ELOOP)
            return false;
        return legacySystemFailure(target);
    }
    if (::fstat(source.get(), &info) != 0)
        return legacySystemFailure(target);
    if (!S_ISREG(info.st_mode))
        return false;
    FileDescriptor copy(::openat(to, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy || ::fchmod(copy.get(), 0600) != 0)
        return legacySystemFailure(target);
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(source.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return legacySystemFailure(target);
        if (count == 0)
            break;
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(copy.get(), buffer + written, size_t(count - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step < 0)
                return legacySystemFailure(target);
            written += step;
        }
    }
    // Its writing starts now, so the sync of each copy once all are written
    // mostly finds it done. A file system that cannot start it early still
    // syncs the copy then.
    ::sync_file_range(copy.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

// Makes each named copy in `folder` durable, then the folder's entries: the
// copy's own files only, never the rest of the disk's pending writes.
Result<void, LegacyPrepError> syncLegacyCopies(int folder, const std::vector<QByteArray>& names, const QString& path)
{
    for (const QByteArray& name : names) {
        const FileDescriptor copy(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!copy || ::fsync(copy.get()) != 0)
            return legacySystemFailure(path + u'/' + QFile::decodeName(name));
    }
    if (::fsync(folder) != 0)
        return legacySystemFailure(path);
    return Success{};
}

// Moves the finished copy into place unless something is there by now; a
// file system without the no-replace rename falls back to a plain one, which
// still refuses anything but an empty folder.
Result<bool, LegacyPrepError> placeLegacyBackup(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS)
        return legacySystemFailure(to);
    if (::rename(source.constData(), target.constData()) == 0)
        return true;
    if (errno == EEXIST || errno == ENOTEMPTY)
        return false;
    return legacySystemFailure(to);
}

} // namespace

SealedPrepFolder::SealedPrepFolder(const QString& directory, std::shared_ptr<PrepKeyProviding> keys)
    : m_directory(QDir::cleanPath(QDir(directory).absolutePath())), m_nativeDirectory(QFile::encodeName(m_directory)),
      m_keys(std::move(keys))
{
}

Result<QString, PrepCacheError> SealedPrepFolder::filePath(const QString& key) const
{
    if (!isPrepCacheKey(key))
        return Failure{PrepCacheError::unavailable()};
    return m_directory + u'/' + key + sealedSuffix;
}

Result<void, PrepCacheError> SealedPrepFolder::prepareDirectory()
{
    if (auto folder = openFolder(); !folder)
        return Failure{folder.error()};
    return Success{};
}

Result<std::optional<int>, PrepCacheError> SealedPrepFolder::heldFolder()
{
    // The folder walked before: still the one the path names, not a link,
    // so the walk's verdict stands; narrowed to 0700 again as the walk does.
    if (!m_folder)
        return std::optional<int>();
    struct stat info {};
    if (::lstat(m_nativeDirectory.constData(), &info) == 0 && S_ISDIR(info.st_mode) && quint64(info.st_dev) == m_folderDevice
        && quint64(info.st_ino) == m_folderInode) {
        if ((info.st_mode & 07777) != 0700 && ::fchmod(m_folder.get(), 0700) != 0)
            return Failure{prepCacheSystemError(m_directory)};
        return std::optional<int>(m_folder.get());
    }
    m_folder.reset();
    return std::optional<int>();
}

Result<int, PrepCacheError> SealedPrepFolder::openFolder()
{
    auto held = heldFolder();
    if (!held)
        return Failure{held.error()};
    if (*held)
        return **held;
    // 1. to 3. No link on the way but one the system made (a linked "/home")
    //    or one only the user or root could have made (the user's data
    //    folder linked to another disk), so a link another user placed, or
    //    one in a shared folder such as /tmp, is refused, never followed; the
    //    folder itself never a link; made 0700 when missing and narrowed to
    //    0700 again.
    auto opened = PrivateFiles::openSecureDirectory(m_directory, true, PrivateFiles::FollowedLinks::userOrSystem);
    if (!opened)
        return Failure{prepCacheFileError(opened.error())};
    struct stat info {};
    if (::fstat(opened->get(), &info) != 0)
        return Failure{prepCacheSystemError(m_directory)};
    m_folderDevice = quint64(info.st_dev);
    m_folderInode = quint64(info.st_ino);
    m_folder = std::move(*opened);
    return m_folder.get();
}

Result<std::optional<QByteArray>, PrepCacheError> SealedPrepFolder::payload(const QString& key)
{
    // 1. The key's file.
    const auto path = filePath(key);
    if (!path)
        return Failure{path.error()};
    // 2. A value of this session, without the key or the disk.
    if (const auto found = m_sessionValues.find(key); found != m_sessionValues.end())
        return std::optional<QByteArray>(found->second);
    // 3. Nothing on disk is nothing cached, and no folder is made for it;
    // 4. the folder free of links. A folder walked before and still in place
    //    needs no look at the file first: the read below finds it missing.
    auto held = heldFolder();
    if (!held)
        return Failure{held.error()};
    int folder = held->value_or(-1);
    if (!*held) {
        auto existing = prepCacheLstat(*path);
        if (!existing)
            return Failure{existing.error()};
        if (!*existing)
            return std::optional<QByteArray>();
        const auto opened = openFolder();
        if (!opened)
            return Failure{opened.error()};
        folder = *opened;
    }
    // 5. A regular file, not a link, within the size limit; the read judges
    //    the open descriptor, so a link swapped in now is refused too.
    auto box = PrivateFiles::readAt(folder, prepCacheFileName(key), *path, maxFile);
    if (!box)
        return Failure{prepCacheFileError(box.error())};
    if (!*box)
        return std::optional<QByteArray>();
    // 6. The key.
    auto keyBytes = m_keys->key();
    if (!keyBytes)
        return Failure{PrepCacheError::unavailable()};
    const WipedPrepKey wiped(std::move(keyBytes.value()));
    // 7. Opened with the key text as additional data; a failing file stays.
    // Opened in the read buffer itself, so a large file costs no second buffer.
    auto plaintext = SealedBox::open(std::move(**box), wiped.view(), key.toUtf8());
    if (!plaintext)
        return Failure{PrepCacheError::unavailable()};
    // 8. The plaintext.
    return std::optional<QByteArray>(std::move(*plaintext));
}

Result<std::optional<ValidatedBrief>, PrepCacheError> SealedPrepFolder::brief(const QString& key, Instant now)
{
    // 1. The payload; nothing means nothing.
    auto data = payload(key);
    if (!data)
        return Failure{data.error()};
    if (!*data)
        return std::optional<ValidatedBrief>();
    // 2. Decoded; what another version wrote is dropped so the agent runs again.
    auto decoded = json::decode<ValidatedBrief>(std::string_view((*data)->constData(), size_t((*data)->size())));
    if (!decoded) {
        if (auto removed = remove(key); !removed)
            return Failure{removed.error()};
        return std::optional<ValidatedBrief>();
    }
    // 3. A brief filed under another key is not ours to serve.
    if (decoded->cacheKey != key)
        return Failure{PrepCacheError::unavailable()};
    // 4. Still valid.
    if (decoded->expiresAt > now)
        return std::optional<ValidatedBrief>(std::move(decoded.value()));
    // 5. Expired: removed.
    if (auto removed = remove(key); !removed)
        return Failure{removed.error()};
    return std::optional<ValidatedBrief>();
}

Result<void, PrepCacheError> SealedPrepFolder::store(const ValidatedBrief& brief, std::stop_token stop)
{
    const auto encoded = json::Codec<ValidatedBrief>::write(brief);
    if (!encoded)
        return Failure{PrepCacheError::unavailable()};
    return write(QByteArray::fromStdString(*encoded), brief.cacheKey, std::move(stop));
}

Result<void, PrepCacheError> SealedPrepFolder::write(const QByteArray& data, const QString& key, std::stop_token stop)
{
    // 1. The key's file.
    if (auto path = filePath(key); !path)
        return Failure{path.error()};
    // 2. The plaintext limit; nothing is kept.
    if (data.size() > maxPlaintext)
        return Failure{PrepCacheError::unavailable()};
    // 3. Not begun for a caller that has stopped.
    if (stop.stop_requested())
        return Failure{PrepCacheError::cancelled()};
    // 4. Kept for this session first, bounded by dropping the smallest key.
    m_sessionValues[key] = data;
    if (m_sessionValues.size() > maxSessionValues)
        m_sessionValues.erase(m_sessionValues.begin());
    // 5. The key; without it the value stays in the session table.
    auto keyBytes = m_keys->key();
    if (!keyBytes)
        return Failure{PrepCacheError::unavailable()};
    const WipedPrepKey wiped(std::move(keyBytes.value()));
    // 6. Still wanted, and the folder free of links.
    if (stop.stop_requested())
        return Failure{PrepCacheError::cancelled()};
    const auto folder = openFolder();
    if (!folder)
        return Failure{folder.error()};
    // 7. Sealed under a fresh nonce.
    auto box = SealedBox::seal(data, wiped.view(), key.toUtf8());
    if (!box)
        return Failure{PrepCacheError::unavailable()};
    // 8. Never written through a link.
    const auto path = filePath(key);
    struct stat existing {};
    if (::fstatat(*folder, prepCacheFileName(key).constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(existing.st_mode))
            return Failure{PrepCacheError::unavailable()};
    } else if (errno != ENOENT) {
        return Failure{prepCacheSystemError(*path)};
    }
    // 9. Written atomically, 0600, in the folder checked.
    const auto lock = PrivateFiles::FolderLock::acquireAt(*folder, m_directory);
    if (!lock)
        return Failure{prepCacheFileError(lock.error())};
    if (auto written = PrivateFiles::writeAtomicallyAt(*lock, prepCacheFileName(key), *box); !written)
        return Failure{prepCacheFileError(written.error())};
    // 10. On disk now, so no longer only in memory.
    m_sessionValues.erase(key);
    // 11. Old files purged.
    return purgeOldFiles(*folder);
}

Result<void, PrepCacheError> SealedPrepFolder::purgeOldFiles(int folder)
{
    const double cutoff = double(QDateTime::currentSecsSinceEpoch()) - purgeAgeSeconds;
    const auto names = prepFolderNames(folder);
    if (!names)
        return Failure{prepCacheSystemError(m_directory)};
    for (const QByteArray& name : *names) {
        if (!name.endsWith(".sealed"))
            continue;
        const QString path = m_directory + u'/' + QFile::decodeName(name);
        struct stat info {};
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return Failure{prepCacheSystemError(path)};
        }
        if (S_ISLNK(info.st_mode))
            continue;
        const double modified = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
        if (modified < cutoff)
            if (auto removed = removePrepCacheFile(folder, name, path); !removed)
                return removed;
    }
    return Success{};
}

Result<void, PrepCacheError> SealedPrepFolder::persistSessionValues(std::stop_token stop)
{
    const auto snapshot = m_sessionValues;
    for (const auto& [key, data] : snapshot) {
        if (stop.stop_requested())
            return Failure{PrepCacheError::cancelled()};
        if (auto written = write(data, key, stop); !written)
            return written;
    }
    return Success{};
}

Result<void, PrepCacheError> SealedPrepFolder::remove(const QString& key)
{
    const auto path = filePath(key);
    if (!path)
        return Failure{path.error()};
    m_sessionValues.erase(key);
    auto existing = prepCacheLstat(*path);
    if (!existing)
        return Failure{existing.error()};
    if (!*existing)
        return Success{};
    const auto folder = openFolder();
    if (!folder)
        return Failure{folder.error()};
    return removePrepCacheFile(*folder, prepCacheFileName(key), *path);
}

Result<void, PrepCacheError> SealedPrepFolder::removeAll()
{
    m_sessionValues.clear();
    return prune({});
}

Result<void, PrepCacheError> SealedPrepFolder::prune(const std::set<QString>& keeping)
{
    // 1. The session table keeps only the given keys.
    std::erase_if(m_sessionValues, [&](const auto& entry) { return !keeping.contains(entry.first); });
    // 2. No folder, nothing on disk.
    auto folderInfo = prepCacheLstat(m_directory);
    if (!folderInfo)
        return Failure{folderInfo.error()};
    if (!*folderInfo)
        return Success{};
    // 3. The folder free of links.
    const auto folder = openFolder();
    if (!folder)
        return Failure{folder.error()};
    // 4 and 5. Every sealed file not kept is deleted; a link stops the prune.
    const auto names = prepFolderNames(*folder);
    if (!names)
        return Failure{prepCacheSystemError(m_directory)};
    for (const QByteArray& raw : *names) {
        const QString name = QFile::decodeName(raw);
        if (!name.endsWith(sealedSuffix))
            continue;
        if (keeping.contains(name.chopped(sealedSuffix.size())))
            continue;
        const QString path = m_directory + u'/' + name;
        struct stat info {};
        if (::fstatat(*folder, raw.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return Failure{prepCacheSystemError(path)};
        }
        if (S_ISLNK(info.st_mode))
            return Failure{PrepCacheError::unavailable()};
        if (auto removed = removePrepCacheFile(*folder, raw, path); !removed)
            return removed;
    }
    return Success{};
}

Result<void, LegacyPrepError> SealedPrepFolder::backupLegacy(const QString& backupFolder)
{
    // 1. No cache folder, nothing to keep.
    auto folderInfo = prepCacheLstat(m_directory);
    if (!folderInfo)
        return Failure{legacyPrepError(folderInfo.error())};
    if (!*folderInfo)
        return Success{};
    // 2. The folder free of links.
    const auto folder = openFolder();
    if (!folder)
        return Failure{legacyPrepError(folder.error())};
    // 3. The first backup is never overwritten.
    auto existing = prepCacheLstat(backupFolder);
    if (!existing)
        return Failure{legacyPrepError(existing.error())};
    if (*existing)
        return Success{};

    // 4 and 5. The regular files copied into a 0700 folder beside the
    //    backup's place and moved there whole, so a copy cut short never
    //    passes for a backup.
    const QFileInfo place(QDir::cleanPath(QDir(backupFolder).absolutePath()));
    if (auto made = PrivateFiles::makeFolders(place.path()); !made)
        return Failure<LegacyPrepError>{made.error()};
    const QString partial = place.path() + QStringLiteral("/.") + place.fileName() + u'.'
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
    if (::mkdir(QFile::encodeName(partial).constData(), 0700) != 0)
        return legacySystemFailure(partial);
    const auto copied = [&]() -> Result<bool, LegacyPrepError> {
        if (::chmod(QFile::encodeName(partial).constData(), 0700) != 0)
            return legacySystemFailure(partial);
        const int from = *folder;
        const FileDescriptor to = openLegacyFolder(partial);
        if (!to)
            return legacySystemFailure(partial);
        auto names = legacyFolderNames(from, m_directory);
        if (!names)
            return Failure{names.error()};
        std::vector<QByteArray> copies;
        copies.reserve(names->size());
        for (const QByteArray& name : *names) {
            auto file = copyLegacyFile(from, to.get(), name, partial + u'/' + QFile::decodeName(name));
            if (!file)
                return Failure{file.error()};
            if (*file)
                copies.push_back(name);
        }
        // Durable before the folder takes the backup's place.
        if (auto synced = syncLegacyCopies(to.get(), copies, partial); !synced)
            return Failure{synced.error()};
        return placeLegacyBackup(partial, place.filePath());
    }();
    if (!copied || !*copied)
        QDir(partial).removeRecursively();
    if (!copied)
        return Failure{copied.error()};
    return Success{};
}

Result<std::vector<ValidatedBrief>, LegacyPrepError> SealedPrepFolder::legacyBriefs(Instant now)
{
    // 1. No cache folder, no briefs.
    auto folderInfo = prepCacheLstat(m_directory);
    if (!folderInfo)
        return Failure{legacyPrepError(folderInfo.error())};
    if (!*folderInfo)
        return std::vector<ValidatedBrief>();
    // 2. The folder free of links.
    const auto folder = openFolder();
    if (!folder)
        return Failure{legacyPrepError(folder.error())};
    // 3. One level of entries.
    auto names = legacyFolderNames(*folder, m_directory);
    if (!names)
        return Failure{names.error()};
    // 4. The extension exactly "sealed": not "SEALED", not "x.sealed.bak".
    std::vector<QString> keys;
    for (const QByteArray& raw : *names) {
        const QString name = QFile::decodeName(raw);
        if (name.endsWith(sealedSuffix) && name.size() > sealedSuffix.size())
            keys.push_back(name.chopped(sealedSuffix.size()));
    }
    // 5. A bounded number, checked before any is opened.
    if (keys.size() > maxLegacyFiles)
        return Failure{LegacyPrepError{AdaptiveError::budget}};
    // 6. Each through the keyed read; whatever it refuses is the cache
    //    refusing the file, which a later load may retry.
    std::vector<ValidatedBrief> briefs;
    for (const QString& key : keys) {
        auto read = brief(key, now);
        if (!read)
            return Failure{LegacyPrepError{AgentPrepFailure::cacheUnavailable}};
        if (*read)
            briefs.push_back(std::move(**read));
    }
    return briefs;
}

} // namespace tarnwick
