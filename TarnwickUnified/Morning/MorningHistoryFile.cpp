#include "Morning/MorningHistoryFile.h"

#include <QFile>

#include <cerrno>
#include <type_traits>
#include <utility>

#include <sys/stat.h>

namespace tarnwick::MorningHistoryFile {

namespace {

Failure<Error> refused() { return Failure{Error{MeetingContextError::budget}}; }

Failure<Error> systemFailure(const QString& path, int code)
{
    return Failure{Error{PrivateFiles::FileError{.kind = PrivateFiles::FileError::Kind::system, .path = path, .code = code}}};
}

} // namespace

QString Error::description() const
{
    return std::visit(
        [](const auto& cause) {
            if constexpr (std::is_same_v<std::decay_t<decltype(cause)>, MeetingContextError>)
                return errorDescription(cause);
            else
                return cause.description();
        },
        error);
}

Result<void, Error> write(const QString& path, const QByteArray& data)
{
    if (data.size() > byteLimit)
        return refused();
    if (auto written = PrivateFiles::writeAtomically(path, data); !written)
        return Failure{Error{written.error()}};
    return Success{};
}

Result<QByteArray, Error> read(const QString& path)
{
    // The private reader opens with O_NOFOLLOW | O_NONBLOCK, checks the open
    // descriptor and stops one byte past the limit.
    auto bytes = PrivateFiles::read(path, byteLimit);
    if (!bytes) {
        switch (bytes.error().kind) {
        case PrivateFiles::FileError::Kind::symbolicLink:
        case PrivateFiles::FileError::Kind::notRegularFile:
        case PrivateFiles::FileError::Kind::notFolder:
        case PrivateFiles::FileError::Kind::tooLarge:
            return refused();
        case PrivateFiles::FileError::Kind::system:
            break;
        }
        return Failure{Error{bytes.error()}};
    }
    // The private reader takes a missing file for an empty one; the user
    // chose this one, so its absence is the system's failure.
    if (!*bytes)
        return systemFailure(path, ENOENT);
    return std::move(**bytes);
}

Result<bool, Error> isDirectory(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return systemFailure(path, errno);
    if (S_ISLNK(info.st_mode))
        return refused();
    return bool(S_ISDIR(info.st_mode));
}

} // namespace tarnwick::MorningHistoryFile
