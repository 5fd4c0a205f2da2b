// The preparation history sheet over a full history: what one keystroke in
// its filter costs, against decoding the history it shows.
//
// 500 records, newest first as the store lists them: 250 notes and
// follow-ups of a few hundred characters and 250 saved preparations of about
// 40 KiB of JSON each (a long summary and many questions). The sheet shows
// them in the offscreen platform, decoded already; each iteration types or
// erases one character of the filter on the real sheet, with the layout and
// painting that follow, and then decodes the same 500 records once with the
// project's codec, so both figures come from the same run. Goal: a keystroke
// within a quarter of the decoding.
//
// Two more benchmarks measure, for reference, what opening the sheet over
// the same history costs, and what a newly published history costs the open
// sheet (decoding and making the rows that changed).
//
// goal: BM_HistoryFilterKeystrokeOverDecode[keystroke_ms] within 0.25x of BM_HistoryFilterKeystrokeOverDecode[decode_ms]

#include "AdaptiveViews/AdaptiveHistoryView.h"
#include "AdaptiveViews/AdaptiveSheetBinding.h"

#include "AdaptivePrep/HistoryRecord.h"
#include "AdaptivePrep/LocalHistoryItem.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AppModel.h"
#include "AppModel/ModelCollaborators.h"
#include "AppModel/SettingsStore.h"
#include "OffscreenApplication.h"
#include "PreparationContract/PrepArtifactV2.h"
#include "Support/Json.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace tarnwick;

namespace {

constexpr int historyRecords = 500;
constexpr qsizetype preparationBytes = 40 * 1024;
const QUuid workspaceID(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));
const Instant now = Instant::fromUnixSeconds(1741597200); // 2025-03-10 09:00 UTC

// Varied prose, so no payload is a run of one byte.
QString prose(qsizetype characters, int seed)
{
    static const char* const words[] = {"roadmap", "budget", "owner", "decision", "review", "launch", "risk",
        "customer", "follow", "migration", "estimate", "blocked", "agreed", "metrics", "hiring", "latency"};
    QString text;
    text.reserve(characters + 16);
    for (int index = seed; text.size() < characters; ++index)
        text += QLatin1String(words[std::size_t(index * 7 + seed) % std::size(words)]) + QLatin1Char(' ');
    text.truncate(characters);
    return text;
}

const char* const recipeNames[] = {"Weekly review prep", "Customer call", "Hiring loop", "Launch readiness"};

LocalHistoryItem note(int index)
{
    const Instant evidence = now - 3600.0 * (index + 1);
    const bool followUp = index % 3 == 0;
    return LocalHistoryItem{.id = QUuid::createUuid(),
        .revisionID = QUuid::createUuid(),
        .workspaceID = workspaceID,
        .calendarBinding = QStringLiteral("work:acct-1"),
        .occurrenceID = QStringLiteral("occ-%1").arg(index % 11),
        .kind = followUp ? HistoryKind::followup : HistoryKind::outcome,
        .text = prose(180 + (index % 5) * 60, index),
        .provenance = QStringLiteral("user_authored"),
        .createdAt = evidence,
        .evidenceDate = evidence,
        .expiresAt = index % 4 == 0 ? std::nullopt : std::optional<Instant>(evidence + 30 * 86400.0),
        .pinned = index % 4 == 0,
        .state = followUp ? FollowupState::open : FollowupState::unknown};
}

// A saved checklist whose summary fills the record to 40 KiB beside forty questions.
std::optional<PrepArtifactV2> preparation(int index)
{
    PrepArtifactV2 artifact;
    artifact.plan.scope = AdaptiveScope{.workspaceID = workspaceID, .calendarBinding = QStringLiteral("work:acct-1"),
        .occurrenceID = QStringLiteral("occ-%1").arg(index % 11), .start = now + 7200};
    artifact.plan.recipe.id = QStringLiteral("recipe-%1").arg(index % 4);
    artifact.plan.recipe.name = QString::fromLatin1(recipeNames[index % 4]);
    artifact.plan.recipe.revisionID = QUuid::createUuid();
    artifact.plan.effectivePrompt = prose(2000, index);
    artifact.plan.createdAt = now - 3600.0 * (index + 1);
    artifact.mode = QStringLiteral("local_checklist");
    artifact.historyBasis = QStringLiteral("user_recorded");
    artifact.availability = QStringLiteral("current");
    for (int question = 0; question < 40; ++question)
        artifact.questions.append(prose(400, index + question) + QLatin1Char('?'));
    artifact.limitations = {QStringLiteral("Made on this computer from saved notes only.")};
    artifact.createdAt = artifact.plan.createdAt;
    artifact.expiresAt = artifact.createdAt + 7 * 86400.0;
    // The summary takes what the rest leaves of the 40 KiB.
    auto bare = HistoryRecord::make(artifact.id, workspaceID, HistoryKind::artifact, artifact, std::nullopt, artifact.createdAt);
    if (!bare || bare->data.size() >= preparationBytes)
        return std::nullopt;
    artifact.summary = prose(preparationBytes - bare->data.size(), index);
    return artifact;
}

// Notes and preparations alternating, newest first.
std::optional<std::vector<HistoryRecord>> history()
{
    std::vector<HistoryRecord> records;
    records.reserve(historyRecords);
    for (int index = 0; index < historyRecords; ++index) {
        if (index % 2 == 0) {
            const LocalHistoryItem item = note(index);
            auto record = HistoryRecord::make(item.id, workspaceID, item.kind, item, item.expiresAt, item.createdAt, {},
                item.revisionID);
            if (!record)
                return std::nullopt;
            records.push_back(std::move(record).value());
        } else {
            const auto artifact = preparation(index);
            if (!artifact)
                return std::nullopt;
            auto record = HistoryRecord::make(artifact->id, workspaceID, HistoryKind::artifact, *artifact, std::nullopt,
                artifact->createdAt);
            if (!record || record->data.size() != preparationBytes)
                return std::nullopt;
            records.push_back(std::move(record).value());
        }
    }
    return records;
}

// Each record once with the project's codec: a note, else a preparation.
std::size_t decodeAll(const std::vector<HistoryRecord>& records)
{
    std::size_t decoded = 0;
    for (const HistoryRecord& record : records) {
        auto parsed = json::parse(std::string_view(record.data.constData(), std::size_t(record.data.size())));
        if (!parsed)
            continue;
        if (auto item = json::fromValue<LocalHistoryItem>(*parsed)) {
            benchmark::DoNotOptimize(item);
            ++decoded;
        } else if (auto artifact = json::fromValue<PrepArtifactV2>(*parsed)) {
            benchmark::DoNotOptimize(artifact);
            ++decoded;
        }
    }
    return decoded;
}

class EmptySource final : public CalendarProvider {
public:
    QString permission() override { return CalendarPermission::fullAccess; }
    QCoro::Task<CalendarResult<void>> connect() override { co_return Success{}; }
    CalendarResult<CalendarReadResult> read(Instant, Instant) override { return CalendarReadResult{}; }
};

// An unstarted model in UTC, its folders in a temporary home, publishing the history.
struct SheetRoom {
    QTemporaryDir home;
    std::unique_ptr<AppModel> model;
    std::optional<std::vector<HistoryRecord>> records = history();

    SheetRoom()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral("state"))));
        model = std::make_unique<AppModel>(std::make_unique<EmptySource>(),
            ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(Settings{}), .checkRun = false});
        model->systemTimeZoneChanged(QTimeZone::utc());
        if (records)
            model->adaptiveLifecycle().setAdaptiveHistory(*records);
    }
};

void settle()
{
    for (int round = 0; round < 2; ++round)
        QCoreApplication::processEvents();
}

void BM_HistoryFilterKeystrokeOverDecode(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    SheetRoom room;
    if (!room.records || decodeAll(*room.records) != std::size_t(historyRecords)) {
        state.SkipWithError("the history could not be made or decoded");
        return;
    }
    AdaptiveHistoryView view(AdaptiveSheetBinding::sources(*room.model));
    view.show();
    settle();
    if (view.blocks().size() != std::size_t(historyRecords)) {
        state.SkipWithError("the sheet does not list the whole history");
        return;
    }
    const int made = view.blocksMade();
    const int decodes = view.rows().decodes();
    // Typing "review" and erasing it again: every step changes which rows show.
    const QStringList typed{QStringLiteral("r"), QStringLiteral("re"), QStringLiteral("rev"), QStringLiteral("revi"),
        QStringLiteral("revie"), QStringLiteral("review"), QStringLiteral("review "), QStringLiteral("review"),
        QStringLiteral("revie"), QStringLiteral("revi"), QStringLiteral("rev"), QStringLiteral("re"), QStringLiteral("r"),
        QString()};

    using Clock = std::chrono::steady_clock;
    const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    double filtering = 0, decoding = 0;
    std::size_t shown = 0;
    int step = 0;
    for (auto _ : state) {
        const QString& filter = typed[step++ % typed.size()];
        const auto t0 = Clock::now();
        view.filterField().setText(filter);
        settle();
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(decodeAll(*room.records));
        const auto t2 = Clock::now();
        filtering += seconds(t0, t1);
        decoding += seconds(t1, t2);
        shown += view.shownBlocks().size();
    }
    if (view.blocksMade() != made || view.rows().decodes() != decodes)
        state.SkipWithError("a keystroke made or decoded the rows again");
    const double n = double(state.iterations());
    state.counters["keystroke_ms"] = 1e3 * filtering / n;
    state.counters["decode_ms"] = 1e3 * decoding / n;
    state.counters["ratio"] = filtering / decoding;
    state.counters["shownRows"] = double(shown) / n;
}
BENCHMARK(BM_HistoryFilterKeystrokeOverDecode)->Unit(benchmark::kMillisecond)->Iterations(140)->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Opening the sheet over the full history: made, shown and laid out.
void BM_HistorySheetOpen(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    SheetRoom room;
    if (!room.records) {
        state.SkipWithError("the history could not be made");
        return;
    }
    for (auto _ : state) {
        AdaptiveHistoryView view(AdaptiveSheetBinding::sources(*room.model));
        view.show();
        settle();
        if (view.blocks().size() != std::size_t(historyRecords)) {
            state.SkipWithError("the sheet does not list the whole history");
            return;
        }
    }
}
BENCHMARK(BM_HistorySheetOpen)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

// A history published anew while the sheet is open: one follow-up changed
// (as after "Mark done"), or a whole other history (as after opening a
// meeting of another calendar), alternating with the original.
void BM_HistoryRedrawOnNewHistory(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QApplication>();
    const bool wholeList = state.range(0) != 0;
    SheetRoom room;
    const auto other = wholeList ? history() : std::optional<std::vector<HistoryRecord>>(room.records);
    if (!room.records || !other) {
        state.SkipWithError("the history could not be made");
        return;
    }
    std::vector<HistoryRecord> changed = *other;
    if (!wholeList) {
        // The newest follow-up, marked done.
        auto item = json::decode<LocalHistoryItem>(std::string_view(changed[0].data.constData(), std::size_t(changed[0].data.size())));
        if (!item) {
            state.SkipWithError("the follow-up could not be read");
            return;
        }
        item->setStatus(FollowupState::done, now);
        changed[0] = *HistoryRecord::make(item->id, workspaceID, item->kind, *item, item->expiresAt, item->createdAt, {}, item->revisionID);
    }
    AdaptiveHistoryView view(AdaptiveSheetBinding::sources(*room.model));
    view.show();
    settle();
    bool alternate = false;
    const int made = view.blocksMade();
    for (auto _ : state) {
        alternate = !alternate;
        room.model->adaptiveLifecycle().setAdaptiveHistory(alternate ? changed : *room.records);
        settle();
    }
    state.counters["rows"] = double(view.blocks().size());
    state.counters["blocksMadePerRedraw"] = double(view.blocksMade() - made) / double(state.iterations());
}
BENCHMARK(BM_HistoryRedrawOnNewHistory)->ArgName("wholeList")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
