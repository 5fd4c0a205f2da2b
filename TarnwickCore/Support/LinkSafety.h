#pragma once

#include <QUrl>

// The one test every opened or cited link passes. It lives below the rooms
// that need it: the join room reaches the brief model, so the brief model
// cannot reach back into the join room for it.
namespace tarnwick::LinkResolver {

// An https link without user or password, with a host that is not this
// machine (`LoopbackHost`), on the default port (or an explicit 443).
bool safeHTTPS(const QUrl& url);

} // namespace tarnwick::LinkResolver
