#pragma once

#include "MeetingBriefs/MeetingContextError.h"
#include "MorningBrief/MorningRecovery.h"
#include "Platform/PrivateFiles.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <variant>

// The private morning history file the user exports and restores from: a
// file in a place the user chose, written for this user alone and read only
// when it is a plain file of at most the bundle's size. Blocking: call it
// inside the operation that exports or restores.
namespace tarnwick::MorningHistoryFile {

// The largest file written or read: the limit of the bundle's canonical JSON.
inline constexpr qint64 byteLimit = MorningRecovery::byteLimit;

// Why the file was refused: the store's size refusal (a link, a device, a
// pipe, a folder or a file over the limit), or the system's own failure.
struct Error {
    std::variant<MeetingContextError, PrivateFiles::FileError> error;

    QString description() const;
    bool operator==(const Error&) const = default;
};

// Replaces the file with `data`, readable by this user alone from the moment
// it exists: a 0600 temporary file beside it, synced, then renamed into
// place. Data over the limit is refused with the size refusal and nothing is
// written; a link or a non-file at `path` is refused, never followed.
Result<void, Error> write(const QString& path, const QByteArray& data);

// The whole file. It is opened without following a link and without waiting
// on a pipe, judged on the open descriptor, and never read past one byte over
// the limit, so a file that grows while it is read is refused too.
Result<QByteArray, Error> read(const QString& path);

// Whether `path` names a folder, the name itself examined (a final link is
// never followed): a link fails with the size refusal, anything but a folder
// is false and left to `read` to judge.
Result<bool, Error> isDirectory(const QString& path);

} // namespace tarnwick::MorningHistoryFile
