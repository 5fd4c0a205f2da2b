// Lane layout and status line of a week's window, for a calendar with
// overlapping meetings and for a series of meetings that never overlap (the
// case whose growth should stay near n log n).

#include "TimelineGeometry/TimelineEngine.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace tarnwick;

namespace {

constexpr Instant weekStart = Instant::fromUnixSeconds(1714953600); // Monday 2024-05-06 00:00 UTC
constexpr double week = 7 * 86400.0;
const Viewport weekWindow{.start = weekStart, .end = weekStart + week};
const Instant noon = weekStart + 2 * 86400.0 + 12 * 3600.0; // Wednesday noon

Event makeEvent(int index, Instant start, double length)
{
    return Event{.id = QStringLiteral("evt-%1").arg(index, 6, 10, QLatin1Char('0')),
        .title = QStringLiteral("Meeting %1").arg(index), .start = start, .end = start + length,
        .attachments = std::vector<EventAttachment>{}};
}

// Meetings of 15 to 90 minutes at random quarter hours over the week, with a
// few context entries, all-day blockers and declined or pending replies.
std::vector<Event> mixedWeek(int count)
{
    std::mt19937 random(7);
    std::vector<Event> events;
    events.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const double start = double(random() % (7 * 96)) * 900;
        Event event = makeEvent(i, weekStart + start, double(1 + random() % 6) * 900);
        switch (random() % 20) {
        case 0: event.category = Category::context; break;
        case 1: event.attendance = Attendance::declined; break;
        case 2: event.attendance = Attendance::pending; break;
        case 3:
            event.allDay = true;
            event.start = weekStart + double(random() % 7) * 86400;
            event.end = event.start + 86400;
            break;
        default: break;
        }
        events.push_back(std::move(event));
    }
    return events;
}

// Meetings filling the week one after another with a gap between them, in
// shuffled input order.
std::vector<Event> separateWeek(int count)
{
    const double slot = week / count;
    std::vector<Event> events;
    events.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        events.push_back(makeEvent(i, weekStart + slot * i, slot * 0.75));
    std::shuffle(events.begin(), events.end(), std::mt19937(11));
    return events;
}

void layoutWidget(benchmark::State& state, std::vector<Event> (*make)(int))
{
    const int count = int(state.range(0));
    const std::vector<Event> events = make(count);
    for (auto _ : state) {
        Layout layout = TimelineEngine::layout(events, weekWindow, 1200, 2, noon, false, true);
        benchmark::DoNotOptimize(layout);
    }
    state.SetComplexityN(count);
}

void statusLine(benchmark::State& state, std::vector<Event> (*make)(int))
{
    const int count = int(state.range(0));
    const std::vector<Event> events = make(count);
    // Before the first meeting, so the text comes from the last rules, which
    // read the whole list.
    const Instant before = weekStart - 3600;
    for (auto _ : state) {
        QString text = TimelineEngine::status(events, before, std::nullopt);
        benchmark::DoNotOptimize(text);
    }
    state.SetComplexityN(count);
}

void BM_LayoutMixedWeek(benchmark::State& state) { layoutWidget(state, mixedWeek); }
void BM_LayoutSeparateWeek(benchmark::State& state) { layoutWidget(state, separateWeek); }
void BM_StatusMixedWeek(benchmark::State& state) { statusLine(state, mixedWeek); }
void BM_StatusSeparateWeek(benchmark::State& state) { statusLine(state, separateWeek); }

} // namespace

BENCHMARK(BM_LayoutMixedWeek)->Arg(50)->Arg(500)->Arg(10000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_LayoutSeparateWeek)->Arg(50)->Arg(500)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_StatusMixedWeek)->Arg(50)->Arg(500)->Arg(10000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_StatusSeparateWeek)->Arg(50)->Arg(500)->Arg(2000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Complexity();
