// The meeting details growing out of the hover bubble, frame by frame, beside
// the prep panel's morph out of the details, in the same run. One iteration
// is one whole animation (0.30 s each) at the display's refresh rate: every
// frame moves the window to its eased frame, steps the growth or the morph
// and paints the whole window as its backing store would. The counters give
// the frame times' median and worst over every frame of the run, against the
// frame budget of that rate.
#include "HoverViews/HoverGlassSurface.h"
#include "MeetingDetailViews/MeetingPopoverView.h"
#include "PrepViews/MeetingPrepView.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"
#include "TimelineGeometry/PanelMotion.h"
#include "TimelineGeometry/WindowTransitionMotion.h"
#include "Windows/MeetingDetailGrowth.h"
#include "Windows/MeetingDetailPanel.h"
#include "Windows/MeetingHoverPreviewController.h"
#include "Windows/MeetingPrepMorphSurface.h"
#include "Windows/PrepPanel.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <benchmark/benchmark.h>

#include "OffscreenApplication.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace tarnwick;
using namespace tarnwick::testing;
namespace Motion = WindowTransitionMotion;

// Both benchmarks build their details from this event; the twelve agenda lines and six guests give
// every painted frame real text and rows to draw.
Event reviewMeeting()
{
    Event event = TimelineModel::meeting("review", "Design review", 30, 90);
    QStringList lines;
    for (int line = 1; line <= 12; ++line)
        lines << QStringLiteral("Point %1 of the agenda, to be settled before the release.").arg(line);
    event.detail = lines.join(QLatin1Char('\n'));
    QList<Attendee> guests;
    for (int i = 0; i < 6; ++i)
        guests.push_back(Attendee{.name = QStringLiteral("Guest %1").arg(i), .email = QStringLiteral("guest%1@example.org").arg(i)});
    event.attendees = guests;
    return event;
}

int framesPerAnimation(double duration)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double rate = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
    return std::max(int(std::lround(duration * rate)), 1);
}

// Eases the progress once and mixes position and size separately, each rounded to a whole pixel.
// With an eased value of 0.5, x going from 420 to 300 gives 360 and width going from 480 to 720
// gives 600. Callers pass linear progress, since the easing happens here.
QRect frameAt(const QRect& from, const QRect& to, double progress)
{
    const double e = Motion::smoothstep(progress);
    const auto mix = [e](int a, int b) { return int(std::lround(a + e * (b - a))); };
    return QRect(mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()), mix(from.height(), to.height()));
}

// Frame times of one run, reported when the benchmark ends.
struct FrameTimes {
    // One entry per frame in microseconds, gathered across all iterations and never cleared
    // between them.
    std::vector<double> micros;

    template <class Frame>
    void measure(Frame&& frame)
    {
        const auto begin = std::chrono::steady_clock::now();
        frame();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }

    void report(benchmark::State& state, int frames)
    {
        if (micros.empty())
            return;
        // Sorting a copy leaves the samples in the order they were measured. For an even count the
        // median is the upper of the two middle values: 18 samples give index 9, the tenth
        // smallest.
        std::vector<double> sorted = micros;
        std::sort(sorted.begin(), sorted.end());
        state.counters["frame_median_us"] = sorted[sorted.size() / 2];
        state.counters["frame_worst_us"] = sorted.back();
        state.counters["frames_per_animation"] = frames;
        // The budget is the animation's length shared over its frames, so 0.30 s over 18 frames
        // allows about 16,667 µs each. It holds only if the frame count was derived from the same
        // duration.
        state.counters["frame_budget_us"] = 1e6 * PanelMotion::expand / frames;
    }
};

// The meeting details as the panel of that width hosts them.
std::unique_ptr<MeetingPopoverView> detailsView(AppModel& model, const Event& event, int panelWidth)
{
    // The panel keeps a margin on both sides, so the view gets the panel width less two margins.
    return std::make_unique<MeetingPopoverView>(model, event, panelWidth - 2 * MeetingDetailPanel::contentMargin,
        MeetingPopoverView::Presentation{.availableHeight = 1000});
}

// Every frame of one animation, each timed.
template <class Frame>
void animation(int frames, FrameTimes& times, Frame&& frame)
{
    // Starts at 1, so the resting frame at progress 0 is not timed and the last frame lands
    // exactly on 1.
    for (int i = 1; i <= frames; ++i) {
        const double x = double(i) / frames;
        times.measure([&] { frame(x); });
    }
}

void paint(QWidget& window, QImage& image)
{
    // The image is reused while the size holds; a frame that changes the window's size also pays
    // for a new allocation.
    if (image.size() != window.size()) {
        image = QImage(window.size(), QImage::Format_ARGB32_Premultiplied);
    }
    // A new QImage has undefined pixels and a reused one still holds the previous frame, so
    // translucent parts would blend with leftovers without this.
    image.fill(Qt::transparent);
    window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    benchmark::DoNotOptimize(image.constBits());
}

void BM_DetailsGrowOutOfTheBubble(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    TimelineModel fixture{{reviewMeeting()}};
    AppModel& model = *fixture.model;
    const Event event = model.presentation().presentedEvents().front();

    // The bubble over the meeting, as the widget shows it.
    MeetingHoverPreviewController bubble;
    const QRect safe(0, 0, 1600, 1000);
    bubble.show({event}, model, QRect(600, 900, 120, 40), safe, 890);
    // Read after the bubble is shown, so the growth starts from the place the bubble really took.
    const QRect start = bubble.panel().geometry();
    const QRect target(420, 320, 480, 560);

    MeetingDetailPanel panel;
    panel.setGeometry(start);
    const int frames = framesPerAnimation(PanelMotion::expand);
    FrameTimes times;
    QImage image;
    for (auto _ : state) {
        state.PauseTiming();
        panel.setContent(detailsView(model, event, target.width()));
        // The previous iteration left the panel at the target frame, so it goes back to the
        // bubble's frame before the growth is made.
        panel.setGeometry(start);
        MeetingDetailGrowth growth(panel, {.surface = bubble.surface(), .singleRow = true}, target.size());
        state.ResumeTiming();
        animation(frames, times, [&](double x) {
            // The geometry comes first, because the paint sizes its image from the window.
            panel.setGeometry(frameAt(start, target, x));
            growth.step(x);
            paint(panel, image);
        });
        state.PauseTiming();
        growth.settle();
        panel.retireContent();
        // No event loop runs between iterations, so deferred deletions are delivered by hand,
        // outside the benchmark's timing, rather than piling up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    times.report(state, frames);
}
BENCHMARK(BM_DetailsGrowOutOfTheBubble)->Unit(benchmark::kMillisecond);

void BM_PrepPanelMorphsOutOfTheDetails(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    TimelineModel fixture{{reviewMeeting()}};
    AppModel& model = *fixture.model;
    const Event event = model.presentation().presentedEvents().front();
    // The same rectangle the growth benchmark ends on, so this morph begins where that animation
    // stops.
    const QRect start(420, 320, 480, 560);
    const QRect target(300, 120, 720, 760);
    constexpr int margin = MeetingDetailPanel::contentMargin;

    MeetingDetailPanel details;
    details.setGeometry(start);
    PrepPanel panel;
    const int frames = framesPerAnimation(PanelMotion::expand);
    FrameTimes times;
    QImage image;
    for (auto _ : state) {
        state.PauseTiming();
        details.setContent(detailsView(model, event, start.width()));
        // A reference to the view the details panel hosts; the morph works on it, so it has to
        // stay alive until the morph has returned it.
        QWidget& outgoing = *details.content();
        outgoing.setGeometry(margin, margin, start.width() - 2 * margin, start.height() - 2 * margin);
        panel.setGeometry(start);
        auto* morph = new MeetingPrepMorphSurface(outgoing, QPoint(margin, margin), std::make_unique<MeetingPrepView>(model),
            target.size());
        panel.setContent(morph); // owned by the panel
        state.ResumeTiming();
        animation(frames, times, [&](double x) {
            panel.setGeometry(frameAt(start, target, x));
            // The morph and the corner radius take the linear progress, while the window frame is
            // eased inside frameAt.
            morph->setProgress(x);
            panel.setSheetCornerRadius(Motion::morphCornerRadius(x));
            paint(panel, image);
        });
        state.PauseTiming();
        // The outgoing view is handed back while the morph still exists; clearing the panel's
        // content comes next, and the morph pointer must not be used after that. Only then does
        // the details panel retire its view.
        morph->returnOutgoing();
        panel.setContent(nullptr);
        details.retireContent();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    times.report(state, frames);
}
BENCHMARK(BM_PrepPanelMorphsOutOfTheDetails)->Unit(benchmark::kMillisecond);

} // namespace
