#pragma once

#include <QString>
#include <QUuid>

namespace tarnwick::MeetingContextPolicy {

// A deterministic identifier of any text: the first 16 bytes of the SHA-256
// of its UTF-8 bytes, taken as they are (no normalisation). The version and
// variant bits are not set, so it only has the shape of a UUID.
QUuid identifier(const QString& text);

// The identifier as 36 upper-case hexadecimal digits with hyphens.
QString identifierText(const QString& text);

} // namespace tarnwick::MeetingContextPolicy
