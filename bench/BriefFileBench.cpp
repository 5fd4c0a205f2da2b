// Reading a brief file of the full 131,072 bytes, in the same run: an
// ordinary one (its attendees as one JSON line) against one whose
// hand-written attendee items are made to make a backtracking expression
// explode: long runs of backslashes after an opening quote that never closes,
// and long words that a colon does not follow. The crafted file should read
// within 3x of the ordinary one.
//
// goal: BM_ReadCraftedBriefFile within 3x of BM_ReadOrdinaryBriefFile

#include "MeetingBriefs/BriefDocument.h"

#include <benchmark/benchmark.h>

#include <QString>

using namespace tarnwick;

namespace {

const Instant morning = Instant::fromUnixSeconds(1741080600);

BriefDocument brief()
{
    return BriefDocument{
        .eventUID = "evt-1",
        .title = "All hands",
        .start = morning,
        .end = morning + 3600,
        .location = "Hall",
        .meetingType = BriefMeetingType::all_hands_or_large,
        .provider = BriefWriter::claude,
        .status = "complete",
        .generatedAt = morning - 3600,
        .duration = 42,
        .promptID = "p1",
        .contentKey = "v2:0",
        .body = "## Why this meeting\nQuarterly update. [calendar]\n\n## Attendees\n",
    };
}

// Pads the body with plain lines until the file is exactly the limit.
QString padded(QString text)
{
    const qsizetype missing = BriefDocument::maximumFileBytes - text.toUtf8().size();
    if (missing < 0)
        std::abort();
    text.insert(text.size() - 1, QString(missing, u'x'));
    return text;
}

const QString& ordinaryFile()
{
    static const QString text = [] {
        BriefDocument document = brief();
        for (int i = 0; i < 1200; ++i) {
            const QString email = QStringLiteral("person%1@example.com").arg(i);
            document.attendees.push_back(
                Attendee{.id = email, .name = QStringLiteral("Person %1").arg(i), .email = email, .attendance = Attendance::accepted});
        }
        return padded(*document.markdown());
    }();
    return text;
}

const QString& craftedFile()
{
    static const QString text = [] {
        QString items = QStringLiteral("attendees:");
        for (int i = 0; items.size() < 120000; ++i) {
            if (i % 2 == 0)
                items += QStringLiteral("\n  - {name: \"") + QString(2000, u'\\') + u'}';
            else
                items += QStringLiteral("\n  - {name: x, ") + QString(2000, u'a') + QStringLiteral(" b: c}");
        }
        QString file = *brief().markdown();
        file.replace(QStringLiteral("attendees: []"), items);
        return padded(file);
    }();
    return text;
}

void read(benchmark::State& state, const QString& text)
{
    if (text.toUtf8().size() != BriefDocument::maximumFileBytes || !BriefDocument::parse(text)) {
        state.SkipWithError("the file does not read");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(BriefDocument::parse(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * BriefDocument::maximumFileBytes);
}

void BM_ReadOrdinaryBriefFile(benchmark::State& state) { read(state, ordinaryFile()); }
BENCHMARK(BM_ReadOrdinaryBriefFile)->Unit(benchmark::kMicrosecond);

void BM_ReadCraftedBriefFile(benchmark::State& state) { read(state, craftedFile()); }
BENCHMARK(BM_ReadCraftedBriefFile)->Unit(benchmark::kMicrosecond);

} // namespace
