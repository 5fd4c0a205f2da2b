// The colour of every meeting of a week of 500, asked of the app model with a
// warm colour cache, against a bare hash-map lookup of the same keys in the
// same run (the goal is at most 3x); and the timeline context cache keys of
// those meetings against SHA-256 over the same encoded bytes, likewise
// measured together (the goal is at most 2x). The counters give each time
// per meeting and the ratios.
//
// goal: BM_TitleColorLookup/500[lookup_ns] within 3x of BM_TitleColorLookup/500[bare_map_ns]
// goal: BM_TimelineContextCacheKey/500[cache_key_us] within 2x of BM_TimelineContextCacheKey/500[sha256_us]

#include "AppModel/AppModel.h"
#include "AppModel/ModelCollaborators.h"
#include "AppModel/TitleColorLookup.h"
#include "Support/Digest.h"
#include "TimelinePresentation/TimelineContextInput.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHash>

#include "OffscreenApplication.h"

#include <chrono>
#include <random>

using namespace tarnwick;

namespace {

constexpr Instant start = Instant::fromUnixSeconds(1741597200); // Monday 2025-03-10 09:00 UTC

class FixedClock final : public Clock {
public:
    Instant now() const override { return start; }
};

class WeekSource final : public CalendarProvider {
public:
    QString permission() override { return CalendarPermission::fullAccess; }
    QCoro::Task<CalendarResult<void>> connect() override { co_return Success{}; }
    CalendarResult<CalendarReadResult> read(Instant, Instant) override { return week; }

    CalendarReadResult week;
};

// Titles of all kinds: placed by the built-in table, and open ones.
CalendarReadResult aWeek(int count)
{
    static const char* const titles[] = {"Daily standup", "Ana / Ben weekly", "Lunch", "Focus time", "Interview: backend",
        "All hands", "Garden chat", "Quarterly planning", "Vendor call", "Design review"};
    std::mt19937 random(7);
    CalendarReadResult result;
    for (int c = 0; c < 3; ++c)
        result.calendars.push_back(CalendarInfo{.id = QStringLiteral("cal-%1").arg(c), .title = QStringLiteral("Calendar %1").arg(c),
            .account = "Work", .accountID = QStringLiteral("acct"), .color = "3366AA"});
    const Instant monday = start - 9 * 3600;
    for (int i = 0; i < count; ++i) {
        const Instant begin = monday + double(random() % 7) * 86400 + 7 * 3600 + double(random() % 48) * 900;
        Event event{.id = QStringLiteral("evt-%1").arg(i, 4, 10, QLatin1Char('0')),
            .calendarID = QStringLiteral("cal-%1").arg(random() % 3),
            .title = QStringLiteral("%1 %2").arg(QLatin1String(titles[random() % 10])).arg(i % 40),
            .start = begin, .end = begin + double(1 + random() % 4) * 900, .location = QStringLiteral("Room %1").arg(i % 9)};
        event.attendees = QList<Attendee>{{.id = "1", .name = "Ada Lovelace", .email = "ada@example.com"},
            {.id = "2", .name = "Ben Okafor", .email = "ben@example.com"}};
        result.events.push_back(std::move(event));
    }
    return result;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void BM_TitleColorLookup(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    auto source = std::make_unique<WeekSource>();
    source->week = aWeek(int(state.range(0)));
    Settings settings;
    for (const auto& calendar : source->week.calendars)
        settings.roles[calendar.id] = CalendarRole::meeting;
    AppModel model(std::move(source),
        ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(settings),
            .clock = std::make_unique<FixedClock>(), .scheduler = std::make_unique<ManualTaskScheduler>(),
            .checkRun = true});
    model.refreshPipeline().refresh();
    const std::vector<Event> events = model.eligibleEvents();

    // The same keys in a bare map, holding the same colours.
    QHash<PresentationColorKey, QString> bare;
    for (const Event& event : events)
        bare.insert(PresentationColorKey{event.title, event.calendarID, event.color, event.hasExplicitEventColor},
            model.titleColors().color(event));

    double lookup = 0, map = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const Event& event : events)
            benchmark::DoNotOptimize(model.titleColors().color(event).size());
        const auto t1 = Clock::now();
        for (const Event& event : events)
            benchmark::DoNotOptimize(
                bare.value(PresentationColorKey{event.title, event.calendarID, event.color, event.hasExplicitEventColor}).size());
        const auto t2 = Clock::now();
        lookup += seconds(t0, t1);
        map += seconds(t1, t2);
    }
    const double perMeeting = double(state.iterations()) * double(events.size());
    state.counters["meetings"] = double(events.size());
    state.counters["builds"] = model.titleColors().presentationColorBuildCount();
    state.counters["lookup_ns"] = 1e9 * lookup / perMeeting;
    state.counters["bare_map_ns"] = 1e9 * map / perMeeting;
    state.counters["ratio"] = lookup / map;
}

void BM_TimelineContextCacheKey(benchmark::State& state)
{
    // The preparation templates name each meeting's type from the core's bundle.
    bench::ensureOffscreenApplication<QCoreApplication>();
    const CalendarReadResult week = aWeek(int(state.range(0)));
    const QString source = QStringLiteral("apple");
    std::vector<QByteArray> encoded;
    for (const Event& event : week.events)
        encoded.push_back(TimelineContextInput::identityBytes(event, source));

    double keys = 0, digests = 0, inputs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const Event& event : week.events)
            benchmark::DoNotOptimize(TimelineContextInput::cacheKey(event, source).size());
        const auto t1 = Clock::now();
        for (const QByteArray& bytes : encoded)
            benchmark::DoNotOptimize(hexDigest(sha256(bytes)).size());
        const auto t2 = Clock::now();
        // The input record alone, the part of a key that is neither encoding nor hashing.
        for (const Event& event : week.events)
            benchmark::DoNotOptimize(TimelineContextInput::make(event).title.size());
        const auto t3 = Clock::now();
        keys += seconds(t0, t1);
        digests += seconds(t1, t2);
        inputs += seconds(t2, t3);
    }
    const double perMeeting = double(state.iterations()) * double(week.events.size());
    state.counters["cache_key_us"] = 1e6 * keys / perMeeting;
    state.counters["sha256_us"] = 1e6 * digests / perMeeting;
    state.counters["input_us"] = 1e6 * inputs / perMeeting;
    state.counters["ratio"] = keys / digests;
}

} // namespace

BENCHMARK(BM_TitleColorLookup)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimelineContextCacheKey)->Arg(500)->Unit(benchmark::kMicrosecond);
