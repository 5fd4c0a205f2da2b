#pragma once

#include "CalendarSources/Desktop/CalendarStoreClient.h"
#include "CalendarSources/Desktop/EdsSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// One calendar of the desktop store, opened through the store's calendar
// factory on the session bus: what its backend reports, its events as
// libical components, the zones it stores, and a live view whose notices say
// that its events changed.
//
// Confined to the thread whose default main context was pushed when it was
// opened: the view's notices arrive there, and every call blocks it.
class EdsCalendarClient final : public CalendarStoreClient {
public:
    // Opens the calendars side by side (the factory's answer for each, then
    // its backend's) and hands each to `done` as it ends: a client, or null
    // with the error. Returns once each has ended, or once `budget`'s bound
    // comes within `reserve` (a call limit less it, without a bound), when
    // those still unanswered fail as timed out. Each answer gives the budget
    // back the wait since the one before; the budget outlives the clients,
    // whose calls wait as it allows.
    using Opened = std::function<void(const QString& uid, std::unique_ptr<EdsCalendarClient> client, const eds::ErrorSlot& error)>;
    static void openTogether(GDBusConnection* connection, const std::vector<QString>& uids,
        const eds::CallBudget& budget, std::chrono::milliseconds reserve, GCancellable* cancellable, const Opened& done);
    ~EdsCalendarClient() override;
    EdsCalendarClient(const EdsCalendarClient&) = delete;
    EdsCalendarClient& operator=(const EdsCalendarClient&) = delete;

    // The bus name of the process that serves the calendar.
    QByteArray serviceName() const override { return m_service; }
    // Whether a call found the calendar's backend gone: it must be opened afresh.
    bool gone() const { return m_gone; }

    // Asked of the backend itself, not of a copy that follows its change
    // notices: those may come after a change another client just made.
    std::optional<BackendProperties> properties(GCancellable* cancellable, eds::ErrorSlot& error) override;

    // The components that match an expression of the store's query language.
    std::optional<std::vector<eds::ComponentPtr>> objects(
        const QByteArray& query, GCancellable* cancellable, eds::ErrorSlot& error) override;

    // The calendar's stored definition of a zone; null when it has none.
    // Kept for the client's life, so that a read holds it as long as it needs.
    icaltimezone* timezone(const char* tzid, GCancellable* cancellable) override;

    // Starts a view of every event that calls `onChange` (on this thread)
    // when one is added, changed or removed.
    bool watch(std::function<void()> onChange, GCancellable* cancellable, eds::ErrorSlot& error);
    bool watching() const { return !m_viewPath.isEmpty(); }
    void unwatch();

protected:
    bool askServerRefresh() override;

private:
    struct Opening {
        explicit Opening() = default;
    };

public:
    EdsCalendarClient(Opening, eds::Ref<GDBusConnection> connection, QByteArray service, QByteArray path,
        const eds::CallBudget& budget);

private:

    eds::VariantPtr call(const char* interface, const char* path, const char* method, GVariant* arguments,
        const GVariantType* replyType, GCancellable* cancellable, eds::ErrorSlot& error);
    static void factoryAnswered(GObject* source, GAsyncResult* result, gpointer opening);
    static void backendAnswered(GObject* source, GAsyncResult* result, gpointer opening);
    static void viewNotice(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
        GVariant* parameters, gpointer self);

    eds::Ref<GDBusConnection> m_connection;
    QByteArray m_service;
    QByteArray m_path;
    const eds::CallBudget& m_budget;
    bool m_gone = false;
    std::map<std::string, eds::TimezonePtr, std::less<>> m_zones; // null: the calendar has none by that name
    QByteArray m_viewPath;
    guint m_viewSubscription = 0;
    std::function<void()> m_onChange;
};

} // namespace tarnwick
