#include "CalendarSources/Desktop/EdsCalendarClient.h"

#include "CalendarSources/Desktop/EdsMessages.h"

#include <algorithm>
#include <cstdint>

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
    const eds::CallBudget& budget)
    : m_connection(std::move(connection))
    , m_service(std::move(service))
    , m_path(std::move(path))
    , m_budget(budget)
{
}

namespace {

constexpr std::chrono::milliseconds openingCheck{100};

// The calendars of one openTogether, each with its calls in flight.
struct OpeningBatch;

struct CalendarOpening {
    OpeningBatch* batch = nullptr;
    QString uid;
    std::unique_ptr<EdsCalendarClient> client; // once the factory answered
    eds::ErrorSlot error;
};

struct OpeningBatch {
    GDBusConnection* connection = nullptr;
    const eds::CallBudget* budget = nullptr;
    GCancellable* cancellable = nullptr; // the batch's own: cancelled at its end
    GCancellable* caller = nullptr;
    const EdsCalendarClient::Opened* done = nullptr;
    int pending = 0;
    // The calls still out are given up when the budget's bound comes within
    // `reserve`. The factory of a store that opens thousands of calendars
    // answers them one after another: each answer gives back the wait since
    // the one before it.
    std::chrono::milliseconds reserve{};
    eds::CallBudget::Clock::time_point unbound; // the end without a bound
    eds::CallBudget::Clock::time_point lastAnswer;

    void answered()
    {
        const auto now = eds::CallBudget::Clock::now();
        budget->answered(now - lastAnswer);
        lastAnswer = now;
    }
    bool over() const { return eds::CallBudget::Clock::now() >= budget->endLess(reserve).value_or(unbound); }
};

void ended(CalendarOpening& opening)
{
    OpeningBatch& batch = *opening.batch;
    --batch.pending;
    // The batch's own end, not the caller's, is an answer that did not come in time.
    if (opening.error.cancelled() && !(batch.caller && g_cancellable_is_cancelled(batch.caller))) {
        eds::ErrorSlot late;
        eds::budgetSpent(late);
        (*batch.done)(opening.uid, nullptr, late);
        return;
    }
    (*batch.done)(opening.uid, opening.error ? nullptr : std::move(opening.client), opening.error);
}

} // namespace

void EdsCalendarClient::factoryAnswered(GObject* source, GAsyncResult* result, gpointer data)
{
    auto& opening = *static_cast<CalendarOpening*>(data);
    OpeningBatch& batch = *opening.batch;
    const eds::VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, opening.error.out()));
    if (reply)
        batch.answered();
    std::optional<EdsMessages::OpenedCalendar> calendar;
    if (reply && !(calendar = EdsMessages::openedCalendar(reply.get())))
        invalidReply(opening.error, "The calendar factory gave no calendar.");
    const std::optional<int> timeout = batch.budget->timeoutMs();
    if (calendar && !timeout)
        eds::budgetSpent(opening.error);
    if (opening.error)
        return ended(opening);
    opening.client = std::make_unique<EdsCalendarClient>(Opening{},
        eds::Ref<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(batch.connection))), calendar->service,
        calendar->path, *batch.budget);
    // The backend serves nothing before it is opened.
    g_dbus_connection_call(batch.connection, calendar->service.constData(), calendar->path.constData(),
        eds::calendarInterface, "Open", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT,
        batch.cancellable, &EdsCalendarClient::backendAnswered, &opening);
}

void EdsCalendarClient::backendAnswered(GObject* source, GAsyncResult* result, gpointer data)
{
    auto& opening = *static_cast<CalendarOpening*>(data);
    const eds::VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, opening.error.out()));
    if (reply)
        opening.batch->answered();
    else
        opening.client.reset();
    ended(opening);
}

void EdsCalendarClient::openTogether(GDBusConnection* connection, const std::vector<QString>& uids,
    const eds::CallBudget& budget, std::chrono::milliseconds reserve, GCancellable* cancellable, const Opened& done)
{
    if (uids.empty())
        return;
    // The answers come to a context of their own, which only this waits on:
    // the store's notices stay queued on the thread's context meanwhile.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    OpeningBatch batch{.connection = connection, .budget = &budget, .cancellable = g_cancellable_new(), .caller = cancellable,
        .done = &done, .reserve = reserve, .unbound = eds::CallBudget::Clock::now() + budget.limit() - reserve,
        .lastAnswer = eds::CallBudget::Clock::now()};
    gulong forwarded = 0;
    if (cancellable)
        forwarded = g_cancellable_connect(cancellable, G_CALLBACK(+[](GCancellable*, gpointer own) {
            g_cancellable_cancel(G_CANCELLABLE(own));
        }), batch.cancellable, nullptr);

    std::vector<std::unique_ptr<CalendarOpening>> openings;
    openings.reserve(uids.size());
    for (const QString& uid : uids) {
        auto& opening = *openings.emplace_back(std::make_unique<CalendarOpening>());
        opening.batch = &batch;
        opening.uid = uid;
        ++batch.pending;
        const std::optional<int> timeout = budget.timeoutMs();
        if (!timeout) {
            eds::budgetSpent(opening.error);
            ended(opening);
            continue;
        }
        // Without a limit of its own: the batch gives up what is still out
        // once the factory has been silent for its window.
        g_dbus_connection_call(connection, eds::calendarService, eds::calendarFactoryPath,
            eds::calendarFactoryInterface, "OpenCalendar", g_variant_new("(s)", uid.toUtf8().constData()),
            G_VARIANT_TYPE("(ss)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, batch.cancellable, &EdsCalendarClient::factoryAnswered, &opening);
    }
    // Looked at ten times a second while calls are out.
    GSource* end = g_timeout_source_new(guint(openingCheck.count()));
    g_source_set_callback(end, +[](gpointer own) -> gboolean {
        auto& batch = *static_cast<OpeningBatch*>(own);
        if (!batch.over())
            return G_SOURCE_CONTINUE;
        g_cancellable_cancel(batch.cancellable);
        return G_SOURCE_REMOVE;
    }, &batch, nullptr);
    g_source_attach(end, context);
    while (batch.pending > 0)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(end);
    g_source_unref(end);
    if (forwarded)
        g_cancellable_disconnect(cancellable, forwarded);
    g_object_unref(batch.cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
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
        replyType, m_budget, cancellable, error);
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
    // A cancelled or unanswered ask is asked again next time; a calendar
    // without the zone is not.
    if (error.cancelled() || eds::timedOut(error))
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
