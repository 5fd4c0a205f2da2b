#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnwick {

// The SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.
// Names photo folders, photo files and the account key, so no address or
// token reaches the file system as written.
QString googlePhotoDigest(const QString& text);

// Any downloaded image as a small PNG, at most 80 pixels on its longer side,
// with the image's orientation applied. None for more than 2,000,000 bytes,
// for images wider or taller than 4096 pixels or empty, and for anything that
// does not decode. Safe on any thread.
std::optional<QByteArray> normalizedAttendeePhoto(const QByteArray& data);

} // namespace tarnwick
