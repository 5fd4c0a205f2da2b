#pragma once

#include "Support/Result.h"

#include <QByteArray>
#include <QString>

namespace tarnwick::BoundedFile {

enum class ReadError {
    missing,    // nothing at the path
    unreadable, // a link, not a regular file, or a failed open or read
    tooLarge,   // more than the limit
};

// The whole of a regular file of at most `limit` bytes. A link is refused
// rather than followed and a FIFO or device is never waited on. The size
// the file system reports is not trusted (sysfs gives every attribute a
// page, a file may grow while read): one byte past the limit refuses it.
Result<QByteArray, ReadError> read(const QString& path, qsizetype limit);

// The same for a descriptor the caller opened (relative to a folder, or
// following a link where that is meant); never `missing`.
Result<QByteArray, ReadError> readOpened(int fd, qsizetype limit);

} // namespace tarnwick::BoundedFile
