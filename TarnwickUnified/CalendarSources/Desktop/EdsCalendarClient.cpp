#include "CalendarSources/Desktop/EdsCalendarClient.h"

namespace tarnwick {

namespace {

// Remote calendars may take long to answer; the store's own client waits
// as long.
constexpr int callTimeoutMs = 3 * 60 * 1000;

// The backend lists its properties as name, value, name, value…, each value
// in GVariant's text form.
std::map<std::string, eds::VariantPtr, std::less<>> propertiesIn(GVariant* list)
{
    std::map<std::string, eds::VariantPtr, std::less<>> properties;
    const QStringList items = eds::strings(list);
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        // The parsed value is the caller's own reference, not a floating one.
        eds::VariantPtr value(g_variant_parse(nullptr, items[i + 1].toUtf8().constData(), nullptr, nullptr, nullptr));
        if (value)
            properties.emplace(items[i].toStdString(), std::move(value));
    }
    return properties;
}

QString stringProperty(const std::map<std::string, eds::VariantPtr, std::less<>>& properties, std::string_view name)
{
    const auto found = properties.find(name);
    if (found == properties.end() || !g_variant_is_of_type(found->second.get(), G_VARIANT_TYPE_STRING))
        return {};
    return eds::text(g_variant_get_string(found->second.get(), nullptr));
}

} // namespace

EdsCalendarClient::EdsCalendarClient(Opening, eds::Ref<GDBusConnection> connection, QByteArray service, QByteArray path)
    : m_connection(std::move(connection))
    , m_service(std::move(service))
    , m_path(std::move(path))
{
}

std::unique_ptr<EdsCalendarClient> EdsCalendarClient::open(
    GDBusConnection* connection, const QString& uid, GCancellable* cancellable, eds::ErrorSlot& error)
{
    const eds::VariantPtr opened = eds::call(connection, eds::calendarService, eds::calendarFactoryPath,
        eds::calendarFactoryInterface, "OpenCalendar", g_variant_new("(s)", uid.toUtf8().constData()),
        G_VARIANT_TYPE("(ss)"), callTimeoutMs, cancellable, error);
    if (!opened)
        return nullptr;
    const gchar* path = nullptr;
    const gchar* service = nullptr;
    g_variant_get(opened.get(), "(&s&s)", &path, &service);
    if (!g_variant_is_object_path(path) || !g_dbus_is_name(service)) {
        g_set_error_literal(error.out(), G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "The calendar factory gave no calendar.");
        return nullptr;
    }
    auto client = std::make_unique<EdsCalendarClient>(
        Opening{}, eds::Ref<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(connection))), service, path);
    // The backend serves nothing before it is opened.
    if (!client->call(eds::calendarInterface, path, "Open", nullptr, G_VARIANT_TYPE("(as)"), cancellable, error))
        return nullptr;
    return client;
}

EdsCalendarClient::~EdsCalendarClient()
{
    unwatch();
    if (m_gone)
        return;
    // Not waited for: the factory also lets go of a calendar whose client leaves the bus.
    g_dbus_connection_call(m_connection.get(), m_service.constData(), m_path.constData(), eds::calendarInterface,
        "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

eds::VariantPtr EdsCalendarClient::call(const char* interface, const char* path, const char* method,
    GVariant* arguments, const GVariantType* replyType, GCancellable* cancellable, eds::ErrorSlot& error)
{
    eds::VariantPtr reply = eds::call(m_connection.get(), m_service.constData(), path, interface, method, arguments,
        replyType, callTimeoutMs, cancellable, error);
    if (!reply && eds::peerGone(error))
        m_gone = true;
    return reply;
}

std::optional<EdsCalendarClient::BackendProperties> EdsCalendarClient::properties(
    GCancellable* cancellable, eds::ErrorSlot& error)
{
    const eds::VariantPtr reply = call(eds::calendarInterface, m_path.constData(), "RetrieveProperties", nullptr,
        G_VARIANT_TYPE("(as)"), cancellable, error);
    if (!reply)
        return std::nullopt;
    const eds::VariantPtr list(g_variant_get_child_value(reply.get(), 0));
    const auto properties = propertiesIn(list.get());
    BackendProperties found{
        .revision = stringProperty(properties, "revision").toUtf8(),
        .calendarAddress = stringProperty(properties, "cal-email-address"),
    };
    if (const auto capabilities = properties.find(std::string_view("capabilities"));
        capabilities != properties.end() && g_variant_is_of_type(capabilities->second.get(), G_VARIANT_TYPE_STRING_ARRAY))
        found.capabilities = eds::strings(capabilities->second.get());
    return found;
}

std::optional<std::vector<eds::ComponentPtr>> EdsCalendarClient::objects(
    const QByteArray& query, GCancellable* cancellable, eds::ErrorSlot& error)
{
    const eds::VariantPtr reply = call(eds::calendarInterface, m_path.constData(), "GetObjectList",
        g_variant_new("(s)", query.constData()), G_VARIANT_TYPE("(as)"), cancellable, error);
    if (!reply)
        return std::nullopt;
    std::vector<eds::ComponentPtr> components;
    GVariantIter* items = nullptr;
    g_variant_get(reply.get(), "(as)", &items);
    const gchar* text = nullptr;
    while (g_variant_iter_loop(items, "&s", &text)) {
        // A record that libical cannot read is left out, as the store's own client does.
        if (icalcomponent* component = icalcomponent_new_from_string(text))
            components.emplace_back(component);
    }
    g_variant_iter_free(items);
    return components;
}

void EdsCalendarClient::refreshFromServer(std::chrono::milliseconds interval)
{
    const auto now = std::chrono::steady_clock::now();
    if (m_gone || (m_refreshAsked && now - *m_refreshAsked < interval))
        return;
    m_refreshAsked = now;
    g_dbus_connection_call(m_connection.get(), m_service.constData(), m_path.constData(), eds::calendarInterface,
        "Refresh", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

icaltimezone* EdsCalendarClient::timezone(const char* tzid, GCancellable* cancellable)
{
    if (const auto found = m_zones.find(std::string_view(tzid)); found != m_zones.end())
        return found->second.get();
    eds::ErrorSlot error;
    const eds::VariantPtr reply = call(eds::calendarInterface, m_path.constData(), "GetTimezone",
        g_variant_new("(s)", tzid), G_VARIANT_TYPE("(s)"), cancellable, error);
    eds::TimezonePtr zone;
    if (reply) {
        const gchar* text = nullptr;
        g_variant_get(reply.get(), "(&s)", &text);
        eds::ComponentPtr component(icalcomponent_new_from_string(text));
        if (component && icalcomponent_isa(component.get()) == ICAL_VTIMEZONE_COMPONENT) {
            zone.reset(icaltimezone_new());
            // The zone takes the component.
            if (!icaltimezone_set_component(zone.get(), component.get()))
                zone.reset();
            else
                component.release();
        }
    }
    // A cancelled ask is asked again next time; a calendar without the zone is not.
    if (error.cancelled())
        return nullptr;
    return m_zones.emplace(std::string(tzid), std::move(zone)).first->second.get();
}

bool EdsCalendarClient::watch(std::function<void()> onChange, GCancellable* cancellable, eds::ErrorSlot& error)
{
    if (watching())
        return true;
    const eds::VariantPtr reply = call(eds::calendarInterface, m_path.constData(), "GetView",
        g_variant_new("(s)", "#t"), G_VARIANT_TYPE("(o)"), cancellable, error);
    if (!reply)
        return false;
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    m_viewPath = path;
    m_onChange = std::move(onChange);
    // Matched by the view's own path rather than by sender: the factory may
    // hand the view to a backend process of its own, which sends its notices
    // under another name. A forged notice would only cause a reread.
    m_viewSubscription = g_dbus_connection_signal_subscribe(m_connection.get(), nullptr, eds::calendarViewInterface,
        nullptr, m_viewPath.constData(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &EdsCalendarClient::viewNotice, this, nullptr);
    // Only changes matter, not the events already there (no initial
    // notices), and of those only that they happened.
    const char* uidOnly[] = {"UID", nullptr};
    if (!call(eds::calendarViewInterface, m_viewPath.constData(), "SetFlags", g_variant_new("(u)", 0u), nullptr,
            cancellable, error)
        || !call(eds::calendarViewInterface, m_viewPath.constData(), "SetFieldsOfInterest",
            g_variant_new("(^as)", uidOnly), nullptr, cancellable, error)
        || !call(eds::calendarViewInterface, m_viewPath.constData(), "Start", nullptr, nullptr, cancellable, error)) {
        unwatch();
        return false;
    }
    return true;
}

void EdsCalendarClient::unwatch()
{
    if (!watching())
        return;
    g_dbus_connection_signal_unsubscribe(m_connection.get(), m_viewSubscription);
    m_viewSubscription = 0;
    if (!m_gone) {
        for (const char* method : {"Stop", "Dispose"}) {
            g_dbus_connection_call(m_connection.get(), m_service.constData(), m_viewPath.constData(),
                eds::calendarViewInterface, method, nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                nullptr, nullptr);
        }
    }
    m_viewPath.clear();
    m_onChange = {};
}

void EdsCalendarClient::viewNotice(
    GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*, gpointer self)
{
    const std::string_view name(signal);
    if (name != "ObjectsAdded" && name != "ObjectsModified" && name != "ObjectsRemoved")
        return;
    auto* client = static_cast<EdsCalendarClient*>(self);
    if (client->m_onChange)
        client->m_onChange();
}

} // namespace tarnwick
