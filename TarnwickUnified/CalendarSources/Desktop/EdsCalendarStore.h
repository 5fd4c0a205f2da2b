#pragma once

#include "CalendarSources/CalendarProvider.h"
#include "CalendarSources/Desktop/CalendarReadMemo.h"
#include "CalendarSources/Desktop/CalendarStore.h"
#include "CalendarSources/Desktop/EdsCalendarClient.h"
#include "CalendarSources/Desktop/EdsSource.h"
#include "CalendarSources/Desktop/EdsSupport.h"
#include "CalendarSources/Desktop/EventKitMapping.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// The desktop calendar store (Evolution Data Server), spoken to over its
// D-Bus services: the source registry, which lists every calendar, and for
// each calendar the program reads an opened client and a live view whose
// notices say that something changed. A calendar that is listed but not
// read is never opened: a registry may hold thousands.
//
// Confined to the thread whose default main context was pushed when it was
// created: the bus delivers the registry's and the views' notices there, and
// every call blocks that thread. EventKitSnapshotReader owns the one instance.
class EdsCalendarStore final : public CalendarStore {
public:
    // `lifetime` is cancelled when the owner stops; `onChanged` runs on the
    // store's thread, once per burst of changes. Every call waits at most
    // `callLimit` for the store's answer.
    EdsCalendarStore(GCancellable* lifetime, std::function<void()> onChanged,
        std::chrono::milliseconds callLimit = eds::callLimit);
    ~EdsCalendarStore() override;
    EdsCalendarStore(const EdsCalendarStore&) = delete;
    EdsCalendarStore& operator=(const EdsCalendarStore&) = delete;

    // Reaches the registry (once; later calls return at once).
    CalendarResult<void> open(GCancellable* cancellable) override;
    bool isOpen() const override { return m_open; }

    // Every enabled calendar, ordered by account title, then title, then
    // identifier. A calendar is enabled when it and every source above it
    // are. Its account is its parent source. One without a parent (other
    // tools make them), or whose parent is gone, is its own account, titled
    // "Other calendars" and identified by the calendar's own identifier, so
    // that what is bound to that account stays bound.
    std::vector<Calendar> calendars(GCancellable* cancellable) override;

    // The addresses of the user's enabled mail identities and their aliases,
    // lower-cased.
    QSet<QString> userAddresses(GCancellable* cancellable) override;

    // Says which calendars the program reads: every one when absent. The
    // clients and views of the others are released; a read calendar is
    // opened and watched by `client`, and watched again after its backend
    // restarts.
    void setReading(std::optional<QSet<QString>> calendars) override;

    // The calendar's client, opened and watched on first use and kept until
    // its calendar goes away, its backend does, or it is no longer read;
    // null with `error` set when it cannot be opened.
    EdsCalendarClient* client(const QString& uid, GCancellable* cancellable, eds::ErrorSlot& error) override;
    // Opens the calendars not yet open side by side, within the bound that
    // stands, leaving a quarter of it to read those that answered; one that
    // did not answer fails `client` at once until the bound ends.
    void openClients(const std::vector<QString>& uids, GCancellable* cancellable) override;
    // How many times a calendar was asked of the store's calendar factory.
    std::uint64_t openings() const { return m_openings; }

    // Change notices delivered so far, from the views and the registry.
    std::uint64_t notifications() const override { return m_notifications; }
    // Whether a live view reports the calendar's changes.
    bool watching(const QString& uid) const override;
    // The last read of each watched calendar.
    CalendarReadMemo& memo() override { return m_memo; }

protected:
    void bindCalls(bool bound) override;

private:
    struct OpenFailure {
        GQuark domain = 0;
        int code = 0;
        QByteArray message;
    };

    static void registryNotice(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
        gpointer self);
    static void serviceOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
        GVariant* parameters, gpointer self);
    static gboolean runScheduled(gpointer self);

    // The registry's sources, fetched again when a notice said they changed.
    const std::vector<EdsSource>* sources(GCancellable* cancellable, eds::ErrorSlot& error);
    // The fetched sources, or the last ones when the registry does not answer.
    const std::vector<EdsSource>* knownSources(GCancellable* cancellable);
    bool enabled(const EdsSource& source) const;
    bool reads(const QString& uid) const { return !m_reading || m_reading->contains(uid); }
    const EdsSource* sourceNamed(const QString& uid) const;
    void subscribe(const char* sender, const char* interface, const char* member, const char* path,
        const char* arg0, GDBusSignalCallback callback);
    void watchService(const QByteArray& service);
    void schedule(bool resyncWatches);
    void syncWatches();
    void dropClient(const QString& uid);

    GCancellable* m_lifetime;
    std::function<void()> m_onChanged;
    eds::CallBudget m_budget; // outlives the clients, which wait as it allows
    int m_bounds = 0;
    // The calendars that could not be opened under the bound that stands.
    QHash<QString, OpenFailure> m_openFailures;
    eds::Ref<GDBusConnection> m_connection;
    bool m_open = false;
    std::vector<guint> m_subscriptions;
    std::map<QByteArray, guint> m_serviceWatches;
    std::vector<EdsSource> m_sources;
    // Each source's place in m_sources: every calendar's account and
    // ancestors are looked up, in registries of thousands of sources.
    QHash<QString, std::size_t> m_sourceIndex;
    bool m_sourcesStale = true;
    std::map<QString, std::unique_ptr<EdsCalendarClient>> m_clients;
    std::optional<QSet<QString>> m_reading = QSet<QString>(); // none until the first read
    std::uint64_t m_openings = 0;
    GSource* m_scheduled = nullptr;
    bool m_resyncPending = false;
    std::uint64_t m_notifications = 0;
    CalendarReadMemo m_memo;
};

} // namespace tarnwick
