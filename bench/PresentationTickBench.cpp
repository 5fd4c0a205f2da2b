// One presentation tick of the app model over a week of 500 events, against
// the bare lane layout of the same events in the same run: the presented time
// moves to a new minute (so the layout caches miss), then the eligible list,
// the lane layout with its overlap stacks, the day summaries and the morning
// evaluation are asked for, as the tick and the views ask. With the second
// argument 1 every tick also drops all caches first with nothing changed, as
// a refresh that reads the same events does; with 2 every tick first makes a
// real change, the hidden ids alternating between two sets, as a settings or
// calendar change does. The counters give both times per iteration, their
// ratio (the goal is at most 3) and the share of each stage.
//
// goal: BM_PresentationTick/500/0[tick_us] within 3x of BM_PresentationTick/500/0[bare_layout_us]
// goal: BM_PresentationTick/500/1[tick_us] within 3x of BM_PresentationTick/500/1[bare_layout_us]
// goal: BM_PresentationTick/500/2[tick_us] within 3x of BM_PresentationTick/500/2[bare_layout_us]

#include "AppModel/AppModel.h"
#include "AppModel/TimelineLayout.h"
#include "AppModel/MorningShortcutModel.h"
#include "AppModel/ModelCollaborators.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <benchmark/benchmark.h>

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

CalendarReadResult aWeek(int count)
{
    std::mt19937 random(7);
    CalendarReadResult result;
    for (int c = 0; c < 3; ++c)
        result.calendars.push_back(CalendarInfo{.id = QStringLiteral("cal-%1").arg(c), .title = QStringLiteral("Calendar %1").arg(c),
            .account = "Work", .accountID = QStringLiteral("acct"), .color = "3366AA"});
    const Instant monday = start - 9 * 3600;
    for (int i = 0; i < count; ++i) {
        // Working hours of the seven days, on quarter hours.
        const Instant begin = monday + double(random() % 7) * 86400 + 7 * 3600 + double(random() % 48) * 900;
        Event event{.id = QStringLiteral("evt-%1").arg(i, 4, 10, QLatin1Char('0')),
            .calendarID = QStringLiteral("cal-%1").arg(random() % 3), .title = QStringLiteral("Meeting %1").arg(i),
            .start = begin, .end = begin + double(1 + random() % 4) * 900, .attachments = std::vector<EventAttachment>{}};
        if (random() % 20 == 0)
            event.attendance = Attendance::declined;
        if (random() % 40 == 0) {
            event.allDay = true;
            event.start = monday + double(random() % 7) * 86400;
            event.end = event.start + 86400;
        }
        result.events.push_back(std::move(event));
    }
    return result;
}

void BM_PresentationTick(benchmark::State& state)
{
    const bool invalidate = state.range(1) == 1;
    const bool change = state.range(1) == 2;
    auto source = std::make_unique<WeekSource>();
    source->week = aWeek(int(state.range(0)));
    Settings settings;
    for (const auto& calendar : source->week.calendars)
        settings.roles[calendar.id] = CalendarRole::meeting;
    settings.assistantEnabled = true;
    settings.morningBriefEnabled = true;
    AppModel model(std::move(source),
        ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(settings),
            .clock = std::make_unique<FixedClock>(), .scheduler = std::make_unique<ManualTaskScheduler>(),
            .checkRun = true});
    model.systemTimeZoneChanged(QTimeZone::utc());
    model.refreshPipeline().refresh();
    const double width = model.timelineLayout().plotWidth();
    const std::vector<Event> presented = model.presentation().presentedEvents();

    using Clock = std::chrono::steady_clock;
    const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    double tick = 0, bare = 0;
    double stage[5] = {};
    int minute = 0;
    // Two meetings of the week, hidden in turn.
    const QSet<QString> hiddenA{presented[3].id}, hiddenB{presented[4].id};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        model.setPresentationDate(start + 60.0 * (++minute % 600));
        if (invalidate)
            model.invalidatePresentationCaches();
        if (change)
            model.setHidden(minute % 2 ? hiddenA : hiddenB);
        const auto s1 = Clock::now();
        benchmark::DoNotOptimize(model.eligibleEvents().size());
        const auto s2 = Clock::now();
        benchmark::DoNotOptimize(model.presentation().stackedLayout(width, 2).stacks.size());
        const auto s3 = Clock::now();
        benchmark::DoNotOptimize(model.presentation().daySummaries().size());
        const auto s4 = Clock::now();
        model.morningShortcut().update();
        const auto t1 = Clock::now();
        stage[0] += seconds(t0, s1);
        stage[1] += seconds(s1, s2);
        stage[2] += seconds(s2, s3);
        stage[3] += seconds(s3, s4);
        stage[4] += seconds(s4, t1);
        const Viewport window = model.viewport();
        const auto t1b = Clock::now();
        Layout drawn = TimelineEngine::layout(presented, window, width, 2, model.currentDate(), false, true);
        benchmark::DoNotOptimize(drawn);
        const auto t2 = Clock::now();
        tick += seconds(t0, t1);
        bare += seconds(t1b, t2);
    }
    const double runs = double(state.iterations());
    state.counters["tick_us"] = 1e6 * tick / runs;
    state.counters["bare_layout_us"] = 1e6 * bare / runs;
    state.counters["ratio"] = tick / bare;
    const char* names[] = {"minute%", "eligible%", "stacked%", "days%", "morning%"};
    for (int i = 0; i < 5; ++i)
        state.counters[names[i]] = 100 * stage[i] / tick;
}

} // namespace

BENCHMARK(BM_PresentationTick)->Args({500, 0})->Args({500, 1})->Args({500, 2})->Unit(benchmark::kMicrosecond);
