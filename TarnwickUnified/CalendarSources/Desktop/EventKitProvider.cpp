#include "CalendarSources/Desktop/EventKitProvider.h"

#include "CalendarSources/Desktop/CalendarStore.h"
#include "CalendarSources/Desktop/EventKitSnapshotReader_p.h"
#include "CalendarSources/Desktop/ICalRecurrence.h"
#include "DomainModel/EventBudget.h"
#include "Diagnostics/StartupMarks.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace tarnwick {

Q_DECLARE_LOGGING_CATEGORY(calendarStoreLog)

namespace {

Failure<CalendarSourceError> failure(CalendarSourceErrorCode code)
{
    return Failure{CalendarSourceError{.code = code}};
}

// The most events one read returns, over every calendar: far beyond any real
// week, and small enough that the timeline still lays them out. Cut to it
// once twice as many have piled up, and again at the end.
constexpr std::size_t maximumEvents = 20000;

// UTC+14 (Kiribati); no zone lies further west than UTC-12.
constexpr double widestZoneOffset = 14 * 3600;

// A calendar that cannot record free or busy time says so among its capabilities.
const QLatin1String noTransparency("no-transparency");
// And one whose backend keeps a copy of a server's calendar, that it can be
// told to fetch the server's changes.
const QLatin1String refreshSupported("refresh-supported");

// How long after a server calendar was added an empty copy of it may be one
// whose first fetch has not ended: the store tells nothing of a fetch but
// the revision of its copy, which stays empty until the copy first holds an
// event, and so also for a server calendar that has none.
constexpr auto firstFetchWindow = std::chrono::minutes(10);

// Whether the calendar was added to the store's registry (its source file
// written) within the first fetch's window. The registry writes each source
// to a file named by its identifier; one it holds only in memory, or with an
// identifier that names no plain file, is taken as added long ago.
bool justAdded(const QString& uid)
{
    if (uid.isEmpty() || uid.contains(u'/') || uid.startsWith(u'.'))
        return false;
    const QFileInfo file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/evolution/sources/") + uid + QStringLiteral(".source"));
    const QDateTime written = file.lastModified();
    if (!written.isValid())
        return false;
    const qint64 age = written.secsTo(QDateTime::currentDateTimeUtc());
    return age < std::chrono::duration_cast<std::chrono::seconds>(firstFetchWindow).count();
}

// An instant as the store's query language writes a time: UTC, to the second.
QByteArray queryTime(time_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), QTimeZone::utc())
        .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"))
        .toLatin1();
}

bool hasRecurrence(icalcomponent* component)
{
    return icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY)
        || icalcomponent_get_first_property(component, ICAL_RDATE_PROPERTY);
}

bool isSeriesMaster(icalcomponent* component)
{
    return hasRecurrence(component) && !icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY);
}

// The components of one UID: a series' master and its detached occurrences,
// or a single event.
struct Group {
    icalcomponent* master = nullptr;
    std::vector<icalcomponent*> parts;
};

// The listed components grouped by UID, in listing order, each component
// once even when both listings hold it.
std::vector<Group> groupByUID(std::initializer_list<const std::vector<eds::ComponentPtr>*> listings)
{
    std::vector<Group> groups;
    std::map<QByteArray, size_t> index;
    std::set<std::pair<QByteArray, QByteArray>> seen;
    for (const std::vector<eds::ComponentPtr>* listing : listings) {
        for (const eds::ComponentPtr& owned : *listing) {
            icalcomponent* component = owned.get();
            const QByteArray uid(icalcomponent_get_uid(component));
            QByteArray recurrenceID;
            if (icalproperty* property = icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY))
                recurrenceID = icaltime_as_ical_string(icalproperty_get_recurrenceid(property));
            if (!seen.emplace(uid, recurrenceID).second)
                continue;
            auto [found, inserted] = index.try_emplace(uid, groups.size());
            if (inserted)
                groups.emplace_back();
            Group& group = groups[found->second];
            if (isSeriesMaster(component) && !group.master)
                group.master = component;
            else
                group.parts.push_back(component);
        }
    }
    return groups;
}

enum class CalendarRead { read, failed, notAnswering, unreadable, cancelled };

// What one calendar's read cut from what it found.
struct CalendarCuts {
    // A series gave more than one read holds and kept its earliest: the same
    // conditions cut it the same way, so the read may still be kept.
    bool seriesCut = false;
    // The read's events were cut to the most one read returns, other
    // calendars' among them.
    bool trimmed = false;
};

// Lists a calendar's components, or says why it could not.
CalendarRead list(CalendarStoreClient& client, const QByteArray& query, GCancellable* cancellable,
    std::vector<eds::ComponentPtr>& components)
{
    eds::ErrorSlot error;
    if (auto listed = client.objects(query, cancellable, error)) {
        components = std::move(*listed);
        return CalendarRead::read;
    }
    if (error.cancelled())
        return CalendarRead::cancelled;
    qCWarning(calendarStoreLog, "A calendar could not be read (%s %d)", g_quark_to_string(error.get()->domain),
        error.get()->code);
    if (eds::timedOut(error))
        return CalendarRead::notAnswering;
    return eds::wrongShape(error) ? CalendarRead::unreadable : CalendarRead::failed;
}

// Appends the occurrences of one calendar's events in [from, to).
//
// Two listings, whatever the number of series: the single events that the
// store finds around the range, and every recurring component (series masters
// and detached occurrences, wherever they lie), which are expanded here. The
// store's own expansion costs a request per series and loses a detached
// occurrence that was moved out of the range.
CalendarRead appendCalendarEvents(CalendarStoreClient& client, const EventKitMapping::EventContext& context, Instant from,
    Instant to, const QByteArray& rangeCondition, const QTimeZone& zone, const QLocale& locale,
    GCancellable* cancellable, CalendarReadResult& result, CalendarCuts& cuts)
{
    std::vector<Event>& events = result.events;
    // The recurrence test comes first: it spares the store from expanding
    // every series to test its range.
    StartupMarks::mark("calendarListing");
    std::vector<eds::ComponentPtr> singles;
    const QByteArray singlesQuery = QByteArray("(and (not (has-recurrences?)) ") + rangeCondition + ')';
    if (const CalendarRead outcome = list(client, singlesQuery, cancellable, singles); outcome != CalendarRead::read)
        return outcome;
    std::vector<eds::ComponentPtr> recurring;
    if (const CalendarRead outcome = list(client, "(has-recurrences?)", cancellable, recurring); outcome != CalendarRead::read)
        return outcome;
    StartupMarks::mark("calendarListed");

    ICalTimeResolver times(zone, [&client, cancellable](const char* tzid) { return client.timezone(tzid, cancellable); });

    // The same guests come to many of a calendar's meetings.
    TextPool texts;
    EventKitMapping::SeriesEvents seriesEvents(context, times, locale, &texts);
    for (const Group& group : groupByUID({&singles, &recurring})) {
        if (g_cancellable_is_cancelled(cancellable))
            return CalendarRead::cancelled;
        if (events.size() > 2 * maximumEvents)
            cuts.trimmed = keepFairShare(events, maximumEvents) || cuts.trimmed;
        if (group.master) {
            const ICalRecurrence::Series series{.master = group.master, .detached = group.parts};
            const ICalRecurrence::Expansion expansion = ICalRecurrence::expand(series, from, to, times);
            cuts.seriesCut = cuts.seriesCut || expansion.truncated;
            for (const auto& occurrence : expansion.occurrences)
                events.push_back(seriesEvents.make(occurrence));
            continue;
        }
        // Single events, and detached occurrences whose series is not there.
        for (icalcomponent* component : group.parts) {
            const auto occurrence = EventKitMapping::occurrence(component, times);
            if (occurrence && ICalRecurrence::overlaps(occurrence->start, occurrence->end, from, to))
                events.push_back(EventKitMapping::makeEvent(*occurrence, context, times, locale, &texts));
        }
    }
    StartupMarks::mark("calendarMapped");
    return g_cancellable_is_cancelled(cancellable) ? CalendarRead::cancelled : CalendarRead::read;
}

} // namespace

EventKitProvider::EventKitProvider(QObject* parent, std::optional<QStringList> serviceFolders,
    std::chrono::milliseconds serverRefreshInterval, std::optional<std::chrono::milliseconds> storeCallLimit)
    : QObject(parent)
    , m_serviceFolders(std::move(serviceFolders))
    , m_serverRefreshInterval(serverRefreshInterval)
    , m_storeCallLimit(storeCallLimit.value_or(eds::callLimit))
{
}

EventKitProvider::EventKitProvider(std::chrono::milliseconds storeCallLimit, QObject* parent)
    : EventKitProvider(parent, std::nullopt, defaultServerRefreshInterval, storeCallLimit)
{
}

// The reader's thread is joined before the QObject goes away, so its last
// change notification still finds this object (and is then dropped with it).
EventKitProvider::~EventKitProvider() = default;

EventKitSnapshotReader& EventKitProvider::reader()
{
    if (!m_reader) {
        auto onStoreChanged = [this] {
            QMetaObject::invokeMethod(this, [this] { Q_EMIT storeChanged(); }, Qt::QueuedConnection);
        };
        m_reader = std::make_unique<EventKitSnapshotReader>(
            onStoreChanged, m_serviceFolders.value_or(StoreServiceFiles::sessionFolders()), m_storeCallLimit);
    }
    return *m_reader;
}

QFuture<CalendarResult<void>> EventKitProvider::reachStore()
{
    if (m_reaching)
        return *m_reaching;
    QFuture<CalendarResult<void>> future = reader().submit<CalendarResult<void>>(
        [](CalendarStore& store, GCancellable* cancellable) {
            StartupMarks::mark("storeOpening");
            auto opened = store.open(cancellable);
            StartupMarks::mark("storeOpened");
            return opened;
        },
        failure(CalendarSourceErrorCode::cancelled));
    m_reaching = future;
    auto* watcher = new QFutureWatcher<CalendarResult<void>>(this);
    QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        settle(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(future);
    return future;
}

void EventKitProvider::settle(const CalendarResult<void>& opened)
{
    if (!m_reaching)
        return; // the awaiting side got here first
    m_reaching.reset();
    if (opened.hasValue())
        m_state = StoreState::reachable;
    else if (!opened.error().isCancellation())
        m_state = StoreState::unreachable;
    Q_EMIT storeChanged();
}

QString EventKitProvider::permission()
{
    m_thread.check();
    if (m_state == StoreState::reachable)
        return CalendarPermission::fullAccess;
    // Reaching the store is the whole of the access request here; a store
    // that was out of reach is tried again.
    reachStore();
    return m_state == StoreState::unreachable ? QString(CalendarPermission::unavailable)
                                              : QString(CalendarPermission::notDetermined);
}

bool EventKitProvider::accessPending()
{
    m_thread.check();
    return m_state == StoreState::unknown && m_reaching.has_value();
}

QCoro::Task<CalendarResult<void>> EventKitProvider::connect()
{
    m_thread.check();
    if (m_state == StoreState::reachable)
        co_return Success{};
    QPointer<EventKitProvider> self(this);
    const QFuture<CalendarResult<void>> reaching = reachStore();
    CalendarResult<void> opened = co_await reaching;
    if (!self)
        co_return failure(CalendarSourceErrorCode::cancelled);
    // Only while this attempt is still the current one.
    if (m_reaching && m_reaching->isFinished())
        settle(opened);
    co_return opened;
}

QCoro::Task<void> EventKitProvider::accessSettled()
{
    m_thread.check();
    if (!m_reaching)
        co_return;
    QPointer<EventKitProvider> self(this);
    const QFuture<CalendarResult<void>> reaching = *m_reaching;
    CalendarResult<void> opened = co_await reaching;
    // Settled here when this side resumes before the attempt's own watcher.
    if (self && m_reaching && m_reaching->isFinished())
        settle(opened);
}

void EventKitProvider::fetchFromServersAtNextRead()
{
    m_thread.check();
    m_fetchAtNextRead = true;
}

void EventKitProvider::observeOpening(std::function<void(int calendars)> opening)
{
    m_thread.check();
    m_opening = std::move(opening);
}

CalendarResult<CalendarReadResult> EventKitProvider::read(Instant from, Instant to)
{
    m_thread.check();
    if (permission() != CalendarPermission::fullAccess)
        return failure(CalendarSourceErrorCode::noPermission);
    QFuture<CalendarResult<CalendarReadResult>> future = reader().submit<CalendarResult<CalendarReadResult>>(
        [from, to, interval = std::exchange(m_fetchAtNextRead, false) ? std::chrono::milliseconds(0) : m_serverRefreshInterval](
            CalendarStore& store, GCancellable* cancellable) {
            return readSnapshot(store, from, to, std::nullopt, cancellable, interval);
        },
        failure(CalendarSourceErrorCode::cancelled));
    future.waitForFinished();
    return future.takeResult();
}

QCoro::Task<CalendarResult<CalendarReadResult>> EventKitProvider::read(
    Instant from, Instant to, QSet<QString> calendarIDs, std::stop_token stop)
{
    return readRange(from, to, std::move(calendarIDs), QByteArray(), std::move(stop), false);
}

// The periodic reader keeps the list it is handed: the store's memo shares it.
QCoro::Task<CalendarResult<CalendarReadResult>> EventKitProvider::readChanges(
    Instant from, Instant to, QSet<QString> calendarIDs, QByteArray held, std::stop_token stop)
{
    return readRange(from, to, std::move(calendarIDs), std::move(held), std::move(stop), true);
}

QCoro::Task<CalendarResult<CalendarReadResult>> EventKitProvider::readRange(
    Instant from, Instant to, QSet<QString> calendarIDs, QByteArray held, std::stop_token stop, bool handOver)
{
    m_thread.check();
    if (permission() != CalendarPermission::fullAccess)
        co_return failure(CalendarSourceErrorCode::noPermission);

    QPointer<EventKitProvider> self(this);
    // Said from the reader's thread; the reader is joined before this goes.
    std::function<void(int)> opening = [this](int calendars) {
        QMetaObject::invokeMethod(this, [this, calendars] {
            if (m_opening)
                m_opening(calendars);
        }, Qt::QueuedConnection);
    };
    QFuture<CalendarResult<CalendarReadResult>> reading = reader().submit<CalendarResult<CalendarReadResult>>(
        [from, to, selection = std::move(calendarIDs), held = std::move(held), stop, opening = std::move(opening), handOver,
            interval = std::exchange(m_fetchAtNextRead, false) ? std::chrono::milliseconds(0) : m_serverRefreshInterval](
            CalendarStore& store, GCancellable* cancellable) -> CalendarResult<CalendarReadResult> {
            if (stop.stop_requested())
                return failure(CalendarSourceErrorCode::cancelled);
            auto snapshot = readSnapshot(store, from, to, selection, cancellable, interval, held, opening, handOver);
            if (stop.stop_requested())
                return failure(CalendarSourceErrorCode::cancelled);
            return snapshot;
        },
        failure(CalendarSourceErrorCode::cancelled), stop);
    // Awaited as a plain future: awaiting the typed one would copy every
    // event out of it.
    co_await QFuture<void>(reading);
    CalendarResult<CalendarReadResult> result = reading.takeResult();

    // Back on the main thread.
    if (!self || stop.stop_requested())
        co_return failure(CalendarSourceErrorCode::cancelled);
    if (permission() != CalendarPermission::fullAccess)
        co_return failure(CalendarSourceErrorCode::noPermission);
    co_return result;
}

CalendarResult<CalendarReadResult> EventKitProvider::readSnapshot(CalendarStore& store, Instant from, Instant to,
    const std::optional<QSet<QString>>& calendarIDs, GCancellable* cancellable,
    std::chrono::milliseconds serverRefreshInterval, const QByteArray& held, const std::function<void(int calendars)>& opening,
    bool handOver)
{
    if (!store.isOpen())
        return failure(CalendarSourceErrorCode::noPermission);

    // The whole read waits for the store at most once.
    const CalendarStore::CallBound bound(store);
    StartupMarks::mark("readStart");
    const auto calendars = store.calendars(cancellable);
    StartupMarks::mark("calendarsListed");
    store.setReading(calendarIDs);
    CalendarReadResult result{.statusNote = store.readingNote()};
    result.calendars.reserve(calendars.size());
    for (const auto& calendar : calendars)
        result.calendars.push_back(EventKitMapping::makeCalendar(calendar.description));
    if (calendarIDs && calendarIDs->isEmpty())
        return result;

    // The store tests the range against its own reading of each event's
    // times, which can be off by as much as a zone's offset: it reads
    // floating times and dates as UTC, and a server calendar's copy misplaces
    // times in a zone that only the server's calendar defines. The store is
    // asked for the range widened by the largest offset any zone has, and
    // every event is then cut to the range by its own times.
    const auto start = time_t(std::floor((from - widestZoneOffset).unixSeconds()));
    const auto end = time_t(std::ceil((to + widestZoneOffset).unixSeconds()));
    const QByteArray rangeCondition = "(occur-in-time-range? (make-time \"" + queryTime(start) + "\") (make-time \""
        + queryTime(end) + "\"))";
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QLocale locale = QLocale::system();
    const QSet<QString> mailAddresses = store.userAddresses(cancellable);
    // Opened side by side: one that does not answer holds up no other.
    std::vector<QString> selected;
    for (const auto& calendar : calendars) {
        if (!calendarIDs || calendarIDs->contains(calendar.description.uid))
            selected.push_back(calendar.description.uid);
    }
    if (opening) {
        const auto unopened = std::count_if(selected.begin(), selected.end(), [&store](const QString& uid) { return !store.watching(uid); });
        if (unopened >= AsyncCalendarReading::manyCalendars)
            opening(int(unopened));
    }
    store.openClients(selected, cancellable);
    StartupMarks::mark("clientsOpened");

    // One broken calendar leaves the others readable; when every one fails,
    // the read failed (an empty result would pass for an empty week).
    int queried = 0;
    int failed = 0;
    int unanswered = 0;
    int unreadable = 0; // of the failed, those that answered in a shape the reader cannot use
    // A backend process serves many calendars (every CalDAV one, say): one
    // that left a call unanswered is not asked for the others in this read,
    // each of which would cost the whole wait again.
    QSet<QByteArray> silent;
    // The kept reads that answered, in calendar order, and the revision
    // they make: a read that is not kept leaves the whole one without.
    // They are copied into the result only when it is not unchanged.
    std::vector<CalendarReadMemo::Kept> answered;
    std::optional<QByteArray> revision = QByteArray();
    // Each calendar whose read is kept, and its tag: a list handed over
    // becomes what they keep.
    std::vector<std::pair<QString, QByteArray>> keptReads;
    const auto copyAnswered = [&result, &answered] {
        for (const CalendarReadMemo::Kept& kept : answered)
            kept.appendTo(result.events);
        answered.clear();
    };
    const auto addToRevision = [&revision, &keptReads](const QString& calendarID, const QByteArray& tag) {
        if (!tag.isEmpty())
            keptReads.emplace_back(calendarID, tag);
        if (revision && !tag.isEmpty())
            *revision += calendarID.toUtf8() + '=' + tag + ';';
        else
            revision.reset();
    };
    for (const auto& calendar : calendars) {
        if (g_cancellable_is_cancelled(cancellable))
            return failure(CalendarSourceErrorCode::cancelled);
        if (calendarIDs && !calendarIDs->contains(calendar.description.uid))
            continue;
        ++queried;
        eds::ErrorSlot error;
        CalendarStoreClient* client = store.client(calendar.description.uid, cancellable, error);
        if (!client) {
            if (error.cancelled())
                return failure(CalendarSourceErrorCode::cancelled);
            qCWarning(calendarStoreLog, "A calendar could not be opened (%s %d)",
                g_quark_to_string(error.get()->domain), error.get()->code);
            if (eds::timedOut(error))
                ++unanswered;
            else
                ++failed;
            if (eds::wrongShape(error))
                ++unreadable;
            revision.reset();
            continue;
        }
        if (silent.contains(client->serviceName())) {
            ++unanswered;
            revision.reset();
            continue;
        }
        // A backend that cannot tell its properties may still list its
        // events: it is then read as one that reports nothing.
        const auto properties = client->properties(cancellable, error).value_or(CalendarStoreClient::BackendProperties{});
        if (error.cancelled())
            return failure(CalendarSourceErrorCode::cancelled);
        // One that took the call and gave no answer would not list them either.
        if (eds::timedOut(error)) {
            silent.insert(client->serviceName());
            ++unanswered;
            revision.reset();
            continue;
        }
        // This read shows the copy as it is; the next one, after the view's
        // notice, what the server changed.
        const bool serverCopy = properties.capabilities.contains(refreshSupported);
        if (serverCopy)
            client->refreshFromServer(serverRefreshInterval);
        // A copy that never held an event, of a calendar just added, may be
        // in its first fetch; while the fetch runs its backend answers no
        // listing either.
        const bool mayBeFetching = serverCopy && properties.revision.isEmpty() && justAdded(calendar.description.uid);
        EventKitMapping::EventContext context{
            .accountID = calendar.description.accountID,
            .calendarID = calendar.description.uid,
            .color = EventKitMapping::hexColor(calendar.description.color),
            .userAddresses = mailAddresses,
            .supportsAvailability = !properties.capabilities.contains(noTransparency),
        };
        // The account the calendar belongs to signs in as the user, mail
        // identity or not.
        if (calendar.description.accountAddress)
            context.userAddresses.insert(calendar.description.accountAddress->toLower());
        if (!properties.calendarAddress.isEmpty())
            context.userAddresses.insert(properties.calendarAddress.toLower());
        // A watched calendar whose revision did not move is not listed again.
        CalendarReadMemo::Conditions conditions{
            .revision = store.watching(context.calendarID) ? properties.revision : QByteArray(),
            .notifications = store.notifications(),
            .from = from,
            .to = to,
            .zone = zone.id(),
            .locale = locale.name(),
            .context = context,
        };
        if (const CalendarReadMemo::Kept* kept = store.memo().find(context.calendarID, conditions)) {
            answered.push_back(*kept);
            addToRevision(context.calendarID, kept->tag);
            result.truncated = result.truncated || kept->seriesCut;
            continue;
        }
        // The events stay in calendar order, and the cut of a long read
        // weighs every calendar's.
        copyAnswered();
        const std::size_t before = result.events.size();
        CalendarCuts cuts;
        const CalendarRead read =
            appendCalendarEvents(*client, context, from, to, rangeCondition, zone, locale, cancellable, result, cuts);
        if (mayBeFetching && result.events.size() == before
            && (read == CalendarRead::read || read == CalendarRead::notAnswering)) {
            result.fetching.push_back(calendar.description.title);
            store.memo().forget(context.calendarID);
            revision.reset();
            continue;
        }
        result.truncated = result.truncated || cuts.seriesCut || cuts.trimmed;
        switch (read) {
        case CalendarRead::read:
            // A trimmed read may have cut other calendars' events too: only
            // a whole one is kept.
            if (cuts.trimmed) {
                store.memo().forget(context.calendarID);
                revision.reset();
            } else {
                addToRevision(context.calendarID,
                    store.memo().keep(context.calendarID, std::move(conditions),
                        std::vector<Event>(result.events.begin() + std::ptrdiff_t(before), result.events.end()),
                        cuts.seriesCut));
            }
            break;
        case CalendarRead::failed:
            ++failed;
            revision.reset();
            break;
        case CalendarRead::unreadable:
            ++failed;
            ++unreadable;
            revision.reset();
            break;
        case CalendarRead::notAnswering:
            silent.insert(client->serviceName());
            ++unanswered;
            revision.reset();
            break;
        case CalendarRead::cancelled:
            return failure(CalendarSourceErrorCode::cancelled);
        }
    }
    if (queried > 0 && failed + unanswered == queried && result.fetching.empty()) {
        if (unanswered > 0)
            return failure(CalendarSourceErrorCode::notAnswering);
        return failure(unreadable > 0 ? CalendarSourceErrorCode::unreadableAnswer : CalendarSourceErrorCode::failed);
    }
    if (revision && !revision->isEmpty())
        result.revision = std::move(revision);
    if (result.revision && *result.revision == held) {
        // Made of the same kept reads as the caller's events, so cut the
        // same way as those were.
        std::size_t events = 0;
        for (const CalendarReadMemo::Kept& kept : answered)
            events += kept.count;
        result.unchanged = true;
        result.truncated = result.truncated || events > maximumEvents;
        return result;
    }
    copyAnswered();
    const bool trimmed = keepFairShare(result.events, maximumEvents);
    result.truncated = trimmed || result.truncated;
    StartupMarks::mark("readDone");
    if (!handOver)
        return result;
    // Handed over in the order the caller keeps it, and kept by the memo as
    // that same list: no second copy of every event stays on this side.
    auto whole = std::make_shared<const std::vector<Event>>(TimelineEngine::uniqueInOrder(std::exchange(result.events, {})));
    // A list cut to the budget lacks events the kept reads hold.
    if (!trimmed) {
        std::map<QString, std::size_t> counts;
        for (const Event& event : *whole)
            ++counts[event.calendarID];
        for (const auto& [calendarID, tag] : keptReads)
            store.memo().share(calendarID, tag, whole, counts[calendarID]);
    }
    result.sharedEvents = std::move(whole);
    return result;
}

} // namespace tarnwick
