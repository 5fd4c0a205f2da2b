#include "Briefs/BriefRunLedger.h"

#include "Platform/Sqlite.h"
#include "Platform/PrivateFiles.h"
#include "Support/FileDescriptor.h"
#include "Support/JsonUuid.h"
#include "Support/Text.h"

#include <QFile>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

namespace tarnwick::BriefRunLedger {

namespace {

// A headless brief command may insert beside the program; its write holds
// the lock for milliseconds, so a connection waits rather than failing. The
// wait retries steadily, so back-to-back writers cannot starve it.
constexpr int busyTimeoutMs = 2000;
// A stored payload of this many bytes or more is never read back.
constexpr qint64 payloadLimit = 8192;
// A reason or failure text longer than this is cut when the run would not fit.
constexpr qsizetype shortenedTextLimit = 500;

constexpr std::string_view insertStatement = "INSERT INTO runs VALUES(?,?,?)";
constexpr std::string_view purgeStatement = "DELETE FROM runs WHERE finished < ?";
constexpr std::string_view recentStatement = "SELECT payload FROM runs ORDER BY finished DESC LIMIT 20";

Failure<BriefStorageError> storageFailure() { return Failure{BriefStorageError{BriefError::storage}}; }

Failure<BriefStorageError> fileFailure(PrivateFiles::FileError::Kind kind, const QString& file, int code = 0)
{
    return Failure{BriefStorageError{PrivateFiles::FileError{kind, file, code}}};
}

// Every connection refuses a link in place of the file (SQLite's nofollow
// open) and waits out another writer's lock for a while.
Result<Sqlite::Connection, BriefStorageError> openLedger(const QString& file, Sqlite::Connection::Mode mode)
{
    auto connection = Sqlite::Connection::open(file, mode);
    if (!connection)
        return storageFailure();
    if (!connection->setSteadyBusyTimeout(busyTimeoutMs))
        return storageFailure();
    return std::move(*connection);
}

// Through a descriptor opened without following a link, so a link swapped in
// after the insert is refused, not narrowed.
Result<void, BriefStorageError> narrowToOwner(const QString& file)
{
    FileDescriptor fd(::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        const int code = errno;
        if (code == ELOOP)
            return storageFailure();
        return fileFailure(PrivateFiles::FileError::Kind::system, file, code);
    }
    if (::fchmod(fd.get(), 0600) != 0)
        return fileFailure(PrivateFiles::FileError::Kind::system, file, errno);
    return Success{};
}

// The file as SQLite must name it: only the system's own links (a linked
// "/home") may lie on its way, and its real path leaves them out.
Result<QString, BriefStorageError> securedFile(const QString& file, bool resetMode)
{
    auto secured = PrivateFiles::securedRealPath(file, resetMode);
    if (!secured) {
        if (secured.error().kind == PrivateFiles::FileError::Kind::symbolicLink)
            return storageFailure();
        return Failure{BriefStorageError{secured.error()}};
    }
    return std::move(*secured);
}

// Anything but a regular file in its place is refused before SQLite opens
// it: a FIFO's open would wait for a writer that never comes.
Result<void, BriefStorageError> regularOrMissing(const QString& file)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(file).constData(), &info) != 0) {
        const int code = errno;
        if (code == ENOENT)
            return Success{};
        return fileFailure(PrivateFiles::FileError::Kind::system, file, code);
    }
    if (!S_ISREG(info.st_mode))
        return storageFailure();
    return Success{};
}

} // namespace

QString path(const QString& root)
{
    return root + QStringLiteral("/state/runs.sqlite");
}

Result<void, BriefStorageError> record(const QString& root, const BriefRun& run, Instant now)
{
    // 1. The state folder, private and reached through no link of the user's.
    const auto secured = securedFile(path(root), true);
    if (!secured)
        return Failure{secured.error()};
    const QString& file = *secured;
    if (auto regular = regularOrMissing(file); !regular)
        return Failure{regular.error()};

    // 2. The file, made 0600 when missing; a link in its place fails the open.
    auto connection = openLedger(file, Sqlite::Connection::Mode::create);
    if (!connection)
        return Failure{connection.error()};

    // 3. Schema, then the insert.
    if (!connection->execute(schema))
        return storageFailure();
    auto insert = connection->prepare(insertStatement);
    if (!insert)
        return storageFailure();

    // 4. Payload, in declared key order, within what a read takes back. The
    // meeting is named within its bound; the free texts are shortened, then
    // left out, so that what one meeting's data holds never keeps its run
    // from the ledger.
    BriefRun stored = run;
    stored.eventID = BriefRun::storedEventID(run.eventID);
    auto payload = json::encode(stored);
    if (payload && qint64(payload->size()) >= payloadLimit) {
        stored.reason = Text::graphemePrefix(run.reason, shortenedTextLimit);
        stored.message = Text::graphemePrefix(run.message, shortenedTextLimit);
        payload = json::encode(stored);
    }
    if (payload && qint64(payload->size()) >= payloadLimit) {
        stored.reason.clear();
        stored.message.clear();
        payload = json::encode(stored);
    }
    if (!payload)
        return Failure{BriefStorageError{payload.error()}};
    if (qint64(payload->size()) >= payloadLimit)
        return Failure{BriefStorageError{BriefError::badOutput}};

    // 5. Bound values: id text, payload bytes, end in seconds since 1970.
    if (!insert->bind(1, uuidText(run.id)) || !insert->bind(2, QByteArray::fromStdString(*payload))
        || !insert->bind(3, run.end.unixSeconds()))
        return storageFailure();

    // 6. One row added, or nothing: a stored id is refused by its key.
    if (auto step = insert->step(); !step || *step)
        return storageFailure();

    // 7. Purge against the caller's clock; a failed purge waits for the next insert.
    if (auto purge = connection->prepare(purgeStatement); purge) {
        if (purge->bind(1, (now - double(retentionSeconds)).unixSeconds()))
            (void)purge->step();
    }

    // 8. Owner-only again, whatever changed the mode meanwhile.
    return narrowToOwner(file);
}

Result<std::vector<BriefRun>, BriefStorageError> recentRuns(const QString& root)
{
    const QString file = path(root);
    // 1. No file, no runs; nothing is made.
    struct stat info {};
    if (::lstat(QFile::encodeName(file).constData(), &info) != 0) {
        const int code = errno;
        if (code == ENOENT)
            return std::vector<BriefRun>{};
        return fileFailure(PrivateFiles::FileError::Kind::system, file, code);
    }
    if (S_ISLNK(info.st_mode))
        return storageFailure();
    const auto secured = securedFile(file, false);
    if (!secured)
        return Failure{secured.error()};
    if (auto regular = regularOrMissing(*secured); !regular)
        return Failure{regular.error()};

    // 2. Read-only; the open itself refuses a link swapped in since.
    auto connection = openLedger(*secured, Sqlite::Connection::Mode::readOnly);
    if (!connection)
        return Failure{connection.error()};
    auto select = connection->prepare(recentStatement);
    if (!select)
        return storageFailure();

    // 3. Rows, newest end first; a row too large or unreadable is skipped.
    std::vector<BriefRun> runs;
    for (;;) {
        auto row = select->step();
        if (!row)
            return storageFailure();
        if (!*row)
            break;
        const qint64 size = select->byteCount(0);
        if (size < 1 || size >= payloadLimit)
            continue;
        const QByteArray payload = select->bytes(0);
        if (auto decoded = json::decode<BriefRun>(std::string_view(payload.constData(), std::size_t(payload.size()))))
            runs.push_back(std::move(*decoded));
    }
    return runs;
}

} // namespace tarnwick::BriefRunLedger
