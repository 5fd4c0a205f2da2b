#include "CalendarSources/Google/GoogleEventReading.h"

#include "CalendarSources/Google/GoogleEventMapping.h"
#include "CalendarSources/Google/GoogleEventRecord.h"
#include "CalendarSources/Google/OneShot.h"
#include "CalendarSources/StageTimingLog.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// Reuse windows of the metadata caches, in seconds.
constexpr double paletteReuse = 600;
constexpr double calendarListReuse = 120;
constexpr double labelReuse = 900;
// More distinct next-page tokens than this in one paging sequence is a loop.
constexpr int mostPageTokens = 99;
constexpr auto groupAnnouncementDelay = std::chrono::milliseconds(2500);

const QString colorsPath = QStringLiteral("colors");
const QString calendarListPath = QStringLiteral("users/me/calendarList");
const QString groupStageText = QStringLiteral("Meetings loaded · checking optional group details…");
const QString groupAnnouncementText = QStringLiteral(
    "Meetings are ready. Google Cloud Identity is checking group addresses (groups.lookup) and expanding their "
    "attendees (groups.memberships.list). You can use the calendar while this finishes.");

// A cached value stored at `stored` is reused at `readTime` while younger
// than `limit`; a clock that went back makes it young.
bool isYoung(Instant stored, Instant readTime, double limit)
{
    return readTime - stored < limit;
}

// "2026-03-02T08:00:00Z": internet date-time in UTC, whole seconds.
QString rangeText(Instant instant)
{
    const auto seconds = qint64(std::floor(instant.unixSeconds()));
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

// Records a next-page token; false when it repeats one of the sequence or
// the sequence has run too long.
bool acceptPageToken(QSet<QString>& seen, const QString& token)
{
    if (seen.contains(token))
        return false;
    seen.insert(token);
    return seen.size() <= mostPageTokens;
}

// Maps one page on a pool thread; a stop of the read stops the mapping too.
// The result comes back through the event loop of `context`'s thread.
QCoro::Task<std::optional<std::vector<Event>>> mapOffMainThread(QObject* context,
    std::vector<GoogleEventRecord> records, GoogleEventMapping::CalendarContext calendar, std::stop_token stop)
{
    auto mappingStop = std::make_shared<std::stop_source>();
    const std::stop_callback forward(stop, [mappingStop] { mappingStop->request_stop(); });
    const OneShot<std::optional<std::vector<Event>>> mapped(context);
    QThreadPool::globalInstance()->start(
        [records = std::move(records), calendar = std::move(calendar), token = mappingStop->get_token(), mapped] {
            auto events = GoogleEventMapping::events(records, calendar, token);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [mapped, events = std::move(events)]() mutable { mapped.complete(std::move(events)); },
                Qt::QueuedConnection);
        });
    co_return co_await mapped;
}


} // namespace

GoogleEventReading::GoogleEventReading(
    GoogleAuthorizedRequest& requests, const Clock& clock, std::function<qint64()> revision, QObject* context)
    : m_requests(requests), m_clock(clock), m_revision(std::move(revision)), m_context(context)
{
}

template <class Item>
QCoro::Task<GoogleResult<std::vector<Item>>> GoogleEventReading::readAllPages(
    QString path, GoogleQuery query, QString accessToken, FetchObserver observer, std::stop_token stop)
{
    std::vector<Item> items;
    QSet<QString> seen;
    for (;;) {
        auto pending = m_requests.get<GooglePage<Item>>(path, query, accessToken, observer, stop);
        auto page = co_await pending;
        if (!page)
            co_return failWith(page.error());
        if (page->items)
            std::move(page->items->begin(), page->items->end(), std::back_inserter(items));
        if (!page->nextPageToken)
            co_return items;
        if (!acceptPageToken(seen, *page->nextPageToken))
            co_return failWith(GoogleFailure::invalidResponse);
        query.insert_or_assign(QStringLiteral("pageToken"), *page->nextPageToken);
    }
}

QCoro::Task<GoogleResult<CalendarReadResult>> GoogleEventReading::read(Instant from, Instant to, QSet<QString> calendarIDs,
    QString accessToken, qint64 revision, QString unverifiedSession, FetchObserver observer, std::stop_token stop)
{
    // 1-3. The quota gate, the token and the session are the provider's.
    const Instant readTime = m_clock.now();

    // 4. Palette.
    GooglePalette palette;
    if (m_paletteCache && isYoung(m_paletteCache->second, readTime, paletteReuse)) {
        palette = m_paletteCache->first;
    } else {
        auto request = m_requests.get<GooglePalette>(colorsPath, {}, accessToken, observer, stop);
        auto fetched = co_await request;
        if (!fetched)
            co_return failWith(fetched.error());
        if (m_revision() != revision)
            co_return failWith(GoogleFailure::cancelled);
        palette = std::move(fetched).value();
        m_paletteCache.emplace(palette, readTime);
    }

    // 5. Calendar list, every page of it.
    std::vector<GoogleCalendarRecord> records;
    if (m_calendarCache && isYoung(m_calendarCache->second, readTime, calendarListReuse)) {
        records = m_calendarCache->first;
    } else {
        auto request = readAllPages<GoogleCalendarRecord>(
            calendarListPath, {{QStringLiteral("maxResults"), QStringLiteral("250")}}, accessToken, observer, stop);
        auto fetched = co_await request;
        if (!fetched)
            co_return failWith(fetched.error());
        if (m_revision() != revision)
            co_return failWith(GoogleFailure::cancelled);
        records = std::move(fetched).value();
        m_calendarCache.emplace(records, readTime);
    }

    // 6. Calendars, account and binding.
    const auto kept = GoogleCalendarList::keptCalendars(records);
    const auto calendars = GoogleCalendarList::calendars(kept, GoogleCalendarList::accountID(kept), palette);
    const QString binding = GoogleCalendarList::accountBinding(calendars, unverifiedSession);

    // 7. Labels and events of each selected calendar, one after another.
    const GoogleQuery eventQuery{
        {QStringLiteral("timeMin"), rangeText(from)},
        {QStringLiteral("timeMax"), rangeText(to)},
        {QStringLiteral("singleEvents"), QStringLiteral("true")},
        {QStringLiteral("orderBy"), QStringLiteral("startTime")},
        {QStringLiteral("maxResults"), QStringLiteral("2500")},
        {QStringLiteral("showDeleted"), QStringLiteral("false")},
        {QStringLiteral("eventLabelVersion"), QStringLiteral("1")},
    };
    std::vector<Event> events;
    for (std::size_t index = 0; index < kept.size(); ++index) {
        const GoogleCalendarRecord& record = kept[index];
        // 7.1-7.2 Only the calendars asked for.
        const QString key = QStringLiteral("google:") + record.id;
        if (!calendarIDs.contains(key))
            continue;
        // An id that cannot be one path segment (empty, or only dots) names
        // no calendar a request could reach.
        const auto segment = GoogleAuthorizedRequest::encodedPathSegment(record.id);
        if (!segment)
            continue;
        const QString path = QStringLiteral("calendars/") + *segment;

        // 7.3 Labels.
        GoogleLabelColors labels;
        const auto cachedLabels = m_labelCache.find(record.id);
        if (cachedLabels != m_labelCache.end() && isYoung(cachedLabels->second.second, readTime, labelReuse)) {
            labels = cachedLabels->second.first;
        } else {
            auto request = m_requests.get<GoogleCalendarDetail>(
                path, {{QStringLiteral("eventLabelVersion"), QStringLiteral("1")}}, accessToken, observer, stop);
            auto detail = co_await request;
            if (!detail)
                co_return failWith(detail.error());
            labels = GoogleCalendarList::labelColors(*detail);
            if (m_revision() != revision)
                co_return failWith(GoogleFailure::cancelled);
            m_labelCache.insert_or_assign(record.id, std::make_pair(labels, readTime));
        }

        // 7.4-7.10 Event pages.
        const GoogleEventMapping::CalendarContext context{
            .calendar = record,
            .eventColors = palette.event,
            .labelColors = labels,
            .binding = binding,
            .calendarColor = calendars[index].color, // 7.5: built from the same kept records
        };
        GoogleQuery query = eventQuery;
        QSet<QString> seen;
        for (;;) {
            auto request = m_requests.get<GooglePage<GoogleEventRecord>>(path + QStringLiteral("/events"), query, accessToken, observer, stop);
            auto page = co_await request;
            if (!page)
                co_return failWith(page.error());
            auto mapping = mapOffMainThread(m_context, page->items.value_or(std::vector<GoogleEventRecord>{}), context, stop);
            auto mapped = co_await mapping;
            if (stop.stop_requested() || !mapped)
                co_return failWith(TaskCancellation{});
            if (m_revision() != revision)
                co_return failWith(GoogleFailure::cancelled);
            std::move(mapped->begin(), mapped->end(), std::back_inserter(events));
            if (!page->nextPageToken)
                break;
            if (!acceptPageToken(seen, *page->nextPageToken))
                co_return failWith(GoogleFailure::invalidResponse);
            query.insert_or_assign(QStringLiteral("pageToken"), *page->nextPageToken);
        }
    }

    // 8. Still current after the pages.
    if (stop.stop_requested())
        co_return failWith(TaskCancellation{});
    if (m_revision() != revision)
        co_return failWith(GoogleFailure::cancelled);

    // 9. The first delivery: copies marked partial, in timeline order.
    if (!calendarIDs.isEmpty() && observer.initialEvents) {
        CalendarReadResult initial{.calendars = calendars, .events = events};
        for (Event& event : initial.events)
            event.responsesPartial = true;
        std::sort(initial.events.begin(), initial.events.end(), TimelineEngine::ordered);
        observer.initialEvents(initial);
    }

    // 10. Group-details stage and load completion.
    // 1-2. The stage's texts; the delayed announcement dies with this frame.
    if (observer.progress)
        observer.progress(groupStageText);
    const auto stageStart = std::chrono::steady_clock::now();
    QTimer announcement;
    announcement.setSingleShot(true);
    QObject::connect(&announcement, &QTimer::timeout, m_context, [progress = observer.progress] {
        if (progress)
            progress(groupAnnouncementText);
    });
    announcement.start(groupAnnouncementDelay);
    // 3. Group addresses are not expanded: the events pass on unchanged.
    // 4-5. The stage ends, timed.
    announcement.stop();
    recordStageTiming(QStringLiteral("Group details"), stageStart, std::nullopt, observer.timing);
    // 6-7. Still current after the stage.
    if (stop.stop_requested())
        co_return failWith(TaskCancellation{});
    if (m_revision() != revision)
        co_return failWith(GoogleFailure::cancelled);

    // 8. One event per id, the later one winning.
    std::vector<Event> reduced;
    reduced.reserve(events.size());
    QHash<QString, std::size_t> positions;
    for (Event& event : events) {
        const auto found = positions.constFind(event.id);
        if (found != positions.constEnd()) {
            reduced[*found] = std::move(event);
            continue;
        }
        positions.insert(event.id, reduced.size());
        reduced.push_back(std::move(event));
    }
    // 9. Timeline order.
    std::sort(reduced.begin(), reduced.end(), TimelineEngine::ordered);
    // 10. The provider keeps the result for the synchronous read.
    CalendarReadResult result{.calendars = calendars, .events = std::move(reduced)};
    // 11. Labels of calendars that are gone or filtered out are forgotten.
    QSet<QString> keptIDs;
    for (const auto& record : kept)
        keptIDs.insert(record.id);
    std::erase_if(m_labelCache, [&](const auto& entry) { return !keptIDs.contains(entry.first); });
    // 12-13. The profile lookup is the provider's.
    co_return result;
}

void GoogleEventReading::forgetCaches()
{
    m_paletteCache.reset();
    m_calendarCache.reset();
    m_labelCache.clear();
    m_groupLookupCache.clear();
    m_groupCache.clear();
}

} // namespace tarnwick
