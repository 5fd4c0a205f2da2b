// What the started app model costs while nobody touches it: a week of 500
// events, the real timers on the Qt event loop (the 1 s tick, the camera
// poll, the jittered refresh) and nothing else. Reports the process CPU time
// spent over the wall time; the goal is under 0.5 s of CPU per 60 s.
// PELLMOOR_IDLE_SECONDS shortens the run (default 60).
//
// goal: BM_IdleStartedModel[cpu_s_per_60s] under 0.5

#include "AppModel/AppModel.h"
#include "AppModel/ModelLifecycle.h"
#include "AppModel/ModelCollaborators.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTimer>

#include <sys/resource.h>

#include <random>

using namespace tarnwick;

namespace {

class WeekSource final : public CalendarProvider {
public:
    explicit WeekSource(Instant now)
    {
        std::mt19937 random(7);
        result.calendars.push_back(CalendarInfo{.id = "work", .title = "Work", .account = "Work", .color = "3366AA"});
        const Instant from = now - 86400;
        for (int i = 0; i < 500; ++i) {
            const Instant begin = from + double(random() % (7 * 96)) * 900;
            result.events.push_back(Event{.id = QStringLiteral("evt-%1").arg(i), .calendarID = "work",
                .title = QStringLiteral("Meeting %1").arg(i), .start = begin, .end = begin + double(1 + random() % 4) * 900,
                .attachments = std::vector<EventAttachment>{}});
        }
    }
    QString permission() override { return CalendarPermission::fullAccess; }
    QCoro::Task<CalendarResult<void>> connect() override { co_return Success{}; }
    CalendarResult<CalendarReadResult> read(Instant, Instant) override
    {
        ++reads;
        return result;
    }

    CalendarReadResult result;
    int reads = 0;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_IdleStartedModel(benchmark::State& state)
{
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const int seconds = qEnvironmentVariableIntValue("PELLMOOR_IDLE_SECONDS") > 0
        ? qEnvironmentVariableIntValue("PELLMOOR_IDLE_SECONDS")
        : 60;

    Settings settings;
    settings.roles = {{"work", CalendarRole::meeting}};
    settings.cameraPopover = true;
    auto source = std::make_unique<WeekSource>(SystemClock().now());
    WeekSource* reads = source.get();
    AppModel model(std::move(source), ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(settings),
                                          .checkRun = false,
                                          .cameraSource = std::make_unique<FixedCameraActivitySource>(CameraActivity::inactive)});
    for (auto _ : state) {
        model.lifecycle().start();
        QCoreApplication::processEvents();
        const double before = cpuSeconds();
        QTimer::singleShot(seconds * 1000, &application, &QCoreApplication::quit);
        application.exec();
        const double spent = cpuSeconds() - before;
        state.SetIterationTime(seconds);
        state.counters["cpu_s"] = spent;
        state.counters["cpu_s_per_60s"] = spent * 60.0 / seconds;
        state.counters["reads"] = reads->reads;
    }
    model.lifecycle().stop();
}

} // namespace

BENCHMARK(BM_IdleStartedModel)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
