// The timeline context refresh with nothing changed, as every calendar read,
// settings change and browse asks for it, over a week of 500 meetings: it
// should cost within 1.5x of computing the 500 meetings' summary keys alone,
// which it needs to see that nothing changed. Both are measured in the same
// run; the third benchmark alternates them and reports the ratio.
//
// goal: BM_UnchangedRefreshOverKeys[refresh_ms] within 1.5x of BM_UnchangedRefreshOverKeys[keys_ms]

#include "AppModel/AppModel.h"
#include "AppModel/ModelLifecycle.h"
#include "AppModel/ModelCollaborators.h"
#include "AppModel/TimelineContextSummaries.h"
#include "OffscreenApplication.h"
#include "TimelinePresentation/TimelineContextInput.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <random>

using namespace tarnwick;

namespace {

constexpr Instant weekStart = Instant::fromUnixSeconds(1741597200); // 2025-03-10 09:00 UTC

class WeekClock final : public Clock {
public:
    Instant now() const override { return weekStart; }
};

class WeekSource final : public CalendarProvider {
public:
    QString permission() override { return CalendarPermission::fullAccess; }
    QCoro::Task<CalendarResult<void>> connect() override { co_return Success{}; }
    CalendarResult<CalendarReadResult> read(Instant, Instant) override { return CalendarReadResult{}; }
};

// 500 meetings over the seven days from now, each with guests and a few
// agenda lines, on two meeting calendars.
CalendarReadResult weekOfMeetings()
{
    std::mt19937 random(7);
    CalendarReadResult result;
    for (int c = 0; c < 2; ++c)
        result.calendars.push_back(CalendarInfo{.id = QStringLiteral("week-%1").arg(c), .title = QStringLiteral("Week %1").arg(c),
            .account = "Work", .accountID = QStringLiteral("acct"), .color = "3366AA"});
    for (int i = 0; i < 500; ++i) {
        const Instant begin = weekStart + double(random() % (7 * 96)) * 900;
        QList<Attendee> guests;
        for (int g = 0; g < 4; ++g)
            guests.push_back(Attendee{.id = QStringLiteral("g%1-%2").arg(i).arg(g), .name = QStringLiteral("Guest %1").arg(g),
                .email = QStringLiteral("guest%1@example.com").arg(g)});
        result.events.push_back(Event{.id = QStringLiteral("week-evt-%1").arg(i, 3, 10, QLatin1Char('0')),
            .calendarID = QStringLiteral("week-%1").arg(i % 2),
            .title = QStringLiteral("Project review %1").arg(i),
            .start = begin,
            .end = begin + double(1 + random() % 4) * 900,
            .attendees = std::move(guests),
            .detail = QStringLiteral("Review the launch checklist\nAgree owners for the open items\nNotes from last week")});
    }
    return result;
}

// A started model showing the week; its first refresh has run its task.
struct WeekModel {
    std::unique_ptr<AppModel> model;

    WeekModel()
    {
        bench::ensureOffscreenApplication<QCoreApplication>();
        CalendarReadResult week = weekOfMeetings();
        Settings settings;
        for (const auto& calendar : week.calendars)
            settings.roles[calendar.id] = CalendarRole::meeting;
        settings.assistantEnabled = true;
        settings.eventShowContext = true;
        settings.timelineContextUseAI = true;
        model = std::make_unique<AppModel>(std::make_unique<WeekSource>(),
            ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(settings),
                .clock = std::make_unique<WeekClock>(), .scheduler = std::make_unique<ManualTaskScheduler>(),
                .checkRun = true});
        model->lifecycle().start();
        model->refreshPipeline().apply(std::move(week.calendars), std::move(week.events));
        model->timelineContextSummaries().refresh();
    }

    double keys() const
    {
        double digits = 0;
        const QString& source = model->settings().calendarSource;
        for (const Event& event : model->eligibleEvents())
            digits += TimelineContextInput::cacheKey(event, source).size();
        return digits;
    }
};

void BM_TimelineContextKeys(benchmark::State& state)
{
    WeekModel week;
    state.counters["meetings"] = double(week.model->eligibleEvents().size());
    for (auto _ : state)
        benchmark::DoNotOptimize(week.keys());
}
BENCHMARK(BM_TimelineContextKeys)->Unit(benchmark::kMillisecond);

void BM_UnchangedTimelineContextRefresh(benchmark::State& state)
{
    WeekModel week;
    const qint64 revision = week.model->timelineContextSummaries().revision();
    for (auto _ : state)
        week.model->timelineContextSummaries().refresh();
    if (week.model->timelineContextSummaries().revision() != revision)
        state.SkipWithError("an unchanged refresh started a task");
}
BENCHMARK(BM_UnchangedTimelineContextRefresh)->Unit(benchmark::kMillisecond);

// Alternates the two so that both see the same machine state.
void BM_UnchangedRefreshOverKeys(benchmark::State& state)
{
    WeekModel week;
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    double keys = 0, refresh = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(week.keys());
        const auto t1 = Clock::now();
        week.model->timelineContextSummaries().refresh();
        const auto t2 = Clock::now();
        keys += seconds(t0, t1);
        refresh += seconds(t1, t2);
    }
    const double n = double(state.iterations());
    state.counters["keys_ms"] = 1000 * keys / n;
    state.counters["refresh_ms"] = 1000 * refresh / n;
    state.counters["ratio"] = refresh / keys;
}
BENCHMARK(BM_UnchangedRefreshOverKeys)->Unit(benchmark::kMillisecond);

} // namespace
