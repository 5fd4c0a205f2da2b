#pragma once

#include "Support/Json.h"

#include <QUuid>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick::json {

// The UUID of 36 characters of hyphenated hex text, read digit by digit
// (a history read and a merge read several per record); none for any other
// text, which `QUuid::fromString` then reads.
inline std::optional<QUuid> hyphenatedUuid(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    int digits = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (c != '-')
                return std::nullopt;
            continue;
        }
        int value = 0;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            return std::nullopt;
        std::uint64_t& half = digits < 16 ? high : low;
        half = half << 4 | std::uint64_t(value);
        ++digits;
    }
    return QUuid(uint(high >> 32), ushort(high >> 16), ushort(high), uchar(low >> 56), uchar(low >> 48), uchar(low >> 40),
        uchar(low >> 32), uchar(low >> 24), uchar(low >> 16), uchar(low >> 8), uchar(low));
}

// UUIDs travel as their hyphenated text, written upper-case and read in
// either case; anything else, braces included, is refused.
template <>
struct Codec<QUuid> {
    static Value encode(const QUuid& value) { return value.toByteArray(QUuid::WithoutBraces).toUpper().toStdString(); }
    static QUuid decode(const Node& node)
    {
        if (!node.value().is_string())
            node.fail(DecodeError::Kind::WrongType, "expected a string");
        // Read from the bytes: a UUID's text is ASCII, and anything else fails alike.
        const auto& text = node.value().get_ref<const std::string&>();
        const auto hyphenated = hyphenatedUuid(text);
        const QUuid uuid = hyphenated ? *hyphenated
            : text.size() == 36      ? QUuid::fromString(QLatin1StringView(text.data(), 36))
                                     : QUuid();
        if (uuid.isNull() && text != "00000000-0000-0000-0000-000000000000")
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
