/*
 * Times the search for a meeting link in event texts and, separately, the scan for link spans. The
 * extraction cases each build a description up front and hand it to one shared runner, so building
 * the text stays outside the timed loop. The inputs range from a plausible invitation to dense
 * repeats of separators or links, and one case varies the length.
 */
#include "MeetingJoin/LinkResolver.h"
#include "MeetingJoin/LinkScanner.h"

#include <benchmark/benchmark.h>

using namespace tarnwick;

namespace {

// Counted in QChar, so 20,480 characters are reported as 40,960 bytes processed.
constexpr qsizetype descriptionSize = 20 * 1024;

QString repeatedTo(const QString& unit, qsizetype size)
{
    QString text;
    while (text.size() < size)
        text += unit;
    return text.left(size);
}

// A long invitation: HTML paragraphs with document links, a conference block
// and prose, as calendar services write them.
QString realisticDescription(qsizetype size = descriptionSize)
{
    const QString invitation = QStringLiteral(
        "Join with Google Meet: https://meet.google.com/abc-defg-hij\n"
        "Or dial: (US) +1 555-0100 PIN: 123 456 789#\n"
        "More phone numbers: https://tel.meet/abc-defg-hij?pin=123456789\n"
        "Learn more about Meet at: https://support.google.com/a/users/answer/9282720\n");
    const QString paragraph = QStringLiteral(
        "<p>Agenda for the quarterly planning review (see the <a href=\"https://docs.example.com/document/d/1AbC/edit?usp=sharing\">"
        "planning doc</a> and https://www.figma.com/file/Ab12/Quarterly_Plan-final?node-id=4-7). Bring numbers &amp; risks; "
        "the backlog lives at https://linear.example.com/team/PLAN/issue/PLAN-42.</p>\n"
        "Zoom fallback: https://acme.zoom.us/j/81234567890?pwd=abcDEF123 (passcode 424242).\n");
    // The invitation is kept whole and only the filler is cut, so the total equals the requested
    // size unless that is shorter than the invitation.
    return invitation + repeatedTo(paragraph, size - invitation.size());
}

void run(benchmark::State& state, const QString& description)
{
    const QStringList texts{QStringLiteral("Room 4 / https://acme.zoom.us/j/81234567890"), description};
    const auto meetLink = LinkResolver::parse(QStringLiteral("https://meet.google.com/abc-defg-hij"));
    for (auto _ : state)
        benchmark::DoNotOptimize(LinkResolver::extract(meetLink, texts));
    // Counts the description alone; the short first text is left out.
    state.SetBytesProcessed(state.iterations() * description.size() * qsizetype(sizeof(QChar)));
}

void extractFromRealisticDescription(benchmark::State& state) { run(state, realisticDescription()); }
BENCHMARK(extractFromRealisticDescription);

// Worst cases for a scanner: separators everywhere, and one unbroken link.
void extractFromBareSeparators(benchmark::State& state) { run(state, repeatedTo(QStringLiteral("x:// "), descriptionSize)); }
BENCHMARK(extractFromBareSeparators);

void extractFromOneLongLink(benchmark::State& state)
{
    // The unit has no white space, so the text stays unbroken; the prefix adds 18 characters.
    run(state, QStringLiteral("https://a.example/") + repeatedTo(QStringLiteral("https://b/("), descriptionSize));
}
BENCHMARK(extractFromOneLongLink);

void extractFromManyShortLinks(benchmark::State& state)
{
    run(state, repeatedTo(QStringLiteral("https://zoom.us/j/1 "), descriptionSize));
}
BENCHMARK(extractFromManyShortLinks);

// The same text at 5, 20 and 80 KiB: time grows with the length, not faster.
void extractScaling(benchmark::State& state) { run(state, realisticDescription(qsizetype(state.range(0)) * 1024)); }
BENCHMARK(extractScaling)->Arg(5)->Arg(20)->Arg(80);

// Uses the same text as extractFromRealisticDescription, so the two rates can be set side by side.
void scanOnly(benchmark::State& state)
{
    const QString description = realisticDescription();
    for (auto _ : state)
        benchmark::DoNotOptimize(LinkScanner::spans(description));
    state.SetBytesProcessed(state.iterations() * description.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(scanOnly);

} // namespace
