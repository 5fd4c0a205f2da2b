// One calendar refresh cycle of the app model over a fake source: the read,
// applying it (sort, de-duplication, comparison, write), the eligible events
// and the timeline layout of the shown window. 2,000 events over the 9-day
// read range; every other read changes one event so that each cycle writes
// and rebuilds, as a refresh that found news does; the quiet case reads the
// same each time. The share of each stage is reported as a counter.

#include "AppModel/AppModel.h"
#include "AppModel/ModelCollaborators.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

using namespace tarnwick;

namespace {

constexpr Instant start = Instant::fromUnixSeconds(1741597200); // 2025-03-10 09:00 UTC

class FixedClock final : public Clock {
public:
    Instant now() const override { return start; }
};

class ListSource final : public CalendarProvider {
public:
    QString permission() override { return CalendarPermission::fullAccess; }
    QCoro::Task<CalendarResult<void>> connect() override { co_return Success{}; }
    CalendarResult<CalendarReadResult> read(Instant, Instant) override { return reads[next++ % reads.size()]; }

    std::vector<CalendarReadResult> reads;
    std::size_t next = 0;
};

CalendarReadResult nineDays(int count)
{
    std::mt19937 random(11);
    CalendarReadResult result;
    for (int c = 0; c < 4; ++c)
        result.calendars.push_back(CalendarInfo{.id = QStringLiteral("cal-%1").arg(c), .title = QStringLiteral("Calendar %1").arg(c),
            .account = "Work", .accountID = QStringLiteral("acct"), .color = "3366AA"});
    const Instant from = start - 86400 - 9 * 3600; // the day before, at midnight
    for (int i = 0; i < count; ++i) {
        const Instant begin = from + double(random() % (9 * 96)) * 900;
        Event event{.id = QStringLiteral("evt-%1").arg(i, 5, 10, QLatin1Char('0')),
            .calendarID = QStringLiteral("cal-%1").arg(random() % 4), .title = QStringLiteral("Meeting %1").arg(i),
            .start = begin, .end = begin + double(1 + random() % 6) * 900, .attachments = std::vector<EventAttachment>{}};
        if (random() % 25 == 0)
            event.attendance = Attendance::declined;
        result.events.push_back(std::move(event));
    }
    std::shuffle(result.events.begin(), result.events.end(), random); // sources give no order
    return result;
}

void BM_RefreshCycle(benchmark::State& state)
{
    const int count = int(state.range(0));
    const bool changing = state.range(1) != 0;
    auto source = std::make_unique<ListSource>();
    CalendarReadResult first = nineDays(count);
    CalendarReadResult second = first;
    second.events[std::size_t(count / 2)].title += " (moved)";
    source->reads = changing ? std::vector{first, second} : std::vector{first};
    ListSource& reader = *source;

    Settings settings;
    for (const auto& calendar : first.calendars)
        settings.roles[calendar.id] = CalendarRole::meeting;
    AppModel model(std::move(source),
        ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(settings),
            .clock = std::make_unique<FixedClock>(), .scheduler = std::make_unique<ManualTaskScheduler>(),
            .checkRun = true});
    const Viewport range = model.refreshPipeline().currentReadRange();
    const Viewport window = model.viewport();

    using Clock = std::chrono::steady_clock;
    double read = 0, apply = 0, eligibility = 0, layout = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto result = reader.read(range.start, range.end);
        const auto t1 = Clock::now();
        model.refreshPipeline().apply(std::move(result->calendars), std::move(result->events));
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(model.eligibleEvents().size());
        const auto t3 = Clock::now();
        Layout drawn = TimelineEngine::layout(model.presentation().presentedEvents(), window, 1200, 2, start, false, true);
        benchmark::DoNotOptimize(drawn);
        const auto t4 = Clock::now();
        const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
        read += seconds(t0, t1);
        apply += seconds(t1, t2);
        eligibility += seconds(t2, t3);
        layout += seconds(t3, t4);
    }
    const double total = read + apply + eligibility + layout;
    state.counters["read%"] = 100 * read / total;
    state.counters["apply%"] = 100 * apply / total;
    state.counters["eligible%"] = 100 * eligibility / total;
    state.counters["layout%"] = 100 * layout / total;
    state.counters["generation"] = double(model.refreshPipeline().generation());
}

} // namespace

// Second argument 1: every other read changes an event; 0: every read is the
// same (a quiet periodic refresh, which writes nothing).
BENCHMARK(BM_RefreshCycle)->Args({2000, 1})->Args({2000, 0})->Unit(benchmark::kMillisecond);
