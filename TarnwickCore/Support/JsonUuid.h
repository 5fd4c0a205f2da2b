#pragma once

#include "Support/Json.h"

#include <QUuid>

namespace tarnwick::json {

// UUIDs travel as their hyphenated text, written upper-case and read in
// either case; anything else, braces included, is refused.
template <>
struct Codec<QUuid> {
    static Value encode(const QUuid& value) { return value.toByteArray(QUuid::WithoutBraces).toUpper().toStdString(); }
    static QUuid decode(const Node& node)
    {
        const auto text = Codec<QString>::decode(node);
        const QUuid uuid = text.size() == 36 ? QUuid::fromString(text) : QUuid();
        if (uuid.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
            node.fail(DecodeError::Kind::InvalidValue, "expected a UUID");
        return uuid;
    }
};

} // namespace tarnwick::json

namespace tarnwick {

// The upper-case hyphenated text of a UUID. Upper-cased as ASCII bytes: the
// text is hex digits and hyphens only, and the full Unicode case mapping of a
// QString cost more than everything else in reading a row.
inline QString uuidText(const QUuid& uuid) { return QString::fromLatin1(uuid.toByteArray(QUuid::WithoutBraces).toUpper()); }

// Whether a text is a hyphenated UUID, in either case.
inline bool isUuidText(const QString& text) { return text.size() == 36 && !QUuid::fromString(text).isNull(); }

} // namespace tarnwick
