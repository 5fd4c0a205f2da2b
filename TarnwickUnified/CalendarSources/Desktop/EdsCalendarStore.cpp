#include "CalendarSources/Desktop/EdsCalendarStore.h"

#include "Support/Text.h"

#include <QLoggingCategory>

#include <algorithm>

namespace tarnwick {

// Failures of individual calendars; no titles or addresses are written.
Q_LOGGING_CATEGORY(calendarStoreLog, "local.tarnwick.calendar.Store", QtInfoMsg)

namespace {

// The account of a calendar that has none of its own.
const QLatin1String otherCalendars("Other calendars");

QString takeText(gchar* utf8)
{
    eds::CharPtr owned(utf8);
    return eds::text(owned.get());
}

void logFailure(const char* what, const eds::ErrorSlot& error)
{
    const GError* detail = error.get();
    qCWarning(calendarStoreLog, "%s (%s %d)", what, detail ? g_quark_to_string(detail->domain) : "unknown",
        detail ? detail->code : 0);
}

// The address the account signs in with, as GNOME Online Accounts records
// it: the authentication user, else the collection's identity. Extensions are
// only asked for when present: asking adds a missing one to the source.
std::optional<QString> signInAddress(ESource* account)
{
    std::optional<QString> address;
    if (e_source_has_extension(account, E_SOURCE_EXTENSION_AUTHENTICATION)) {
        auto* authentication = e_source_get_extension(account, E_SOURCE_EXTENSION_AUTHENTICATION);
        address = EventKitMapping::accountAddress(
            takeText(e_source_authentication_dup_user(E_SOURCE_AUTHENTICATION(authentication))));
    }
    if (!address && e_source_has_extension(account, E_SOURCE_EXTENSION_COLLECTION)) {
        auto* collection = e_source_get_extension(account, E_SOURCE_EXTENSION_COLLECTION);
        address = EventKitMapping::accountAddress(
            takeText(e_source_collection_dup_identity(E_SOURCE_COLLECTION(collection))));
    }
    return address;
}

} // namespace

EdsCalendarStore::EdsCalendarStore(GCancellable* lifetime, std::function<void()> onChanged)
    : m_lifetime(lifetime)
    , m_onChanged(std::move(onChanged))
{
}

EdsCalendarStore::~EdsCalendarStore()
{
    if (m_scheduled) {
        g_source_destroy(m_scheduled);
        g_source_unref(m_scheduled);
    }
    while (!m_watches.empty())
        dropWatch(m_watches.begin()->first);
    for (const auto& [uid, client] : m_clients)
        g_signal_handlers_disconnect_by_data(client.get(), this);
    if (m_registry)
        g_signal_handlers_disconnect_by_data(m_registry.get(), this);
}

CalendarResult<void> EdsCalendarStore::open(GCancellable* cancellable)
{
    if (m_registry)
        return Success{};
    eds::ErrorSlot error;
    auto registry = eds::adopt(e_source_registry_new_sync(cancellable, error.out()));
    if (!registry) {
        if (error.cancelled())
            return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::cancelled}};
        return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::failed, .message = error.message()}};
    }
    // Without the store's registry service on the bus the registry still
    // opens, empty: a running store always has its built-in calendar, so
    // its absence means the service is not there, not that the user has no
    // calendars. Tried again at the next access check.
    if (!eds::adopt(e_source_registry_ref_builtin_calendar(registry.get())))
        return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::failed,
            .message = QStringLiteral("The desktop calendar service is not running.")}};
    m_registry = std::move(registry);
    for (const char* signal : {"source-added", "source-removed", "source-changed", "source-enabled", "source-disabled"})
        g_signal_connect(m_registry.get(), signal, G_CALLBACK(&EdsCalendarStore::sourcesChanged), this);
    syncWatches();
    return Success{};
}

std::vector<EdsCalendarStore::Calendar> EdsCalendarStore::calendars() const
{
    std::vector<Calendar> found;
    if (!m_registry)
        return found;
    GList* enabled = e_source_registry_list_enabled(m_registry.get(), E_SOURCE_EXTENSION_CALENDAR);
    for (GList* item = enabled; item; item = item->next) {
        auto source = eds::adopt(E_SOURCE(item->data));
        const QString uid = eds::text(e_source_get_uid(source.get()));
        QString accountID = takeText(e_source_dup_parent(source.get()));
        eds::Ref<ESource> account;
        if (!accountID.isEmpty())
            account = eds::adopt(e_source_registry_ref_source(m_registry.get(), accountID.toUtf8().constData()));
        QString accountTitle = otherCalendars;
        if (account)
            accountTitle = takeText(e_source_dup_display_name(account.get()));
        else
            accountID = uid;
        auto* extension = e_source_get_extension(source.get(), E_SOURCE_EXTENSION_CALENDAR);
        gchar* color = e_source_selectable_dup_color(E_SOURCE_SELECTABLE(extension));
        std::optional<QString> colorText;
        if (color)
            colorText = takeText(color);
        found.push_back(Calendar{
            .description = {
                .uid = uid,
                .title = takeText(e_source_dup_display_name(source.get())),
                .accountID = accountID,
                .accountAddress = signInAddress(account ? account.get() : source.get()),
                .accountTitle = accountTitle,
                .backendName = takeText(e_source_backend_dup_backend_name(E_SOURCE_BACKEND(extension))),
                .color = colorText,
            },
            .source = std::move(source),
        });
    }
    g_list_free(enabled); // the references went to `found` or were dropped above
    std::sort(found.begin(), found.end(), [](const Calendar& a, const Calendar& b) {
        const auto& x = a.description;
        const auto& y = b.description;
        if (const int order = Text::codePointCompare(x.accountTitle, y.accountTitle); order != 0)
            return order < 0;
        if (const int order = Text::codePointCompare(x.title, y.title); order != 0)
            return order < 0;
        return Text::codePointLess(x.uid, y.uid);
    });
    return found;
}

QSet<QString> EdsCalendarStore::userAddresses() const
{
    QSet<QString> addresses;
    if (!m_registry)
        return addresses;
    eds::ObjectList identities(e_source_registry_list_enabled(m_registry.get(), E_SOURCE_EXTENSION_MAIL_IDENTITY));
    for (GList* item = identities.get(); item; item = item->next) {
        auto* identity = E_SOURCE_MAIL_IDENTITY(e_source_get_extension(E_SOURCE(item->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
        const QString address = takeText(e_source_mail_identity_dup_address(identity));
        if (!address.isEmpty())
            addresses.insert(address.toLower());
        if (GHashTable* aliases = e_source_mail_identity_get_aliases_as_hash_table(identity)) {
            GHashTableIter iterator;
            gpointer key = nullptr;
            g_hash_table_iter_init(&iterator, aliases);
            while (g_hash_table_iter_next(&iterator, &key, nullptr))
                addresses.insert(eds::text(static_cast<const char*>(key)).toLower());
            g_hash_table_unref(aliases);
        }
    }
    return addresses;
}

ECalClient* EdsCalendarStore::client(ESource* source, GCancellable* cancellable, eds::ErrorSlot& error)
{
    const QString uid = eds::text(e_source_get_uid(source));
    if (auto found = m_clients.find(uid); found != m_clients.end())
        return found->second.get();
    // Wait for nothing: "connected" waits on an authentication step that
    // nothing answers without a desktop; reads work at once.
    EClient* connected = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), cancellable, error.out());
    if (!connected)
        return nullptr;
    auto client = eds::adopt(E_CAL_CLIENT(connected));
    ECalClient* raw = client.get();
    g_signal_connect(raw, "backend-died", G_CALLBACK(&EdsCalendarStore::backendDied), this);
    m_clients.emplace(uid, std::move(client));
    return raw;
}

void EdsCalendarStore::sourcesChanged(ESourceRegistry*, ESource*, gpointer self)
{
    static_cast<EdsCalendarStore*>(self)->schedule(true);
}

void EdsCalendarStore::objectsChanged(ECalClientView*, gpointer, gpointer self)
{
    static_cast<EdsCalendarStore*>(self)->schedule(false);
}

void EdsCalendarStore::backendDied(EClient* client, gpointer self)
{
    // The factory process is started again on demand: forget the dead
    // client and its view, and connect afresh.
    auto* store = static_cast<EdsCalendarStore*>(self);
    const auto found = std::find_if(store->m_clients.begin(), store->m_clients.end(),
        [&](const auto& entry) { return E_CLIENT(entry.second.get()) == client; });
    if (found == store->m_clients.end())
        return;
    const QString uid = found->first;
    store->dropWatch(uid);
    store->m_memo.forget(uid);
    g_signal_handlers_disconnect_by_data(found->second.get(), store);
    store->m_clients.erase(found);
    store->schedule(true);
}

QByteArray EdsCalendarStore::revision(ECalClient* client, GCancellable* cancellable)
{
    // The client's copy of the property follows the backend's change signal,
    // which may come after a change another client just made: ask the
    // backend itself.
    if (!e_client_retrieve_properties_sync(E_CLIENT(client), cancellable, nullptr))
        return {};
    gchar* value = nullptr;
    if (!e_client_get_backend_property_sync(E_CLIENT(client), CLIENT_BACKEND_PROPERTY_REVISION, &value, nullptr,
            nullptr))
        return {};
    const eds::CharPtr owned(value);
    return QByteArray(value ? value : "");
}

void EdsCalendarStore::schedule(bool resyncWatches)
{
    // Counted at once, not when the burst is run: a read between the two
    // must not take a kept result for current.
    ++m_notifications;
    m_resyncPending = m_resyncPending || resyncWatches;
    if (m_scheduled)
        return;
    // Changes come in bursts (a batch of view notifications, several registry
    // signals for one account): one idle turn gathers them.
    m_scheduled = g_idle_source_new();
    g_source_set_callback(m_scheduled, &EdsCalendarStore::runScheduled, this, nullptr);
    g_source_attach(m_scheduled, g_main_context_get_thread_default());
}

gboolean EdsCalendarStore::runScheduled(gpointer self)
{
    auto* store = static_cast<EdsCalendarStore*>(self);
    g_source_unref(store->m_scheduled);
    store->m_scheduled = nullptr;
    if (std::exchange(store->m_resyncPending, false))
        store->syncWatches();
    if (store->m_onChanged)
        store->m_onChanged();
    return G_SOURCE_REMOVE;
}

void EdsCalendarStore::syncWatches()
{
    if (g_cancellable_is_cancelled(m_lifetime))
        return;
    const auto current = calendars();
    QSet<QString> listed;
    for (const auto& calendar : current) {
        const QString& uid = calendar.description.uid;
        listed.insert(uid);
        if (m_watches.contains(uid))
            continue;
        eds::ErrorSlot error;
        ECalClient* calendarClient = client(calendar.source.get(), m_lifetime, error);
        if (!calendarClient) {
            logFailure("A calendar could not be opened", error);
            continue;
        }
        ECalClientView* rawView = nullptr;
        if (!e_cal_client_get_view_sync(calendarClient, "#t", &rawView, m_lifetime, error.out())) {
            logFailure("A calendar could not be watched", error);
            continue;
        }
        auto view = eds::adopt(rawView);
        // Only changes matter, not the objects already there, and of those
        // only that they happened.
        e_cal_client_view_set_flags(view.get(), E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
        GSList uidOnly{const_cast<char*>("UID"), nullptr};
        e_cal_client_view_set_fields_of_interest(view.get(), &uidOnly, nullptr);
        for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
            g_signal_connect(view.get(), signal, G_CALLBACK(&EdsCalendarStore::objectsChanged), this);
        e_cal_client_view_start(view.get(), error.out());
        if (error) {
            logFailure("A calendar could not be watched", error);
            g_signal_handlers_disconnect_by_data(view.get(), this);
            continue;
        }
        m_watches.emplace(uid, Watch{.view = std::move(view)});
    }

    std::vector<QString> gone;
    for (const auto& [uid, watch] : m_watches) {
        if (!listed.contains(uid))
            gone.push_back(uid);
    }
    for (const auto& uid : gone)
        dropWatch(uid);
    std::erase_if(m_clients, [&](const auto& entry) {
        if (listed.contains(entry.first))
            return false;
        g_signal_handlers_disconnect_by_data(entry.second.get(), this);
        return true;
    });
}

void EdsCalendarStore::dropWatch(const QString& uid)
{
    auto found = m_watches.find(uid);
    if (found == m_watches.end())
        return;
    ECalClientView* view = found->second.view.get();
    m_memo.forget(uid);
    g_signal_handlers_disconnect_by_data(view, this);
    e_cal_client_view_stop(view, nullptr);
    m_watches.erase(found);
}

} // namespace tarnwick
