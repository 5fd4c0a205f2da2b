// The Calendars page over 300 calendars after one role change: ticking or
// unticking one calendar moves its row to the other group, so both groups are
// laid out again and every row re-reads the settings. The page's part should
// cost within 2x of building 300 plain checkbox rows, the least a list of
// 300 toggles costs to put on screen. The page's part is the change on a
// model showing the page less the same change on a model without it; all
// three are measured in the same run, alternating.
//
// goal: BM_CalendarsPageRoleChange[page_us] within 2x of BM_CalendarsPageRoleChange[checkboxes_us]

#include "SettingsViews/CalendarsPage.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr int calendarsPageBenchCount = 300;

QString calendarsPageBenchID(int i) { return QStringLiteral("calendar-%1").arg(i); }

// A model that has read 300 calendars, every other one shown.
struct CalendarsPageBenchModel {
    TimelineModel fixture{{}};

    CalendarsPageBenchModel()
    {
        Settings settings = fixture.model->settings();
        settings.roles.clear();
        fixture.source->result.calendars.clear();
        for (int i = 0; i < calendarsPageBenchCount; ++i) {
            fixture.source->result.calendars.push_back(CalendarInfo{.id = calendarsPageBenchID(i),
                .title = QStringLiteral("Team calendar %1").arg(i), .color = QStringLiteral("3366AA")});
            if (i % 2 == 0)
                settings.roles[calendarsPageBenchID(i)] = CalendarRole::meeting;
        }
        fixture.model->setSettings(settings);
        fixture.model->calendarConnection().refreshNow();
        QCoreApplication::processEvents();
    }

    // Ticks or unticks one calendar, and lets the views handle it.
    void toggle(int i)
    {
        AppModel& model = *fixture.model;
        Settings settings = model.settings();
        const QString id = calendarsPageBenchID(i);
        const auto role = settings.roles.find(id);
        settings.setCalendarEnabled(role == settings.roles.end() || role->second == CalendarRole::disabled, id, CalendarRole::meeting);
        model.setSettings(std::move(settings));
        QCoreApplication::processEvents();
    }
};

// A scrolling window as the settings window's, 640 × 800.
std::unique_ptr<QScrollArea> calendarsPageBenchWindow(std::unique_ptr<QWidget> content)
{
    auto window = std::make_unique<QScrollArea>();
    window->setWidgetResizable(true);
    window->setWidget(content.release()); // owned by the window
    window->resize(640, 800);
    window->show();
    QCoreApplication::processEvents();
    return window;
}

// 300 plain checkbox rows in a column, shown and laid out.
void buildCheckboxRows()
{
    auto list = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(list.get()); // owned by the list
    for (int i = 0; i < calendarsPageBenchCount; ++i)
        column->addWidget(new QCheckBox(QStringLiteral("Team calendar %1").arg(i), list.get()));
    calendarsPageBenchWindow(std::move(list));
}

void BM_CalendarsPageRoleChange(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    CalendarsPageBenchModel shown;
    CalendarsPageBenchModel bare;
    const auto window = calendarsPageBenchWindow(std::make_unique<CalendarsPage>(
        SettingsPageModel::of(*shown.fixture.model), CalendarPageModel::of(*shown.fixture.model), SettingsServices{}));

    using Clock = std::chrono::steady_clock;
    const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    double withPage = 0, without = 0, checkboxes = 0;
    int next = 0;
    for (auto _ : state) {
        next = (next + 7) % calendarsPageBenchCount;
        const auto t0 = Clock::now();
        shown.toggle(next);
        const auto t1 = Clock::now();
        bare.toggle(next);
        const auto t2 = Clock::now();
        buildCheckboxRows();
        const auto t3 = Clock::now();
        withPage += seconds(t0, t1);
        without += seconds(t1, t2);
        checkboxes += seconds(t2, t3);
    }
    // The page followed: its footer counts the calendars now shown.
    int shownCount = 0;
    for (const auto& [id, role] : shown.fixture.model->settings().roles)
        shownCount += role != CalendarRole::disabled ? 1 : 0;
    const QString footer = QStringLiteral("%1 of %2 calendars shown").arg(shownCount).arg(calendarsPageBenchCount);
    const auto labels = window->widget()->findChildren<QLabel*>();
    if (std::ranges::none_of(labels, [&](const QLabel* label) { return label->text() == footer; }))
        state.SkipWithError("the page did not follow the role changes");
    const double n = double(state.iterations());
    state.counters["page_us"] = 1e6 * (withPage - without) / n;
    state.counters["model_us"] = 1e6 * without / n;
    state.counters["checkboxes_us"] = 1e6 * checkboxes / n;
    state.counters["ratio"] = (withPage - without) / checkboxes;
}
BENCHMARK(BM_CalendarsPageRoleChange)->Unit(benchmark::kMicrosecond);

} // namespace
