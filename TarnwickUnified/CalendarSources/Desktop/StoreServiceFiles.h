#pragma once

#include <QString>
#include <QStringList>

// Which versions of its D-Bus interfaces the installed desktop store serves.
// The store keeps those interfaces private and versions them by name
// ("org.gnome.evolution.dataserver.Sources5", "….Calendar8"); the service
// files it installs for the session bus name the versions it serves, and the
// bus starts the store by them.
namespace tarnwick::StoreServiceFiles {

// The folders whose "dbus-1/services" the session bus reads, in its order:
// $XDG_RUNTIME_DIR when set, $XDG_DATA_HOME (~/.local/share), each of
// $XDG_DATA_DIRS (/usr/local/share:/usr/share), then /usr/share, where the
// bus always looks.
QStringList sessionFolders();

// The store's service names (those under "org.gnome.evolution.dataserver.")
// that the service files in each folder's "dbus-1/services" give, in the
// bus's order, each once. A file that is not a readable service file is
// passed over, as the bus passes it over.
QStringList storeNames(const QStringList& folders);

// Whether the store must be read through its client library: the names give
// its registry or its calendars only in versions other than those the D-Bus
// reader speaks. No names at all (no store installed where the bus looks)
// leave the D-Bus reader, which then finds the store not running.
bool needsClientLibrary(const QStringList& names);

} // namespace tarnwick::StoreServiceFiles
