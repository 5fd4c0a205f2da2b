#pragma once

#include <QDBusConnection>

// A start on a Wayland session without XWayland ends before any window can
// say why; a user who started the program from a menu sees no standard
// error, so the sentence goes to the desktop's notification server too.
namespace tarnwick::MissingXWaylandNotice {

inline constexpr auto summary = "Pellmoor Calendar needs XWayland";

// Posts the notice, its body the sentence said on standard error, and waits
// for the server's answer at most `timeoutMs`; true when a server took it.
// Needs an application object, a QCoreApplication being enough.
bool post(QDBusConnection bus, int timeoutMs = 5000);

} // namespace tarnwick::MissingXWaylandNotice
