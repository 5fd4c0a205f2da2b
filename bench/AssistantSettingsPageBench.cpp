// The open advanced assistant page after one readiness change: the page
// reads the feature once for the change and updates its rows in place, so
// the update and the repaint that follows should cost within 2x of
// repainting the same page unchanged. Both are measured in the same run,
// alternating, and both end on the page's own repaint: the scroll area's
// repaint would draw only what the change dirtied, a few rows against the
// whole page. The scroll area's frame alone is timed too, and the paint
// events of each turn are counted, so that the two turns are seen to draw
// alike.
//
// goal: BM_AssistantAdvancedPageReadinessChange[change_us] within 2x of BM_AssistantAdvancedPageReadinessChange[repaint_us]

#include "SettingsViews/BriefSettingsView.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"
#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Counts the paint events the application delivers, to any widget.
class PaintCount final : public QObject {
public:
    PaintCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    int take() { return std::exchange(m_paints, 0); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return QObject::eventFilter(watched, event);
    }

private:
    int m_paints = 0;
};

void BM_AssistantAdvancedPageReadinessChange(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    BriefSettingsModel fixture;
    BriefFeature& feature = fixture.feature();
    // Sharing on, so Claude's row shows its readiness rather than "Sharing off".
    fixture.changeConfiguration([](BriefConfiguration& c) { c.allowCLI = true; });
    QScrollArea window;
    window.setWidgetResizable(true);
    window.setWidget(new BriefSettingsView(BriefSettingsView::Model::of(*fixture.model), feature, SettingsPage::assistantAdvanced,
        [](SettingsPage) {}, fixture.services())); // owned by the window
    window.resize(740, 650);
    window.show();
    QCoreApplication::processEvents();
    window.repaint();

    using Clock = std::chrono::steady_clock;
    const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    double changed = 0, unchanged = 0, frame = 0;
    long changedPaints = 0, unchangedPaints = 0;
    PaintCount paints;
    bool ready = false;
    for (auto _ : state) {
        ready = !ready;
        const auto t0 = Clock::now();
        feature.setReadiness({{BriefWriter::claude,
            BriefReadiness{.ready = ready, .reason = ready ? QStringLiteral("Signed in") : QStringLiteral("Signed out"),
                .checked = Instant::now()}}});
        // The signal, then the page's update coalesced into the next turn.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        window.widget()->repaint();
        const auto t1 = Clock::now();
        changedPaints += paints.take();
        // The page itself, unchanged.
        window.widget()->repaint();
        const auto t2 = Clock::now();
        unchangedPaints += paints.take();
        // The scroll area's own repaint draws only its frame, since its
        // opaque viewport is left out.
        window.repaint();
        const auto t3 = Clock::now();
        paints.take();
        changed += seconds(t0, t1);
        unchanged += seconds(t1, t2);
        frame += seconds(t2, t3);
    }
    // The page followed: Claude's row reads the last readiness.
    const QString shown = ready ? QStringLiteral("Ready") : QStringLiteral("Unavailable");
    const auto labels = window.widget()->findChildren<QLabel*>();
    if (std::ranges::none_of(labels, [&](const QLabel* label) { return label->text() == shown && label->isVisible(); }))
        state.SkipWithError("the page did not follow the readiness changes");
    const double n = double(state.iterations());
    state.counters["change_us"] = 1e6 * changed / n;
    state.counters["repaint_us"] = 1e6 * unchanged / n;
    state.counters["frame_us"] = 1e6 * frame / n;
    state.counters["ratio"] = changed / unchanged;
    state.counters["frame_ratio"] = changed / frame;
    state.counters["change_paints"] = double(changedPaints) / n;
    state.counters["repaint_paints"] = double(unchangedPaints) / n;
    // A change turn that draws less than the page is not the page's repaint.
    if (changedPaints < unchangedPaints)
        state.SkipWithError("the change turn painted less than the page's repaint");
}
BENCHMARK(BM_AssistantAdvancedPageReadinessChange)->Unit(benchmark::kMicrosecond);

} // namespace
