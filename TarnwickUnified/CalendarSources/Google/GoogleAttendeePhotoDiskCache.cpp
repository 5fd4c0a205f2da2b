/*
 * Stores attendee photos on disk, one file per account and key, in a folder per account, with
 * digests as names. A file holds a CBOR map of date and image, and its modification time repeats
 * the date, so that prune() can judge its age without opening it. Reading deletes an entry it
 * cannot use; writing replaces the file by a rename and then prunes. GoogleAttendeePhotoDiskCache
 * puts these operations on a queue of one thread and lets coroutines await them.
 */
#include "CalendarSources/Google/GoogleAttendeePhotoDiskCache.h"

#include "CalendarSources/Google/BackgroundWork_p.h"
#include "CalendarSources/Google/GoogleAttendeePhoto.h"
#include "Support/FileDescriptor.h"

#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarnwick {

namespace {

// These three are part of the format on disk. With another extension, older files would be neither
// found by read() nor removed by prune(); with other keys, read() would discard them as
// undecodable.
const QString photoExtension = QStringLiteral("photo");
const QString dateKey = QStringLiteral("date");
const QString imageKey = QStringLiteral("image");

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// A folder that is not a symbolic link.
FileDescriptor openFolder(int parent, const QByteArray& path)
{
    // Callers go on relative to the returned descriptor, so a path that is swapped later does not
    // lead them into another folder.
    return FileDescriptor(::openat(parent, path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Creates the missing folders of an absolute path with 0700; folders that
// exist stay as they are.
bool makeFolders(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(u'/'))
        return false;
    QString current;
    // Goes down one level at a time: "/a/b" tries "/a", then "/a/b". EEXIST also covers something
    // that is not a folder; the openFolder() that follows in store() rejects that.
    for (const QString& part : clean.split(u'/', Qt::SkipEmptyParts)) {
        current += u'/' + part;
        if (::mkdir(encoded(current).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

struct Entry {
    Instant date;
    QByteArray image;
};

QByteArray encodeEntry(const Entry& entry)
{
    QCborMap map;
    map.insert(dateKey, QCborValue(QCborKnownTags::UnixTime_t, QCborValue(entry.date.unixSeconds())));
    map.insert(imageKey, QCborValue(entry.image));
    return map.toCborValue().toCbor();
}

// Accepts a tagged number of seconds, whole or fractional, and otherwise whatever Qt reads as a
// date-time. NaN and infinity are refused because no age can be computed from them.
std::optional<Instant> entryDate(const QCborValue& value)
{
    if (value.isTag() && value.tag() == QCborKnownTags::UnixTime_t) {
        const QCborValue seconds = value.taggedValue();
        if (seconds.isInteger())
            return Instant::fromUnixSeconds(double(seconds.toInteger()));
        if (seconds.isDouble() && std::isfinite(seconds.toDouble()))
            return Instant::fromUnixSeconds(seconds.toDouble());
        return std::nullopt;
    }
    const QDateTime dateTime = value.toDateTime();
    if (!dateTime.isValid())
        return std::nullopt;
    return Instant::fromDateTime(dateTime);
}

// A missing key needs no check of its own: the map then gives an undefined value, which is neither
// a date nor a byte array.
std::optional<Entry> decodeEntry(const QByteArray& bytes)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !value.isMap())
        return std::nullopt;
    const QCborMap map = value.toMap();
    const auto date = entryDate(map.value(dateKey));
    const QCborValue image = map.value(imageKey);
    if (!date || !image.isByteArray())
        return std::nullopt;
    return Entry{*date, image.toByteArray()};
}

timespec timespecOf(Instant instant)
{
    const double seconds = instant.unixSeconds();
    // Rounds down, not towards zero, so the nanoseconds are not negative for dates before 1970:
    // -0.25 becomes second -1 and 750,000,000 nanoseconds.
    const double whole = std::floor(seconds);
    return timespec{.tv_sec = time_t(whole), .tv_nsec = long(std::lround((seconds - whole) * 1e9) % 1'000'000'000)};
}

Instant instantOf(const timespec& time)
{
    return Instant::fromUnixSeconds(double(time.tv_sec) + double(time.tv_nsec) / 1e9);
}

// One write() may take only part of the bytes, so the loop goes on from where it stopped. A signal
// merely repeats the call; a result of zero counts as failure, or the loop might not end.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// Reads no more than `expectedSize`, which the caller must have limited since it is allocated at
// once. A file that has shrunk meanwhile gives fewer bytes, and it is left to decodeEntry() to
// reject them.
std::optional<QByteArray> readAll(int fd, qint64 expectedSize)
{
    QByteArray bytes(qsizetype(expectedSize), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

} // namespace

QString GooglePhotoFileStore::accountFolder(const QString& account) const
{
    return m_root + u'/' + googlePhotoDigest(account);
}

QString GooglePhotoFileStore::photoFile(const QString& account, const QString& key) const
{
    return accountFolder(account) + u'/' + googlePhotoDigest(key) + u'.' + photoExtension;
}

// A missing root or account folder is a plain miss. From there on, whatever is wrong with the
// entry goes through `discard`, so a bad file is removed at its first read and not examined again.
std::optional<QByteArray> GooglePhotoFileStore::read(const QString& account, const QString& key, Instant now)
{
    const FileDescriptor root = openFolder(AT_FDCWD, encoded(m_root));
    if (!root)
        return std::nullopt;
    const FileDescriptor folder = openFolder(root.get(), encoded(googlePhotoDigest(account)));
    if (!folder)
        return std::nullopt;
    const QByteArray name = encoded(googlePhotoDigest(key) + u'.' + photoExtension);
    const auto discard = [&]() -> std::optional<QByteArray> {
        ::unlinkat(folder.get(), name.constData(), 0);
        return std::nullopt;
    };

    struct stat status {};
    // Looks at the entry itself without following a link. A file that does not exist ends in
    // `discard` too, where the unlink has nothing to remove.
    if (::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return discard();
    if (S_ISLNK(status.st_mode) || !S_ISREG(status.st_mode) || status.st_size > largestFile)
        return discard();

    // O_NONBLOCK matters if a named pipe has taken the file's place since the check: opening one
    // for reading would otherwise wait for a writer and hold up the queue's only thread.
    const FileDescriptor file(::openat(folder.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return discard();
    // The size again on the opened file: it may have been replaced meanwhile.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largestFile)
        return discard();
    const auto bytes = readAll(file.get(), status.st_size);
    if (!bytes)
        return discard();

    const auto entry = decodeEntry(*bytes);
    if (!entry)
        return discard();
    const double age = now - entry->date;
    // An entry exactly `freshness` old is already stale, and one dated after `now` is not used
    // either. prune() draws the same limits.
    if (age < 0 || age >= freshness)
        return discard();
    // Decoded only as a test: the caller gets the stored bytes, not the PNG made here.
    if (!normalizedAttendeePhoto(entry->image))
        return discard();
    return entry->image;
}

void GooglePhotoFileStore::write(const QByteArray& image, const QString& account, const QString& key, Instant date,
    GooglePhotoCacheSession& session)
{
    if (image.size() > largestImage)
        return;
    // The whole store() runs inside the session's call, so whether anything is written is left to
    // runIfActive().
    session.runIfActive([&] { store(image, account, key, date); });
}

void GooglePhotoFileStore::store(const QByteArray& image, const QString& account, const QString& key, Instant date)
{
    if (!makeFolders(m_root))
        return;
    const FileDescriptor root = openFolder(AT_FDCWD, encoded(m_root));
    if (!root)
        return;
    const QByteArray folderName = encoded(googlePhotoDigest(account));
    // An existing entry is accepted for now; openFolder() below then refuses it if it is a link or
    // not a folder.
    if (::mkdirat(root.get(), folderName.constData(), 0700) != 0 && errno != EEXIST)
        return;
    const FileDescriptor folder = openFolder(root.get(), folderName);
    if (!folder)
        return;

    const QByteArray bytes = encodeEntry(Entry{date, image});

    // The file is private from its creation: made 0600 under a fresh hidden
    // name, never reusing what is there, then moved over the old file whole.
    const QByteArray name = encoded(googlePhotoDigest(key) + u'.' + photoExtension);
    // The leading dot keeps a half-written file out of prune()'s walk, which skips hidden entries.
    // O_EXCL below makes the open fail if the random name is already taken.
    const QByteArray temporary = QByteArray(".") + name + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    {
        const FileDescriptor file(::openat(folder.get(), temporary.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file)
            return;
        // The entry's date becomes the file's access and modification time; prune() reads the
        // latter. It is set after the bytes are written, since writing would change it again.
        const timespec modified = timespecOf(date);
        const timespec times[2] = {modified, modified};
        // The data is synced before the rename, so that after a crash the final name does not
        // stand for contents that never reached the disk.
        const bool written = writeAll(file.get(), bytes) && ::fsync(file.get()) == 0
            && ::futimens(file.get(), times) == 0;
        if (!written) {
            ::unlinkat(folder.get(), temporary.constData(), 0);
            return;
        }
    }
    // Within one folder a rename replaces the old file in a single step: whoever opens the name
    // gets the old entry or the new one, never a mixture.
    if (::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0) {
        ::unlinkat(folder.get(), temporary.constData(), 0);
        return;
    }
    ::fsync(folder.get());
    // The date of the entry just written serves as the present for this pass.
    prune(date);
}

void GooglePhotoFileStore::removeAccount(const QString& account)
{
    const QString folder = accountFolder(account);
    struct stat status {};
    if (::lstat(encoded(folder).constData(), &status) != 0)
        return;
    // A link or a plain file in the folder's place is removed itself; what a link points to is
    // left alone.
    if (!S_ISDIR(status.st_mode)) {
        ::unlink(encoded(folder).constData());
        return;
    }
    QDir(folder).removeRecursively();
}

void GooglePhotoFileStore::prune(Instant now)
{
    struct stat rootStatus {};
    if (::lstat(encoded(m_root).constData(), &rootStatus) != 0 || !S_ISDIR(rootStatus.st_mode))
        return;

    struct Kept {
        QString path;
        Instant date;
    };
    std::vector<Kept> kept;
    // Hidden entries are skipped and linked folders are not descended into.
    QDirIterator items(m_root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (items.hasNext()) {
        const QString path = items.next();
        // Passes over the account folders as well, whose digest names have no suffix; the iterator
        // still descends into them.
        if (items.fileInfo().suffix() != photoExtension)
            continue;
        struct stat status {};
        if (::lstat(encoded(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        const Instant date = instantOf(status.st_mtim);
        if (now - date >= freshness || date > now) {
            ::unlink(encoded(path).constData());
            continue;
        }
        kept.push_back({path, date});
    }
    // Also keeps `begin() + filesKept` below within the vector. The limit counts the files of all
    // accounts together, not of each.
    if (qsizetype(kept.size()) <= filesKept)
        return;
    // Newest first, so what lies beyond the limit is the oldest.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.date > b.date; });
    for (auto it = kept.begin() + filesKept; it != kept.end(); ++it)
        ::unlink(encoded(it->path).constData());
}

GoogleAttendeePhotoDiskCache::GoogleAttendeePhotoDiskCache(QString root) : m_store(std::move(root))
{
    // One thread makes the operations run one after another, so a read does not meet a removal or
    // a prune halfway. The store takes no lock of its own here.
    m_queue.setMaxThreadCount(1);
}

GoogleAttendeePhotoDiskCache::~GoogleAttendeePhotoDiskCache()
{
    // Queued work holds `this` and uses m_store, so it has to finish before the members are
    // destroyed.
    m_queue.waitForDone();
}

QString GoogleAttendeePhotoDiskCache::defaultRoot(const QString& namespaceFolder)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u'/' + namespaceFolder
        + QStringLiteral("/AttendeePhotos");
}

// The parameters are taken by value because the coroutine may outlive the caller's arguments; the
// lambda copies them again for the worker thread.
QCoro::Task<std::optional<QByteArray>> GoogleAttendeePhotoDiskCache::read(QString account, QString key, Instant now)
{
    auto done = inBackground(m_queue, [this, account, key, now] { return m_store.read(account, key, now); });
    co_return co_await done;
}

QCoro::Task<> GoogleAttendeePhotoDiskCache::write(QByteArray image, QString account, QString key, Instant date,
    std::shared_ptr<GooglePhotoCacheSession> session)
{
    // The captured shared pointer keeps the session alive until the worker is done with it. The
    // caller learns only that the attempt is over, not whether a file was written.
    auto done = inBackground(m_queue, [this, image, account, key, date, session] {
        m_store.write(image, account, key, date, *session);
    });
    co_await done;
}

QCoro::Task<> GoogleAttendeePhotoDiskCache::removeAccount(QString account)
{
    auto done = inBackground(m_queue, [this, account] { m_store.removeAccount(account); });
    co_await done;
}

QCoro::Task<> GoogleAttendeePhotoDiskCache::prune(Instant now)
{
    auto done = inBackground(m_queue, [this, now] { m_store.prune(now); });
    co_await done;
}

} // namespace tarnwick
