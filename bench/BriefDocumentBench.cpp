// Building a long brief's reader document against QTextDocument::setMarkdown
// of the same content, measured in the same run, bare and laid out.
//
// goal: BM_BuildLongBrief[build_ms] within 1.2x of BM_BuildLongBrief[setMarkdown_ms]
// goal: BM_BuildAndLayOutLongBrief[build_ms] within 1.2x of BM_BuildAndLayOutLongBrief[setMarkdown_ms]

#include "BriefViews/BriefInlineMarkdown.h"
#include "BriefViews/BriefReaderAttributedDocument.h"

#include <benchmark/benchmark.h>

#include "OffscreenApplication.h"

#include <QApplication>
#include <QTextDocument>

#include <chrono>

namespace {

using namespace tarnwick;
using Doc = MeetingBriefReaderDocument;

// Fixed, so the brief's age comes out the same in every run: `generatedAt` is set 600 seconds
// earlier, which is the "Updated 10 min. ago" written out in `longBriefMarkdown`.
constexpr Instant benchNow = Instant::fromUnixSeconds(1'800'000'000);

// A long brief: 60 sections of 10 items (paragraphs, bullets, inline leads
// and quotes with bold, italic, code and links), citing 40 sources.
Doc longBrief()
{
    Doc document{.occurrenceID = QStringLiteral("occurrence"),
                 .scopeID = QStringLiteral("scope"),
                 .title = QStringLiteral("Quarterly planning"),
                 .metadata = QStringLiteral("Tue 4 Mar · 09:30–10:00"),
                 .generatedAt = benchNow - 600};
    for (int s = 0; s < 40; ++s)
        document.sources.push_back({.id = QStringLiteral("src%1").arg(s),
                                    .scopeID = QStringLiteral("scope"),
                                    .title = QStringLiteral("Planning notes %1").arg(s),
                                    .originalURL = QUrl(QStringLiteral("https://notes.example.com/%1").arg(s)),
                                    .service = s % 2 ? QStringLiteral("Slack") : QStringLiteral("Docs")});
    // Picked by `i % 4` while the indentation goes by `i % 3`, so styles and depths mix: item 5 is
    // a bullet at indentation 2, item 9 a bullet at 0. Ten items make three paragraphs, three
    // bullets, two inline leads and two quotes.
    const Doc::Style styles[] = {Doc::Style::paragraph, Doc::Style::bullet, Doc::Style::inlineLead, Doc::Style::quote};
    // Runs on across the sections instead of starting again in each: section 1 begins at src10.
    // The 600 items so cite each of the 40 sources 15 times.
    int cited = 0;
    for (int s = 0; s < 60; ++s) {
        Doc::Section section{.id = QStringLiteral("section%1").arg(s), .heading = QStringLiteral("Topic %1").arg(s)};
        for (int i = 0; i < 10; ++i) {
            Doc::Item item{.id = QStringLiteral("item%1-%2").arg(s).arg(i),
                           .indentation = i % 3,
                           .style = styles[i % 4],
                           .body = QStringLiteral("Review the **draft budget** with *finance* before `Friday`; see "
                                                  "[the plan](https://plans.example.com/q3) and bring the open "
                                                  "questions about hiring, scope and the launch date."),
                           .sourceIDs = {QStringLiteral("src%1").arg(cited++ % 40)}};
            if (item.style == Doc::Style::inlineLead)
                item.lead = QStringLiteral("Decision");
            // `longBriefMarkdown` writes this label as a literal for bullets and does not read
            // `label`, so the two have to be changed together.
            if (item.style == Doc::Style::bullet)
                item.label = QStringLiteral("Consider");
            section.items.push_back(item);
        }
        document.sections.push_back(section);
    }
    return document;
}

// The same content written as Markdown, as a generic renderer would get it.
QString longBriefMarkdown(const Doc& document)
{
    // The title and metadata come from the document, but the words around them are literals:
    // resizing `longBrief` does not change the reading time given here.
    QString markdown = QStringLiteral("MEETING BRIEF\n\n# ") + document.title + QStringLiteral("\n\n") + document.metadata +
                       QStringLiteral(" · 9 min read\n\n");
    for (const Doc::Section& section : document.sections) {
        // The heading is optional and read without a check, which holds because `longBrief` sets
        // one on every section. The sources' `originalURL` below relies on the same.
        markdown += QStringLiteral("## ") + *section.heading + QStringLiteral("\n\n");
        for (const Doc::Item& item : section.items) {
            QString line;
            if (item.style == Doc::Style::bullet)
                line = QString(int(item.indentation) * 2, u' ') + QStringLiteral("- **Consider** ");
            else if (item.style == Doc::Style::quote)
                line = QStringLiteral("> ");
            else if (item.lead)
                line = QStringLiteral("**") + *item.lead + QStringLiteral("** ");
            // The link's text is the number of sources the item cites, not a source's position.
            // Each item here cites one, so every line ends in a link reading 1.
            line += item.body + QStringLiteral(" [") + QString::number(item.sourceIDs.size()) + QStringLiteral("](https://notes.example.com/1)");
            markdown += line + QStringLiteral("\n\n");
        }
    }
    markdown += QStringLiteral("**Sources** ");
    for (const Doc::Source& source : document.sources)
        markdown += QStringLiteral("[") + source.title + QStringLiteral("](") + source.originalURL->toString() + QStringLiteral(") · ");
    return markdown + QStringLiteral("\n\nUpdated 10 min. ago\n");
}

// Mean seconds per call. The clock is read only before and after the whole loop, so its own cost
// is spread over the rounds. `rounds` must be at least 1, since the total is divided by it.
template <class Work>
double secondsPer(Work work, int rounds)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// Building the full reader's document; "vs_setMarkdown" is its time over
// that of QTextDocument::setMarkdown of the same content, measured in the
// same run. With `laidOut`, both are also laid out at 600 points.
void buildAgainstMarkdown(benchmark::State& state, bool laidOut)
{
    // Needed before any document is made, since laying out text uses fonts, which Qt provides only
    // once a GUI application exists.
    bench::ensureOffscreenApplication<QApplication>();
    const Doc document = longBrief();
    const QString markdown = longBriefMarkdown(document);
    const auto build = [&] {
        auto built = BriefReaderAttributedDocument::build(document, benchNow, true, false, std::nullopt, 600);
        // QTextDocument lays itself out only when asked, so reading the size is what brings the
        // layout into the measured time.
        if (laidOut)
            benchmark::DoNotOptimize(built->size());
        benchmark::DoNotOptimize(built->characterCount());
    };
    const auto setMarkdown = [&] {
        QTextDocument plain;
        plain.setMarkdown(markdown);
        if (laidOut) {
            // `build` is handed its width of 600 as an argument; this document has to be given it
            // here. Without a width its paragraphs would not wrap, and the two layouts would not
            // be comparable.
            plain.setTextWidth(600);
            benchmark::DoNotOptimize(plain.size());
        }
        benchmark::DoNotOptimize(plain.characterCount());
    };
    // The framework's own time covers `build` alone. The counters do not come from this loop but
    // from the rounds below, which run after it and are left out of that time.
    for (auto _ : state)
        build();

    // Both sides get the same number of rounds, one right after the other, however many iterations
    // the framework chose above.
    constexpr int rounds = 20;
    const double built = secondsPer(build, rounds);
    const double generic = secondsPer(setMarkdown, rounds);
    // Seconds to milliseconds; the ratio needs no unit. With 0.012 s against 0.010 s the counters
    // read 12, 10 and 1.2.
    state.counters["build_ms"] = built * 1000;
    state.counters["setMarkdown_ms"] = generic * 1000;
    state.counters["vs_setMarkdown"] = built / generic;
}

void BM_BuildLongBrief(benchmark::State& state) { buildAgainstMarkdown(state, false); }
BENCHMARK(BM_BuildLongBrief)->Unit(benchmark::kMillisecond);

void BM_BuildAndLayOutLongBrief(benchmark::State& state) { buildAgainstMarkdown(state, true); }
BENCHMARK(BM_BuildAndLayOutLongBrief)->Unit(benchmark::kMillisecond);

// The compact document of the same brief with every group and the sources open.
void BM_BuildLongBriefCompact(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    const Doc document = longBrief();
    CompactBriefOptions options{.participation = Participation::contributor, .participationEnabled = true};
    // Two keys for each section, such as "section0-points" and "section0-context". With "sources"
    // that makes 121 keys for the 60 sections, so the list grows along with `longBrief`.
    for (const Doc::Section& section : document.sections)
        options.expandedDetails << section.id + QStringLiteral("-points") << section.id + QStringLiteral("-context");
    options.expandedDetails << QStringLiteral("sources");
    // The full reader's benchmarks pass `std::nullopt` where `options` stands here. The size is
    // not asked for, so this compares with the bare build rather than the laid-out one.
    for (auto _ : state)
        benchmark::DoNotOptimize(BriefReaderAttributedDocument::build(document, benchNow, true, false, options, 600));
}
BENCHMARK(BM_BuildLongBriefCompact)->Unit(benchmark::kMillisecond);

// Item text built to make a naive reader quadratic: unclosed emphasis,
// brackets that almost form links, backticks of every length.
void BM_ReadTangledMarkdown(benchmark::State& state)
{
    // The repeated piece is 18 characters long, so the range runs from 4,608 characters at 256
    // repeats to 294,912 at 16,384.
    const QString text = QStringLiteral("*a _b [c](d `e ** ").repeated(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(BriefInlineMarkdown::read(text));
    // N counts repeats, not characters. The constant factor of 18 between them does not alter the
    // order of growth that is fitted.
    state.SetComplexityN(state.range(0));
}
// Given no expected order, the library picks the curve that fits the timings best, so quadratic
// reading would show in the reported complexity.
BENCHMARK(BM_ReadTangledMarkdown)->Range(1 << 8, 1 << 14)->Complexity();

} // namespace
