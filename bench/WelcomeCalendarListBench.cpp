// The welcome window opened over 20,000 calendars (the shared, resource and
// room calendars of a big organisation's account): from making the view to
// its first laid-out, painted frame, the calendar list included.
//
// goal: BM_WelcomeOverManyCalendars[build_ms] under 200

#include "SettingsViews/CalendarListView.h"
#include "SettingsViews/FirstRunView.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <memory>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr int welcomeBenchCalendars = 20'000;

void BM_WelcomeOverManyCalendars(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    TimelineModel fixture{{}};
    fixture.source->permissionState = CalendarPermission::fullAccess;
    fixture.source->result.calendars.clear();
    for (int i = welcomeBenchCalendars; i >= 1; --i)
        fixture.source->result.calendars.push_back(CalendarInfo{.id = QStringLiteral("calendar-%1").arg(i),
            .title = QStringLiteral("Room %1").arg(i), .color = QStringLiteral("3366AA"), .account = QStringLiteral("Work")});
    fixture.model->calendarConnection().refreshNow();
    QCoreApplication::processEvents();

    using Clock = std::chrono::steady_clock;
    double total = 0;
    int listed = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        FirstRunView view(SettingsPageModel::of(*fixture.model), CalendarPageModel::of(*fixture.model), SettingsServices{}, [] {});
        view.resize(640, 800);
        view.show();
        QCoreApplication::processEvents();
        view.grab(); // the first frame
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (auto* list = view.findChild<CalendarListView*>())
            listed = list->model()->rowCount();
    }
    if (listed != welcomeBenchCalendars)
        state.SkipWithError("the welcome did not list every calendar");
    state.counters["build_ms"] = total / double(state.iterations());
}
BENCHMARK(BM_WelcomeOverManyCalendars)->Unit(benchmark::kMillisecond);

} // namespace
