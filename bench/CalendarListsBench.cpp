// The welcome window and the Calendars page opened over 20,000 calendars
// (the shared, resource and room calendars of a big organisation's account):
// from making the view to its first laid-out, painted frame, the calendar
// lists included.
//
// goal: BM_WelcomeOverManyCalendars[buildMs] under 200
// goal: BM_CalendarsPageOverManyCalendars[buildMs] under 200

#include "SettingsViews/CalendarListView.h"
#include "SettingsViews/CalendarsPage.h"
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

// A model that has read 20,000 calendars, every tenth one shown.
struct ManyCalendarsModel {
    TimelineModel fixture{{}};

    ManyCalendarsModel()
    {
        Settings settings = fixture.model->settings();
        settings.roles.clear();
        fixture.source->result.calendars.clear();
        for (int i = welcomeBenchCalendars; i >= 1; --i) {
            const QString id = QStringLiteral("calendar-%1").arg(i);
            fixture.source->result.calendars.push_back(CalendarInfo{.id = id, .title = QStringLiteral("Room %1").arg(i),
                .account = QStringLiteral("Work"), .color = QStringLiteral("3366AA")});
            if (i % 10 == 0)
                settings.roles[id] = CalendarRole::meeting;
        }
        fixture.model->setSettings(settings);
        fixture.model->calendarConnection().refreshNow();
        QCoreApplication::processEvents();
    }
};

// Makes the view, shows it at 640 × 800 and paints it; the mean time in ms
// and how many calendars its lists hold.
template <class MakeView>
void timeFirstFrame(benchmark::State& state, MakeView makeView)
{
    using Clock = std::chrono::steady_clock;
    double total = 0;
    int listed = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::unique_ptr<QWidget> view = makeView();
        view->resize(640, 800);
        view->show();
        QCoreApplication::processEvents();
        view->grab(); // the first frame
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        listed = 0;
        for (auto* list : view->findChildren<CalendarListView*>())
            listed += list->model()->rowCount();
    }
    if (listed != welcomeBenchCalendars)
        state.SkipWithError("the lists do not hold every calendar");
    state.counters["buildMs"] = total / double(state.iterations());
}

void BM_WelcomeOverManyCalendars(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    ManyCalendarsModel many;
    AppModel& model = *many.fixture.model;
    timeFirstFrame(state, [&] {
        return std::make_unique<FirstRunView>(SettingsPageModel::of(model), CalendarPageModel::of(model), SettingsServices{}, [] {});
    });
}
BENCHMARK(BM_WelcomeOverManyCalendars)->Unit(benchmark::kMillisecond);

void BM_CalendarsPageOverManyCalendars(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    ManyCalendarsModel many;
    AppModel& model = *many.fixture.model;
    timeFirstFrame(state, [&] {
        return std::make_unique<CalendarsPage>(SettingsPageModel::of(model), CalendarPageModel::of(model), SettingsServices{});
    });
}
BENCHMARK(BM_CalendarsPageOverManyCalendars)->Unit(benchmark::kMillisecond);

} // namespace
