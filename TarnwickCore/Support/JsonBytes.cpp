#include "Support/JsonBytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick {

namespace json {

namespace {

constexpr std::array<std::int8_t, 256> base64Digits = [] {
    std::array<std::int8_t, 256> digits{};
    digits.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t at = 0; at < alphabet.size(); ++at)
        digits[static_cast<unsigned char>(alphabet[at])] = std::int8_t(at);
    return digits;
}();

// Canonical Base64, padded and with the unused bits of its last digit clear,
// decoded in one pass; none for any other text, which Qt's decoder then
// judges. Qt's goes character by character through its checks and was most
// of the time spent reading a synced record.
std::optional<QByteArray> decodeCanonicalBase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    QByteArray bytes(qsizetype(text.size() / 4 * 3 - padding), Qt::Uninitialized);
    char* out = bytes.data();
    const auto digit = [&](std::size_t at) { return base64Digits[static_cast<unsigned char>(text[at])]; };
    const std::size_t whole = text.size() - (padding ? 4 : 0);
    for (std::size_t at = 0; at < whole; at += 4) {
        const int a = digit(at), b = digit(at + 1), c = digit(at + 2), d = digit(at + 3);
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const std::uint32_t group = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | std::uint32_t(d);
        *out++ = char(group >> 16);
        *out++ = char(group >> 8);
        *out++ = char(group);
    }
    if (padding) {
        const int a = digit(whole), b = digit(whole + 1), c = padding == 1 ? digit(whole + 2) : 0;
        if ((a | b | c) < 0 || (padding == 2 ? (b & 0xF) != 0 : (c & 0x3) != 0))
            return std::nullopt;
        const std::uint32_t group = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6;
        *out++ = char(group >> 16);
        if (padding == 1)
            *out++ = char(group >> 8);
    }
    return bytes;
}

} // namespace

Value Codec<QByteArray>::encode(const QByteArray& bytes)
{
    return bytes.toBase64().toStdString();
}

QByteArray Codec<QByteArray>::decode(const Node& node)
{
    if (!node.value().is_string())
        node.fail(DecodeError::Kind::WrongType, "expected a string");
    // Decoded where the text lies: a synced payload is most of its record.
    const auto& text = node.value().get_ref<const std::string&>();
    if (auto canonical = decodeCanonicalBase64(text))
        return std::move(*canonical);
    const QByteArray base64 = QByteArray::fromRawData(text.data(), qsizetype(text.size()));
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Padding is required, as the standard form writes it.
    if (!decoded || text.size() % 4 != 0)
        node.fail(DecodeError::Kind::InvalidValue, "expected Base64 text");
    return *decoded;
}

} // namespace json

} // namespace tarnwick
