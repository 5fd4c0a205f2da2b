/*
 * Measures building, laying out and painting the morning brief's surface, next to a column of
 * plain labels with much the same texts. One fixed brief feeds both benchmarks: the surface takes
 * it whole, with the sources of a two-meeting timeline model, while the labels take a flat list of
 * strings drawn from it. Both go through the same helper, which sizes the widget and renders it
 * into an image that is reused. The application object has to exist before either one makes a
 * widget.
 */
#include "PrepViews/MorningContentSurface.h"
#include "PrepViews/MeetingPrepView.h"
#include "PrepViews/MorningPreparationRows.h"

#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include "OffscreenApplication.h"

namespace {

using namespace tarnwick;
using testing::TimelineModel;

constexpr int benchWidth = 1000;
constexpr int benchHeight = 720;

// Takes minutes from the model's start and turns them into seconds: 30 and 90 become start + 1800
// and start + 5400.
Event benchMeeting(const QString& id, const QString& title, double from, double to)
{
    return Event{.id = id, .calendarID = QStringLiteral("work"), .title = title, .start = TimelineModel::start + from * 60,
        .end = TimelineModel::start + to * 60};
}

// A full brief of the model's day: thesis, three priorities, two meetings
// worth preparing for, an open loop and four sources.
MorningContentSnapshot benchBrief()
{
    const auto item = [](const QString& id, const QString& title, QStringList sources) {
        return MorningContentSnapshot::Item{.id = id, .title = title,
            .text = title + QStringLiteral(": agree the owner, the date and the next step before the review, and note what is still open."),
            .sourceIDs = std::move(sources)};
    };
    MorningContentSnapshot brief;
    // Generated 55 minutes before the model's start with evidence cut off at 60, the same
    // five-minute gap as between the fixed 08:05 and 08:00 in benchTexts.
    brief.generatedAt = TimelineModel::start - 3300;
    brief.cutoff = TimelineModel::start - 3600;
    brief.thesis = item(QStringLiteral("big"), QStringLiteral("Release week hinges on the design review"), {QStringLiteral("s1")});
    // Priority 1 cites s1, 2 cites s2 and 3 cites s3; the open loop takes s4, so each of the four
    // sources below is cited.
    for (int index = 1; index <= 3; ++index)
        brief.priorities.push_back(item(QStringLiteral("p%1").arg(index), QStringLiteral("Priority number %1").arg(index),
            {QStringLiteral("s%1").arg(index)}));
    // These ids must match the meetings in BenchModel, as the surface benchmark expects a row for
    // both.
    brief.preparations = {{.id = QStringLiteral("review"), .cue = QStringLiteral("Bring the risk list and the budget.")},
        {.id = QStringLiteral("standup"), .cue = QStringLiteral("Share the two blockers.")}};
    brief.openLoop = item(QStringLiteral("loop"), QStringLiteral("Vendor contract"), {QStringLiteral("s4")});
    for (int index = 1; index <= 4; ++index)
        brief.sources.push_back({.id = QStringLiteral("s%1").arg(index), .title = QStringLiteral("Source %1").arg(index),
            .text = QStringLiteral("Excerpt."), .url = QUrl(QStringLiteral("https://example.com/%1").arg(index))});
    brief.notice = QStringLiteral("Monday 10 March");
    brief.sourceNotice = QStringLiteral("Supporting excerpts from this generation.");
    brief.targetDate = QStringLiteral("2025-03-10");
    brief.targetZone = QStringLiteral("UTC");
    return brief;
}

// The texts the surface shows, for the plain comparison.
QStringList benchTexts(const MorningContentSnapshot& brief)
{
    // Yields 22 strings: seven here, six for the priorities, a heading, four for the preparations
    // and four at the end. The open loop must be set, since it is dereferenced without a check.
    QStringList texts{QStringLiteral("Morning brief"), QStringLiteral("Updated 08:05"), QStringLiteral("Good morning."),
        QStringLiteral("Monday, 10 March"), brief.thesis.title, brief.thesis.text, QStringLiteral("Your priorities")};
    for (const auto& priority : brief.priorities)
        texts << priority.title << priority.text;
    texts << QStringLiteral("Worth preparing for");
    for (const auto& preparation : brief.preparations)
        texts << preparation.id << preparation.cue;
    texts << QStringLiteral("OPEN LOOP") << brief.openLoop->text << QStringLiteral("Evidence as of 08:00") << QStringLiteral("Sources");
    return texts;
}

// Needs a widget that has a layout. The size comes first so that the layout works with the final
// width, and activate() carries it out at once instead of waiting for the event loop, which never
// runs here.
void layOutAndPaint(QWidget& widget, QImage& target)
{
    widget.resize(benchWidth, benchHeight);
    widget.show();
    widget.layout()->activate();
    widget.render(&target);
    widget.hide();
}

struct BenchModel {
    TimelineModel timeline{{benchMeeting(QStringLiteral("review"), QStringLiteral("Design review"), 30, 90),
        benchMeeting(QStringLiteral("standup"), QStringLiteral("Standup"), 120, 135)}};
};

// A new surface for the brief, laid out and painted once: what a new
// snapshot costs the panel.
void BM_MorningSurfaceLayoutAndPaint(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    BenchModel model;
    const MorningContentSnapshot brief = benchBrief();
    // Allocated once outside the loop, so the timings hold the painting but not the image's
    // creation.
    QImage target(benchWidth, benchHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Lives for one iteration, so its construction and destruction are timed too and no layout
        // is carried over from the previous pass.
        MorningContentSurface surface(MeetingPrepView::sources(*model.timeline.model), brief, nullptr, benchWidth);
        layOutAndPaint(surface, target);
        if (surface.preparations().rows().size() != 2)
            state.SkipWithError("the meetings worth preparing for are missing");
    }
}
BENCHMARK(BM_MorningSurfaceLayoutAndPaint)->Unit(benchmark::kMillisecond);

// The same texts as plain labels in one column, for comparison in the same run.
void BM_MorningPlainLabelsLayoutAndPaint(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    // Prepared before the loop, which leaves only the cost of the labels and their layout in the
    // timing.
    const QStringList texts = benchTexts(benchBrief());
    QImage target(benchWidth, benchHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QWidget column;
        auto* layout = new QVBoxLayout(&column); // owned by column
        for (const QString& text : texts) {
            auto* label = new QLabel(text, &column); // owned by column
            // Wrapping makes a label's height depend on its width, so the column has to work that
            // out for long texts.
            label->setWordWrap(true);
            layout->addWidget(label);
        }
        layOutAndPaint(column, target);
    }
}
BENCHMARK(BM_MorningPlainLabelsLayoutAndPaint)->Unit(benchmark::kMillisecond);

} // namespace
