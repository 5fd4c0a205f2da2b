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

// Writes the 36 characters of a UUID's upper-case hyphenated text at `out`
// and returns the place after them. Written digit by digit from the fields,
// in the order `QUuid::toString` uses: a history read makes three such texts
// for every row, and going through a QString's Unicode upper-casing cost more
// than opening the row.
inline char* writeUuidText(const QUuid& uuid, char* out)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto hex = [&out](quint64 value, int count) {
        for (int at = count - 1; at >= 0; --at, value >>= 4)
            out[at] = digits[value & 0xf];
        out += count;
    };
    quint64 node = 0;
    for (int at = 2; at < 8; ++at)
        node = (node << 8) | uuid.data4[at];
    hex(uuid.data1, 8);
    *out++ = '-';
    hex(uuid.data2, 4);
    *out++ = '-';
    hex(uuid.data3, 4);
    *out++ = '-';
    hex(quint64(uuid.data4[0]) << 8 | uuid.data4[1], 4);
    *out++ = '-';
    hex(node, 12);
    return out;
}

// The upper-case hyphenated text of a UUID.
inline QString uuidText(const QUuid& uuid)
{
    char text[36];
    writeUuidText(uuid, text);
    return QString::fromLatin1(text, 36);
}

// Whether a text is a hyphenated UUID, in either case.
inline bool isUuidText(const QString& text) { return text.size() == 36 && !QUuid::fromString(text).isNull(); }

} // namespace tarnwick
