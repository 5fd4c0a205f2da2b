/*
 * Decides from the text alone, with no name lookup, whether a URL's host means loopback. The host
 * is percent-decoded once; a bracketed one is then parsed as IPv6 into sixteen bytes, and anything
 * else is compared with localhost before being parsed as IPv4 into 32 bits. The parsers return
 * nullopt for text they reject, which ends as false, so false also covers hosts that are not
 * addresses.
 */
#include "Updates/LoopbackHost.h"

#include "Support/Text.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick::LoopbackHost {

namespace {

using Address6 = std::array<std::uint8_t, 16>;

std::optional<std::uint64_t> number(QStringView part)
{
    // inet_aton's forms: "0x" hexadecimal, a leading "0" octal, else decimal.
    int base = 10;
    if (part.size() > 1 && part[0] == u'0' && (part[1] == u'x' || part[1] == u'X')) {
        base = 16;
        part = part.sliced(2);
        if (part.isEmpty())
            return 0; // "0x" alone reads as zero
    } else if (part.size() > 1 && part[0] == u'0') {
        base = 8;
        part = part.sliced(1);
    }
    if (part.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : part) {
        const std::optional<int> digit = Text::hexDigitValue(c);
        // Hex digits are read in every base, so this test is what refuses "08" as octal or "1a" as
        // decimal.
        if (!digit || *digit >= base)
            return std::nullopt;
        value = value * std::uint64_t(base) + std::uint64_t(*digit);
        // Checked after each digit, so the value stays within 32 bits and the next multiplication
        // cannot wrap the 64-bit type.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return value;
}

// An IPv4 address in any form inet_aton accepts: one to four parts, the last
// filling the bytes the others leave.
std::optional<std::uint32_t> ipv4(QStringView text)
{
    if (text.endsWith(u'.'))
        text.chop(1); // a final dot, as in a fully qualified name
    const auto parts = text.split(u'.');
    if (parts.isEmpty() || parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> values;
    for (const QStringView part : parts) {
        const auto value = number(part);
        if (!value)
            return std::nullopt;
        values.push_back(*value);
    }
    std::uint32_t address = 0;
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        if (values[i] > 0xFF)
            return std::nullopt;
        address |= std::uint32_t(values[i]) << (24 - 8 * i);
    }
    // The last part gets the bits left over: "127.1" puts 127 in the top byte and leaves 24 bits
    // for the 1, giving 0x7F000001. A single part gets all 32, which number already enforces.
    const int lastBits = 32 - 8 * int(values.size() - 1);
    if (lastBits < 32 && values.back() >= (std::uint64_t(1) << lastBits))
        return std::nullopt;
    return address | std::uint32_t(values.back());
}

std::optional<std::uint16_t> group(QStringView text)
{
    // Four hex digits at most, so the value fits 16 bits.
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    std::uint16_t value = 0;
    for (const QChar c : text) {
        const std::optional<int> digit = Text::hexDigitValue(c);
        if (!digit)
            return std::nullopt;
        value = std::uint16_t(value * 16 + *digit);
    }
    return value;
}

// RFC 4291 text: eight groups, one "::" for a run of zero groups, and an
// optional dotted IPv4 tail in place of the last two.
std::optional<Address6> ipv6(QStringView text)
{
    if (const qsizetype zone = text.indexOf(u'%'); zone >= 0)
        text = text.first(zone); // a zone names an interface, not the address
    const qsizetype gap = text.indexOf(u"::");
    // Two gaps would make the run lengths ambiguous. Searching from gap + 1 also catches ":::".
    if (gap >= 0 && text.indexOf(u"::", gap + 1) >= 0)
        return std::nullopt;

    const auto groups = [](QStringView side, std::vector<std::uint16_t>& out) {
        if (side.isEmpty())
            return true;
        const auto pieces = side.split(u':');
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i + 1 == pieces.size() && pieces[i].contains(u'.')) {
                const auto tail = ipv4(pieces[i]);
                // The tail needs all three dots, so "::ffff:127.1" is refused although ipv4 alone
                // would take "127.1".
                if (!tail || pieces[i].count(u'.') != 3)
                    return false;
                out.push_back(std::uint16_t(*tail >> 16));
                out.push_back(std::uint16_t(*tail & 0xFFFF));
                continue;
            }
            const auto value = group(pieces[i]);
            if (!value)
                return false;
            out.push_back(*value);
        }
        return true;
    };

    std::vector<std::uint16_t> head;
    std::vector<std::uint16_t> tail;
    if (gap >= 0) {
        // Seven at most, because the gap must stand for at least one group. Either side may be
        // empty, as in "::1".
        if (!groups(text.first(gap), head) || !groups(text.sliced(gap + 2), tail) || head.size() + tail.size() > 7)
            return std::nullopt;
    } else if (!groups(text, head) || head.size() != 8) {
        return std::nullopt;
    }
    std::vector<std::uint16_t> all = head;
    // Zeros fill the gap: for "::1" the empty head grows to seven groups and the tail adds the
    // eighth. Without a gap this changes nothing.
    all.resize(8 - tail.size(), 0);
    all.insert(all.end(), tail.begin(), tail.end());

    Address6 address{};
    for (std::size_t i = 0; i < 8; ++i) {
        // High byte first, the order loopback6 indexes.
        address[2 * i] = std::uint8_t(all[i] >> 8);
        address[2 * i + 1] = std::uint8_t(all[i] & 0xFF);
    }
    return address;
}

bool loopback6(const Address6& address)
{
    constexpr Address6 one{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (address == one)
        return true;
    // An IPv4-mapped address reaches the IPv4 address it maps.
    const bool mapped = std::all_of(address.begin(), address.begin() + 10, [](std::uint8_t b) { return b == 0; })
        && address[10] == 0xFF && address[11] == 0xFF;
    return mapped && address[12] == 127;
}

} // namespace

bool contains(QStringView writtenHost)
{
    const QString host = QString::fromUtf8(QByteArray::fromPercentEncoding(writtenHost.toUtf8()));
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        const auto address = ipv6(QStringView(host).sliced(1, host.size() - 2));
        return address && loopback6(*address);
    }
    QStringView name(host);
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    // Takes host rather than name because ipv4 drops a final dot itself; with name, "127.1.."
    // would lose both dots and pass.
    const auto address = ipv4(host);
    return address && (*address >> 24) == 127;
}

} // namespace tarnwick::LoopbackHost
