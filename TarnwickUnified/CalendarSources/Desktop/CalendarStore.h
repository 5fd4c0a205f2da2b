#pragma once

#include "CalendarSources/CalendarProvider.h"
#include "CalendarSources/Desktop/CalendarReadMemo.h"
#include "CalendarSources/Desktop/CalendarStoreClient.h"
#include "CalendarSources/Desktop/EdsSupport.h"
#include "CalendarSources/Desktop/EventKitMapping.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick {

// The desktop calendar store (Evolution Data Server) as the reader uses it,
// whichever way it is reached: over the D-Bus services the reader speaks
// (EdsCalendarStore), or through the store's public client library
// (EdsLibraryStore) when the installed store serves other versions of them.
// Both give the same calendars and the same components, which
// EventKitProvider::readSnapshot maps alike.
//
// Confined to the thread whose default main context was pushed when it was
// created: the store's notices arrive there, and every call blocks that
// thread. EventKitSnapshotReader owns the one instance.
class CalendarStore {
public:
    struct Calendar {
        EventKitMapping::CalendarSource description;
    };

    virtual ~CalendarStore() = default;

    // Reaches the registry (once; later calls return at once).
    virtual CalendarResult<void> open(GCancellable* cancellable) = 0;
    virtual bool isOpen() const = 0;

    // Every enabled calendar, ordered by account title, then title, then
    // identifier. A calendar is enabled when it and every source above it
    // are. Its account is its parent source; one without a parent, or whose
    // parent is gone, is its own account, titled "Other calendars".
    virtual std::vector<Calendar> calendars(GCancellable* cancellable) = 0;

    // The addresses of the user's enabled mail identities and their aliases,
    // lower-cased.
    virtual QSet<QString> userAddresses(GCancellable* cancellable) = 0;

    // The calendar's client, opened on first use; null with `error` set when
    // it cannot be opened.
    virtual CalendarStoreClient* client(const QString& uid, GCancellable* cancellable, eds::ErrorSlot& error) = 0;

    // Says which calendars the program reads (every one when absent), so
    // that the store keeps open and watches only those.
    virtual void setReading(std::optional<QSet<QString>> calendars) = 0;

    // Change notices delivered so far.
    virtual std::uint64_t notifications() const = 0;
    // Whether a live view reports the calendar's changes.
    virtual bool watching(const QString& uid) const = 0;
    // The last read of each watched calendar.
    virtual CalendarReadMemo& memo() = 0;

    // A few words for the status line on how the store is read; none when it
    // is read the usual way.
    virtual std::optional<QString> readingNote() const { return std::nullopt; }

    // Opens the clients of the calendars not yet open side by side, so that
    // `client` then hands them out at once: a stalled one holds up no other.
    virtual void openClients([[maybe_unused]] const std::vector<QString>& uids, [[maybe_unused]] GCancellable* cancellable) {}

    // While one lives, every call of the store shares one call limit: a read
    // that meets a stalled store waits once, whichever call stalls and
    // however many calendars it reads.
    class CallBound {
    public:
        explicit CallBound(CalendarStore& store)
            : m_store(store)
        {
            m_store.bindCalls(true);
        }
        ~CallBound() { m_store.bindCalls(false); }
        CallBound(const CallBound&) = delete;
        CallBound& operator=(const CallBound&) = delete;

    private:
        CalendarStore& m_store;
    };

protected:
    // Nested bounds keep the outermost.
    virtual void bindCalls([[maybe_unused]] bool bound) {}
};

} // namespace tarnwick
