#pragma once

#include "Support/Json.h"

#include <QUuid>

namespace tarnwick::json {

// UUIDs travel as their hyphenated text, written upper-case and read in
// either case; anything else, braces included, is refused.
template <>
struct Codec<QUuid> {
    static Value encode(const QUuid& value) { return value.toString(QUuid::WithoutBraces).toUpper().toStdString(); }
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

// The upper-case hyphenated text of a UUID.
inline QString uuidText(const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

// Whether a text is a hyphenated UUID, in either case.
inline bool isUuidText(const QString& text) { return text.size() == 36 && !QUuid::fromString(text).isNull(); }

} // namespace tarnwick
