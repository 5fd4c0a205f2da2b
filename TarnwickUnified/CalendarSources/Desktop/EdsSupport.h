#pragma once

// GLib, GDBus and libical, with ownership made visible. The desktop store is
// spoken to over its D-Bus interfaces; its records are libical text.
#include <gio/gio.h>
#include <libical/ical.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::eds {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// A GObject reference owned by the holder.
template <class T>
using Ref = std::unique_ptr<T, GObjectUnref>;

template <class T>
Ref<T> adopt(T* object)
{
    return Ref<T>(object);
}

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using CharPtr = std::unique_ptr<gchar, GFree>;

struct GVariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
// A GVariant reference owned by the holder (a call's reply, a signal's
// parameters taken with g_variant_ref).
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GKeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileFree>;

struct ICalComponentFree {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
// A native libical component tree owned by the holder.
using ComponentPtr = std::unique_ptr<icalcomponent, ICalComponentFree>;

struct ICalTimezoneFree {
    void operator()(icaltimezone* zone) const { icaltimezone_free(zone, 1); }
};
// A zone made from a calendar's stored VTIMEZONE, owned by the holder.
using TimezonePtr = std::unique_ptr<icaltimezone, ICalTimezoneFree>;

// Receives a GError through `out()` and keeps it. Owns the error, so it
// cannot be copied.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;

    GError** out() { return &m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    const GError* get() const { return m_error; }
    bool cancelled() const { return m_error && g_error_matches(m_error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
    QString message() const { return m_error ? QString::fromUtf8(m_error->message) : QString(); }
    ~ErrorSlot()
    {
        if (m_error)
            g_error_free(m_error);
    }

private:
    GError* m_error = nullptr;
};

inline QString text(const char* utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// The items of a string array ("as").
inline QStringList strings(GVariant* array)
{
    QStringList items;
    GVariantIter iterator;
    g_variant_iter_init(&iterator, array);
    const gchar* item = nullptr;
    while (g_variant_iter_next(&iterator, "&s", &item))
        items.append(QString::fromUtf8(item));
    return items;
}

} // namespace tarnwick::eds

namespace tarnwick::eds {

// The store's services on the session bus. The numbers are those of the
// interfaces' versions, which the store's releases keep for years.
inline constexpr const char* sourcesService = "org.gnome.evolution.dataserver.Sources5";
inline constexpr const char* sourceManagerPath = "/org/gnome/evolution/dataserver/SourceManager";
inline constexpr const char* sourceInterface = "org.gnome.evolution.dataserver.Source";
inline constexpr const char* calendarService = "org.gnome.evolution.dataserver.Calendar8";
inline constexpr const char* calendarFactoryPath = "/org/gnome/evolution/dataserver/CalendarFactory";
inline constexpr const char* calendarFactoryInterface = "org.gnome.evolution.dataserver.CalendarFactory";
inline constexpr const char* calendarInterface = "org.gnome.evolution.dataserver.Calendar";
inline constexpr const char* calendarViewInterface = "org.gnome.evolution.dataserver.CalendarView";

// How long a reader waits for one answer of the store. The store answers
// from its own cache, a remote calendar's too, within a second or two (an
// opening may first start the calendar's backend); one that takes every call
// and answers none would otherwise hold the reader for D-Bus's own limit of
// minutes, with "Loading your meetings…" shown all along.
inline constexpr std::chrono::milliseconds callLimit{10000};

// A method call that waits for its reply; null with `error` set when it fails.
inline VariantPtr call(GDBusConnection* connection, const char* service, const char* path, const char* interface,
    const char* method, GVariant* arguments, const GVariantType* replyType, int timeoutMs, GCancellable* cancellable,
    ErrorSlot& error)
{
    return VariantPtr(g_dbus_connection_call_sync(connection, service, path, interface, method, arguments, replyType,
        G_DBUS_CALL_FLAGS_NONE, timeoutMs, cancellable, error.out()));
}

// How long the reader's next call to the store may wait: at most the call
// limit, and while a bound stands, no longer than what is left of one call
// limit for every call made under it together. A read that meets a stalled
// store, or one that answers every call late, then costs one wait, however
// many calendars and calls it has. An answer that came promptly (within a
// fiftieth of the limit) costs the bound nothing, so a read that opens and
// reads thousands of calendars of a store that answers each at once is not
// cut short.
class CallBudget {
public:
    using Clock = std::chrono::steady_clock;

    explicit CallBudget(std::chrono::milliseconds limit)
        : m_limit(limit)
    {
    }

    std::chrono::milliseconds limit() const { return m_limit; }
    bool bounded() const { return m_end.has_value(); }
    // The calls from now on share one call limit, until `unbind`.
    void bind() { m_end = Clock::now() + m_limit; }
    void unbind() { m_end.reset(); }
    // Whether the bound ends within `reserve` from now.
    bool endsWithin(std::chrono::milliseconds reserve) const { return m_end && Clock::now() + reserve >= *m_end; }
    // The time the bound ends, less `reserve`; none without a bound.
    std::optional<Clock::time_point> endLess(std::chrono::milliseconds reserve) const
    {
        if (!m_end)
            return std::nullopt;
        return *m_end - reserve;
    }

    // The store answered after `waited`: up to a prompt answer's wait is
    // given back to the bound, which never ends more than a call limit from
    // now. Const: the clients hold the budget to wait as it allows, and their
    // answers move it.
    void answered(Clock::duration waited) const
    {
        if (!m_end)
            return;
        const Clock::duration prompt = m_limit / 50;
        m_end = std::min(*m_end + std::min(waited, prompt), Clock::now() + m_limit);
    }

    // The wait the next call may take, in milliseconds; none once the bound
    // has passed.
    std::optional<int> timeoutMs() const
    {
        if (!m_end)
            return int(m_limit.count());
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_end - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        return int(std::min(left, m_limit).count());
    }

private:
    std::chrono::milliseconds m_limit;
    mutable std::optional<Clock::time_point> m_end;
};

// Binds a budget for as long as it lives, unless an outer bound stands.
class BoundCalls {
public:
    explicit BoundCalls(CallBudget& budget)
        : m_budget(budget.bounded() ? nullptr : &budget)
    {
        if (m_budget)
            m_budget->bind();
    }
    ~BoundCalls()
    {
        if (m_budget)
            m_budget->unbind();
    }
    BoundCalls(const BoundCalls&) = delete;
    BoundCalls& operator=(const BoundCalls&) = delete;

private:
    CallBudget* m_budget;
};

// Fails a call that was not sent because its bound had passed, as one that
// got no answer in time.
inline void budgetSpent(ErrorSlot& error)
{
    g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "The store left earlier calls of this read unanswered.");
}

// A method call within `budget`.
inline VariantPtr call(GDBusConnection* connection, const char* service, const char* path, const char* interface,
    const char* method, GVariant* arguments, const GVariantType* replyType, const CallBudget& budget,
    GCancellable* cancellable, ErrorSlot& error)
{
    const std::optional<int> timeout = budget.timeoutMs();
    if (!timeout) {
        if (arguments)
            g_variant_unref(g_variant_ref_sink(arguments));
        budgetSpent(error);
        return nullptr;
    }
    const auto sent = CallBudget::Clock::now();
    VariantPtr reply = call(connection, service, path, interface, method, arguments, replyType, *timeout, cancellable, error);
    if (reply)
        budget.answered(CallBudget::Clock::now() - sent);
    return reply;
}

// Whether a failed call found no answer within its limit.
inline bool timedOut(const ErrorSlot& error)
{
    return error.get() && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
}

// Whether a call was answered in a shape other than the one asked for: a
// reply of another type, or one whose contents the reader could not use.
inline bool wrongShape(const ErrorSlot& error)
{
    const GError* e = error.get();
    return e
        && (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT)
            || g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE));
}

// Whether a failed call says that the object or the service behind it has
// gone (its process ended or the bus closed), rather than that the call was
// refused.
inline bool peerGone(const ErrorSlot& error)
{
    const GError* e = error.get();
    if (!e)
        return false;
    if (e->domain == G_IO_ERROR)
        return e->code == G_IO_ERROR_CLOSED;
    if (e->domain != G_DBUS_ERROR)
        return false;
    switch (e->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
    case G_DBUS_ERROR_UNKNOWN_METHOD:
        return true;
    default:
        return false;
    }
}

} // namespace tarnwick::eds
