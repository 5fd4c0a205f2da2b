/*
 * Times the rendering of an HTML invitation and compares it with QTextDocument::setHtml on the
 * same text. The render benchmark measures both in one run and reports their ratio as a counter,
 * while a second benchmark times setHtml under the library's own iteration control. A third
 * renders malformed markup of growing length and lets the library fit a growth curve to the times.
 */
#include "MeetingDetailViews/MeetingDescription.h"

#include <benchmark/benchmark.h>

#include "OffscreenApplication.h"

#include <QGuiApplication>
#include <QString>
#include <QTextDocument>

#include <chrono>

namespace {

using namespace tarnwick;

// An Outlook-style invitation of 20 KiB: a style sheet, conditional comments,
// paragraphs with spans and entities, lists, links, and a join block.
QString invitation()
{
    QString html = QStringLiteral(
        "<html><head><meta charset=\"utf-8\"><style>p.MsoNormal{margin:0cm;font-size:11pt;font-family:Calibri}"
        "a:link{color:#0563C1}</style></head><body lang=EN-GB><div class=WordSection1>"
        "<!--[if gte mso 9]><xml><o:shapedefaults v:ext=\"edit\" spidmax=\"1026\" /></xml><![endif]-->");
    const QString block = QStringLiteral(
        "<p class=MsoNormal><span style='font-size:11.0pt;font-weight:bold'>Quarterly planning &ndash; "
        "agenda</span><o:p></o:p></p>"
        "<p class=MsoNormal>Hi all,&nbsp;please review the <b>draft</b> and <i>comment</i> before the "
        "meeting &amp; bring questions. See <a href=\"https://docs.example.com/d/1a2b3c?usp=sharing&amp;x=1\">"
        "the document</a>.</p>"
        "<ul><li>Roadmap &mdash; Q3 <span style=\"text-decoration: underline\">priorities</span></li>"
        "<li>Hiring&nbsp;&nbsp;update &#8211; &#x2014; &hellip;</li><li><s>Budget</s> moved</li></ul>"
        "<ol><li>Intro</li><li>Review</li><li>Decisions</li></ol>"
        "<div>________________________________________________________________________________</div>"
        "<div><a href=\"https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc%40thread.v2/0?context=%7b%7d\">"
        "Join the meeting now</a></div><p>Meeting ID: 123 456 789<br>Passcode: abc123</p>\r\n");
    // Adds whole blocks and never cuts one, so the lists and tags stay closed; the text ends up
    // past 20,480 characters by less than one block plus the closing tags.
    while (html.size() < 20 * 1024)
        html += block;
    return html + QStringLiteral("</div></body></html>");
}

// Returns the mean seconds per pass. Each pass makes a new document, so construction and
// destruction count too, as they do in BM_SetHtmlInvitation. The total is divided by times, which
// must be above zero.
double setHtmlSeconds(const QString& html, int times)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i) {
        QTextDocument document;
        document.setHtml(html);
        benchmark::DoNotOptimize(document.characterCount());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / times;
}

// Rendering the description; "vs_setHtml" is its time over that of
// QTextDocument::setHtml on the same text, measured in the same run.
void BM_RenderInvitation(benchmark::State& state)
{
    // Comes before any QTextDocument is used, because Qt's font handling needs a QGuiApplication.
    bench::ensureOffscreenApplication<QGuiApplication>();
    const QString html = invitation();
    for (auto _ : state)
        benchmark::DoNotOptimize(MeetingDescription::render(html, true));

    // The library's timed loop has ended here, so these extra renders add nothing to the reported
    // benchmark time. They are timed by hand because the ratio needs a mean of its own, taken over
    // as many rounds as setHtml gets.
    constexpr int rounds = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        benchmark::DoNotOptimize(MeetingDescription::render(html, true));
    const double render = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
    // Below 1 means rendering is faster: 0.5 ms against 2 ms would give 0.25.
    state.counters["vs_setHtml"] = render / setHtmlSeconds(html, rounds);
    state.counters["bytes"] = double(html.toUtf8().size());
    state.SetBytesProcessed(state.iterations() * html.toUtf8().size());
}
BENCHMARK(BM_RenderInvitation);

void BM_SetHtmlInvitation(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QGuiApplication>();
    const QString html = invitation();
    for (auto _ : state) {
        QTextDocument document;
        document.setHtml(html);
        benchmark::DoNotOptimize(document.characterCount());
    }
    state.SetBytesProcessed(state.iterations() * html.toUtf8().size());
}
BENCHMARK(BM_SetHtmlInvitation);

// A hostile text of the same size: unclosed tags with quoted attributes.
void BM_RenderHostile(benchmark::State& state)
{
    // The range counts repeats of a 7-character unit, so 1,024 gives 7,171 characters and 65,536
    // gives 458,755.
    const QString html = QStringLiteral("<p>") + QStringLiteral("<a \"q\" ").repeated(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(MeetingDescription::render(html, true));
    state.SetComplexityN(state.range(0));
}
// Range steps by a factor of 8 by default, which makes the sizes 1,024, 8,192 and 65,536;
// Complexity without an argument picks the best-fitting curve.
BENCHMARK(BM_RenderHostile)->Range(1 << 10, 1 << 16)->Complexity();

} // namespace
