// The read a start makes over 2,000 calendars that the user shows (a big
// organisation's rooms and resources: 1,990 empty, 10 with one meeting today),
// through the reader the program uses, against a real Evolution Data Server.
// Run inside the private session:
//
//     bash scripts/with-session.sh build/release/bin/bench_EdsManyLocalCalendarsBench
//
// It adds the calendars to the session's store as local calendars (their
// files first, then their registry key files). Each iteration starts a reader
// and a store afresh, as a start of the program does, and reads all of them;
// the counters say how long the read took until its meetings were there, how
// many meetings it brought and how many calendars it said it was opening.
// Each starts once the factory has closed the calendars of the one before.
//
// goal: BM_FirstReadOfManyCalendars[shownSeconds] under 10

#include "CalendarSources/Desktop/EdsCalendarStore.h"
#include "CalendarSources/Desktop/EventKitProvider.h"
#include "CalendarSources/Desktop/EventKitSnapshotReader_p.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <chrono>
#include <string>
#include <optional>

using namespace tarnwick;

namespace {

constexpr int localCalendarCount = 2000;

QString localUid(int i) { return QStringLiteral("bench-local-%1").arg(i); }

// Added once for the run; the session's store goes with the session.
bool addLocalCalendars()
{
    static const bool added = [] {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(3600);
        const QString at = start.toString(QStringLiteral("yyyyMMdd'T'HHmm'00Z'"));
        const QString until = start.addSecs(1800).toString(QStringLiteral("yyyyMMdd'T'HHmm'00Z'"));
        GVariantBuilder files;
        g_variant_builder_init(&files, G_VARIANT_TYPE("a{ss}"));
        for (int i = 0; i < localCalendarCount; ++i) {
            const QString folder = data + QStringLiteral("/evolution/calendar/") + localUid(i);
            QFile file(folder + QStringLiteral("/calendar.ics"));
            if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly))
                return false;
            QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Pellmoor//bench//EN\r\n";
            if (i % (localCalendarCount / 10) == 0)
                text += "BEGIN:VEVENT\r\nUID:bench-meeting-" + QByteArray::number(i) + "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:"
                    + at.toLatin1() + "\r\nDTEND:" + until.toLatin1() + "\r\nSUMMARY:Room review\r\nEND:VEVENT\r\n";
            text += "END:VCALENDAR\r\n";
            file.write(text);
            g_variant_builder_add(&files, "{ss}", localUid(i).toUtf8().constData(),
                QByteArray("[Data Source]\nDisplayName=Room " + QByteArray::number(i)
                    + "\nEnabled=true\nParent=local-stub\n\n[Calendar]\nBackendName=local\n")
                    .constData());
        }
        eds::ErrorSlot error;
        const eds::Ref<GDBusConnection> bus = eds::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        if (!bus)
            return false;
        return bool(eds::call(bus.get(), eds::sourcesService, eds::sourceManagerPath,
            "org.gnome.evolution.dataserver.SourceManager", "CreateSources", g_variant_new("(a{ss})", &files), nullptr,
            10 * 60 * 1000, nullptr, error));
    }();
    return added;
}

// Waits until the calendar factory answers at once: a reader that ends lets
// go of its 2,000 calendars, and the factory closes their backends for some
// seconds, during which a new reader's openings would wait behind them. Each
// start is then measured as a first start of the day is, with no other
// reader's calendars closing.
void waitForAQuietFactory()
{
    eds::ErrorSlot error;
    const eds::Ref<GDBusConnection> bus = eds::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus)
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < end) {
        const auto asked = std::chrono::steady_clock::now();
        eds::ErrorSlot failed;
        eds::call(bus.get(), eds::calendarService, eds::calendarFactoryPath, "org.freedesktop.DBus.Properties", "GetAll",
            g_variant_new("(s)", eds::calendarFactoryInterface), nullptr, 60000, nullptr, failed);
        if (std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(50))
            return;
        g_usleep(500 * 1000);
    }
}

struct LocalOutcome {
    double seconds = 0;
    std::size_t meetings = 0;
    int said = 0;
    std::optional<CalendarSourceErrorCode> failed;
};

void BM_FirstReadOfManyCalendars(benchmark::State& state)
{
    if (!qEnvironmentVariableIsSet("PELLMOOR_SESSION_INNER")) {
        state.SkipWithError("run inside scripts/with-session.sh: it writes calendars into the store");
        return;
    }
    if (!addLocalCalendars()) {
        state.SkipWithError("the store did not take the calendars");
        return;
    }
    QSet<QString> shown;
    for (int i = 0; i < localCalendarCount; ++i)
        shown.insert(localUid(i));
    const Instant from = Instant::fromDateTime(QDateTime::currentDateTimeUtc());
    const Instant to = from + 24 * 3600;
    LocalOutcome last;
    for (auto _ : state) {
        state.PauseTiming();
        waitForAQuietFactory();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        EventKitSnapshotReader reader([] {});
        auto done = reader.submit<std::optional<LocalOutcome>>(
            [&](CalendarStore& store, GCancellable* cancellable) -> std::optional<LocalOutcome> {
                if (!store.open(cancellable).hasValue())
                    return std::nullopt;
                LocalOutcome outcome;
                const auto read = EventKitProvider::readSnapshot(store, from, to, shown, cancellable,
                    EventKitProvider::defaultServerRefreshInterval, {}, [&](int calendars) { outcome.said = calendars; });
                if (!read.hasValue())
                    outcome.failed = read.error().code;
                else
                    outcome.meetings = read->events.size();
                return outcome;
            },
            std::nullopt);
        done.waitForFinished();
        if (!done.result()) {
            state.SkipWithError("the read failed");
            return;
        }
        last = *done.result();
        if (last.failed) {
            state.SkipWithError(("the read failed: " + std::string(rawValue(*last.failed))).c_str());
            return;
        }
        last.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (last.meetings != 10)
        state.SkipWithError("the read did not bring the ten meetings");
    state.counters["shownSeconds"] = last.seconds;
    state.counters["meetings"] = double(last.meetings);
    state.counters["said"] = double(last.said);
}
BENCHMARK(BM_FirstReadOfManyCalendars)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
