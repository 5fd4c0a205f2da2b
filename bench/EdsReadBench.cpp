// Reads of the desktop calendar store through the reader the program uses,
// against a real Evolution Data Server. Run inside the private session:
//
//     bash scripts/with-session.sh build/release/bin/bench_EdsReadBench
//
// It makes its own local calendars there and fills them: 700 weekly series
// with three occurrences each in the three weeks read, 2,100 single events
// and 700 single events in the same weeks, all alike otherwise (zoned, an
// organizer, six guests, a description with a link, an alarm). Beside the
// reads: the listings a read makes, on their own, and the store's own
// expansion of the series (a request per series), for comparison.
//
// Series begun long ago, read over spans that give as many events as the 700
// singles: one series every minute since a year before the window, over 700
// minutes, and 700 daily series counted (COUNT=5000) since 2014, over a day.
#include "TestSupport/EdsClientLibrary.h"
#include "CalendarSources/Desktop/EventKitProvider.h"
#include "CalendarSources/Desktop/EventKitSnapshotReader_p.h"

#include <benchmark/benchmark.h>

#include <QDateTime>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using namespace tarnwick;

namespace {

Instant at(const char* isoUTC)
{
    return Instant::fromDateTime(QDateTime::fromString(QString::fromLatin1(isoUTC), Qt::ISODate));
}

const Instant windowStart = at("2025-01-06T00:00:00Z");
const Instant windowEnd = at("2025-01-27T00:00:00Z");

std::string wallClock(QDate day, int hour, int minute)
{
    return day.toString(QStringLiteral("yyyyMMdd")).toStdString()
        + QStringLiteral("T%1%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0')).toStdString()
        + "00";
}

// One event; `rule` is empty for a single event.
std::string vevent(const std::string& uid, QDate day, int index, const std::string& rule)
{
    const int hour = 8 + index % 9;
    const int minute = 15 * (index % 4);
    std::string text = "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:Planning " + std::to_string(index) + "\r\n"
        + "DTSTART;TZID=Europe/Berlin:" + wallClock(day, hour, minute) + "\r\n"
        + "DTEND;TZID=Europe/Berlin:" + wallClock(day, hour + 1, minute) + "\r\n" + rule
        + "LOCATION:Room " + std::to_string(index % 12) + "\r\n"
        + "DESCRIPTION:Agenda\\n1. Status\\n2. Risks\\nJoin: https://meet.google.com/abc-defg-hij\r\n"
        + "ORGANIZER;CN=Ann Organizer:mailto:ann@example.com\r\n";
    for (int guest = 0; guest < 6; ++guest) {
        text += "ATTENDEE;CN=Guest " + std::to_string(guest) + ";PARTSTAT=ACCEPTED:mailto:guest." + std::to_string(guest)
            + "@example.com\r\n";
    }
    return text + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
}

// A local calendar of the session, filled in one request through the
// store's own client, which is kept for the reference expansion.
eds::Ref<ECalClient> makeCalendar(ESourceRegistry* registry, const QString& uid, const std::vector<std::string>& events)
{
    eds::ErrorSlot error;
    auto scratch = eds::adopt(e_source_new_with_uid(uid.toUtf8().constData(), nullptr, error.out()));
    e_source_set_parent(scratch.get(), "local-stub");
    e_source_set_display_name(scratch.get(), uid.toUtf8().constData());
    auto* extension = e_source_get_extension(scratch.get(), E_SOURCE_EXTENSION_CALENDAR);
    e_source_backend_set_backend_name(E_SOURCE_BACKEND(extension), "local");
    if (!e_source_registry_commit_source_sync(registry, scratch.get(), nullptr, error.out()))
        throw std::runtime_error(error.message().toStdString());
    auto source = eds::adopt(e_source_registry_ref_source(registry, uid.toUtf8().constData()));
    if (!source)
        throw std::runtime_error("the registry does not list the new calendar");
    // The calendar factory learns of a new source a moment after the
    // registry has it; a connect in between finds no such source.
    eds::Ref<ECalClient> client;
    QString failure;
    for (int attempt = 0; !client && attempt < 50; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        eds::ErrorSlot connectError;
        client = eds::adopt(E_CAL_CLIENT(e_cal_client_connect_sync(
            source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), nullptr, connectError.out())));
        if (!client)
            failure = connectError.message();
    }
    if (!client)
        throw std::runtime_error(failure.toStdString());
    eds::ObjectSList components(nullptr);
    GSList* list = nullptr;
    for (const auto& text : events)
        list = g_slist_prepend(list, i_cal_component_new_from_string(text.c_str()));
    components.reset(list);
    GSList* uids = nullptr;
    if (!e_cal_client_create_objects_sync(client.get(), components.get(), E_CAL_OPERATION_FLAG_NONE, &uids, nullptr, error.out()))
        throw std::runtime_error(error.message().toStdString());
    g_slist_free_full(uids, g_free);
    return client;
}

std::string rangeCondition()
{
    const eds::CharPtr start(isodate_from_time_t(time_t(windowStart.unixSeconds())));
    const eds::CharPtr end(isodate_from_time_t(time_t(windowEnd.unixSeconds())));
    return std::string("(occur-in-time-range? (make-time \"") + start.get() + "\") (make-time \"" + end.get() + "\"))";
}

enum class Shape { weeklySeries700, singles2100, singles700, minutelyYearOld, dailyCounted700 };

// What a shape is read over: the three weeks, or a shorter span of them.
struct Span {
    Instant from = windowStart;
    Instant to = windowEnd;
};

// The calendars and the reader, made once for the whole run.
class Fixture {
public:
    static Fixture& instance()
    {
        static Fixture fixture;
        return fixture;
    }

    QString calendar(Shape shape) const { return m_calendars.at(shape); }

    CalendarResult<CalendarReadResult> read(const QString& calendarID, Span span = {})
    {
        QFuture<CalendarResult<CalendarReadResult>> future = m_reader.submit<CalendarResult<CalendarReadResult>>(
            [calendarID, span](CalendarStore& store, GCancellable* cancellable) {
                return EventKitProvider::readSnapshot(store, span.from, span.to, QSet<QString>{calendarID}, cancellable);
            },
            Failure{CalendarSourceError{.code = CalendarSourceErrorCode::cancelled}});
        future.waitForFinished();
        return future.result();
    }

    // The store's own client and expansion, one request per series, as a reference.
    int readThroughTheStoresExpansion(const QString& calendarID)
    {
        ECalClient* client = m_clients.at(calendarID).get();
        eds::ErrorSlot error;
        GSList* listed = nullptr;
        if (!e_cal_client_get_object_list_sync(client, rangeCondition().c_str(), &listed, nullptr, error.out()))
            return -1;
        eds::ObjectSList components(listed);
        int count = 0;
        for (GSList* item = listed; item; item = item->next) {
            e_cal_client_generate_instances_for_object_sync(client, I_CAL_COMPONENT(item->data),
                time_t(windowStart.unixSeconds()), time_t(windowEnd.unixSeconds()), nullptr,
                [](ICalComponent*, ICalTime*, ICalTime*, gpointer counter, GCancellable*, GError**) -> gboolean {
                    ++*static_cast<int*>(counter);
                    return TRUE;
                },
                &count);
        }
        return count;
    }

    // One listing of a calendar, as the number of components it gives.
    int list(const QString& calendarID, const std::string& query)
    {
        QFuture<int> future = m_reader.submit<int>(
            [calendarID, query](CalendarStore& store, GCancellable* cancellable) {
                eds::ErrorSlot error;
                CalendarStoreClient* client = store.client(calendarID, cancellable, error);
                const auto listed = client ? client->objects(QByteArray::fromStdString(query), cancellable, error)
                                           : std::nullopt;
                return listed ? int(listed->size()) : -1;
            },
            -1);
        future.waitForFinished();
        return future.result();
    }

private:
    Fixture()
        : m_reader([] {})
    {
        eds::ErrorSlot error;
        m_registry = eds::adopt(e_source_registry_new_sync(nullptr, error.out()));
        if (!m_registry)
            throw std::runtime_error(error.message().toStdString());

        // Series begin on a weekday of the week before the window and repeat weekly.
        std::vector<std::string> series;
        for (int i = 0; i < 700; ++i)
            series.push_back(vevent("series-" + std::to_string(i), QDate(2024, 12, 30).addDays(i % 5), i, "RRULE:FREQ=WEEKLY\r\n"));
        std::vector<std::string> singles2100;
        for (int i = 0; i < 2100; ++i)
            singles2100.push_back(vevent("single-" + std::to_string(i), QDate(2025, 1, 6).addDays(i % 21), i, {}));
        std::vector<std::string> singles700(singles2100.begin(), singles2100.begin() + 700);
        const std::vector<std::string> minutely{"BEGIN:VEVENT\r\nUID:minutely\r\nSUMMARY:Every minute\r\n"
                                                "DTSTART;TZID=Europe/Berlin:20240106T000000\r\nDURATION:PT1M\r\n"
                                                "RRULE:FREQ=MINUTELY\r\nEND:VEVENT\r\n"};
        std::vector<std::string> dailyCounted;
        for (int i = 0; i < 700; ++i)
            dailyCounted.push_back(vevent("daily-" + std::to_string(i), QDate(2014, 1, 6), i, "RRULE:FREQ=DAILY;COUNT=5000\r\n"));
        const QString run = QString::number(QDateTime::currentMSecsSinceEpoch());
        const auto add = [this](Shape shape, const QString& uid, const std::vector<std::string>& events) {
            m_clients.emplace(uid, makeCalendar(m_registry.get(), uid, events));
            m_calendars[shape] = uid;
        };
        add(Shape::weeklySeries700, "bench-series700-" + run, series);
        add(Shape::singles2100, "bench-singles2100-" + run, singles2100);
        add(Shape::singles700, "bench-singles700-" + run, singles700);
        add(Shape::minutelyYearOld, "bench-minutely-" + run, minutely);
        add(Shape::dailyCounted700, "bench-daily700-" + run, dailyCounted);

        auto opened = m_reader.submit<CalendarResult<void>>(
            [](CalendarStore& store, GCancellable* cancellable) { return store.open(cancellable); },
            Failure{CalendarSourceError{.code = CalendarSourceErrorCode::cancelled}});
        opened.waitForFinished();
        if (!opened.result().hasValue())
            throw std::runtime_error("the store cannot be reached");
    }

    eds::Ref<ESourceRegistry> m_registry;
    std::map<Shape, QString> m_calendars;
    std::map<QString, eds::Ref<ECalClient>> m_clients;
    EventKitSnapshotReader m_reader;
};

bool insideSession(benchmark::State& state)
{
    if (qEnvironmentVariableIsSet("PELLMOOR_SESSION_INNER"))
        return true;
    state.SkipWithError("run inside scripts/with-session.sh: it writes calendars into the store");
    return false;
}

void BM_ReadThroughTheReader(benchmark::State& state, Shape shape, size_t expected, Span span = {})
{
    if (!insideSession(state))
        return;
    Fixture& fixture = Fixture::instance();
    const QString calendar = fixture.calendar(shape);
    size_t events = 0;
    for (auto _ : state) {
        const auto read = fixture.read(calendar, span);
        if (!read.hasValue()) {
            state.SkipWithError("the read failed");
            return;
        }
        events = read->events.size();
    }
    if (events != expected)
        state.SkipWithError(("expected " + std::to_string(expected) + " events, read " + std::to_string(events)).c_str());
    state.counters["events"] = double(events);
}
BENCHMARK_CAPTURE(BM_ReadThroughTheReader, weeklySeries700, Shape::weeklySeries700, 2100)
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_ReadThroughTheReader, singles2100, Shape::singles2100, 2100)
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_ReadThroughTheReader, singles700, Shape::singles700, 700)
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_ReadThroughTheReader, minutelyYearOld_700Minutes, Shape::minutelyYearOld, 700,
    Span{.from = windowStart, .to = windowStart + 700 * 60.0})
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_ReadThroughTheReader, dailyCounted700_oneDay, Shape::dailyCounted700, 700,
    Span{.from = at("2025-01-08T00:00:00Z"), .to = at("2025-01-09T00:00:00Z")})
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// The most one read gives of a series: one a minute over two days (the
// widest span the timeline reads, so the cap is not reached), and the three
// weeks, which stop at that cap.
BENCHMARK_CAPTURE(BM_ReadThroughTheReader, minutelyYearOld_twoDays, Shape::minutelyYearOld, 2 * 24 * 60,
    Span{.from = windowStart, .to = windowStart + 2 * 24 * 60 * 60.0})
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_ReadThroughTheReader, minutelyYearOld_threeWeeksCapped, Shape::minutelyYearOld, 2 * 24 * 60)
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// The same over the three weeks: 21 of each daily one.
BENCHMARK_CAPTURE(BM_ReadThroughTheReader, dailyCounted700, Shape::dailyCounted700, 14700)
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The listings a read makes, and the plain range listing, on their own.
void BM_List(benchmark::State& state, Shape shape, const char* which)
{
    if (!insideSession(state))
        return;
    Fixture& fixture = Fixture::instance();
    const std::string query = which == std::string("range") ? rangeCondition()
        : which == std::string("singles")                   ? "(and (not (has-recurrences?)) " + rangeCondition() + ")"
                                                            : std::string("(has-recurrences?)");
    int components = 0;
    for (auto _ : state)
        components = fixture.list(fixture.calendar(shape), query);
    state.counters["components"] = components;
}
BENCHMARK_CAPTURE(BM_List, singles2100_range, Shape::singles2100, "range")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_List, singles2100_singles, Shape::singles2100, "singles")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_List, singles2100_recurring, Shape::singles2100, "recurring")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_List, weeklySeries700_range, Shape::weeklySeries700, "range")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_List, weeklySeries700_recurring, Shape::weeklySeries700, "recurring")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What a read of the series cost when the store expanded each one.
void BM_StoresOwnExpansion(benchmark::State& state)
{
    if (!insideSession(state))
        return;
    Fixture& fixture = Fixture::instance();
    const QString calendar = fixture.calendar(Shape::weeklySeries700);
    int occurrences = 0;
    for (auto _ : state)
        occurrences = fixture.readThroughTheStoresExpansion(calendar);
    state.counters["events"] = occurrences;
}
BENCHMARK(BM_StoresOwnExpansion)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
