#include "BriefViews/BriefAgendaRows.h"
#include "MeetingBriefs/BriefAgendaItem.h"
#include "MeetingBriefs/BriefMarkdownCost.h"

#include <benchmark/benchmark.h>

#include "OffscreenApplication.h"

#include <QApplication>

namespace {

using namespace tarnwick;

// The answer that froze the window: one bullet holding "**_" 4,900 times
// (14,791 bytes), accepted by the check; and a plain one of the same size.
QString emphasisBullet(int repeats)
{
    return QStringLiteral("- **Ask** — ") + QStringLiteral("**_").repeated(repeats) + QStringLiteral(" [calendar]");
}

QString wordsBullet(int bytes)
{
    QString text = QStringLiteral("- **Ask** — ");
    while (text.size() < bytes)
        text += QStringLiteral("review the plan ");
    return text + QStringLiteral("[calendar]");
}

// The costliest answer still laid out as Markdown: runs nested as deep as
// afforded, as many as afforded, padded with words to the same size.
QString deepestAffordedBullet(int bytes)
{
    const int depth = BriefMarkdownCost::depthLimit / 2;
    QString group = QStringLiteral("_a **b ").repeated(depth) + QStringLiteral("c") + QStringLiteral("** d_").repeated(depth) + u' ';
    QString text = QStringLiteral("- **Ask** — ");
    const int groups = (BriefMarkdownCost::spanLimit - 1) / (2 * depth);
    text += group.repeated(groups);
    while (text.size() < bytes)
        text += QStringLiteral("review the plan ");
    return text + QStringLiteral("[calendar]");
}

// The agenda rows made and laid out at the reading width, opened.
void layOut(benchmark::State& state, const QString& answer)
{
    bench::ensureOffscreenApplication<QApplication>();
    const std::vector<BriefAgendaItem> items = BriefAgendaItem::parse(answer);
    for (auto _ : state) {
        BriefAgendaRows rows(items, 352, {});
        rows.setExpanded(0, true);
        const int height = rows.heightForWidth(420);
        rows.resize(420, height);
        benchmark::DoNotOptimize(rows.sizeHint());
        benchmark::DoNotOptimize(height);
    }
}

void BM_AgendaRowsLayOutTheEmphasisAnswer(benchmark::State& state)
{
    layOut(state, emphasisBullet(4900));
}
BENCHMARK(BM_AgendaRowsLayOutTheEmphasisAnswer)->Unit(benchmark::kMillisecond);

void BM_AgendaRowsLayOutTheCostliestAffordedAnswer(benchmark::State& state)
{
    const QString answer = deepestAffordedBullet(14791);
    if (!BriefMarkdownCost::of(BriefAgendaItem::parse(answer).front().summary).affordable())
        state.SkipWithError("the answer is past the cost: it would not be laid out as Markdown");
    layOut(state, answer);
}
BENCHMARK(BM_AgendaRowsLayOutTheCostliestAffordedAnswer)->Unit(benchmark::kMillisecond);

void BM_AgendaRowsLayOutOneWordOfTheSameSize(benchmark::State& state)
{
    layOut(state, QStringLiteral("- **Ask** — ") + QString(14791, u'x') + QStringLiteral(" [calendar]"));
}
BENCHMARK(BM_AgendaRowsLayOutOneWordOfTheSameSize)->Unit(benchmark::kMillisecond);

void BM_AgendaRowsLayOutPlainWordsOfTheSameSize(benchmark::State& state)
{
    layOut(state, wordsBullet(14791));
}
BENCHMARK(BM_AgendaRowsLayOutPlainWordsOfTheSameSize)->Unit(benchmark::kMillisecond);

} // namespace
