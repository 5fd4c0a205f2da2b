#include "TestSupport/EdsClientLibrary.h"
#include "CalendarSources/Desktop/EventKitProvider.h"
#include "StoreBus.h"
#include "TestSupport/AwaitTask.h"
#include "TestSupport/StalledCalendarStore.h"
#include "TestSupport/TestSession.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <vector>
#include <functional>
#include <thread>

// The reader against a store whose registry's name another process takes:
// on a bus of the test's own, where the real store starts on demand.

namespace tarnwick {
namespace registry_takeover {

using namespace std::chrono_literals;

const QLatin1String childMarker("PELLMOOR_REGISTRY_TAKEOVER_CHILD");

Instant at(const char* isoUTC)
{
    return Instant::fromDateTime(QDateTime::fromString(QString::fromLatin1(isoUTC), Qt::ISODate));
}

// Writes one event into the store's built-in calendar through the store's
// own client, which is dropped again: it must not watch the registry while
// another process holds its name.
void addToBuiltinCalendar(const char* uid, const char* title)
{
    eds::ErrorSlot error;
    const auto registry = eds::adopt(e_source_registry_new_sync(nullptr, error.out()));
    ASSERT_TRUE(registry) << error.message().toStdString();
    const auto source = eds::adopt(e_source_registry_ref_source(registry.get(), "system-calendar"));
    ASSERT_TRUE(source);
    eds::Ref<ECalClient> client;
    // The factory may learn of the registry a moment after it starts.
    for (int attempt = 0; !client && attempt < 50; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(100ms);
        eds::ErrorSlot failure;
        client = eds::adopt(E_CAL_CLIENT(
            e_cal_client_connect_sync(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), nullptr, failure.out())));
    }
    ASSERT_TRUE(client);
    const std::string vevent = std::string("BEGIN:VEVENT\r\nUID:") + uid + "\r\nSUMMARY:" + title
        + "\r\nDTSTART:20241212T100000Z\r\nDTEND:20241212T110000Z\r\nEND:VEVENT\r\n";
    const auto component = eds::adopt(i_cal_component_new_from_string(vevent.c_str()));
    ASSERT_TRUE(e_cal_client_create_object_sync(
        client.get(), component.get(), E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr, error.out()))
        << error.message().toStdString();
}

// The titles of the built-in calendar's events in a read that succeeded,
// reading again as the strip would while the store is starting afresh.
QStringList titlesRead(EventKitProvider& provider)
{
    QDeadlineTimer deadline(20000);
    for (;;) {
        const auto read = testing::await(
            provider.read(at("2024-12-10T00:00:00Z"), at("2024-12-20T00:00:00Z"), {QStringLiteral("system-calendar")}, {}));
        if (read.hasValue()) {
            QStringList titles;
            for (const Event& event : read->events)
                titles << event.title;
            titles.sort();
            return titles;
        }
        if (deadline.hasExpired())
            return {QStringLiteral("no read succeeded: ") + read.error().localizedDescription()};
        std::this_thread::sleep_for(200ms);
    }
}

// Runs the event loop until `done` holds or the time is up.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// A call to the bus itself.
eds::VariantPtr askBus(GDBusConnection* connection, const char* method, GVariant* arguments, const char* replyType)
{
    eds::ErrorSlot error;
    eds::VariantPtr reply = eds::call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        method, arguments, G_VARIANT_TYPE(replyType), 10000, nullptr, error);
    EXPECT_TRUE(reply) << method << ": " << error.message().toStdString();
    return reply;
}

guint32 soleNumber(const eds::VariantPtr& reply)
{
    guint32 number = 0;
    if (reply)
        g_variant_get(reply.get(), "(u)", &number);
    return number;
}

void takeOverTheRegistryAndSignalInTheWrongShapes()
{
    addToBuiltinCalendar("before-1", "Before");
    EventKitProvider provider;
    ASSERT_TRUE(testing::await(provider.connect()).hasValue());
    ASSERT_EQ(titlesRead(provider), QStringList{QStringLiteral("Before")});
    int changes = 0;
    QObject context;
    QObject::connect(&provider, &EventKitProvider::storeChanged, &context, [&changes] { ++changes; });

    eds::ErrorSlot error;
    const auto emitter = eds::adopt(g_dbus_connection_new_for_address_sync(qgetenv("DBUS_SESSION_BUS_ADDRESS").constData(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    ASSERT_TRUE(emitter) << error.message().toStdString();
    // Queued behind the registry, the emitter gets its name the moment the
    // registry dies, before anything can start another.
    constexpr guint32 inQueue = 2;
    ASSERT_EQ(soleNumber(askBus(emitter.get(), "RequestName", g_variant_new("(su)", eds::sourcesService, 0u), "(u)")), inQueue);
    const guint32 registry = soleNumber(
        askBus(emitter.get(), "GetConnectionUnixProcessID", g_variant_new("(s)", eds::sourcesService), "(u)"));
    ASSERT_GT(registry, 0u);
    ASSERT_EQ(::kill(pid_t(registry), SIGKILL), 0);
    const QByteArray emitterName = g_dbus_connection_get_unique_name(emitter.get());
    ASSERT_TRUE(waitFor(
        [&] {
            const eds::VariantPtr owner = askBus(emitter.get(), "GetNameOwner", g_variant_new("(s)", eds::sourcesService), "(s)");
            const gchar* name = nullptr;
            if (owner)
                g_variant_get(owner.get(), "(&s)", &name);
            return emitterName == name;
        },
        15000ms));
    // The reader hears of the new owner; then all is quiet.
    EXPECT_TRUE(waitFor([&] { return changes > 0; }, 15000ms));
    for (int before = -1; before != changes;) {
        before = changes;
        waitFor([] { return false; }, 500ms);
    }
    changes = 0;

    const char* source = "/org/gnome/evolution/dataserver/SourceManager/Source_0";
    const struct {
        const char* path;
        const char* interface;
        const char* member;
        const char* parameters;
    } signals[] = {
        {source, "org.freedesktop.DBus.Properties", "PropertiesChanged", "('org.gnome.evolution.dataserver.Source',)"},
        {source, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            "('org.gnome.evolution.dataserver.Source', 'Data', 'Data')"},
        {eds::sourceManagerPath, "org.freedesktop.DBus.ObjectManager", "InterfacesAdded", "('Source_9',)"},
        // Only this one says that a source changed.
        {source, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            "('org.gnome.evolution.dataserver.Source', {'Data': <'[Data Source]'>}, @as [])"},
    };
    for (const auto& signal : signals) {
        GVariant* parameters = g_variant_parse(nullptr, signal.parameters, nullptr, nullptr, nullptr);
        ASSERT_TRUE(parameters) << signal.parameters;
        ASSERT_TRUE(g_dbus_connection_emit_signal(
            emitter.get(), nullptr, signal.path, signal.interface, signal.member, parameters, error.out()))
            << error.message().toStdString();
    }
    ASSERT_TRUE(g_dbus_connection_flush_sync(emitter.get(), nullptr, error.out()));
    // Delivered in order: the notice that counts comes after the others were handled.
    EXPECT_TRUE(waitFor([&] { return changes > 0; }, 15000ms));

    // The name comes free, the registry starts again on demand, and the
    // reader reads the calendar again: not from its memo, which the notices
    // made stale. (What the store's backend then holds is the store's
    // affair: after its registry was killed it may keep serving an older
    // copy for a while.)
    askBus(emitter.get(), "ReleaseName", g_variant_new("(s)", eds::sourcesService), "(u)");
    EXPECT_EQ(titlesRead(provider), QStringList{QStringLiteral("Before")});
}

TEST(EdsCalendarStore, SignalsOfAnyShapeFromWhoeverTookTheRegistrysNameLeaveTheReaderReading)
{
    REQUIRE_TEST_SESSION();
    if (qEnvironmentVariableIsSet(childMarker.data())) {
        takeOverTheRegistryAndSignalInTheWrongShapes();
        return;
    }
    testing::StoreBus bus(/*realStore=*/true);
    ASSERT_TRUE(bus.started());
    const auto failure = bus.runCurrentTestOnIt(childMarker, 180000);
    EXPECT_FALSE(failure) << failure.value_or("");
}

} // namespace registry_takeover

namespace silent_store {

using namespace std::chrono_literals;

const QLatin1String childMarker("PELLMOOR_SILENT_STORE_CHILD");

// Stands in for the store on a bus of the test's own: its registry lists two
// calendars, and its factory opens them, served by the stand-in itself, and
// answers every call but the listing of events, which it takes and never
// answers. Answers on the connection's own thread, from a message filter.
class SilentStore {
public:
    explicit SilentStore(const QByteArray& address)
    {
        eds::ErrorSlot error;
        m_connection = eds::adopt(g_dbus_connection_new_for_address_sync(address.constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, error.out()));
        if (!m_connection)
            return;
        m_filter = g_dbus_connection_add_filter(m_connection.get(), &SilentStore::answer, this, nullptr);
        for (const char* name : {eds::sourcesService, eds::calendarService}) {
            const eds::VariantPtr owned = eds::call(m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u /* do not queue */),
                G_VARIANT_TYPE("(u)"), 10000, nullptr, error);
            guint32 result = 0;
            if (owned)
                g_variant_get(owned.get(), "(u)", &result);
            m_owned = m_owned && result == 1;
        }
    }
    ~SilentStore()
    {
        if (!m_connection)
            return;
        g_dbus_connection_remove_filter(m_connection.get(), m_filter);
        std::lock_guard lock(m_mutex);
        for (GDBusMessage* held : m_held)
            g_object_unref(held);
    }
    SilentStore(const SilentStore&) = delete;
    SilentStore& operator=(const SilentStore&) = delete;

    bool ready() const { return m_connection && m_owned; }
    int held()
    {
        std::lock_guard lock(m_mutex);
        return int(m_held.size());
    }

private:
    static GDBusMessage* answer(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer self)
    {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
            return message;
        auto* store = static_cast<SilentStore*>(self);
        const std::string_view member(g_dbus_message_get_member(message));
        if (member == "GetObjectList") {
            std::lock_guard lock(store->m_mutex);
            store->m_held.push_back(message); // the filter's reference, kept
            return nullptr;
        }
        GVariant* body = nullptr;
        if (member == "GetManagedObjects") {
            body = g_variant_parse(nullptr,
                "({objectpath '/org/gnome/evolution/dataserver/SourceManager/Source_0': "
                "{'org.gnome.evolution.dataserver.Source': {'UID': <'system-calendar'>, 'Data': <'[Data Source]\\nDisplayName=Personal\\n'>}},"
                " objectpath '/org/gnome/evolution/dataserver/SourceManager/Source_1': "
                "{'org.gnome.evolution.dataserver.Source': {'UID': <'silent'>, "
                "'Data': <'[Data Source]\\nDisplayName=Silent\\n[Calendar]\\nBackendName=local\\n'>}},"
                " objectpath '/org/gnome/evolution/dataserver/SourceManager/Source_2': "
                "{'org.gnome.evolution.dataserver.Source': {'UID': <'also-silent'>, "
                "'Data': <'[Data Source]\\nDisplayName=Also silent\\n[Calendar]\\nBackendName=local\\n'>}}},)",
                nullptr, nullptr, nullptr);
        } else if (member == "OpenCalendar") {
            body = g_variant_new("(ss)", "/org/example/Silent", g_dbus_connection_get_unique_name(connection));
        } else if (member == "Open" || member == "RetrieveProperties") {
            body = g_variant_new("(as)", nullptr);
        } else if (member == "GetView") {
            body = g_variant_new("(o)", "/org/example/SilentView");
        }
        GDBusMessage* reply = g_dbus_message_new_method_reply(message);
        if (body)
            g_dbus_message_set_body(reply, body);
        g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
        g_object_unref(message);
        return nullptr;
    }

    eds::Ref<GDBusConnection> m_connection;
    guint m_filter = 0;
    bool m_owned = true;
    std::mutex m_mutex;
    std::vector<GDBusMessage*> m_held; // guarded by m_mutex
};

void readFromASilentStore()
{
    SilentStore store(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(store.ready());
    // The bound made short: the program waits ten seconds.
    EventKitProvider provider(1000ms);
    ASSERT_TRUE(testing::await(provider.connect()).hasValue());

    for (int read = 0; read < 2; ++read) {
        const auto result = testing::await(provider.read(registry_takeover::at("2024-12-10T00:00:00Z"),
            registry_takeover::at("2024-12-20T00:00:00Z"), {QStringLiteral("silent"), QStringLiteral("also-silent")}, {}));
        ASSERT_FALSE(result.hasValue());
        EXPECT_EQ(result.error().code, CalendarSourceErrorCode::notAnswering);
        // Still readable: the store is asked again the next time.
        EXPECT_EQ(provider.permission(), CalendarPermission::fullAccess);
        // The process that left one listing unanswered is not asked for the
        // other calendar it serves.
        EXPECT_EQ(store.held(), read + 1);
    }
}

TEST(EdsCalendarStore, AReadTheStoreNeverAnswersFailsAsNotAnsweringAfterTheBound)
{
    REQUIRE_TEST_SESSION();
    if (qEnvironmentVariableIsSet(childMarker.data())) {
        readFromASilentStore();
        return;
    }
    testing::StoreBus bus(/*realStore=*/false);
    ASSERT_TRUE(bus.started());
    // Without a bound the read would wait for D-Bus's three minutes.
    const auto failure = bus.runCurrentTestOnIt(childMarker, 90000);
    EXPECT_FALSE(failure) << failure.value_or("");
}

} // namespace silent_store

namespace stalled_factory {

using namespace std::chrono_literals;
using Shape = testing::StalledCalendarStore::Shape;

const QLatin1String childMarker("PELLMOOR_STALLED_FACTORY_CHILD");

// Eight calendars, of which some stall in one call: the read waits for the
// store once, not once per calendar, and still reads those that answered.
void readEightCalendarsOfAStalledStore()
{
    // The bound made short: the program waits ten seconds.
    constexpr auto limit = 2000ms;
    struct Case {
        const char* name;
        Shape shape;
        std::optional<int> meetings; // absent: the read fails as `failure`
        CalendarSourceErrorCode failure = CalendarSourceErrorCode::notAnswering;
    };
    const Case cases[] = {
        {"six never opened", {.answering = 2, .stalled = 6}, 2},
        {"every call of each answered late, yet within its own limit", {.stalled = 8, .stallAt = "*", .delay = 1800ms},
            std::nullopt},
        {"six whose listing never comes", {.answering = 2, .stalled = 6, .stallAt = "GetObjectList"}, 2},
        // Not a matter of access: the store answered, in another shape.
        {"every opening answered in another shape", {.answering = 8, .wrongShapeAt = "OpenCalendar"}, std::nullopt,
            CalendarSourceErrorCode::unreadableAnswer},
        {"every listing answered in another shape", {.answering = 8, .wrongShapeAt = "GetObjectList"}, std::nullopt,
            CalendarSourceErrorCode::unreadableAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::StalledCalendarStore store(qgetenv("DBUS_SESSION_BUS_ADDRESS"), c.shape);
        ASSERT_TRUE(store.ready());
        EventKitProvider provider(limit);
        ASSERT_TRUE(testing::await(provider.connect()).hasValue());
        QSet<QString> selected;
        for (const QString& uid : store.uids())
            selected.insert(uid);
        const auto started = std::chrono::steady_clock::now();
        const auto result = testing::await(provider.read(
            registry_takeover::at("2024-12-10T00:00:00Z"), registry_takeover::at("2024-12-20T00:00:00Z"), selected, {}));
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, limit * 3 / 2);
        if (!c.meetings) {
            ASSERT_FALSE(result.hasValue());
            EXPECT_EQ(rawText(result.error().code), rawText(c.failure));
            continue;
        }
        ASSERT_TRUE(result.hasValue()) << result.error().localizedDescription().toStdString();
        QStringList titles;
        for (const Event& event : result->events)
            titles.append(event.title);
        titles.sort();
        ASSERT_EQ(c.meetings, 2);
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Meeting a0"), QStringLiteral("Meeting a1")}));
    }
}

TEST(EdsCalendarStore, AStalledStoreCostsAReadOneWaitWhateverTheCallAndTheNumberOfCalendars)
{
    REQUIRE_TEST_SESSION();
    if (qEnvironmentVariableIsSet(childMarker.data())) {
        readEightCalendarsOfAStalledStore();
        return;
    }
    testing::StoreBus bus(/*realStore=*/false);
    ASSERT_TRUE(bus.started());
    const auto failure = bus.runCurrentTestOnIt(childMarker, 120000);
    EXPECT_FALSE(failure) << failure.value_or("");
}

} // namespace stalled_factory
} // namespace tarnwick
