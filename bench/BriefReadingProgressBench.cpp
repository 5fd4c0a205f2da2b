// The reading panel open on a meeting whose saved brief has 200 items, while
// its preparation runs:
// - publishing one progress step on the feature, with the event-loop turn
//   that lets the panel react, against the same step reaching a lone
//   preparation progress row, the widget that shows steps, and against the
//   step with nothing shown. The panel's preparing row shows no step text,
//   so nothing asks it to paint: the timed turn of the panel and of the lone
//   row each ends with that row drawn, once, so that both measure a step
//   that reaches the screen. The panel should stay within 2x of the row and
//   never render its document again.
// - the process's CPU time over 30 s of the open panel, with reduce motion
//   off and on (run alone with --benchmark_filter=Cpu).
//
// goal: BM_ReadingPanelProgressStep within 2x of BM_ProgressRowAloneStep

#include "TarnwickUnified/Briefs/BriefFeatureHostFake.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include "BriefViews/BriefPreparationProgress.h"
#include "BriefViews/BriefReadingView.h"
#include "BriefViews/CompactBriefToolbar.h"
#include "BriefViews/LiveCompactBriefDocument.h"
#include "Briefs/BriefFeature.h"

#include "OffscreenApplication.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

constexpr int progressBenchSections = 10;
constexpr int progressBenchItemsPerSection = 20;
constexpr int progressBenchRepetitions = 9;
constexpr int cpuBenchSeconds = 30;

// Ten sections of twenty bullets, each citing the calendar.
BriefDocument progressBenchBrief(const Event& event)
{
    QString body;
    for (int section = 0; section < progressBenchSections; ++section) {
        body += QStringLiteral("## Topic %1\n").arg(section + 1);
        for (int item = 0; item < progressBenchItemsPerSection; ++item)
            body += QStringLiteral("- Review the draft budget line %1.%2 with finance before Friday. [calendar]\n")
                        .arg(section + 1)
                        .arg(item + 1);
        body += QLatin1Char('\n');
    }
    return BriefDocument::fromEvent(event, BriefMeetingType::team_sync, BriefWriter::claude, body,
        TimelineModel::start - 600, 40, {}, QStringLiteral("team_sync.cli.v1"));
}

int progressBenchItemCount(const MeetingBriefReaderDocument& document)
{
    int items = 0;
    for (const auto& section : document.sections)
        items += int(section.items.size());
    return items;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void progressBenchTurn() { QApplication::processEvents(); }

// Counts the paint events one widget receives.
class ProgressBenchPaints final : public QObject {
public:
    explicit ProgressBenchPaints(QWidget& widget) : m_widget(&widget) { widget.installEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            ++m_count;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_widget;
    int m_count = 0;
};

// The turn, then the row drawn if the turn did not draw it.
void progressBenchTurnDrawing(QWidget& row, const ProgressBenchPaints& paints)
{
    const int before = paints.count();
    progressBenchTurn();
    if (paints.count() == before)
        row.repaint();
}

// A model and a feature with the meeting open, its brief saved and a
// Claude preparation of it running; then either the reading panel or a lone
// progress row of the meeting, shown in a window.
struct ProgressBenchRig {
    enum class Shown { panel, row, nothing };

    Event meeting = TimelineModel::meeting(QStringLiteral("occ-1"), QStringLiteral("Budget review"), 60, 120);
    TimelineModel timeline{{meeting}};
    BriefFeatureRig briefs;
    QWidget window;
    CompactBriefToolbar* toolbar = nullptr;
    std::unique_ptr<BriefReadingView> view;
    std::unique_ptr<BriefPreparationProgress> row;

    ProgressBenchRig(Shown shown, bool reduceMotion)
    {
        auto& host = *briefs.host;
        host.now = TimelineModel::start;
        host.loaded = {meeting};
        host.pin = MeetingPresentationIdentity{host.preparationBinding(meeting), meeting.id};
        briefs.make();
        timeline.model->windowHooks().reduceMotion = [reduceMotion] { return reduceMotion; };

        if (shown == Shown::panel) {
            toolbar = new CompactBriefToolbar(&window);
            view = std::make_unique<BriefReadingView>(*timeline.model, feature(), *toolbar, OutsideClickWatcherFactory{},
                &window);
            view->setGeometry(0, CompactBriefToolbar::barHeight, 560, 700);
        } else if (shown == Shown::row) {
            row = std::make_unique<BriefPreparationProgress>(feature(), timeline.model->clock(), meeting.id, &window);
            row->setDisplayOptions({.reduceMotion = reduceMotion});
            row->setGeometry(0, 0, 560, 120);
        }
        window.resize(560, 760);
        window.show();
        // The saved-brief load the panel starts as it appears finds nothing
        // on disk and would write its calendar-only brief over ours: it ends
        // first.
        briefs.settle();

        feature().setGenerationStartedAt(TimelineModel::start);
        feature().setGenerationWriter(BriefWriter::claude);
        // A late pass of that load, or the feature ending a run it holds no
        // task for, can still undo either; both are put back until they stay.
        for (int attempt = 0; attempt < 5 && !ready(); ++attempt) {
            if (!saved()) {
                auto documents = feature().contentState().documents();
                documents.insert_or_assign(meeting.id, progressBenchBrief(meeting));
                feature().contentState().setDocuments(std::move(documents));
            }
            if (!feature().runningEvent())
                feature().setRunning(meeting.id);
            settleProgressBench();
        }
    }
    bool saved()
    {
        const auto& documents = feature().contentState().documents();
        const auto found = documents.find(meeting.id);
        return found != documents.end() && found->second.provider == BriefWriter::claude;
    }
    bool ready() { return saved() && feature().runningEvent() == meeting.id; }
    void settleProgressBench()
    {
        briefs.settle();
        const QDeadlineTimer quiet(300);
        while (!quiet.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ~ProgressBenchRig()
    {
        view.reset();
        row.reset();
        briefs.settle();
    }
    BriefFeature& feature() { return *briefs.feature; }
};

// One step as a run publishes it: the text, then its line among the steps.
void publishProgressBenchStep(BriefFeature& feature, int step)
{
    feature.setProgress(QStringLiteral("Reading source %1 of the meeting").arg(step));
}

void BM_ReadingPanelProgressStep(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    ProgressBenchRig rig(ProgressBenchRig::Shown::panel, false);
    LiveCompactBriefDocument* document = rig.view->document();
    if (!rig.ready() || !document) {
        state.SkipWithError("the panel shows no document");
        return;
    }
    auto* preparing = rig.view->findChild<QWidget*>(QStringLiteral("brief-preparing-status"));
    if (!preparing || !preparing->isVisible()) {
        state.SkipWithError("the panel shows no preparing row");
        return;
    }
    ProgressBenchPaints paints(*preparing);
    const int items = progressBenchItemCount(document->document());
    const int rendersBefore = document->surface().renderCount();
    int step = 0;
    for (auto _ : state) {
        publishProgressBenchStep(rig.feature(), ++step);
        progressBenchTurnDrawing(*preparing, paints);
    }
    state.counters["row_paints_per_step"] = double(paints.count()) / double(step);
    progressBenchTurn();
    const int rendersAfter = rig.view->document() ? rig.view->document()->surface().renderCount() : -1;
    state.counters["items"] = items;
    state.counters["renders_before"] = rendersBefore;
    state.counters["renders_after"] = rendersAfter;
    if (items != progressBenchSections * progressBenchItemsPerSection)
        state.SkipWithError("the document does not hold 200 items");
    else if (rig.view->document() != document || rendersAfter != rendersBefore)
        state.SkipWithError("a progress step rebuilt the document");
    else if (!rig.ready())
        state.SkipWithError("the run or the brief went away during the measurement");
}
BENCHMARK(BM_ReadingPanelProgressStep)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(progressBenchRepetitions)
    ->ReportAggregatesOnly(true);

// The same step reaching the row alone.
void BM_ProgressRowAloneStep(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    ProgressBenchRig rig(ProgressBenchRig::Shown::row, false);
    if (!rig.ready() || rig.row->state() != BriefPreparationProgress::State::running) {
        state.SkipWithError("the row does not show the run");
        return;
    }
    ProgressBenchPaints paints(*rig.row);
    int step = 0;
    for (auto _ : state) {
        publishProgressBenchStep(rig.feature(), ++step);
        progressBenchTurnDrawing(*rig.row, paints);
    }
    state.counters["row_paints_per_step"] = double(paints.count()) / double(step);
    if (!rig.row->currentStepText().endsWith(QStringLiteral("%1 of the meeting").arg(step)))
        state.SkipWithError("the row did not follow the steps");
}
BENCHMARK(BM_ProgressRowAloneStep)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(progressBenchRepetitions)
    ->ReportAggregatesOnly(true);

// The same step with nothing shown: what the feature's publishing costs alone.
void BM_ProgressStepNothingShown(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    ProgressBenchRig rig(ProgressBenchRig::Shown::nothing, false);
    if (!rig.ready()) {
        state.SkipWithError("the brief or the run did not stay");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        publishProgressBenchStep(rig.feature(), ++step);
        progressBenchTurn();
    }
}
BENCHMARK(BM_ProgressStepNothingShown)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(progressBenchRepetitions)
    ->ReportAggregatesOnly(true);

// The process's CPU time while the open panel runs its event loop for 30 s
// of a running preparation; the argument is reduce motion.
void BM_ReadingPanelCpuWhilePreparing(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    const bool reduceMotion = state.range(0) != 0;
    ProgressBenchRig rig(ProgressBenchRig::Shown::panel, reduceMotion);
    if (!rig.ready() || !rig.view->document()) {
        state.SkipWithError("the panel shows no document");
        return;
    }
    for (auto _ : state) {
        const double before = processCpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(cpuBenchSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = processCpuSeconds() - before;
        state.SetIterationTime(cpu);
        state.counters["cpu_s"] = cpu;
        state.counters["cpu_pct"] = 100.0 * cpu / cpuBenchSeconds;
    }
}
BENCHMARK(BM_ReadingPanelCpuWhilePreparing)
    ->ArgName("reduceMotion")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
