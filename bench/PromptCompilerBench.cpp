// A compilation whose request only fits after 19 of its 20 saved context
// items are dropped: every attempt rebuilds the plan and the request, so this
// is the prompt compiler's worst ordinary case.

#include "PreparationContract/PrepRequest.h"
#include "PreparationContract/PromptCompiler.h"

#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace tarnwick;

namespace {

struct Setup {
    AdaptiveWorkspace workspace{QStringLiteral("work")};
    Event event;
    AdaptiveScope scope;
    LocalContextPacket packet;
    RecipeSelection selection{.recipeID = QStringLiteral("general"), .origin = QStringLiteral("heuristic")};
    Instant date = Instant::fromUnixSeconds(1741000000);
    QTimeZone zone{"Europe/Berlin"};

    Setup()
    {
        event.id = QStringLiteral("occ-1");
        event.title = QStringLiteral("Roadmap review");
        event.start = Instant::fromUnixSeconds(1741080600);
        event.end = event.start + 3600;
        scope = AdaptiveScope::make(workspace.id, workspace.calendarBinding, event);
    }

    static LocalHistoryItem item(qsizetype bytes)
    {
        LocalHistoryItem entry;
        entry.id = QUuid::createUuid();
        entry.kind = HistoryKind::observation;
        entry.text = QString(bytes, QLatin1Char('a'));
        return entry;
    }

    Result<CompiledPrepPlan, PromptCompileError> run() const
    {
        return PromptCompiler::compile(event, scope, workspace, packet, std::nullopt, date, zone, selection,
                                       Participation::unknown);
    }
};

// One large first item that fits alone, then 19 that each tip the request over.
const Setup& setup()
{
    static const Setup ready = [] {
        // The built-in recipes and the policy text are found beside the program.
        bench::ensureOffscreenApplication<QCoreApplication>();
        Setup s;
        s.packet.items = {Setup::item(1)};
        const auto probe = s.run();
        if (!probe)
            return s;
        auto request = PrepRequest::build(s.event, ContextProfile{}, s.date, s.zone);
        request.adaptive_plan = *probe;
        request.participation = Participation::unknown;
        const auto size = qsizetype(PromptCompiler::canonical(request)->size());
        s.packet.items = {Setup::item((PromptCompiler::maximumRequestBytes - size) / 2 - 100)};
        for (int i = 0; i < 19; ++i)
            s.packet.items.push_back(Setup::item(2000));
        return s;
    }();
    return ready;
}

void BM_CompileDroppingNineteenItems(benchmark::State& state)
{
    const auto& s = setup();
    const auto check = s.run();
    if (!check || check->context.items.size() != 1 || check->context.omitted != 19) {
        state.SkipWithError("the packet does not need exactly 19 items dropped");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.run());
}
BENCHMARK(BM_CompileDroppingNineteenItems)->Unit(benchmark::kMillisecond);

void BM_CompileFitting(benchmark::State& state)
{
    auto s = setup();
    s.packet.items.resize(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.run());
}
BENCHMARK(BM_CompileFitting)->Unit(benchmark::kMillisecond);

} // namespace
