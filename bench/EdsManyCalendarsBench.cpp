// A start and a read of one calendar in a registry of thousands, through the
// reader the program uses, against a real Evolution Data Server. Run inside
// the private session:
//
//     bash scripts/with-session.sh build/release/bin/bench_EdsManyCalendarsBench
//
// It adds 20,000 enabled calendars to the session's registry as key files,
// of a backend that is not there (opening one would fail at once and still
// cost a request), beside the store's own "system-calendar". Each iteration
// starts a reader and a store afresh, as a start of the program does, reaches
// the registry and reads the system calendar; the counters say how many
// calendars were listed and how many the store asked its factory to open.
#include "CalendarSources/Desktop/EdsCalendarStore.h"
#include "CalendarSources/Desktop/EventKitProvider.h"
#include "CalendarSources/Desktop/EventKitSnapshotReader_p.h"

#include <benchmark/benchmark.h>

#include <QDateTime>

#include <optional>
#include <utility>

using namespace tarnwick;

namespace {

constexpr int calendarCount = 20000;

// Added once for the run; the session's registry goes with the session.
bool addCalendars()
{
    static const bool added = [] {
        eds::ErrorSlot error;
        const eds::Ref<GDBusConnection> bus = eds::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        if (!bus)
            return false;
        GVariantBuilder files;
        g_variant_builder_init(&files, G_VARIANT_TYPE("a{ss}"));
        for (int i = 0; i < calendarCount; ++i) {
            g_variant_builder_add(&files, "{ss}", QByteArray("bench-many-" + QByteArray::number(i)).constData(),
                "[Data Source]\nDisplayName=Team\nEnabled=true\nParent=local-stub\n\n[Calendar]\nBackendName=pellmoor-bench\n");
        }
        return bool(eds::call(bus.get(), eds::sourcesService, eds::sourceManagerPath,
            "org.gnome.evolution.dataserver.SourceManager", "CreateSources", g_variant_new("(a{ss})", &files), nullptr,
            10 * 60 * 1000, nullptr, error));
    }();
    return added;
}

struct Outcome {
    std::size_t calendars = 0;
    std::uint64_t openings = 0;
};

void BM_StartAndReadOneOfManyCalendars(benchmark::State& state)
{
    if (!qEnvironmentVariableIsSet("PELLMOOR_SESSION_INNER")) {
        state.SkipWithError("run inside scripts/with-session.sh: it writes calendars into the store");
        return;
    }
    if (!addCalendars()) {
        state.SkipWithError("the registry did not take the calendars");
        return;
    }
    const Instant from = Instant::fromDateTime(QDateTime::currentDateTimeUtc());
    const Instant to = from + 7 * 24 * 3600;
    Outcome last;
    for (auto _ : state) {
        EventKitSnapshotReader reader([] {});
        auto done = reader.submit<std::optional<Outcome>>(
            [from, to](CalendarStore& opened, GCancellable* cancellable) -> std::optional<Outcome> {
                // The installed store's own services, which the program speaks.
                auto* bus = dynamic_cast<EdsCalendarStore*>(&opened);
                if (!bus)
                    return std::nullopt;
                EdsCalendarStore& store = *bus;
                if (!store.open(cancellable).hasValue())
                    return std::nullopt;
                const auto read = EventKitProvider::readSnapshot(
                    store, from, to, QSet<QString>{QStringLiteral("system-calendar")}, cancellable);
                if (!read.hasValue())
                    return std::nullopt;
                return Outcome{.calendars = read->calendars.size(), .openings = store.openings()};
            },
            std::nullopt);
        done.waitForFinished();
        if (!done.result()) {
            state.SkipWithError("the read failed");
            return;
        }
        last = *done.result();
    }
    state.counters["calendars"] = double(last.calendars);
    state.counters["openings"] = double(last.openings);
}
BENCHMARK(BM_StartAndReadOneOfManyCalendars)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
