#pragma once

#include <QStringView>

namespace tarnwick::LoopbackHost {

// Whether a host, as a URL's text writes it, reaches this machine's loopback
// interface: "localhost" in any letter case (with or without its final dot),
// any IPv4 address in 127.0.0.0/8 in every spelling a resolver accepts
// ("127.0.0.1", "127.1", "0x7f.1", "2130706433"), and "[::1]" or
// "[::ffff:127.x.x.x]" however the IPv6 text is written. Percent escapes are
// decoded first, since URL loaders decode them in hosts too. Without a
// network library: the core links Qt Core only.
bool contains(QStringView writtenHost);

} // namespace tarnwick::LoopbackHost
