#pragma once

#include <glib.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <vector>

// What the desktop store's D-Bus signals and replies say, decoded from
// GVariants of any shape. Any process may own the store's names while the
// store restarts, and any process may send a signal on a view's path, so a
// value of another type than the interface's is no notice and no answer,
// never a read past its end. Pure functions, so that they run without a bus.
namespace tarnwick::EdsMessages {

// Whether a signal of the source registry says that the sources a reader
// sees changed: an object added or removed, or a source's key file ("Data")
// changed. A source's connection state changes whenever its backend comes
// and goes; only its key file says what a reader sees.
bool sourcesChanged(std::string_view signal, GVariant* parameters);

// The bus's NameOwnerChanged: a name and its old and new owners (empty: none).
struct OwnerChange {
    QByteArray name;
    QByteArray oldOwner;
    QByteArray newOwner;
};
std::optional<OwnerChange> ownerChange(GVariant* parameters);

// Whether a signal of a calendar's view says that its events changed.
bool eventsChanged(std::string_view signal, GVariant* parameters);

// One source of the registry's GetManagedObjects reply: its identifier and
// its key file, as published on the Source interface.
struct RegistryEntry {
    QString uid;
    QByteArray keyFile;
};
// The sources of the reply, in its order; an object without both is left
// out. None when the reply is not an object list.
std::optional<std::vector<RegistryEntry>> registryEntries(GVariant* reply);

// The calendar factory's OpenCalendar reply: the calendar's object path and
// the bus name of the process that serves it, both valid.
struct OpenedCalendar {
    QByteArray path;
    QByteArray service;
};
std::optional<OpenedCalendar> openedCalendar(GVariant* reply);

// What a calendar's backend reports of itself (RetrieveProperties).
struct BackendProperties {
    QByteArray revision;      // empty: the backend reports none
    QStringList capabilities;
    QString calendarAddress; // the address the calendar's server knows the user by; may be empty
};
std::optional<BackendProperties> backendProperties(GVariant* reply);

// The texts of a reply that is one string array (GetObjectList's records),
// pointing into `reply`.
std::optional<std::vector<std::string_view>> stringList(GVariant* reply);

// The text of a reply that is one string (GetTimezone's VTIMEZONE), pointing
// into `reply`.
std::optional<std::string_view> soleString(GVariant* reply);

// The object path of a reply that is one (GetView's view).
std::optional<QByteArray> soleObjectPath(GVariant* reply);

} // namespace tarnwick::EdsMessages
