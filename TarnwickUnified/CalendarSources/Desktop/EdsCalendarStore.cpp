/*
 * Keeps a list of the registry's sources and a set of opened calendar clients, and answers reads
 * from them over D-Bus. Nothing but the open check works until open() has connected, subscribed
 * and fetched the first list. Notices only mark state stale or drop clients and then call
 * schedule(); a single idle turn later brings the watches in line with the list and runs the
 * owner's callback. Reads refetch a stale list themselves, so they need not wait for that turn.
 * Calls made inside one CallBound share its time and its record of calendars that failed to open.
 * All state is unlocked and belongs to one thread.
 */
#include "CalendarSources/Desktop/EdsCalendarStore.h"

#include "CalendarSources/Desktop/EdsMessages.h"
#include "Support/Text.h"

#include <QList>
#include <QLoggingCategory>

#include <algorithm>
#include <tuple>

namespace tarnwick {

// Failures of individual calendars; no titles or addresses are written.
Q_LOGGING_CATEGORY(calendarStoreLog, "local.tarnwick.calendar.Store", QtInfoMsg)

namespace {

// The account of a calendar that has none of its own.
const QLatin1String otherCalendars("Other calendars");

// The registry's built-in calendar, which a running store always has.
const QLatin1String builtinCalendar("system-calendar");

const QString notRunning = QStringLiteral("The desktop calendar service is not running.");

// A parent chain longer than this is a loop in a broken registry.
constexpr int deepestAccount = 32;

// Writes only the error's domain and code, leaving out its message, which could carry a title or
// an address. Without an error the line ends in "unknown 0".
void logFailure(const char* what, const eds::ErrorSlot& error)
{
    const GError* detail = error.get();
    qCWarning(calendarStoreLog, "%s (%s %d)", what, detail ? g_quark_to_string(detail->domain) : "unknown",
        detail ? detail->code : 0);
}

// The address the account signs in with, as GNOME Online Accounts records
// it: the authentication user, else the collection's identity.
std::optional<QString> signInAddress(const EdsSource& account)
{
    std::optional<QString> address;
    if (account.authenticationUser)
        address = EventKitMapping::accountAddress(*account.authenticationUser);
    // Also reached when a user name is recorded but accountAddress makes no address of it, so the
    // result is empty only after both have been tried.
    if (!address && account.collectionIdentity)
        address = EventKitMapping::accountAddress(*account.collectionIdentity);
    return address;
}

} // namespace

EdsCalendarStore::EdsCalendarStore(
    GCancellable* lifetime, std::function<void()> onChanged, std::chrono::milliseconds callLimit)
    : m_lifetime(lifetime)
    , m_onChanged(std::move(onChanged))
    , m_budget(callLimit)
{
}

EdsCalendarStore::~EdsCalendarStore()
{
    // The idle source holds a bare pointer to this store, so it must be detached before anything
    // else goes. Destroying it takes it off the main context; the unref gives back the reference
    // kept since schedule().
    if (m_scheduled) {
        g_source_destroy(m_scheduled);
        g_source_unref(m_scheduled);
    }
    m_clients.clear();
    if (!m_connection)
        return;
    // The session bus connection is shared within the process and can outlive the store. A
    // subscription left on it would call back with a dangling pointer.
    for (const guint subscription : m_subscriptions)
        g_dbus_connection_signal_unsubscribe(m_connection.get(), subscription);
    for (const auto& [service, subscription] : m_serviceWatches)
        g_dbus_connection_signal_unsubscribe(m_connection.get(), subscription);
}

void EdsCalendarStore::subscribe(const char* sender, const char* interface, const char* member, const char* path,
    const char* arg0, GDBusSignalCallback callback)
{
    // A null argument matches anything. The store passes itself without a reference or a destroy
    // notify, so the returned id must be kept for the destructor.
    m_subscriptions.push_back(g_dbus_connection_signal_subscribe(m_connection.get(), sender, interface, member, path,
        arg0, G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr));
}

void EdsCalendarStore::bindCalls(bool bound)
{
    if (bound) {
        // Bounds nest, and only the outermost starts and ends the budget. When syncWatches calls
        // openClients the count goes 1, 2, 1, 0: the inner release returns early, so the time
        // already spent still counts and the recorded failures stay.
        if (m_bounds++ == 0)
            m_budget.bind();
        return;
    }
    if (--m_bounds > 0)
        return;
    m_budget.unbind();
    // Failures are remembered for one bound only; under the next one the same calendars are asked
    // again.
    m_openFailures.clear();
}

CalendarResult<void> EdsCalendarStore::open(GCancellable* cancellable)
{
    if (m_open)
        return Success{};
    const CallBound bound(*this);
    // Tells the kinds of failure apart, cancellation first. The message is carried only by the
    // last, general kind.
    const auto failed = [](const eds::ErrorSlot& error, QString message) -> CalendarResult<void> {
        if (error.cancelled())
            return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::cancelled}};
        if (eds::timedOut(error))
            return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::notAnswering}};
        if (eds::wrongShape(error))
            return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::unreadableAnswer}};
        return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::failed, .message = std::move(message)}};
    };
    eds::ErrorSlot error;
    // The connection outlives a failed attempt, so a second open() skips this block and does not
    // subscribe twice, which would count each notice double.
    if (!m_connection) {
        m_connection = eds::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, error.out()));
        if (!m_connection)
            return failed(error, error.message());
        // Subscribed before the first listing, so that no change falls between.
        subscribe(eds::sourcesService, "org.freedesktop.DBus.ObjectManager", nullptr, eds::sourceManagerPath, nullptr,
            &EdsCalendarStore::registryNotice);
        // The first argument of PropertiesChanged is the interface whose properties changed.
        // Matching on it, with no path given, brings the changes of every source object and leaves
        // out those of other interfaces.
        subscribe(eds::sourcesService, "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr,
            eds::sourceInterface, &EdsCalendarStore::registryNotice);
        watchService(eds::sourcesService);
        watchService(eds::calendarService);
    }
    // An earlier attempt may have fetched a list without the built-in calendar and cleared the
    // flag. Without this line a retry would judge that same old list again.
    m_sourcesStale = true;
    const std::vector<EdsSource>* listed = sources(cancellable, error);
    // Tried again at the next access check.
    if (!listed)
        return failed(error, eds::peerGone(error) ? notRunning : error.message());
    if (!sourceNamed(builtinCalendar))
        return failed(error, notRunning);
    // Must be set before syncWatches(), which returns at once, as knownSources() does, while the
    // store is not open.
    m_open = true;
    syncWatches();
    return Success{};
}

// Returns a pointer to m_sources itself, whose elements the next successful fetch replaces, so
// neither it nor a pointer from sourceNamed() may be kept across one. On failure the old list, its
// index and the stale flag are left as they were: the next call asks again, and knownSources() can
// fall back on the old list.
const std::vector<EdsSource>* EdsCalendarStore::sources(GCancellable* cancellable, eds::ErrorSlot& error)
{
    if (!m_sourcesStale)
        return &m_sources;
    const eds::VariantPtr reply = eds::call(m_connection.get(), eds::sourcesService, eds::sourceManagerPath,
        "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"),
        m_budget, cancellable, error);
    if (!reply)
        return nullptr;
    const auto entries = EdsMessages::registryEntries(reply.get());
    if (!entries) {
        g_set_error_literal(error.out(), G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE, "The registry gave no source list.");
        return nullptr;
    }
    m_sources = EdsSource::listed(*entries);
    // The index holds positions in m_sources, so it must be rebuilt whenever that vector is
    // replaced.
    m_sourceIndex.clear();
    m_sourceIndex.reserve(qsizetype(m_sources.size()));
    for (std::size_t i = 0; i < m_sources.size(); ++i)
        m_sourceIndex.insert(m_sources[i].uid, i);
    m_sourcesStale = false;
    return &m_sources;
}

// Null means only that the store is not open. Otherwise the list may be out of date, after a
// failed fetch or a cancelled one, and the caller is not told which.
const std::vector<EdsSource>* EdsCalendarStore::knownSources(GCancellable* cancellable)
{
    if (!m_open)
        return nullptr;
    eds::ErrorSlot error;
    if (const std::vector<EdsSource>* listed = sources(cancellable, error))
        return listed;
    // The registry is being restarted, or did not answer in time: what it
    // said last stands until it answers again.
    if (!error.cancelled())
        logFailure("The calendar list could not be read", error);
    return &m_sources;
}

const EdsSource* EdsCalendarStore::sourceNamed(const QString& uid) const
{
    const auto found = m_sourceIndex.constFind(uid);
    return found == m_sourceIndex.cend() ? nullptr : &m_sources[*found];
}

bool EdsCalendarStore::enabled(const EdsSource& source) const
{
    const EdsSource* current = &source;
    for (int depth = 0; current && depth < deepestAccount; ++depth) {
        if (!current->enabled)
            return false;
        if (current->parent.isEmpty())
            return true;
        current = sourceNamed(current->parent);
    }
    // Null here means that the last parent named is not in the registry, which does not disable
    // the calendar. A source still in hand means the limit was reached: two sources naming each
    // other as parent are walked 32 times and then count as disabled.
    return current == nullptr;
}

std::vector<EdsCalendarStore::Calendar> EdsCalendarStore::calendars(GCancellable* cancellable)
{
    std::vector<Calendar> found;
    const std::vector<EdsSource>* listed = knownSources(cancellable);
    if (!listed)
        return found;
    for (const EdsSource& source : *listed) {
        if (!source.calendar || !enabled(source))
            continue;
        const EdsSource* account = source.parent.isEmpty() ? nullptr : sourceNamed(source.parent);
        found.push_back(Calendar{
            .description = {
                .uid = source.uid,
                .title = source.displayName,
                .accountID = account ? account->uid : source.uid,
                .accountAddress = signInAddress(account ? *account : source),
                .accountTitle = account ? account->displayName : QString(otherCalendars),
                .backendName = source.calendar->backendName,
                .color = source.calendar->color,
            },
        });
    }
    // Ordered by code points of the normalised texts (Text::codePointCompare),
    // each text normalised once rather than at every comparison.
    struct Key {
        // Code points and UTF-16 units order differently: U+1F600 is stored as D83D DE00 and would
        // sort before U+FF5E as a QString, but comes after it here.
        QList<uint> account;
        QList<uint> title;
        QList<uint> uid;
        std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto& d = found[i].description;
        keys.push_back({Text::nfc(d.accountTitle).toUcs4(), Text::nfc(d.title).toUcs4(), Text::nfc(d.uid).toUcs4(), i});
    }
    // The identifier comes last, so that calendars with equal account and title keep the same
    // order from one listing to the next.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return std::tie(a.account, a.title, a.uid) < std::tie(b.account, b.title, b.uid);
    });
    std::vector<Calendar> ordered;
    ordered.reserve(found.size());
    for (const Key& key : keys)
        ordered.push_back(std::move(found[key.index]));
    return ordered;
}

QSet<QString> EdsCalendarStore::userAddresses(GCancellable* cancellable)
{
    QSet<QString> addresses;
    const std::vector<EdsSource>* listed = knownSources(cancellable);
    if (!listed)
        return addresses;
    for (const EdsSource& source : *listed) {
        if (!source.mailIdentity || !enabled(source))
            continue;
        if (!source.mailIdentity->address.isEmpty())
            addresses.insert(source.mailIdentity->address.toLower());
        for (const QString& alias : source.mailIdentity->aliases)
            addresses.insert(alias.toLower());
    }
    return addresses;
}

// Only releases clients; it opens nothing. A calendar newly in the set is opened by the next
// client(), openClients() or resync. The identifiers are copied out first because dropClient()
// erases from the map being walked.
void EdsCalendarStore::setReading(std::optional<QSet<QString>> calendars)
{
    m_reading = std::move(calendars);
    std::vector<QString> released;
    for (const auto& [uid, client] : m_clients) {
        if (!reads(uid))
            released.push_back(uid);
    }
    for (const QString& uid : released)
        dropClient(uid);
}

// The pointer returned is owned by m_clients and is dangling once dropClient() has run for the
// calendar, so it should not be held across a return to the main loop.
EdsCalendarClient* EdsCalendarStore::client(const QString& uid, GCancellable* cancellable, eds::ErrorSlot& error)
{
    EdsCalendarClient* calendarClient = nullptr;
    if (const auto found = m_clients.find(uid); found != m_clients.end()) {
        if (!found->second->gone()) {
            calendarClient = found->second.get();
        } else {
            // Its backend process ended; the factory starts another on demand.
            dropClient(uid);
            schedule(true);
        }
    }
    if (!calendarClient) {
        openClients({uid}, cancellable);
        if (const auto found = m_clients.find(uid); found != m_clients.end()) {
            calendarClient = found->second.get();
        } else {
            const auto failed = m_openFailures.constFind(uid);
            if (failed != m_openFailures.cend())
                g_set_error_literal(error.out(), failed->domain, failed->code, failed->message.constData());
            else
                eds::budgetSpent(error); // cancelled
            // Cancellation replaces whatever error was set above, so that callers testing
            // cancelled() do not take a stopped read for a broken calendar.
            if (g_cancellable_is_cancelled(cancellable)) {
                g_clear_error(error.out());
                g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED, "Cancelled");
            }
            return nullptr;
        }
    }
    // Watched before it is read, so that no change falls between a read and
    // its view. A calendar that cannot be watched is still read, afresh
    // every time.
    eds::ErrorSlot watchError;
    // Tried again at each call while no view stands. It is given the store's lifetime rather than
    // the caller's cancellable, so cancelling one read does not cancel the watch.
    if (!calendarClient->watching() && !calendarClient->watch([this] { schedule(false); }, m_lifetime, watchError)
        && !watchError.cancelled())
        logFailure("A calendar could not be watched", watchError);
    return calendarClient;
}

void EdsCalendarStore::openClients(const std::vector<QString>& uids, GCancellable* cancellable)
{
    const CallBound bound(*this);
    std::vector<QString> wanted;
    for (const QString& uid : uids) {
        if (const auto found = m_clients.find(uid); found != m_clients.end()) {
            if (!found->second->gone())
                continue;
            // Its backend process ended; the factory starts another on demand.
            dropClient(uid);
            schedule(true);
        }
        // A calendar that already failed under this bound is not asked again, so it cannot use up
        // the time of the others.
        if (!m_openFailures.contains(uid))
            wanted.push_back(uid);
    }
    if (wanted.empty())
        return;
    m_openings += wanted.size();
    // A quarter of the bound is left for reading the calendars that opened.
    EdsCalendarClient::openTogether(m_connection.get(), wanted, m_budget, m_budget.limit() / 4, cancellable,
        [this](const QString& uid, std::unique_ptr<EdsCalendarClient> opened, const eds::ErrorSlot& error) {
            if (opened) {
                watchService(opened->serviceName());
                m_clients.emplace(uid, std::move(opened));
                return;
            }
            // A cancelled opening says nothing about the calendar, so it is not recorded and may
            // be tried again under the same bound.
            if (error.cancelled())
                return;
            const GError* detail = error.get();
            m_openFailures.insert(uid, OpenFailure{.domain = detail->domain, .code = detail->code,
                .message = QByteArray(detail->message)});
        });
}

bool EdsCalendarStore::watching(const QString& uid) const
{
    const auto found = m_clients.find(uid);
    return found != m_clients.end() && found->second->watching() && !found->second->gone();
}

void EdsCalendarStore::watchService(const QByteArray& service)
{
    // Several calendars can be served by one process; one subscription per service name keeps an
    // owner change from being handled once for each.
    if (m_serviceWatches.contains(service))
        return;
    m_serviceWatches.emplace(service, g_dbus_connection_signal_subscribe(m_connection.get(), "org.freedesktop.DBus",
        "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", service.constData(),
        G_DBUS_SIGNAL_FLAGS_NONE, &EdsCalendarStore::serviceOwnerChanged, this, nullptr));
}

void EdsCalendarStore::registryNotice(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
    GVariant* parameters, gpointer self)
{
    if (!EdsMessages::sourcesChanged(signal ? signal : "", parameters))
        return;
    auto* store = static_cast<EdsCalendarStore*>(self);
    // Only marks the list; the fetch is left to the next reader or to the resync, so a burst of
    // notices costs one fetch.
    store->m_sourcesStale = true;
    store->schedule(true);
}

void EdsCalendarStore::serviceOwnerChanged(
    GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer self)
{
    const std::optional<EdsMessages::OwnerChange> change = EdsMessages::ownerChange(parameters);
    if (!change)
        return;
    auto* store = static_cast<EdsCalendarStore*>(self);
    if (change->name == eds::sourcesService) {
        store->m_sourcesStale = true;
        store->schedule(true);
        return;
    }
    // The process that served these calendars ended or was replaced:
    // forget its clients and views, and open them afresh.
    std::vector<QString> served;
    for (const auto& [uid, client] : store->m_clients) {
        if (client->serviceName() == change->name)
            served.push_back(uid);
    }
    for (const QString& uid : served)
        store->dropClient(uid);
    if (!served.empty())
        store->schedule(true);
}

void EdsCalendarStore::schedule(bool resyncWatches)
{
    // Counted at once, not when the burst is run: a read between the two
    // must not take a kept result for current.
    ++m_notifications;
    // A request for a resync sticks until the turn runs: schedule(true) followed by
    // schedule(false) counts two notifications but gives one turn, which still resyncs.
    m_resyncPending = m_resyncPending || resyncWatches;
    if (m_scheduled)
        return;
    // Changes come in bursts (a batch of view notices, several registry
    // notices for one account): one idle turn gathers them.
    m_scheduled = g_idle_source_new();
    g_source_set_callback(m_scheduled, &EdsCalendarStore::runScheduled, this, nullptr);
    // Attaches to the calling thread's default context, so this must run on the store's own
    // thread, or the turn would run elsewhere.
    g_source_attach(m_scheduled, g_main_context_get_thread_default());
}

gboolean EdsCalendarStore::runScheduled(gpointer self)
{
    auto* store = static_cast<EdsCalendarStore*>(self);
    g_source_unref(store->m_scheduled);
    // Cleared, like the pending flag below, before any work is done. syncWatches() may itself call
    // schedule() on finding a dead client, and that must start a new turn instead of being taken
    // for part of this one.
    store->m_scheduled = nullptr;
    if (std::exchange(store->m_resyncPending, false))
        store->syncWatches();
    if (store->m_onChanged)
        store->m_onChanged();
    return G_SOURCE_REMOVE;
}

void EdsCalendarStore::syncWatches()
{
    if (!m_open || g_cancellable_is_cancelled(m_lifetime))
        return;
    // Only the calendars that are read: listing the others costs nothing,
    // opening them a backend each.
    // One bound for all of them: a stalled store holds the reader's thread
    // once, not once per calendar.
    const CallBound bound(*this);
    const std::vector<EdsSource>* listed = knownSources(m_lifetime);
    if (!listed)
        return;
    QSet<QString> kept;
    std::vector<QString> unwatched;
    for (const EdsSource& source : *listed) {
        const QString& uid = source.uid;
        if (!source.calendar || !reads(uid) || !enabled(source))
            continue;
        kept.insert(uid);
        if (!watching(uid))
            unwatched.push_back(uid);
    }
    // Opens them side by side first. The loop below then starts a view on each that opened, while
    // client() reports the recorded failure of the others without asking again, since the bound
    // above still stands.
    openClients(unwatched, m_lifetime);
    for (const QString& uid : unwatched) {
        eds::ErrorSlot error;
        if (!client(uid, m_lifetime, error) && !error.cancelled())
            logFailure("A calendar could not be opened", error);
    }
    // Clients whose calendar is no longer listed, enabled or read are closed here.
    std::vector<QString> gone;
    for (const auto& [uid, client] : m_clients) {
        if (!kept.contains(uid))
            gone.push_back(uid);
    }
    for (const QString& uid : gone)
        dropClient(uid);
}

void EdsCalendarStore::dropClient(const QString& uid)
{
    // The kept read goes with the client: once its view is gone, nothing would say that the read
    // is out of date.
    m_memo.forget(uid);
    m_clients.erase(uid);
}

} // namespace tarnwick
