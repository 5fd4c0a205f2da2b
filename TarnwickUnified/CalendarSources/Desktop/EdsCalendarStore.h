#pragma once

#include "CalendarSources/CalendarProvider.h"
#include "CalendarSources/Desktop/CalendarReadMemo.h"
#include "CalendarSources/Desktop/EdsSupport.h"
#include "CalendarSources/Desktop/EventKitMapping.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace tarnwick {

// The desktop calendar store (Evolution Data Server): the source registry,
// one connected client per calendar, and a live view per calendar whose
// notifications say that something changed.
//
// Confined to the thread whose default main context was pushed when it was
// created: the registry and the views deliver their signals there, and every
// call blocks that thread. EventKitSnapshotReader owns the one instance.
class EdsCalendarStore {
public:
    struct Calendar {
        EventKitMapping::CalendarSource description;
        eds::Ref<ESource> source;
    };

    // `lifetime` is cancelled when the owner stops; `onChanged` runs on the
    // store's thread, once per burst of changes.
    EdsCalendarStore(GCancellable* lifetime, std::function<void()> onChanged);
    ~EdsCalendarStore();
    EdsCalendarStore(const EdsCalendarStore&) = delete;
    EdsCalendarStore& operator=(const EdsCalendarStore&) = delete;

    // Reaches the registry (once; later calls return at once).
    CalendarResult<void> open(GCancellable* cancellable);
    bool isOpen() const { return bool(m_registry); }

    // Every enabled calendar, ordered by account title, then title, then
    // identifier. A calendar's account is its parent source. One without a
    // parent (other tools make them), or whose parent is gone, is its own
    // account, titled "Other calendars" and identified by the calendar's own
    // identifier, so that what is bound to that account stays bound.
    std::vector<Calendar> calendars() const;

    // The addresses of the user's mail identities and their aliases, lower-cased.
    QSet<QString> userAddresses() const;

    // The calendar's client, connected on first use and kept until its
    // calendar goes away or its backend process dies; null with `error` set
    // when it cannot be connected.
    ECalClient* client(ESource* source, GCancellable* cancellable, eds::ErrorSlot& error);

    // The calendar's revision as its backend reports it now; empty when it
    // reports none or cannot be asked.
    static QByteArray revision(ECalClient* client, GCancellable* cancellable);
    // Change notifications delivered so far, from the views and the registry.
    std::uint64_t notifications() const { return m_notifications; }
    // Whether a live view reports the calendar's changes.
    bool watching(const QString& uid) const { return m_watches.contains(uid); }
    // The last read of each watched calendar.
    CalendarReadMemo& memo() { return m_memo; }

private:
    struct Watch {
        eds::Ref<ECalClientView> view;
    };

    static void sourcesChanged(ESourceRegistry*, ESource*, gpointer self);
    static void objectsChanged(ECalClientView*, gpointer, gpointer self);
    static void backendDied(EClient* client, gpointer self);
    static gboolean runScheduled(gpointer self);

    void schedule(bool resyncWatches);
    void syncWatches();
    void dropWatch(const QString& uid);

    GCancellable* m_lifetime;
    std::function<void()> m_onChanged;
    eds::Ref<ESourceRegistry> m_registry;
    std::map<QString, eds::Ref<ECalClient>> m_clients;
    std::map<QString, Watch> m_watches;
    GSource* m_scheduled = nullptr;
    bool m_resyncPending = false;
    std::uint64_t m_notifications = 0;
    CalendarReadMemo m_memo;
};

} // namespace tarnwick
