#include "CalendarSources/Desktop/EventKitProvider.h"

#include "CalendarSources/Desktop/EdsCalendarStore.h"
#include "CalendarSources/Desktop/EventKitSnapshotReader_p.h"

#include <QCoro/QCoroFuture>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimeZone>

#include <cmath>
#include <map>

namespace tarnwick {

Q_DECLARE_LOGGING_CATEGORY(calendarStoreLog)

namespace {

Failure<CalendarSourceError> failure(CalendarSourceErrorCode code)
{
    return Failure{CalendarSourceError{.code = code}};
}

// The store's zone for floating times and all-day dates: the user's.
ICalTimezone* storeZone(const QTimeZone& zone)
{
    if (ICalTimezone* builtin = i_cal_timezone_get_builtin_timezone(zone.id().constData()))
        return builtin;
    return i_cal_timezone_get_utc_timezone();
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

// What the instance callback needs to map each occurrence of one series.
struct InstanceSink {
    const EventKitMapping::EventContext& context;
    ICalTimeResolver& times;
    const QLocale& locale;
    QStringList seriesRules;
    std::vector<Event>& events;
};

gboolean appendInstance(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data,
    GCancellable* cancellable, GError**)
{
    auto* sink = static_cast<InstanceSink*>(data);
    const auto* startTime = eds::native<icaltimetype>(start);
    const auto* endTime = eds::native<icaltimetype>(end);
    if (!startTime || !endTime)
        return TRUE;
    const EventKitMapping::Occurrence occurrence{
        .component = eds::native<icalcomponent>(component),
        .start = sink->times.instant(*startTime),
        .end = sink->times.instant(*endTime),
        .allDay = bool(startTime->is_date),
        .seriesRules = sink->seriesRules,
    };
    sink->events.push_back(EventKitMapping::makeEvent(occurrence, sink->context, sink->times, sink->locale));
    return !g_cancellable_is_cancelled(cancellable);
}

struct Series {
    QByteArray uid;
    ICalComponent* master = nullptr;
    std::vector<ICalComponent*> parts; // detached occurrences and single events
};

// The listed components grouped by UID, in listing order. The store may list
// a series' master alone, its detached occurrences alone, or both.
std::vector<Series> groupByUID(GSList* components)
{
    std::vector<Series> series;
    std::map<QByteArray, size_t> index;
    for (GSList* item = components; item; item = item->next) {
        auto* component = I_CAL_COMPONENT(item->data);
        const QByteArray uid(i_cal_component_get_uid(component));
        auto [found, inserted] = index.try_emplace(uid, series.size());
        if (inserted)
            series.push_back(Series{.uid = uid});
        Series& entry = series[found->second];
        if (isSeriesMaster(eds::native<icalcomponent>(component)))
            entry.master = component;
        else
            entry.parts.push_back(component);
    }
    return series;
}

enum class CalendarRead { read, failed, cancelled };

// Appends the occurrences of one calendar's events in [start, end].
CalendarRead appendCalendarEvents(ECalClient* client, const EventKitMapping::EventContext& context, time_t start, time_t end,
    const QByteArray& query, const QTimeZone& zone, const QLocale& locale, GCancellable* cancellable,
    std::vector<Event>& events)
{
    e_cal_client_set_default_timezone(client, storeZone(zone));
    eds::ErrorSlot error;
    GSList* listed = nullptr;
    if (!e_cal_client_get_object_list_sync(client, query.constData(), &listed, cancellable, error.out())) {
        if (error.cancelled())
            return CalendarRead::cancelled;
        qCWarning(calendarStoreLog, "A calendar could not be read (%s %d)", g_quark_to_string(error.get()->domain),
            error.get()->code);
        return CalendarRead::failed;
    }
    eds::ObjectSList components(listed);

    ICalTimeResolver times(zone, [client, cancellable](const char* tzid) -> icaltimezone* {
        ICalTimezone* found = nullptr;
        if (!e_cal_client_get_timezone_sync(client, tzid, &found, cancellable, nullptr))
            return nullptr;
        return eds::native<icaltimezone>(found);
    });

    for (Series& series : groupByUID(components.get())) {
        if (g_cancellable_is_cancelled(cancellable))
            return CalendarRead::cancelled;
        // A listing without the master still expands through it, so that a
        // detached occurrence knows its series.
        eds::Ref<ICalComponent> fetchedMaster;
        if (!series.master && !series.uid.isEmpty() && !series.parts.empty()
            && i_cal_component_get_first_property(series.parts.front(), I_CAL_RECURRENCEID_PROPERTY)) {
            ICalComponent* master = nullptr;
            eds::ErrorSlot ignored;
            if (e_cal_client_get_object_sync(client, series.uid.constData(), nullptr, &master, cancellable, ignored.out()))
                fetchedMaster = eds::adopt(master);
            if (fetchedMaster && isSeriesMaster(eds::native<icalcomponent>(fetchedMaster.get())))
                series.master = fetchedMaster.get();
        }

        if (series.master) {
            InstanceSink sink{
                .context = context,
                .times = times,
                .locale = locale,
                .seriesRules = EventKitMapping::recurrenceRules(eds::native<icalcomponent>(series.master)),
                .events = events,
            };
            // Expands the rule and puts detached occurrences in place of the
            // occurrences they replace.
            e_cal_client_generate_instances_for_object_sync(client, series.master, start, end, cancellable,
                &appendInstance, &sink);
            continue;
        }
        for (ICalComponent* part : series.parts) {
            auto* component = eds::native<icalcomponent>(part);
            if (auto occurrence = EventKitMapping::occurrence(component, times))
                events.push_back(EventKitMapping::makeEvent(*occurrence, context, times, locale));
        }
    }
    return g_cancellable_is_cancelled(cancellable) ? CalendarRead::cancelled : CalendarRead::read;
}

} // namespace

EventKitProvider::EventKitProvider(QObject* parent)
    : QObject(parent)
{
}

// The reader's thread is joined before the QObject goes away, so its last
// change notification still finds this object (and is then dropped with it).
EventKitProvider::~EventKitProvider() = default;

EventKitSnapshotReader& EventKitProvider::reader()
{
    if (!m_reader) {
        m_reader = std::make_unique<EventKitSnapshotReader>([this] {
            QMetaObject::invokeMethod(this, [this] { Q_EMIT storeChanged(); }, Qt::QueuedConnection);
        });
    }
    return *m_reader;
}

QFuture<CalendarResult<void>> EventKitProvider::reachStore()
{
    if (m_reaching)
        return *m_reaching;
    QFuture<CalendarResult<void>> future = reader().submit<CalendarResult<void>>(
        [](EdsCalendarStore& store, GCancellable* cancellable) { return store.open(cancellable); },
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

CalendarResult<CalendarReadResult> EventKitProvider::read(Instant from, Instant to)
{
    m_thread.check();
    if (permission() != CalendarPermission::fullAccess)
        return failure(CalendarSourceErrorCode::noPermission);
    QFuture<CalendarResult<CalendarReadResult>> future = reader().submit<CalendarResult<CalendarReadResult>>(
        [from, to](EdsCalendarStore& store, GCancellable* cancellable) {
            return readSnapshot(store, from, to, std::nullopt, cancellable);
        },
        failure(CalendarSourceErrorCode::cancelled));
    future.waitForFinished();
    return future.result();
}

QCoro::Task<CalendarResult<CalendarReadResult>> EventKitProvider::read(
    Instant from, Instant to, QSet<QString> calendarIDs, std::stop_token stop)
{
    m_thread.check();
    if (permission() != CalendarPermission::fullAccess)
        co_return failure(CalendarSourceErrorCode::noPermission);

    QPointer<EventKitProvider> self(this);
    const QFuture<CalendarResult<CalendarReadResult>> reading = reader().submit<CalendarResult<CalendarReadResult>>(
        [from, to, selection = std::move(calendarIDs), stop](
            EdsCalendarStore& store, GCancellable* cancellable) -> CalendarResult<CalendarReadResult> {
            if (stop.stop_requested())
                return failure(CalendarSourceErrorCode::cancelled);
            auto snapshot = readSnapshot(store, from, to, selection, cancellable);
            if (stop.stop_requested())
                return failure(CalendarSourceErrorCode::cancelled);
            return snapshot;
        },
        failure(CalendarSourceErrorCode::cancelled), stop);
    CalendarResult<CalendarReadResult> result = co_await reading;

    // Back on the main thread.
    if (!self || stop.stop_requested())
        co_return failure(CalendarSourceErrorCode::cancelled);
    if (permission() != CalendarPermission::fullAccess)
        co_return failure(CalendarSourceErrorCode::noPermission);
    co_return result;
}

CalendarResult<CalendarReadResult> EventKitProvider::readSnapshot(EdsCalendarStore& store, Instant from, Instant to,
    const std::optional<QSet<QString>>& calendarIDs, GCancellable* cancellable)
{
    if (!store.isOpen())
        return failure(CalendarSourceErrorCode::noPermission);

    const auto calendars = store.calendars();
    CalendarReadResult result;
    result.calendars.reserve(calendars.size());
    for (const auto& calendar : calendars)
        result.calendars.push_back(EventKitMapping::makeCalendar(calendar.description));
    if (calendarIDs && calendarIDs->isEmpty())
        return result;

    const auto start = time_t(std::floor(from.unixSeconds()));
    const auto end = time_t(std::ceil(to.unixSeconds()));
    const eds::CharPtr startText(isodate_from_time_t(start));
    const eds::CharPtr endText(isodate_from_time_t(end));
    const QByteArray query = QByteArray("(occur-in-time-range? (make-time \"") + startText.get()
        + "\") (make-time \"" + endText.get() + "\"))";
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QLocale locale = QLocale::system();
    const QSet<QString> mailAddresses = store.userAddresses();

    // One broken calendar leaves the others readable; when every one fails,
    // the read failed (an empty result would pass for an empty week).
    int queried = 0;
    int failed = 0;
    for (const auto& calendar : calendars) {
        if (g_cancellable_is_cancelled(cancellable))
            return failure(CalendarSourceErrorCode::cancelled);
        if (calendarIDs && !calendarIDs->contains(calendar.description.uid))
            continue;
        ++queried;
        eds::ErrorSlot error;
        ECalClient* client = store.client(calendar.source.get(), cancellable, error);
        if (!client) {
            if (error.cancelled())
                return failure(CalendarSourceErrorCode::cancelled);
            qCWarning(calendarStoreLog, "A calendar could not be opened (%s %d)",
                g_quark_to_string(error.get()->domain), error.get()->code);
            ++failed;
            continue;
        }
        EventKitMapping::EventContext context{
            .accountID = calendar.description.accountID,
            .calendarID = calendar.description.uid,
            .color = EventKitMapping::hexColor(calendar.description.color),
            .userAddresses = mailAddresses,
            .supportsAvailability = !e_client_check_capability(E_CLIENT(client), E_CAL_STATIC_CAPABILITY_NO_TRANSPARENCY),
        };
        gchar* calendarAddress = nullptr;
        if (e_client_get_backend_property_sync(E_CLIENT(client), E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS,
                &calendarAddress, nullptr, nullptr)) {
            const eds::CharPtr owned(calendarAddress);
            if (calendarAddress && *calendarAddress)
                context.userAddresses.insert(QString::fromUtf8(calendarAddress).toLower());
        }
        switch (appendCalendarEvents(client, context, start, end, query, zone, locale, cancellable, result.events)) {
        case CalendarRead::read:
            break;
        case CalendarRead::failed:
            ++failed;
            break;
        case CalendarRead::cancelled:
            return failure(CalendarSourceErrorCode::cancelled);
        }
    }
    if (queried > 0 && failed == queried)
        return failure(CalendarSourceErrorCode::failed);
    return result;
}

} // namespace tarnwick
