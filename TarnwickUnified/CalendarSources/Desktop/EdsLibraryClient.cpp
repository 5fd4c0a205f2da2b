/*
 * Carries reads over to the client library's blocking calls and turns what comes back into Qt
 * strings and libical components that the caller owns. A client is made by open, which hooks the
 * signal for its backend's end; watch then adds a live view, and both kinds of signal run the same
 * m_onChange. Once m_gone is set it stays set, so the holder has to drop the object and open
 * another. The signal handlers carry a bare pointer to this object, so the destructor disconnects
 * them before the library objects are released.
 */
#include "CalendarSources/Desktop/EdsLibraryClient.h"

#include "CalendarSources/Desktop/StoreClientLibrary_p.h"

namespace tarnwick {

namespace {

// The library's objects, cast without its type checks (which would call it).
EClient* asClient(ECalClient* client)
{
    return reinterpret_cast<EClient*>(client);
}

struct SListFreeObjects {
    void operator()(GSList* list) const { g_slist_free_full(list, g_object_unref); }
};
using ObjectSList = std::unique_ptr<GSList, SListFreeObjects>;

// A property that cannot be read comes back as an empty string and its error is not kept, so one
// missing value does not fail the whole of properties.
QString backendProperty(const StoreClientLibrary& library, ECalClient* client, const char* name,
    GCancellable* cancellable)
{
    gchar* value = nullptr;
    if (!library.backendProperty(asClient(client), name, &value, cancellable, nullptr))
        return {};
    const eds::CharPtr owned(value);
    return eds::text(value);
}

} // namespace

// The constructor has to be public for make_unique; the private Opening tag keeps outside code
// from calling it in place of open.
EdsLibraryClient::EdsLibraryClient(
    Opening, const StoreClientLibrary& library, eds::Ref<ECalClient> client, QByteArray sourceUID)
    : m_library(library)
    , m_client(std::move(client))
    , m_sourceUID(std::move(sourceUID))
{
    g_signal_connect(m_client.get(), "backend-died", G_CALLBACK(&EdsLibraryClient::backendDied), this);
}

std::unique_ptr<EdsLibraryClient> EdsLibraryClient::open(
    const StoreClientLibrary& library, ESource* source, GCancellable* cancellable, eds::ErrorSlot& error)
{
    // Waits for nothing: "connected" waits on an authentication step that
    // nothing answers without a desktop, and reads work at once.
    EClient* connected = library.connect(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), cancellable, error.out());
    if (!connected)
        return nullptr;
    const char* uid = library.uid(source);
    return std::make_unique<EdsLibraryClient>(
        Opening{}, library, eds::adopt(reinterpret_cast<ECalClient*>(connected)), QByteArray(uid ? uid : ""));
}

EdsLibraryClient::~EdsLibraryClient()
{
    // The handlers go first, so that stopping the view cannot call back into an object being
    // destroyed.
    if (m_view) {
        g_signal_handlers_disconnect_by_data(m_view.get(), this);
        m_library.viewStop(m_view.get(), nullptr);
    }
    g_signal_handlers_disconnect_by_data(m_client.get(), this);
}

std::optional<CalendarStoreClient::BackendProperties> EdsLibraryClient::properties(
    GCancellable* cancellable, eds::ErrorSlot& error)
{
    // The client's own copies follow the backend's change notices; this
    // fetches them afresh.
    if (!m_library.retrieveProperties(asClient(m_client.get()), cancellable, error.out()))
        return std::nullopt;
    BackendProperties found{
        .revision = backendProperty(m_library, m_client.get(), CLIENT_BACKEND_PROPERTY_REVISION, cancellable).toUtf8(),
        .calendarAddress
        = backendProperty(m_library, m_client.get(), E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, cancellable),
    };
    // The list stays the client's own, so it is walked and not freed.
    for (const GSList* item = m_library.capabilities(asClient(m_client.get())); item; item = item->next)
        found.capabilities.append(eds::text(static_cast<const char*>(item->data)));
    return found;
}

std::optional<std::vector<eds::ComponentPtr>> EdsLibraryClient::objects(
    const QByteArray& query, GCancellable* cancellable, eds::ErrorSlot& error)
{
    GSList* listed = nullptr;
    if (!m_library.objectList(m_client.get(), query.constData(), &listed, cancellable, error.out()))
        return std::nullopt;
    // Frees the list and unrefs the wrappers on return. An empty list is null: the loop is skipped
    // and the result is an empty vector, not the nullopt of a failed query.
    const ObjectSList wrappers(listed);
    std::vector<eds::ComponentPtr> components;
    for (GSList* item = wrappers.get(); item; item = item->next) {
        // The wrapper gives up its libical component, which the reader owns from here.
        auto* native = static_cast<icalcomponent*>(m_library.stealNative(static_cast<ICalObject*>(item->data)));
        if (native)
            components.emplace_back(native);
    }
    return components;
}

// True says only that the request was handed over: no callback is given, so its outcome is not
// seen here.
bool EdsLibraryClient::askServerRefresh()
{
    if (m_gone)
        return false;
    m_library.refresh(asClient(m_client.get()), nullptr, nullptr, nullptr);
    return true;
}

icaltimezone* EdsLibraryClient::timezone(const char* tzid, GCancellable* cancellable)
{
    // The client keeps every zone it hands out for its own life.
    ICalTimezone* zone = nullptr;
    if (!m_library.timezone(m_client.get(), tzid, &zone, cancellable, nullptr) || !zone)
        return nullptr;
    return static_cast<icaltimezone*>(m_library.native(reinterpret_cast<ICalObject*>(zone)));
}

bool EdsLibraryClient::watch(std::function<void()> onChange, GCancellable* cancellable, eds::ErrorSlot& error)
{
    // A second call keeps the running view and its first callback; the new onChange is dropped.
    if (watching())
        return true;
    ECalClientView* view = nullptr;
    if (!m_library.view(m_client.get(), "#t", &view, cancellable, error.out()))
        return false;
    eds::Ref<ECalClientView> owned = eds::adopt(view);
    // Only changes matter, not the events already there (no initial
    // notices), and of those only that they happened.
    m_library.viewFlags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
    GSList uidOnly{.data = const_cast<char*>("UID"), .next = nullptr};
    m_library.viewFields(view, &uidOnly, nullptr);
    // Connected before the view starts, so that no change is missed in between.
    for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
        g_signal_connect(view, signal, G_CALLBACK(&EdsLibraryClient::changed), this);
    m_library.viewStart(view, error.out());
    if (error) {
        g_signal_handlers_disconnect_by_data(view, this);
        return false;
    }
    // Kept only once the view has started, because watching() goes by this pointer alone.
    m_view = std::move(owned);
    m_onChange = std::move(onChange);
    return true;
}

void EdsLibraryClient::changed(gpointer, gpointer, gpointer self)
{
    auto* client = static_cast<EdsLibraryClient*>(self);
    if (client->m_onChange)
        client->m_onChange();
}

void EdsLibraryClient::backendDied(gpointer, gpointer self)
{
    auto* client = static_cast<EdsLibraryClient*>(self);
    // Set before the callback runs, so that a listener asking gone() gets the new answer. The view
    // is kept, so watching() alone still says true.
    client->m_gone = true;
    if (client->m_onChange)
        client->m_onChange();
}

} // namespace tarnwick
