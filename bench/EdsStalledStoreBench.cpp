// The worst case of one read of the desktop store when its calendar factory
// has stalled (it takes every opening and answers none), for 1, 3 and 8
// calendars, through the reader the program uses with the program's own call
// limit. The stand-in store runs on a bus of the benchmark's own:
//
//     bash scripts/bench.sh EdsStalledStoreBench
//
// Each iteration starts a reader and a store afresh, as a start of the
// program does, reaches the registry (which answers) and reads every
// calendar; "seconds" is how long the read took to give up.
//
// The read waits once for the whole of it, not once per calendar: the same
// bound for one calendar as for eight, under the call limit of ten seconds.
//
// goal: BM_StalledStoreRead/1[seconds] under 11
// goal: BM_StalledStoreRead/3[seconds] under 11
// goal: BM_StalledStoreRead/8[seconds] under 11
#include "CalendarSources/Desktop/EdsCalendarStore.h"
#include "CalendarSources/Desktop/EventKitProvider.h"
#include "CalendarSources/Desktop/EventKitSnapshotReader_p.h"
#include "TestSupport/StalledCalendarStore.h"

#include <benchmark/benchmark.h>

#include <QDateTime>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace tarnwick;

namespace {

// One bus for the run, named as the session's before anything reaches it.
testing::PrivateStoreBus* privateBus()
{
    static const std::unique_ptr<testing::PrivateStoreBus> bus = [] {
        auto started = std::make_unique<testing::PrivateStoreBus>();
        if (started->started())
            setenv("DBUS_SESSION_BUS_ADDRESS", started->address().constData(), 1);
        return started;
    }();
    return bus->started() ? bus.get() : nullptr;
}

void BM_StalledStoreRead(benchmark::State& state)
{
    testing::PrivateStoreBus* bus = privateBus();
    if (!bus) {
        state.SkipWithError("no bus daemon could be started");
        return;
    }
    testing::StalledCalendarStore stand(bus->address(), {.stalled = int(state.range(0))});
    if (!stand.ready()) {
        state.SkipWithError("the stand-in did not take the store's names");
        return;
    }
    QSet<QString> selected;
    for (const QString& uid : stand.uids())
        selected.insert(uid);
    const Instant from = Instant::fromDateTime(QDateTime::fromString(QStringLiteral("2024-12-10T00:00:00Z"), Qt::ISODate));
    const Instant to = from + 10 * 24 * 3600;
    double seconds = 0;
    for (auto _ : state) {
        EventKitSnapshotReader reader([] {});
        auto done = reader.submit<std::optional<double>>(
            [&](CalendarStore& store, GCancellable* cancellable) -> std::optional<double> {
                if (!store.open(cancellable).hasValue())
                    return std::nullopt;
                const auto started = std::chrono::steady_clock::now();
                const auto read = EventKitProvider::readSnapshot(store, from, to, selected, cancellable);
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
                if (read.hasValue() || read.error().code != CalendarSourceErrorCode::notAnswering)
                    return std::nullopt;
                return took.count();
            },
            std::nullopt);
        done.waitForFinished();
        if (!done.result()) {
            state.SkipWithError("the store was not reached, or the read did not fail as not answering");
            return;
        }
        seconds = *done.result();
        state.SetIterationTime(seconds);
    }
    state.counters["seconds"] = seconds;
}
BENCHMARK(BM_StalledStoreRead)->Arg(1)->Arg(3)->Arg(8)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
