#pragma once

#include "CalendarSources/Desktop/CalendarStoreClient.h"
#include "CalendarSources/Desktop/EdsSupport.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The library's types, declared as its headers declare them; only the
// library's own files include those headers.
typedef struct _ESource ESource;
typedef struct _ECalClient ECalClient;
typedef struct _ECalClientView ECalClientView;

namespace tarnwick {

struct StoreClientLibrary;

// One calendar of the desktop store, opened through the store's public
// client library (EdsLibraryStore): what its backend reports, its events as
// libical components, the zones it stores, and a live view whose notices say
// that its events changed.
//
// Confined to the thread whose default main context was pushed when it was
// opened: the client's and the view's signals arrive there, and every call
// blocks it.
class EdsLibraryClient final : public CalendarStoreClient {
public:
    // Null with `error` set when the calendar cannot be opened.
    static std::unique_ptr<EdsLibraryClient> open(
        const StoreClientLibrary& library, ESource* source, GCancellable* cancellable, eds::ErrorSlot& error);
    ~EdsLibraryClient() override;
    EdsLibraryClient(const EdsLibraryClient&) = delete;
    EdsLibraryClient& operator=(const EdsLibraryClient&) = delete;

    // Whether the calendar's backend process ended: it must be opened afresh.
    bool gone() const { return m_gone; }

    // The library hides which process serves a calendar: each answers alone.
    QByteArray serviceName() const override { return m_sourceUID; }

    std::optional<BackendProperties> properties(GCancellable* cancellable, eds::ErrorSlot& error) override;
    std::optional<std::vector<eds::ComponentPtr>> objects(
        const QByteArray& query, GCancellable* cancellable, eds::ErrorSlot& error) override;
    icaltimezone* timezone(const char* tzid, GCancellable* cancellable) override;

    // Starts a view of every event that calls `onChange` (on this thread)
    // when one is added, changed or removed, and when the backend ends.
    bool watch(std::function<void()> onChange, GCancellable* cancellable, eds::ErrorSlot& error);
    bool watching() const { return bool(m_view); }

protected:
    bool askServerRefresh() override;

private:
    struct Opening {
        explicit Opening() = default;
    };

public:
    EdsLibraryClient(Opening, const StoreClientLibrary& library, eds::Ref<ECalClient> client, QByteArray sourceUID);

private:
    static void changed(gpointer emitter, gpointer, gpointer self);
    static void backendDied(gpointer emitter, gpointer self);

    const StoreClientLibrary& m_library;
    eds::Ref<ECalClient> m_client;
    QByteArray m_sourceUID;
    eds::Ref<ECalClientView> m_view;
    bool m_gone = false;
    std::function<void()> m_onChange;
};

} // namespace tarnwick
