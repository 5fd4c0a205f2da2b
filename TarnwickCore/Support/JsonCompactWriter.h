#pragma once

#include "Support/Json.h"
#include "Support/JsonUuid.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::json {

// Writes compact JSON straight into bytes, members in the order written: the
// text `serialize` gives for the value those calls describe, for hot paths
// where building the value tree first costs more than the writing itself.
// The caller gives the structure; the writer places the commas.
class CompactWriter {
public:
    explicit CompactWriter(SlashStyle slashes = SlashStyle::Plain, std::size_t capacity = 256) : m_slashes(slashes)
    {
        m_out.reserve(capacity);
    }

    CompactWriter& beginObject() { return open('{'); }
    CompactWriter& endObject() { return close('}'); }
    CompactWriter& beginArray() { return open('['); }
    CompactWriter& endArray() { return close(']'); }

    // A member's key; its value comes next.
    CompactWriter& key(std::string_view name)
    {
        separate();
        m_out += '"';
        if (std::all_of(name.begin(), name.end(), [this](char c) { return isPlain(char16_t(static_cast<unsigned char>(c))); })) {
            m_out += name;
        } else {
            for (const char c : name)
                append(char16_t(static_cast<unsigned char>(c)));
        }
        m_out += "\":";
        m_comma = false;
        return *this;
    }

    CompactWriter& value(const QString& text)
    {
        separate();
        m_out += '"';
        // Most texts are plain ASCII, copied in one go; the rest of ASCII
        // needs no conversion buffer.
        if (!appendPlain(text)) {
            if (std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x80; })) {
                for (const QChar ch : text)
                    append(ch.unicode());
            } else {
                const QByteArray utf8 = text.toUtf8();
                for (const char c : utf8)
                    append(char16_t(static_cast<unsigned char>(c)));
            }
        }
        m_out += '"';
        return *this;
    }

    CompactWriter& value(const QStringList& texts)
    {
        beginArray();
        for (const QString& text : texts)
            value(text);
        return endArray();
    }

    CompactWriter& value(std::int64_t number)
    {
        separate();
        std::array<char, 24> buffer{};
        const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
        m_out.append(buffer.data(), std::size_t(written.ptr - buffer.data()));
        return *this;
    }

    // A number that is not finite leaves the whole text unwritable, as
    // `serialize` refuses it.
    CompactWriter& value(double number)
    {
        separate();
        if (!std::isfinite(number)) {
            m_finite = false;
            return *this;
        }
        // The library's own shortest form, the one its writer prints.
        std::array<char, 64> buffer{};
        const char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
        m_out.append(buffer.data(), std::size_t(end - buffer.data()));
        return *this;
    }

    // A value already written as compact JSON by `serialize` with the same
    // slash style, copied as it stands.
    CompactWriter& raw(std::string_view text)
    {
        separate();
        m_out += text;
        return *this;
    }

    // The upper-case text `Codec<QUuid>` writes.
    CompactWriter& value(const QUuid& uuid)
    {
        separate();
        m_out += '"';
        const std::size_t at = m_out.size();
        m_out.resize(at + 36);
        writeUuidText(uuid, m_out.data() + at);
        m_out += '"';
        return *this;
    }

    // Seconds since 2001, as `Codec<Instant>` writes them by default.
    CompactWriter& value(Instant instant) { return value(instant.secondsSinceReferenceDate); }

    // The text; none when a number was not finite.
    std::optional<std::string> take() &&
    {
        if (!m_finite)
            return std::nullopt;
        return std::move(m_out);
    }

private:
    void separate()
    {
        if (m_comma)
            m_out += ',';
        m_comma = true;
    }

    CompactWriter& open(char bracket)
    {
        separate();
        m_out += bracket;
        m_comma = false;
        return *this;
    }

    CompactWriter& close(char bracket)
    {
        m_out += bracket;
        m_comma = true;
        return *this;
    }

    // Copies the text as bytes when every unit stands for itself, eight
    // units at a time (the compiler's vector types, plain SSE2 on x86-64):
    // large briefs are mostly such text. False, with nothing kept, otherwise.
    bool appendPlain(const QString& text)
    {
        using Units = std::uint16_t __attribute__((vector_size(16)));
        using Bytes = std::uint8_t __attribute__((vector_size(8)));
        const std::size_t at = m_out.size();
        const auto count = std::size_t(text.size());
        m_out.resize(at + count);
        const QChar* in = text.constData();
        char* out = m_out.data() + at;
        // Where slashes stay plain, the quote stands in, already refused.
        const std::uint16_t slash = m_slashes == SlashStyle::Escaped ? u'/' : u'"';
        // Each bound as a whole vector: Clang 14 crashes comparing a vector
        // with a scalar of another type.
        const Units space = Units{} + std::uint16_t(0x20);
        const Units high = Units{} + std::uint16_t(0x80);
        const Units quote = Units{} + std::uint16_t(u'"');
        const Units backslash = Units{} + std::uint16_t(u'\\');
        const Units slashes = Units{} + slash;
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            Units units;
            std::memcpy(&units, in + i, sizeof units);
            const auto refused = (units < space) | (units >= high) | (units == quote) | (units == backslash) | (units == slashes);
            std::uint64_t halves[2];
            std::memcpy(halves, &refused, sizeof halves);
            if (halves[0] | halves[1]) {
                m_out.resize(at);
                return false;
            }
            const Bytes bytes = __builtin_convertvector(units, Bytes);
            std::memcpy(out + i, &bytes, sizeof bytes);
        }
        for (; i < count; ++i) {
            if (!isPlain(in[i].unicode())) {
                m_out.resize(at);
                return false;
            }
            out[i] = char(in[i].unicode());
        }
        return true;
    }

    // Printable ASCII that stands for itself.
    bool isPlain(char16_t unit) const
    {
        return unit >= 0x20 && unit < 0x80 && unit != u'"' && unit != u'\\' && (unit != u'/' || m_slashes == SlashStyle::Plain);
    }

    // One UTF-16 unit below 0x80 or one byte of UTF-8, escaped as the library
    // escapes valid UTF-8 without forcing ASCII (the quote, the backslash and
    // the control characters, short forms where JSON has them), and the
    // slash too when asked, as `serialize` does afterwards.
    void append(char16_t unit)
    {
        static constexpr char hex[] = "0123456789abcdef";
        switch (unit) {
        case u'"': m_out += "\\\""; return;
        case u'\\': m_out += "\\\\"; return;
        case u'\b': m_out += "\\b"; return;
        case u'\t': m_out += "\\t"; return;
        case u'\n': m_out += "\\n"; return;
        case u'\f': m_out += "\\f"; return;
        case u'\r': m_out += "\\r"; return;
        case u'/': m_out += m_slashes == SlashStyle::Escaped ? "\\/" : "/"; return;
        default:
            if (unit < 0x20) {
                const std::array<char, 6> escape{'\\', 'u', '0', '0', hex[unit >> 4], hex[unit & 0xF]};
                m_out.append(escape.data(), escape.size());
            } else {
                m_out += char(unit);
            }
        }
    }

    // Appending to a standard string stays inline, byte by byte.
    std::string m_out;
    SlashStyle m_slashes;
    bool m_comma = false;
    bool m_finite = true;
};

} // namespace tarnwick::json
