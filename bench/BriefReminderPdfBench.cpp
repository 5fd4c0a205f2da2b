// The PDF page of a reminder whose brief is the full 131,072 bytes, written,
// against laying out the same text on the same page without writing it,
// measured together in one run (the goal is at most 2x). The counters give
// both times per page, the page height and the ratio.
//
// goal: BM_BriefReminderPdf[pdf_ms] within 2x of BM_BriefReminderPdf[layout_ms]

#include "Platform/BriefReminderPage.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "OffscreenApplication.h"

#include <chrono>

using namespace tarnwick;

namespace {

// A brief as a writer leaves it: headings and bulleted lines, padded to the
// largest brief file there is.
QString largestBriefBody()
{
    QString body;
    for (int section = 0; body.toUtf8().size() < 131072; ++section) {
        body += QStringLiteral("## Section %1\n").arg(section);
        for (int line = 0; line < 12; ++line)
            body += QStringLiteral("- Point %1.%2: follow up on the budget figures with the finance team before Friday.\n")
                        .arg(section)
                        .arg(line);
        body += u'\n';
    }
    body.truncate(131072); // ASCII, so characters are bytes
    return body;
}

using PageClock = std::chrono::steady_clock;

double secondsBetween(PageClock::time_point a, PageClock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void BM_BriefReminderPdf(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QGuiApplication>();
    const QString title = QStringLiteral("Quarterly planning");
    const QString body = largestBriefBody();

    double laidOut = 0, written = 0, height = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const auto t0 = PageClock::now();
        {
            BriefReminderPage page(title, body);
            benchmark::DoNotOptimize(page.height());
        }
        const auto t1 = PageClock::now();
        {
            BriefReminderPage page(title, body);
            height = page.height();
            const QByteArray pdf = std::move(page).write();
            bytes = pdf.size();
            benchmark::DoNotOptimize(pdf.constData());
        }
        const auto t2 = PageClock::now();
        laidOut += secondsBetween(t0, t1);
        written += secondsBetween(t1, t2);
    }
    const double pages = double(state.iterations());
    state.counters["layout_ms"] = 1e3 * laidOut / pages;
    state.counters["pdf_ms"] = 1e3 * written / pages;
    state.counters["page_height_pt"] = height;
    state.counters["pdf_bytes"] = double(bytes);
    state.counters["ratio"] = written / laidOut;
}

} // namespace

BENCHMARK(BM_BriefReminderPdf)->Unit(benchmark::kMillisecond);
