#pragma once

// A stand-in for the desktop calendar store whose calendar factory stalls,
// on a D-Bus bus of the caller's own (PrivateStoreBus): a test or a
// benchmark takes the store's names there without taking them from anyone.
#include <gio/gio.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryFile>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarnwick::testing {

// A bus daemon on which nothing starts on demand.
class PrivateStoreBus {
public:
    PrivateStoreBus()
    {
        if (!m_config.open())
            return;
        m_config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        m_config.flush();
        m_daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--nofork"), QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                QStringLiteral("--config-file=") + m_config.fileName()});
        QDeadlineTimer deadline(10000);
        while (!m_address.contains('\n') && !deadline.hasExpired() && m_daemon.state() != QProcess::NotRunning) {
            m_daemon.waitForReadyRead(100);
            m_address += m_daemon.readAllStandardOutput();
        }
    }
    ~PrivateStoreBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    PrivateStoreBus(const PrivateStoreBus&) = delete;
    PrivateStoreBus& operator=(const PrivateStoreBus&) = delete;

    bool started() const { return m_address.contains('\n'); }
    QByteArray address() const { return m_address.trimmed(); }

private:
    QTemporaryFile m_config;
    QProcess m_daemon;
    QByteArray m_address;
};

// The store's registry, listing the built-in calendar and `answering` plus
// `stalled` more, and its calendar factory, which opens them. It serves the
// calendars itself: each lists one meeting, "Meeting <uid>", on 12 December
// 2024 from 10:00 to 11:00 UTC. Every call named `stallAt` about a stalled
// calendar (every one when it is "*"), is held for `delay`, forever when
// that is absent. Answers from a message filter on the connection's own
// thread.
class StalledCalendarStore {
public:
    struct Shape {
        int answering = 0;
        int stalled = 0;
        std::string stallAt = "OpenCalendar";
        std::optional<std::chrono::milliseconds> delay; // absent: never answered
        // A call answered at once, of every calendar, with a reply of another shape.
        std::string wrongShapeAt;
    };

    StalledCalendarStore(const QByteArray& address, Shape shape)
        : m_shape(shape)
    {
        GError* error = nullptr;
        m_connection = g_dbus_connection_new_for_address_sync(address.constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!m_connection) {
            g_clear_error(&error);
            return;
        }
        m_filter = g_dbus_connection_add_filter(m_connection, &StalledCalendarStore::answer, this, nullptr);
        for (const char* name : {"org.gnome.evolution.dataserver.Sources5", "org.gnome.evolution.dataserver.Calendar8"}) {
            GVariant* owned = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u /* do not queue */),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
            guint32 result = 0;
            if (owned) {
                g_variant_get(owned, "(u)", &result);
                g_variant_unref(owned);
            }
            g_clear_error(&error);
            m_owned = m_owned && result == 1;
        }
        m_sender = std::thread([this] { sendHeld(); });
    }
    ~StalledCalendarStore()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_sender.joinable())
            m_sender.join();
        if (!m_connection)
            return;
        g_dbus_connection_remove_filter(m_connection, m_filter);
        for (Held& held : m_held)
            g_object_unref(held.reply);
        // Gives the names up for the next stand-in.
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    StalledCalendarStore(const StalledCalendarStore&) = delete;
    StalledCalendarStore& operator=(const StalledCalendarStore&) = delete;

    bool ready() const { return m_connection && m_owned; }

    static QString answeringUid(int i) { return QStringLiteral("answering-%1").arg(i); }
    static QString stalledUid(int i) { return QStringLiteral("stalled-%1").arg(i); }
    std::vector<QString> uids() const
    {
        std::vector<QString> all;
        for (int i = 0; i < m_shape.answering; ++i)
            all.push_back(answeringUid(i));
        for (int i = 0; i < m_shape.stalled; ++i)
            all.push_back(stalledUid(i));
        return all;
    }

private:
    struct Held {
        std::chrono::steady_clock::time_point due;
        GDBusMessage* reply;
    };

    static constexpr std::string_view calendarPath = "/org/example/Calendar/";

    GVariant* registry() const
    {
        GVariantBuilder objects;
        g_variant_builder_init(&objects, G_VARIANT_TYPE("a{oa{sa{sv}}}"));
        std::vector<QString> all{QStringLiteral("system-calendar")};
        for (const QString& uid : uids())
            all.push_back(uid);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const QByteArray uid = all[i].toUtf8();
            const QByteArray path = "/org/gnome/evolution/dataserver/SourceManager/Source_" + QByteArray::number(qulonglong(i));
            const QByteArray data = "[Data Source]\nDisplayName=" + uid + "\n[Calendar]\nBackendName=local\n";
            GVariantBuilder properties;
            g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&properties, "{sv}", "UID", g_variant_new_string(uid.constData()));
            g_variant_builder_add(&properties, "{sv}", "Data", g_variant_new_string(data.constData()));
            GVariantBuilder interfaces;
            g_variant_builder_init(&interfaces, G_VARIANT_TYPE("a{sa{sv}}"));
            g_variant_builder_add(&interfaces, "{sa{sv}}", "org.gnome.evolution.dataserver.Source", &properties);
            g_variant_builder_add(&objects, "{oa{sa{sv}}}", path.constData(), &interfaces);
        }
        return g_variant_new("(a{oa{sa{sv}}})", &objects);
    }

    static std::string meeting(std::string_view uid)
    {
        return "BEGIN:VEVENT\r\nUID:" + std::string(uid) + "\r\nSUMMARY:Meeting " + std::string(uid)
            + "\r\nDTSTART:20241212T100000Z\r\nDTEND:20241212T110000Z\r\nEND:VEVENT\r\n";
    }

    // The reply to a call, and whether it is held back.
    std::pair<GVariant*, bool> reply(GDBusConnection* connection, GDBusMessage* message) const
    {
        const std::string_view member(g_dbus_message_get_member(message));
        const std::string_view path(g_dbus_message_get_path(message));
        GVariant* arguments = g_dbus_message_get_body(message);
        if (member == m_shape.wrongShapeAt)
            return {g_variant_new("(u)", 7u), false};
        if (member == "GetManagedObjects")
            return {registry(), false};
        const bool stalls = m_shape.stallAt == "*" || m_shape.stallAt == member;
        if (member == "OpenCalendar") {
            const gchar* uid = nullptr;
            g_variant_get(arguments, "(&s)", &uid);
            const bool stalled = g_str_has_prefix(uid, "stalled");
            const std::string served = std::string(calendarPath) + (stalled ? "s" : "a")
                + std::string(uid + std::string_view(uid).find('-') + 1);
            return {g_variant_new("(ss)", served.c_str(), g_dbus_connection_get_unique_name(connection)), stalled && stalls};
        }
        // The stalled calendars' objects are served under "s…".
        const bool held = stalls && path.starts_with(std::string(calendarPath) + "s");
        if (member == "Open" || member == "RetrieveProperties")
            return {g_variant_new("(as)", nullptr), held};
        if (member == "GetView")
            return {g_variant_new("(o)", (std::string(path) + "/View").c_str()), held};
        if (member == "GetObjectList") {
            const gchar* query = nullptr;
            g_variant_get(arguments, "(&s)", &query);
            GVariantBuilder listed;
            g_variant_builder_init(&listed, G_VARIANT_TYPE("as"));
            // The single events' query; the recurring ones' finds none.
            if (g_str_has_prefix(query, "(and")) {
                const std::string uid = path.starts_with(calendarPath) ? std::string(path.substr(calendarPath.size())) : "x";
                g_variant_builder_add(&listed, "s", meeting(uid).c_str());
            }
            return {g_variant_new("(as)", &listed), held};
        }
        return {nullptr, held};
    }

    static GDBusMessage* answer(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer self)
    {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        auto* store = static_cast<StalledCalendarStore*>(self);
        const auto [body, held] = store->reply(connection, message);
        GDBusMessage* reply = g_dbus_message_new_method_reply(message);
        if (body)
            g_dbus_message_set_body(reply, body);
        g_object_unref(message);
        if (!held) {
            g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
            g_object_unref(reply);
            return nullptr;
        }
        {
            std::lock_guard lock(store->m_mutex);
            const auto due = store->m_shape.delay ? std::chrono::steady_clock::now() + *store->m_shape.delay
                                                  : std::chrono::steady_clock::time_point::max();
            store->m_held.push_back(Held{.due = due, .reply = reply});
        }
        store->m_wake.notify_all();
        return nullptr;
    }

    // Sends each held reply when it falls due.
    void sendHeld()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            auto next = std::chrono::steady_clock::time_point::max();
            for (auto held = m_held.begin(); held != m_held.end();) {
                if (held->due <= std::chrono::steady_clock::now()) {
                    g_dbus_connection_send_message(m_connection, held->reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
                    g_object_unref(held->reply);
                    held = m_held.erase(held);
                } else {
                    next = std::min(next, held->due);
                    ++held;
                }
            }
            if (next == std::chrono::steady_clock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, next);
        }
    }

    Shape m_shape;
    GDBusConnection* m_connection = nullptr;
    guint m_filter = 0;
    bool m_owned = true;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Held> m_held; // guarded by m_mutex
    bool m_stopping = false;  // guarded by m_mutex
    std::thread m_sender;
};

} // namespace tarnwick::testing
