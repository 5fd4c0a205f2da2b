#pragma once

#include "CalendarSources/Desktop/CalendarStore.h"
#include "CalendarSources/Desktop/EdsLibraryClient.h"

#include <functional>
#include <map>
#include <memory>

typedef struct _ESourceRegistry ESourceRegistry;

namespace tarnwick {

struct StoreClientLibrary;

// The desktop store read through its public client library (libecal and
// libedataserver, loaded on demand: StoreClientLibrary), for a store whose
// D-Bus services carry versions that EdsCalendarStore does not speak. The
// registry and its sources, one client per calendar read, opened when first
// read and watched from then on, and the library's notices of changes.
//
// The same calendars, accounts and addresses as EdsCalendarStore gives, as
// the store's own client reads them.
class EdsLibraryStore final : public CalendarStore {
public:
    // `lifetime` is cancelled when the owner stops; `onChanged` runs on the
    // store's thread, once per burst of changes.
    EdsLibraryStore(GCancellable* lifetime, std::function<void()> onChanged);
    ~EdsLibraryStore() override;
    EdsLibraryStore(const EdsLibraryStore&) = delete;
    EdsLibraryStore& operator=(const EdsLibraryStore&) = delete;

    // Loads the library and reaches the registry; fails when the library
    // cannot be loaded, as when the store is not running.
    CalendarResult<void> open(GCancellable* cancellable) override;
    bool isOpen() const override { return bool(m_registry); }
    std::vector<Calendar> calendars(GCancellable* cancellable) override;
    QSet<QString> userAddresses(GCancellable* cancellable) override;
    EdsLibraryClient* client(const QString& uid, GCancellable* cancellable, eds::ErrorSlot& error) override;
    // Calendars no longer read are closed; the others open on first use.
    void setReading(std::optional<QSet<QString>> calendars) override;
    std::uint64_t notifications() const override { return m_notifications; }
    bool watching(const QString& uid) const override;
    CalendarReadMemo& memo() override { return m_memo; }
    std::optional<QString> readingNote() const override;

private:
    static void sourcesChanged(gpointer registry, gpointer source, gpointer self);
    static gboolean runScheduled(gpointer self);

    void schedule(bool dropGone);
    void dropGoneCalendars();
    void dropClient(const QString& uid);

    GCancellable* m_lifetime;
    std::function<void()> m_onChanged;
    const StoreClientLibrary* m_library = nullptr;
    eds::Ref<ESourceRegistry> m_registry;
    std::map<QString, std::unique_ptr<EdsLibraryClient>> m_clients;
    GSource* m_scheduled = nullptr;
    bool m_dropPending = false;
    std::uint64_t m_notifications = 0;
    CalendarReadMemo m_memo;
};

} // namespace tarnwick
