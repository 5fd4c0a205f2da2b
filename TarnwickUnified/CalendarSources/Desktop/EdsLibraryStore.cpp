/*
 * Lists calendars and mail addresses from the library's source registry and keeps a map of opened
 * clients, one for each calendar asked for. Nothing works before open has set m_registry: until
 * then the lists are empty and client reports an error. Notices from the registry and from the
 * clients' views meet in schedule, which counts them and queues a single idle turn; runScheduled
 * then drops clients whose calendar or backend is gone and tells the owner. The callbacks hold a
 * bare pointer to the store, so its destructor has to undo them.
 */
#include "CalendarSources/Desktop/EdsLibraryStore.h"

#include "CalendarSources/Desktop/StoreClientLibrary_p.h"
#include "Support/Text.h"

#include <QLoggingCategory>

#include <algorithm>

namespace tarnwick {

Q_DECLARE_LOGGING_CATEGORY(calendarStoreLog)

namespace {

// The account of a calendar that has none of its own.
const QLatin1String otherCalendars("Other calendars");

const QString notRunning = QStringLiteral("The desktop calendar service is not running.");
const QString noLibrary = QStringLiteral("The desktop calendar service’s client library could not be loaded.");

struct ListFreeObjects {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ObjectList = std::unique_ptr<GList, ListFreeObjects>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

// For getters that hand over a string to be freed. Strings the library keeps, such as a source's
// uid, go through eds::text alone.
QString take(gchar* utf8)
{
    const eds::CharPtr owned(utf8);
    return eds::text(owned.get());
}

// Cancellation wins over the message, so a stopped call is not reported as a broken store. An
// untouched error slot gives a plain failure with the message.
CalendarResult<void> failed(const eds::ErrorSlot& error, QString message)
{
    if (error.cancelled())
        return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::cancelled}};
    return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::failed, .message = std::move(message)}};
}

// The address the account signs in with, as GNOME Online Accounts records
// it: the authentication user, else the collection's identity. An extension
// is only asked for when present: asking adds a missing one to the source.
std::optional<QString> signInAddress(const StoreClientLibrary& library, ESource* account)
{
    // The collection is tried not only when there is no authentication extension, but also when
    // accountAddress gets no address from its user.
    std::optional<QString> address;
    if (library.hasExtension(account, E_SOURCE_EXTENSION_AUTHENTICATION)) {
        auto* authentication = static_cast<ESourceAuthentication*>(library.extension(account, E_SOURCE_EXTENSION_AUTHENTICATION));
        address = EventKitMapping::accountAddress(take(library.authenticationUser(authentication)));
    }
    if (!address && library.hasExtension(account, E_SOURCE_EXTENSION_COLLECTION)) {
        auto* collection = static_cast<ESourceCollection*>(library.extension(account, E_SOURCE_EXTENSION_COLLECTION));
        address = EventKitMapping::accountAddress(take(library.collectionIdentity(collection)));
    }
    return address;
}

} // namespace

EdsLibraryStore::EdsLibraryStore(GCancellable* lifetime, std::function<void()> onChanged)
    : m_lifetime(lifetime)
    , m_onChanged(std::move(onChanged))
{
}

EdsLibraryStore::~EdsLibraryStore()
{
    // A queued turn would run with a dangling store pointer. Destroying the source takes it off
    // its context; the unref then gives up the store's own reference.
    if (m_scheduled) {
        g_source_destroy(m_scheduled);
        g_source_unref(m_scheduled);
    }
    m_clients.clear();
    if (m_registry)
        g_signal_handlers_disconnect_by_data(m_registry.get(), this);
}

CalendarResult<void> EdsLibraryStore::open(GCancellable* cancellable)
{
    if (m_registry)
        return Success{};
    eds::ErrorSlot error;
    m_library = StoreClientLibrary::get();
    if (!m_library)
        return failed(error, noLibrary);
    auto registry = eds::adopt(m_library->registryNew(cancellable, error.out()));
    if (!registry)
        return failed(error, error.message());
    // Without the registry's service on the bus the registry still opens,
    // empty: a running store always has its built-in calendar, so its
    // absence means the service is not there. Tried again at the next
    // access check.
    if (!eds::adopt(m_library->builtinCalendar(registry.get())))
        return failed(error, notRunning);
    // Set only after both checks have passed, so a failed open leaves the store closed and the
    // next call starts over.
    m_registry = std::move(registry);
    for (const char* signal : {"source-added", "source-removed", "source-changed", "source-enabled", "source-disabled"})
        g_signal_connect(m_registry.get(), signal, G_CALLBACK(&EdsLibraryStore::sourcesChanged), this);
    return Success{};
}

std::vector<CalendarStore::Calendar> EdsLibraryStore::calendars(GCancellable*)
{
    std::vector<Calendar> found;
    if (!m_registry)
        return found;
    const StoreClientLibrary& library = *m_library;
    // Enabled with every source above it, as the registry counts it.
    const ObjectList enabled(library.listEnabled(m_registry.get(), E_SOURCE_EXTENSION_CALENDAR));
    for (GList* item = enabled.get(); item; item = item->next) {
        auto* source = static_cast<ESource*>(item->data);
        const QString uid = eds::text(library.uid(source));
        const QString parent = take(library.parent(source));
        eds::Ref<ESource> account;
        // The account stays null without a parent, or when the registry no longer has it. A
        // calendar "c1" whose parent "a1" is found gets account "a1" and that source's title; with
        // "a1" gone it gets account "c1" and the title "Other calendars".
        if (!parent.isEmpty())
            account = eds::adopt(library.refSource(m_registry.get(), parent.toUtf8().constData()));
        // Present on each source here, since the list was filtered by it, so asking adds nothing
        // to the source.
        gpointer extension = library.extension(source, E_SOURCE_EXTENSION_CALENDAR);
        std::optional<QString> color;
        if (gchar* value = library.color(static_cast<ESourceSelectable*>(extension)))
            color = take(value);
        found.push_back(Calendar{
            .description = {
                .uid = uid,
                .title = take(library.displayName(source)),
                .accountID = account ? parent : uid,
                .accountAddress = signInAddress(library, account ? account.get() : source),
                .accountTitle = account ? take(library.displayName(account.get())) : QString(otherCalendars),
                .backendName = take(library.backendName(static_cast<ESourceBackend*>(extension))),
                .color = std::move(color),
            },
        });
    }
    // The uid settles ties, so that two calendars with equal titles keep the same order from call
    // to call. Accounts are compared by title only: the calendars of two accounts with one title
    // are mixed, sorted by their own titles.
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

QSet<QString> EdsLibraryStore::userAddresses(GCancellable*)
{
    QSet<QString> addresses;
    if (!m_registry)
        return addresses;
    const StoreClientLibrary& library = *m_library;
    const ObjectList identities(library.listEnabled(m_registry.get(), E_SOURCE_EXTENSION_MAIL_IDENTITY));
    for (GList* item = identities.get(); item; item = item->next) {
        auto* identity = static_cast<ESourceMailIdentity*>(
            library.extension(static_cast<ESource*>(item->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
        const QString address = take(library.mailAddress(identity));
        if (!address.isEmpty())
            addresses.insert(address.toLower());
        // The library parses the aliases as the store's mail client does.
        if (const HashTablePtr aliases{library.mailAliases(identity)}) {
            // The addresses are the table's keys; the values are not needed. Each key is turned
            // into a QString before the table is released.
            GHashTableIter iterator;
            gpointer key = nullptr;
            g_hash_table_iter_init(&iterator, aliases.get());
            while (g_hash_table_iter_next(&iterator, &key, nullptr))
                addresses.insert(eds::text(static_cast<const char*>(key)).toLower());
        }
    }
    return addresses;
}

// Absent means that every calendar is read, so nothing is closed; an empty set closes all clients.
// The set itself is not kept: a later client call opens a closed calendar again.
void EdsLibraryStore::setReading(std::optional<QSet<QString>> calendars)
{
    if (!calendars)
        return;
    std::erase_if(m_clients, [&](const auto& entry) { return !calendars->contains(entry.first); });
}

EdsLibraryClient* EdsLibraryStore::client(const QString& uid, GCancellable* cancellable, eds::ErrorSlot& error)
{
    if (const auto found = m_clients.find(uid); found != m_clients.end()) {
        if (!found->second->gone())
            return found->second.get();
        // Its backend process ended; the factory starts another on demand.
        dropClient(uid);
    }
    if (!m_registry) {
        g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, "The registry is not open.");
        return nullptr;
    }
    const eds::Ref<ESource> source = eds::adopt(m_library->refSource(m_registry.get(), uid.toUtf8().constData()));
    if (!source) {
        g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "The registry has no such calendar.");
        return nullptr;
    }
    std::unique_ptr<EdsLibraryClient> opened = EdsLibraryClient::open(*m_library, source.get(), cancellable, error);
    if (!opened)
        return nullptr;
    // Watched from its first read on, so that a later read of an unchanged
    // calendar can keep what this one made.
    eds::ErrorSlot watchError;
    // Uses the store's lifetime, not the caller's cancellable, so that cancelling one read does
    // not cost the calendar its view. A client without a view is still kept and returned, and
    // watching reports false for it.
    if (!opened->watch([this] { schedule(false); }, m_lifetime, watchError) && !watchError.cancelled()) {
        const GError* detail = watchError.get();
        qCWarning(calendarStoreLog, "A calendar could not be watched (%s %d)",
            detail ? g_quark_to_string(detail->domain) : "unknown", detail ? detail->code : 0);
    }
    // The pointer stays good while other entries come and go, until this calendar is dropped or no
    // longer read.
    return m_clients.emplace(uid, std::move(opened)).first->second.get();
}

bool EdsLibraryStore::watching(const QString& uid) const
{
    const auto found = m_clients.find(uid);
    return found != m_clients.end() && found->second->watching() && !found->second->gone();
}

std::optional<QString> EdsLibraryStore::readingNote() const
{
    return QStringLiteral("read through the desktop calendar service’s client library");
}

// Any registry signal may mean that a calendar left the list, so the next turn checks the open
// clients against it.
void EdsLibraryStore::sourcesChanged(gpointer, gpointer, gpointer self)
{
    static_cast<EdsLibraryStore*>(self)->schedule(true);
}

void EdsLibraryStore::schedule(bool dropGone)
{
    // Counted at once, not when the burst is run: a read between the two
    // must not take a kept result for current.
    ++m_notifications;
    // One registry notice in a burst is enough: schedule(true) followed by schedule(false) still
    // drops gone calendars, in one turn, with the count raised by two.
    m_dropPending = m_dropPending || dropGone;
    if (m_scheduled)
        return;
    // Changes come in bursts (a batch of view notices, several registry
    // signals for one account): one idle turn gathers them.
    m_scheduled = g_idle_source_new();
    g_source_set_callback(m_scheduled, &EdsLibraryStore::runScheduled, this, nullptr);
    // The context takes its own reference; the one from g_idle_source_new stays with m_scheduled
    // until the turn runs or the store is destroyed.
    g_source_attach(m_scheduled, g_main_context_get_thread_default());
}

gboolean EdsLibraryStore::runScheduled(gpointer self)
{
    auto* store = static_cast<EdsLibraryStore*>(self);
    // Cleared before any work, so that a change reported during this turn queues another. The
    // context still holds the source while it is being dispatched.
    g_source_unref(store->m_scheduled);
    store->m_scheduled = nullptr;
    if (std::exchange(store->m_dropPending, false))
        store->dropGoneCalendars();
    if (store->m_onChanged)
        store->m_onChanged();
    return G_SOURCE_REMOVE;
}

void EdsLibraryStore::dropGoneCalendars()
{
    // Without a registry the list would come back empty, and each open client would be taken for
    // gone.
    if (!m_registry || g_cancellable_is_cancelled(m_lifetime))
        return;
    QSet<QString> listed;
    for (const Calendar& calendar : calendars(m_lifetime))
        listed.insert(calendar.description.uid);
    // Collected first, because dropClient erases from the map this loop walks.
    std::vector<QString> gone;
    for (const auto& [uid, client] : m_clients) {
        if (!listed.contains(uid) || client->gone())
            gone.push_back(uid);
    }
    for (const QString& uid : gone)
        dropClient(uid);
}

void EdsLibraryStore::dropClient(const QString& uid)
{
    // The kept read goes with the client, since no view would report that it had become outdated.
    m_memo.forget(uid);
    m_clients.erase(uid);
}

} // namespace tarnwick
