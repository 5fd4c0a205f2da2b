#include "CalendarSources/Desktop/EdsCalendarClient.h"

#include "CalendarSources/Desktop/EdsMessages.h"

namespace tarnwick {

namespace {

// A reply that came but says nothing the reader can use fails the call as a
// refused one would: the caller tells the two apart only by the message.
void invalidReply(eds::ErrorSlot& error, const char* what)
{
    g_set_error_literal(error.out(), G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE, what);
}

} // namespace

EdsCalendarClient::EdsCalendarClient(Opening, eds::Ref<GDBusConnection> connection, QByteArray service, QByteArray path,
    std::chrono::milliseconds callLimit)
    : m_connection(std::move(connection))
    , m_service(std::move(service))
    , m_path(std::move(path))
    , m_callLimit(callLimit)
{
}

std::unique_ptr<EdsCalendarClient> EdsCalendarClient::open(GDBusConnection* connection, const QString& uid,
    GCancellable* cancellable, eds::ErrorSlot& error, std::chrono::milliseconds callLimit)
{
    const eds::VariantPtr opened = eds::call(connection, eds::calendarService, eds::calendarFactoryPath,
        eds::calendarFactoryInterface, "OpenCalendar", g_variant_new("(s)", uid.toUtf8().constData()),
        G_VARIANT_TYPE("(ss)"), int(callLimit.count()), cancellable, error);
    if (!opened)
        return nullptr;
    const std::optional<EdsMessages::OpenedCalendar> calendar = EdsMessages::openedCalendar(opened.get());
    if (!calendar) {
        invalidReply(error, "The calendar factory gave no calendar.");
        return nullptr;
    }
    auto client = std::make_unique<EdsCalendarClient>(Opening{},
        eds::Ref<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(connection))), calendar->service, calendar->path,
        callLimit);
    // The backend serves nothing before it is opened.
    if (!client->call(eds::calendarInterface, calendar->path.constData(), "Open", nullptr, G_VARIANT_TYPE("(as)"),
            cancellable, error))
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
        replyType, int(m_callLimit.count()), cancellable, error);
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
    std::optional<BackendProperties> found = EdsMessages::backendProperties(reply.get());
    if (!found)
        invalidReply(error, "The calendar gave no properties.");
    return found;
}

std::optional<std::vector<eds::ComponentPtr>> EdsCalendarClient::objects(
    const QByteArray& query, GCancellable* cancellable, eds::ErrorSlot& error)
{
    const eds::VariantPtr reply = call(eds::calendarInterface, m_path.constData(), "GetObjectList",
        g_variant_new("(s)", query.constData()), G_VARIANT_TYPE("(as)"), cancellable, error);
    if (!reply)
        return std::nullopt;
    const std::optional<std::vector<std::string_view>> texts = EdsMessages::stringList(reply.get());
    if (!texts) {
        invalidReply(error, "The calendar gave no event list.");
        return std::nullopt;
    }
    std::vector<eds::ComponentPtr> components;
    components.reserve(texts->size());
    for (const std::string_view text : *texts) {
        // A record that libical cannot read is left out, as the store's own
        // client does. The reply's strings end in their NUL.
        if (icalcomponent* component = icalcomponent_new_from_string(text.data()))
            components.emplace_back(component);
    }
    return components;
}

bool EdsCalendarClient::askServerRefresh()
{
    if (m_gone)
        return false;
    g_dbus_connection_call(m_connection.get(), m_service.constData(), m_path.constData(), eds::calendarInterface,
        "Refresh", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    return true;
}

icaltimezone* EdsCalendarClient::timezone(const char* tzid, GCancellable* cancellable)
{
    if (const auto found = m_zones.find(std::string_view(tzid)); found != m_zones.end())
        return found->second.get();
    eds::ErrorSlot error;
    const eds::VariantPtr reply = call(eds::calendarInterface, m_path.constData(), "GetTimezone",
        g_variant_new("(s)", tzid), G_VARIANT_TYPE("(s)"), cancellable, error);
    eds::TimezonePtr zone;
    if (const std::optional<std::string_view> text = EdsMessages::soleString(reply.get())) {
        eds::ComponentPtr component(icalcomponent_new_from_string(text->data()));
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
    std::optional<QByteArray> path = EdsMessages::soleObjectPath(reply.get());
    if (!path) {
        invalidReply(error, "The calendar gave no view.");
        return false;
    }
    m_viewPath = std::move(*path);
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
    GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters, gpointer self)
{
    if (!EdsMessages::eventsChanged(signal ? signal : "", parameters))
        return;
    auto* client = static_cast<EdsCalendarClient*>(self);
    if (client->m_onChange)
        client->m_onChange();
}

} // namespace tarnwick
