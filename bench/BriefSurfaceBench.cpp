/*
 * Times handing a reader surface a brief it has already drawn, and building the render key for the
 * same inputs on its own. Both benchmarks build the same brief and options and use one fixed
 * instant, so the gap between their times is what the surface spends around the key. The first
 * must draw once before its timed loop, and it reports an error if the surface's render count
 * moves during that loop.
 */
#include "BriefViews/BriefReaderSurface.h"

#include <benchmark/benchmark.h>

#include "OffscreenApplication.h"

#include <QApplication>

namespace {

using namespace tarnwick;
using Doc = MeetingBriefReaderDocument;

// A constant instead of the clock: the time is an input of the key, so a moving one could make
// equal renders look different.
constexpr Instant surfaceBenchNow = Instant::fromUnixSeconds(1'800'000'000);

// A long compact brief: 20 sections of 10 items citing 20 sources, with an
// attendance summary.
struct SurfaceBenchInputs {
    Doc document;
    CompactBriefOptions options;

    SurfaceBenchInputs()
    {
        document = {.occurrenceID = QStringLiteral("occurrence"),
                    .scopeID = QStringLiteral("scope"),
                    .title = QStringLiteral("Quarterly planning"),
                    .metadata = QStringLiteral("Tue 4 Mar · 09:30–10:00"),
                    .generatedAt = surfaceBenchNow - 600};
        for (int s = 0; s < 20; ++s)
            document.sources.push_back({.id = QStringLiteral("src%1").arg(s),
                                        .scopeID = QStringLiteral("scope"),
                                        .title = QStringLiteral("Planning notes %1").arg(s),
                                        .originalURL = QUrl(QStringLiteral("https://notes.example.com/%1").arg(s))});
        for (int s = 0; s < 20; ++s) {
            Doc::Section section{.id = QStringLiteral("section%1").arg(s), .heading = QStringLiteral("Topic %1").arg(s)};
            for (int i = 0; i < 10; ++i)
                section.items.push_back({.id = QStringLiteral("item%1-%2").arg(s).arg(i),
                                         .style = i % 2 ? Doc::Style::bullet : Doc::Style::paragraph,
                                         .body = QStringLiteral("Review the **draft budget** with finance before Friday "
                                                                "and bring the open questions about hiring."),
                                         .sourceIDs = {QStringLiteral("src%1").arg((s + i) % 20)}});
            document.sections.push_back(section);
        }
        options = {.participation = Participation::contributor,
                   .participationEnabled = true,
                   .calendar = CalendarResponseSummary{.heading = QStringLiteral("Invitation responses"),
                                                       .needsResponse = true,
                                                       .title = QStringLiteral("2 of 4 accepted"),
                                                       .supporting = {QStringLiteral("Ana Lima accepted")}},
                   .calendarActionAvailable = true,
                   .contentReady = true};
    }
};

// A render whose key equals the stored one.
void BM_SurfaceRenderUnchangedKey(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    const SurfaceBenchInputs inputs;
    BriefReaderSurface surface;
    // The key takes a layout width, so the size is set before the first render and left alone
    // afterwards.
    surface.resize(700, 600);
    surface.setReduceMotion(true);
    // Untimed first render, which leaves the key that the loop's calls are compared with.
    surface.render(inputs.document, surfaceBenchNow, true, false, false, true, inputs.options);
    // Read after that first render, so any later increase comes from the loop.
    const int renders = surface.renderCount();
    for (auto _ : state)
        surface.render(inputs.document, surfaceBenchNow, true, false, false, true, inputs.options);
    if (surface.renderCount() != renders)
        state.SkipWithError("an unchanged key rendered again");
}
BENCHMARK(BM_SurfaceRenderUnchangedKey);

// Building the same key alone, for comparison in the same run.
void BM_SurfaceRenderKeyAlone(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    const SurfaceBenchInputs inputs;
    for (auto _ : state) {
        // 700 matches the width the other benchmark gives its surface, and the document, instant
        // and options match too, so both build a key from the same inputs.
        auto key = BriefReaderSurface::RenderKey::make(inputs.document, surfaceBenchNow, true, false, inputs.options,
                                                       BriefReaderSurface::layoutWidth(700));
        // Keeps the compiler from dropping a key that nothing reads.
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_SurfaceRenderKeyAlone);

} // namespace
