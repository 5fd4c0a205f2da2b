#include "Support/LoopbackHost.h"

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
        if (!digit || *digit >= base)
            return std::nullopt;
        value = value * std::uint64_t(base) + std::uint64_t(*digit);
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
    const int lastBits = 32 - 8 * int(values.size() - 1);
    if (lastBits < 32 && values.back() >= (std::uint64_t(1) << lastBits))
        return std::nullopt;
    return address | std::uint32_t(values.back());
}

std::optional<std::uint16_t> group(QStringView text)
{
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
    if (gap >= 0 && text.indexOf(u"::", gap + 1) >= 0)
        return std::nullopt;

    const auto groups = [](QStringView side, std::vector<std::uint16_t>& out) {
        if (side.isEmpty())
            return true;
        const auto pieces = side.split(u':');
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i + 1 == pieces.size() && pieces[i].contains(u'.')) {
                const auto tail = ipv4(pieces[i]);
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
        if (!groups(text.first(gap), head) || !groups(text.sliced(gap + 2), tail) || head.size() + tail.size() > 7)
            return std::nullopt;
    } else if (!groups(text, head) || head.size() != 8) {
        return std::nullopt;
    }
    std::vector<std::uint16_t> all = head;
    all.resize(8 - tail.size(), 0);
    all.insert(all.end(), tail.begin(), tail.end());

    Address6 address{};
    for (std::size_t i = 0; i < 8; ++i) {
        address[2 * i] = std::uint8_t(all[i] >> 8);
        address[2 * i + 1] = std::uint8_t(all[i] & 0xFF);
    }
    return address;
}

// 0.0.0.0/8 (this host, and "0" alone), 127.0.0.0/8 and 169.254.0.0/16.
bool local4(std::uint32_t address)
{
    const std::uint32_t first = address >> 24;
    return first == 0 || first == 127 || (address >> 16) == 0xA9FE;
}

bool local6(const Address6& address)
{
    const auto zeros = [&](std::size_t from, std::size_t to) {
        return std::all_of(address.begin() + from, address.begin() + to, [](std::uint8_t b) { return b == 0; });
    };
    const std::uint32_t tail = std::uint32_t(address[12]) << 24 | std::uint32_t(address[13]) << 16
        | std::uint32_t(address[14]) << 8 | std::uint32_t(address[15]);
    // :: and ::1 themselves; beyond them the compatible form (::a.b.c.d) is
    // only read as IPv4 from 1.0.0.0 up, so "::2" stays an IPv6 address.
    const bool compatible = zeros(0, 12);
    if (compatible && (tail >> 1) == 0)
        return true;
    const bool mapped = zeros(0, 10) && address[10] == 0xFF && address[11] == 0xFF;
    const bool translated = zeros(0, 8) && address[8] == 0xFF && address[9] == 0xFF && zeros(10, 12);
    if (((compatible && (tail >> 24) != 0) || mapped || translated) && local4(tail))
        return true;
    // fe80::/10, link-local.
    return address[0] == 0xFE && (address[1] & 0xC0) == 0x80;
}

// The names Debian, Fedora and Arch give the loopback addresses in /etc/hosts.
constexpr std::array<QStringView, 6> loopbackNames{
    u"localhost", u"localhost.localdomain", u"localhost6", u"localhost6.localdomain6", u"ip6-localhost", u"ip6-loopback",
};

} // namespace

bool contains(QStringView writtenHost)
{
    const QString host = QString::fromUtf8(QByteArray::fromPercentEncoding(writtenHost.toUtf8())).toLower();
    QStringView name(host);
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.sliced(1, name.size() - 2);
    if (name.contains(u':')) {
        const auto address = ipv6(name);
        return address && local6(*address);
    }
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name.isEmpty())
        return false;
    if (std::find(loopbackNames.begin(), loopbackNames.end(), name) != loopbackNames.end() || name.endsWith(u".localhost"))
        return true;
    const auto address = ipv4(name);
    return address && local4(*address);
}

bool reachedBy(const QUrl& url)
{
    // The ASCII form: what the resolver is asked, whatever the top-level domain.
    return contains(QStringView(url.host(QUrl::EncodeUnicode)));
}

} // namespace tarnwick::LoopbackHost
