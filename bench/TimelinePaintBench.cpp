// Painting a timeline strip of 1,280 x 120 points: 40 meeting tiles, the now
// line and its glow, at scale 1 and 2. "Warm" reuses the glow's cache and the
// tiles' cache of shadows and cards; "Cold" starts every iteration with empty
// caches, so each shadow, card and the glow are rendered again.
#include "TimelineViews/CurrentTimeMarker.h"
#include "TimelineViews/LuminousMeetingTile.h"
#include "TimelineViews/TileShadowCache.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "OffscreenApplication.h"

#include <vector>

namespace {

using namespace tarnwick;

struct Strip {
    std::vector<std::pair<QPointF, LuminousMeetingTile>> tiles;
    TimelineMetrics metrics;
};

Strip dayOf40(double scale)
{
    Strip strip;
    strip.metrics = {.width = 1280, .scale = scale, .fittedHeight = 120, .hasTimedEvents = true};
    const char* colours[] = {"1A73E8", "FF625B", "33B679", "8E24AA", "F6BF26", "039BE5", "E67C73", "616161"};
    for (int i = 0; i < 40; ++i) {
        const double x = 8 + i * 31.5;
        strip.tiles.push_back({QPointF(x, (i % 2) * 38 + 20),
                               {.color = colours[i % 8], .title = QStringLiteral("Meeting %1").arg(i),
                                .subtitle = QStringLiteral("Room %1").arg(i % 5), .width = 58, .height = 34,
                                .clippedLeft = i == 0, .clippedRight = i == 39, .past = i < 12}});
    }
    return strip;
}

void paintStrip(benchmark::State& state, bool cold)
{
    bench::ensureOffscreenApplication<QGuiApplication>();
    const double scale = double(state.range(0));
    const Strip strip = dayOf40(1);
    QImage image(int(1280 * scale), int(120 * scale), QImage::Format_ARGB32_Premultiplied);
    CurrentTimeHaloPainter haloPainter;
    TileShadowCache shadows;
    double x = 400;
    for (auto _ : state) {
        if (cold)
            shadows.clear();
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(scale, scale);
        for (const auto& [origin, tile] : strip.tiles) {
            painter.save();
            painter.translate(origin);
            tile.paint(painter, shadows);
            painter.restore();
        }
        if (cold)
            x += 0.5;
        haloPainter.paint(painter, {.x = x, .metrics = strip.metrics, .opacity = 0.6});
        CurrentTimeMarker{.x = x, .metrics = strip.metrics}.paint(painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["haloRenders"] = haloPainter.renders();
    state.counters["shadowBlurs"] = shadows.builds();
    state.counters["cardRenders"] = shadows.cardBuilds();
}

void BM_PaintStripWarm(benchmark::State& state) { paintStrip(state, false); }
void BM_PaintStripCold(benchmark::State& state) { paintStrip(state, true); }

BENCHMARK(BM_PaintStripWarm)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintStripCold)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
