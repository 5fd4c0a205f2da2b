// The prep panel on the model's one-second tick, which changes nothing it
// shows: the panel's part of handling it should cost within 1.5x of reading
// and comparing its inputs alone, the least it must do to see that nothing
// changed. The panel's part is a tick of a model showing the panel less a
// tick of the same model without it; all three are measured in the same
// run, alternating, with the panel docked to its rail and expanded over a
// prepared meeting's document.
//
// goal: BM_PrepPanelTickOverInputs/docked:1[panel_us] within 1.5x of BM_PrepPanelTickOverInputs/docked:1[inputs_us]
// goal: BM_PrepPanelTickOverInputs/docked:0[panel_us] within 1.5x of BM_PrepPanelTickOverInputs/docked:0[inputs_us]

#include "PrepViews/MeetingPrepView.h"
#include "PrepViews/PrepPanelInputs.h"
#include "TarnwickUnified/PrepViews/PrepPanelModel.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cmath>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A model preparing a meeting, its presentation clock at a whole minute.
struct PrepPanelTickModel {
    PrepPanelModel fixture;
    Instant minute;

    explicit PrepPanelTickModel(bool docked)
    {
        fixture.prepare(QStringLiteral("review"));
        if (docked)
            fixture.model->preparationState().setPresentationDocked(true);
        minute = Instant{std::floor(fixture.model->currentDate().secondsSinceReferenceDate / 60) * 60};
        fixture.model->setPresentationDate(minute);
        prepPanelTurns();
    }

    // One tick within the minute, handled.
    void tick(int second)
    {
        fixture.model->setPresentationDate(minute + double(second));
        QCoreApplication::processEvents();
    }
};

void BM_PrepPanelTickOverInputs(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    const bool docked = state.range(0) != 0;
    PrepPanelTickModel shown(docked);
    PrepPanelTickModel bare(docked);
    MeetingPrepView view(*shown.fixture.model);
    view.resize(520, 680);
    view.show();
    prepPanelTurns();
    const PrepPanelSources model = MeetingPrepView::sources(*shown.fixture.model);
    const PrepPanelInputs inputs = PrepPanelInputs::read(model);
    const int redraws = view.redraws();

    using Clock = std::chrono::steady_clock;
    const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    double reading = 0, withPanel = 0, without = 0;
    int second = 0;
    for (auto _ : state) {
        // Every tick stays within the minute the panel shows, as 59 of 60 do.
        second = second % 58 + 1;
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(PrepPanelInputs::read(model) == inputs);
        const auto t1 = Clock::now();
        shown.tick(second);
        const auto t2 = Clock::now();
        bare.tick(second);
        const auto t3 = Clock::now();
        reading += seconds(t0, t1);
        withPanel += seconds(t1, t2);
        without += seconds(t2, t3);
    }
    if (view.redraws() != redraws)
        state.SkipWithError("the tick redrew the panel");
    const double n = double(state.iterations());
    state.counters["inputs_us"] = 1e6 * reading / n;
    state.counters["panel_us"] = 1e6 * (withPanel - without) / n;
    state.counters["model_us"] = 1e6 * without / n;
    state.counters["ratio"] = (withPanel - without) / reading;
}
BENCHMARK(BM_PrepPanelTickOverInputs)->ArgName("docked")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
