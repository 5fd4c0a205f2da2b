// One update of the widget: the scene gathered from a model holding a week of
// 500 meetings, and the canvas painted at 380 x 51 points, scale 1 and 2.
// This is what the coalesced update costs each time the model changes.
#include "AppModel/AppModel.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/ModelCollaborators.h"
#include "AppModel/SettingsStore.h"
#include "AppModel/TaskScheduler.h"
#include "TestSupport/RecordingBriefFeature.h"
#include "TimelineViews/TimelineCanvas.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "OffscreenApplication.h"

#include <memory>

namespace {

using namespace tarnwick;

// 2025-03-10 09:00 UTC.
constexpr Instant start = Instant::fromUnixSeconds(1741597200);

class WeekSource final : public CalendarProvider {
public:
    QString permission() override { return CalendarPermission::fullAccess; }
    QCoro::Task<CalendarResult<void>> connect() override { co_return Success{}; }
    CalendarResult<CalendarReadResult> read(Instant, Instant) override
    {
        CalendarReadResult result{.calendars = {CalendarInfo{.id = "work", .title = "Work"}}};
        // 500 meetings from Monday to Sunday, 20 to 60 minutes, some overlapping.
        for (int i = 0; i < 500; ++i) {
            const double begin = (i / 72) * 86400.0 + (i % 72) * 700.0 - 3600;
            result.events.push_back(Event{.id = QStringLiteral("m%1").arg(i),
                .calendarID = "work",
                .title = QStringLiteral("Meeting %1").arg(i),
                .start = start + begin,
                .end = start + begin + 1200 + (i % 3) * 1200,
                .attachments = std::vector<EventAttachment>{}});
        }
        return result;
    }
};

class FixedClock final : public Clock {
public:
    Instant now() const override { return start; }
};

std::unique_ptr<AppModel> weekModel()
{
    Settings settings;
    settings.roles = {{"work", CalendarRole::meeting}};
    auto model = std::make_unique<AppModel>(std::make_unique<WeekSource>(),
        ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(settings),
            .clock = std::make_unique<FixedClock>(),
            .scheduler = std::make_unique<ManualTaskScheduler>(),
            .features = {.briefFeature = [](auto) { return std::make_unique<RecordingBriefFeature>(std::nullopt); }},
            .checkRun = false,
            .random = [] { return 0.5; },
            .screenScale = [] { return 1.0; }});
    model->systemTimeZoneChanged(QTimeZone::utc());
    model->calendarConnection().refreshNow();
    return model;
}

void refreshAndPaint(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    const double scale = double(state.range(0));
    auto model = weekModel();
    TimelineCanvas canvas(*model);
    canvas.resize(int(model->widgetGeometry().widgetWidth()), int(model->widgetGeometry().widgetHeight()));
    QImage image(canvas.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    for (auto _ : state) {
        canvas.refresh();
        image.fill(Qt::transparent);
        canvas.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["items"] = double(canvas.scene().items.size());
}

} // namespace

BENCHMARK(refreshAndPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
