#pragma once

#include <QStringView>
#include <QUrl>

namespace tarnwick::LoopbackHost {

// Whether a host reaches this machine rather than another one: the
// unspecified, loopback and link-local addresses of IPv4 (0.0.0.0/8,
// 127.0.0.0/8, 169.254.0.0/16) and IPv6 (::, ::1, fe80::/10), the IPv4 ones
// also in their IPv4-compatible, -mapped and -translated IPv6 forms, the
// loopback names that distributions write into /etc/hosts, and any name under
// "localhost". IPv4 is read in every form inet_aton accepts ("127.1",
// "0x7f.1", "2130706433"), IPv6 with or without its brackets and zone. The
// host is taken as written (percent escapes decoded, letter case and a final
// dot ignored); whoever holds a URL asks `reachedBy` as well, since Qt connects to
// the host it normalised, not the written one. Without a network library:
// the core links Qt Core only.
bool contains(QStringView host);

// `contains` for the host Qt connects to for `url`, after IDNA mapping and width folding
// ("１２７。0。0。1" is 127.0.0.1, "ｌｏｃａｌｈｏｓｔ" is localhost).
bool reachedBy(const QUrl& url);

} // namespace tarnwick::LoopbackHost
