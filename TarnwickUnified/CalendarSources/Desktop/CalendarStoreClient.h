#pragma once

#include "CalendarSources/Desktop/EdsMessages.h"
#include "CalendarSources/Desktop/EdsSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace tarnwick {

// One opened calendar of the desktop store, as the reader reads it: what its
// backend reports, its events as libical components and the zones it stores.
// EdsCalendarClient speaks to the calendar over the store's D-Bus services,
// EdsLibraryClient through the store's client library.
//
// Confined to the thread of the store that opened it; every call blocks it.
class CalendarStoreClient {
public:
    using BackendProperties = EdsMessages::BackendProperties;

    virtual ~CalendarStoreClient() = default;

    // Who answers for the calendar: calendars of one name share one backend
    // process, so one that left a call unanswered is not asked about the
    // others in the same read.
    virtual QByteArray serviceName() const = 0;

    // Asked of the backend itself, not of a copy that follows its change
    // notices: those may come after a change another client just made.
    virtual std::optional<BackendProperties> properties(GCancellable* cancellable, eds::ErrorSlot& error) = 0;

    // The components that match an expression of the store's query language,
    // in the order the backend lists them; a record that libical cannot read
    // is left out.
    virtual std::optional<std::vector<eds::ComponentPtr>> objects(
        const QByteArray& query, GCancellable* cancellable, eds::ErrorSlot& error) = 0;

    // The calendar's stored definition of a zone; null when it has none.
    // Valid for the client's life, so that a read holds it as long as it needs.
    virtual icaltimezone* timezone(const char* tzid, GCancellable* cancellable) = 0;

    // Asks a backend that keeps a copy of a server's calendar to fetch the
    // server's changes now rather than at its own next timer, unless this
    // client asked less than `interval` ago. The first ask always goes out:
    // a backend that another program already had open does not fetch when
    // this client opens it. Not waited for: what changed arrives as the
    // client's change notices.
    void refreshFromServer(std::chrono::milliseconds interval)
    {
        const auto now = std::chrono::steady_clock::now();
        if (m_refreshAsked && now - *m_refreshAsked < interval)
            return;
        if (askServerRefresh())
            m_refreshAsked = now;
    }

protected:
    // Sends the ask; false when the backend is gone and nothing was asked.
    virtual bool askServerRefresh() = 0;

private:
    std::optional<std::chrono::steady_clock::time_point> m_refreshAsked; // absent: never
};

} // namespace tarnwick
