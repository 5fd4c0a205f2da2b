// A foreground adaptive preparation over a full history, against the work it
// cannot avoid, and what it costs the interface meanwhile.
//
// 1. One local-only run of a meeting whose workspace holds 500 saved notes
//    and follow-ups of about 4 KiB (its series', so the selector weighs them
//    all), on the store's real file, beside one history read of the same 500,
//    decoded and weighed as the run must to choose its context, plus one
//    compilation of the plan the run compiles. Goal: within 1.5x. The run
//    also saves the workspace and its checklist in two synchronous commits
//    and reads the history again to publish it; beside a floor that does
//    those too, through the store as the run must. Goal: within 1.2x.
// 2. The worst lateness of a 1 ms main-thread timer while that run proceeds,
//    beside the same timer over an idle loop for as long. Goal: under 33 ms
//    more than idle.
// 3. The one-time import of 1,000 sealed legacy briefs as a first load runs
//    it (backup, read, import, workspace saved), beside the work it cannot
//    leave out done directly: the files copied and made durable, read
//    through the cache, and filed as the store keeps them in two synchronous
//    transactions. Goal: within 1.2x. Reading the files through the cache
//    alone takes less than half the import: the backup's copy of 1,000 files
//    and their records' writing cost about as much as the read again. The
//    read followed by the store's import alone, without the backup, shows
//    where the time goes.
//
// The store and the cache work on threads of their own, so every figure is
// wall time; each is repeated, as a synchronous commit's fsync varies.
//
// goal: BM_ForegroundRun within 1.5x of BM_ReadAndCompile
// goal: BM_ForegroundRun within 1.2x of BM_ReadCompileAndKeep
// goal: BM_LegacyMigration within 1.2x of BM_LegacyDurableFloor
// goal: BM_TimerLatenessDuringRun[excessMs] under 33

#include "TarnwickUnified/AdaptiveStorage/AdaptivePrepHostFake.h"

#include "AdaptivePrep/LocalContextSelector.h"
#include "AdaptivePrep/RecipeResolution.h"
#include "AdaptiveStorage/AdaptivePreparation.h"
#include "AdaptiveStorage/AdaptiveRun.h"
#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "AdaptiveStorage/PrepHistoryStore.h"
#include "Briefs/EncryptedPrepCache.h"
#include "Briefs/MemoryPrepKeyStore.h"
#include "OffscreenApplication.h"
#include "Platform/SealedBox.h"
#include "Platform/SerialWorker.h"
#include "Platform/Sqlite.h"
#include "PreparationContract/AdaptiveArtifacts.h"
#include "PreparationContract/LocalDraftRenderer.h"
#include "TestSupport/Coroutines.h"
#include "PreparationContract/LegacyPrepEnvelope.h"
#include "Support/FileDescriptor.h"
#include "Support/JsonUuid.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using tarnwick::testing::PrepHostFake;
using tarnwick::testing::runTask;

namespace {

constexpr int historyRecords = 500;
constexpr qsizetype recordBytes = 4096;
constexpr int legacyFiles = 1000;
const QByteArray legacyKeyBytes(32, '\x3c');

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

// A weekly meeting of three, two hours after the host's clock.
Event weeklyMeeting()
{
    QList<Attendee> guests;
    for (int person = 1; person <= 3; ++person)
        guests.push_back(Attendee{.id = QStringLiteral("p%1").arg(person), .name = QStringLiteral("Person %1").arg(person),
            .email = QStringLiteral("person.%1@example.com").arg(person)});
    return Event{.id = QStringLiteral("occ-12"), .calendarID = QStringLiteral("cal-1"),
        .title = QStringLiteral("Platform weekly sync"), .start = testing::planCompiledAt + 7200,
        .end = testing::planCompiledAt + 9000, .attendees = std::move(guests), .recurrenceWeeks = 1,
        .seriesID = QStringLiteral("series-weekly")};
}

// `count` notes and follow-ups of the meeting's series, a tenth of them of
// this very occurrence, newest an hour before `now`, each stored as 4 KiB.
std::optional<std::vector<HistoryRecord>> seriesHistory(const AdaptiveWorkspace& workspace, const Event& event, Instant now,
    int count)
{
    std::vector<HistoryRecord> records;
    records.reserve(std::size_t(count));
    for (int index = 0; index < count; ++index) {
        Event occurrence = event;
        if (index % 10 != 0)
            occurrence.id = QStringLiteral("occ-%1").arg(index % 11);
        const AdaptiveScope scope = AdaptiveScope::make(workspace.id, workspace.calendarBinding, occurrence);
        const HistoryKind kind = index % 3 == 0 ? HistoryKind::followup : HistoryKind::outcome;
        LocalHistoryItem item = LocalHistoryItem::make(scope, kind, {}, now - 3600.0 * (index + 1), 30, false, {}, {});
        // The text fills what the fields leave of the record.
        auto bare = HistoryRecord::make(item.id, workspace.id, kind, item, item.expiresAt, item.createdAt);
        if (!bare)
            return std::nullopt;
        item.text = prose(recordBytes - bare->data.size(), index);
        auto record = HistoryRecord::make(item.id, workspace.id, kind, item, item.expiresAt, item.createdAt);
        if (!record || record->data.size() != recordBytes)
            return std::nullopt;
        records.push_back(std::move(record).value());
    }
    return records;
}

// A store on its own file with keys in memory, the meeting's workspace
// holding the full history, and a model listing the meeting.
struct HistoryRoom {
    QTemporaryDir root;
    std::shared_ptr<EphemeralAdaptiveKeys> keys = std::make_shared<EphemeralAdaptiveKeys>();
    std::unique_ptr<PrepHistoryStore> store =
        std::make_unique<PrepHistoryStore>(root.filePath(QLatin1String(PrepHistoryStore::fileName)), keys);
    Event event = weeklyMeeting();
    std::shared_ptr<PrepHostFake> host = testing::hostListing(event);
    std::optional<AdaptiveWorkspace> workspace;

    HistoryRoom()
    {
        host->panelEvent = event;
        auto made = runTask(store->workspace(testing::adaptiveBinding));
        if (!made)
            return;
        auto history = seriesHistory(*made, event, host->now(), historyRecords);
        if (!history || !runTask(store->save(*made, *made, std::move(*history))))
            return;
        workspace = std::move(made).value();
    }

    AdaptiveRunContext foreground() const
    {
        return {.event = event, .generation = host->generation, .revision = host->revision,
            .localContextEnabled = host->prefs.localMeetingContextEnabled, .localOnly = true};
    }

    // One run to its end; the checklist it showed, or none when it failed.
    std::optional<PrepArtifactV2> run()
    {
        host->draft.reset();
        host->message.clear();
        runTask(AdaptiveRun::run(host, store.get(), foreground(), {}));
        if (!host->message.isEmpty() || host->stage != AdaptiveRun::localStage
            || host->history.size() != std::size_t(historyRecords))
            return std::nullopt;
        return host->draft;
    }

    // Drops the checklist a run kept, so the next run finds the same history
    // and prepares anew rather than showing the saved one.
    bool forget(const PrepArtifactV2& checklist)
    {
        return bool(runTask(store->deleteRecords(workspace->id, {checklist.id}, host->now())));
    }
};

// The plan's inputs exactly as the run assembles them from the history.
std::optional<AdaptivePreparation::PlanInputs> planInputs(PrepHostFake& host, const AdaptiveWorkspace& workspace,
    const Event& event, const std::vector<HistoryRecord>& records)
{
    const AdaptiveScope scope = AdaptiveScope::make(workspace.id, workspace.calendarBinding, event);
    std::vector<LocalHistoryItem> items;
    for (const HistoryRecord& record : records) {
        if (auto item = AdaptiveArtifacts::historyItem(record))
            items.push_back(std::move(*item));
    }
    auto recipes = workspace.activeRecipes();
    if (!recipes)
        return std::nullopt;
    auto selection = MeetingPurposeResolver::resolve(event, scope, *recipes, workspace.assignments, workspace.rules,
        workspace.relationships, std::nullopt);
    if (!selection)
        return std::nullopt;
    return AdaptivePreparation::PlanInputs{.event = event, .scope = scope, .workspace = workspace,
        .context = LocalContextSelector::select(items, scope, host.now(), std::nullopt, std::nullopt),
        .timeZone = host.timeZone(), .selection = *selection, .participation = host.role};
}

void BM_ForegroundRun(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    HistoryRoom room;
    // The first run publishes the workspace, as the first open of any of the
    // calendar's meetings does; measured are the runs after it.
    const auto first = room.workspace ? room.run() : std::nullopt;
    if (!first || !room.forget(*first)) {
        state.SkipWithError("the first run failed");
        return;
    }
    std::size_t contextItems = 0;
    for (auto _ : state) {
        const auto checklist = room.run();
        state.PauseTiming();
        if (!checklist || checklist->plan.context.items.empty() || !room.forget(*checklist)) {
            state.SkipWithError("the run did not prepare from the history");
            return;
        }
        contextItems = checklist->plan.context.items.size();
        state.ResumeTiming();
    }
    state.counters["contextItems"] = double(contextItems);
}
BENCHMARK(BM_ForegroundRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReadAndCompile(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    HistoryRoom room;
    std::optional<AdaptivePreparation::PlanInputs> inputs;
    if (room.workspace) {
        if (auto records = runTask(room.store->records(room.workspace->id, room.host->now())))
            inputs = planInputs(*room.host, *room.workspace, room.event, *records);
    }
    if (!inputs) {
        state.SkipWithError("the history could not be read");
        return;
    }
    for (auto _ : state) {
        auto read = runTask(room.store->records(room.workspace->id, room.host->now()));
        // The run decodes every record it reads to choose its context: so does the floor.
        auto decoded = read ? planInputs(*room.host, *room.workspace, room.event, *read) : std::nullopt;
        if (!read || read->size() != std::size_t(historyRecords) || !decoded) {
            state.SkipWithError("the read or the decoding failed");
            return;
        }
        auto plan = runTask(AdaptivePreparation::compilePlan(std::move(*decoded), room.host->now()));
        if (!plan) {
            state.SkipWithError("the read or the compilation failed");
            return;
        }
        benchmark::DoNotOptimize(read);
        benchmark::DoNotOptimize(plan);
    }
    state.counters["contextItems"] = double(inputs->context.items.size());
}
BENCHMARK(BM_ReadAndCompile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

// The floor with the rest of what the run must do and cannot make cheaper
// than the store makes it: the workspace saved, the checklist's record saved
// with it (two synchronous commits, whose syncs vary with the disk), and the
// history read again to publish it.
void BM_ReadCompileAndKeep(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    HistoryRoom room;
    if (!room.workspace) {
        state.SkipWithError("the history could not be made");
        return;
    }
    const AdaptiveWorkspace& workspace = *room.workspace;
    for (auto _ : state) {
        auto read = runTask(room.store->records(workspace.id, room.host->now()));
        auto decoded = read ? planInputs(*room.host, workspace, room.event, *read) : std::nullopt;
        if (!read || read->size() != std::size_t(historyRecords) || !decoded) {
            state.SkipWithError("the read or the decoding failed");
            return;
        }
        auto plan = runTask(AdaptivePreparation::compilePlan(std::move(*decoded), room.host->now()));
        const auto checklist = plan ? std::optional(LocalDraftRenderer::render(*plan, workspace.retentionDays)) : std::nullopt;
        auto record = checklist ? std::optional(AdaptiveArtifacts::record(*checklist, workspace.id)) : std::nullopt;
        const bool kept = record && *record && runTask(room.store->save(workspace, workspace))
            && runTask(room.store->save(workspace, workspace, {**record}));
        auto again = kept ? std::optional(runTask(room.store->records(workspace.id, room.host->now()))) : std::nullopt;
        state.PauseTiming();
        if (!again || !*again || !runTask(room.store->deleteRecords(workspace.id, {checklist->id}, room.host->now()))) {
            state.SkipWithError("the compilation, the saves or the second read failed");
            return;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadCompileAndKeep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

// A repeating 1 ms timer on the main thread that notes its longest wait
// beyond the interval.
class TimerWatch {
public:
    TimerWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 at = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, at - m_last - intervalNs);
            m_last = at;
        });
    }

    void start()
    {
        m_worst = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }

    // The worst lateness in milliseconds, counting the wait since the last tick.
    double stop()
    {
        m_timer.stop();
        const qint64 tail = m_clock.nsecsElapsed() - m_last - intervalNs;
        return double(std::max(m_worst, tail)) / 1e6;
    }

private:
    static constexpr qint64 intervalNs = 1'000'000;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

void BM_TimerLatenessDuringRun(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    HistoryRoom room;
    const auto first = room.workspace ? room.run() : std::nullopt;
    if (!first || !room.forget(*first)) {
        state.SkipWithError("the first run failed");
        return;
    }
    TimerWatch watch;
    double duringRun = 0;
    double whenIdle = 0;
    for (auto _ : state) {
        QElapsedTimer span;
        span.start();
        watch.start();
        const auto checklist = room.run();
        duringRun = std::max(duringRun, watch.stop());
        const qint64 spanNs = span.nsecsElapsed();
        state.SetIterationTime(double(spanNs) / 1e9);

        // The same timer over an idle loop for as long.
        QEventLoop idle;
        QTimer::singleShot(int((spanNs + 999'999) / 1'000'000), Qt::PreciseTimer, &idle, &QEventLoop::quit);
        watch.start();
        idle.exec();
        whenIdle = std::max(whenIdle, watch.stop());

        if (!checklist || !room.forget(*checklist)) {
            state.SkipWithError("the run failed");
            return;
        }
    }
    state.counters["runMaxLateMs"] = duringRun;
    state.counters["idleMaxLateMs"] = whenIdle;
    state.counters["excessMs"] = duringRun - whenIdle;
}
BENCHMARK(BM_TimerLatenessDuringRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20)->Repetitions(5)
    ->ReportAggregatesOnly(true);

// ---- The legacy import ---------------------------------------------------------------------

const Instant legacyNow = testing::planCompiledAt + 60;

// A cache key as the cache makes them: 64 hex digits of a SHA-256.
QString legacyKey(int number)
{
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(number), QCryptographicHash::Sha256).toHex());
}

// A researched brief of a common size: a summary, context, actions, points,
// questions and sources, about 3.6 KiB sealed.
ValidatedBrief legacyBrief(int number)
{
    using Cited = BriefCandidate::Cited;
    const auto cited = [number](int seed, qsizetype length) {
        return Cited{prose(length, number + seed), QStringLiteral("recorded"), {QStringLiteral("event"), QStringLiteral("s1")}};
    };
    BriefCandidate candidate{.schema_version = BriefCandidate::schemaVersion, .coverage = QStringLiteral("context_backed"),
        .summary = cited(0, 400)};
    for (int index = 0; index < 3; ++index) {
        candidate.context.push_back(cited(10 + index, 200));
        candidate.actions.push_back({.text = prose(120, number + 20 + index), .owner = QStringLiteral("Person 1"),
            .status = QStringLiteral("open"), .source_ids = {QStringLiteral("s1")}});
        candidate.talking_points.push_back(cited(30 + index, 160));
        candidate.questions.push_back(cited(40 + index, 120));
    }
    candidate.sources = {
        {.id = QStringLiteral("event"), .source_id = QStringLiteral("event"), .title = QStringLiteral("Calendar event")},
        {.id = QStringLiteral("s1"), .source_id = QStringLiteral("notes-1"), .title = QStringLiteral("Last week's notes"),
            .url = QStringLiteral("https://notes.example.com/weekly/%1").arg(number)}};
    return ValidatedBrief{.candidate = std::move(candidate),
        .observedCitationIDs = {QStringLiteral("event"), QStringLiteral("s1")},
        .coverage = QStringLiteral("context_backed"), .generatedAt = legacyNow - 3600 - number,
        .provider = PrepAssistant::claude, .model = QStringLiteral("Runtime default"), .cacheKey = legacyKey(number),
        .expiresAt = legacyNow + ValidatedBrief::validitySeconds};
}

// The cache folder as an earlier version left it: 1,000 sealed briefs.
struct LegacyRoom {
    QTemporaryDir home;
    std::shared_ptr<EncryptedPrepCache> cache = std::make_shared<EncryptedPrepCache>(std::make_shared<SerialWorker>(),
        std::make_shared<MemoryPrepKeyStore>(legacyKeyBytes), home.filePath(QStringLiteral("MeetingPrep")));
    bool planted = false;

    LegacyRoom()
    {
        const QString folder = cache->directory();
        if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return;
        for (int number = 1; number <= legacyFiles; ++number) {
            const ValidatedBrief brief = legacyBrief(number);
            const auto encoded = json::encode(brief);
            const auto box = encoded
                ? SealedBox::seal(QByteArray::fromStdString(*encoded), legacyKeyBytes, brief.cacheKey.toUtf8())
                : std::nullopt;
            QFile file(folder + QLatin1Char('/') + brief.cacheKey + QStringLiteral(".sealed"));
            if (!box || !file.open(QIODevice::WriteOnly) || file.write(*box) != box->size())
                return;
        }
        planted = true;
    }
};

// A store of its own with the workspace of an unassigned calendar made, and
// a model that published it and holds the legacy cache: a first load imports.
struct ImportTarget {
    QTemporaryDir root;
    QString path = root.filePath(QLatin1String(PrepHistoryStore::fileName));
    std::unique_ptr<PrepHistoryStore> store =
        std::make_unique<PrepHistoryStore>(path, std::make_shared<EphemeralAdaptiveKeys>());
    Event event = weeklyMeeting();
    std::shared_ptr<PrepHostFake> host = testing::hostListing(event);
    bool ready = false;

    explicit ImportTarget(const LegacyRoom& legacy)
    {
        host->date = legacyNow;
        host->legacy = legacy.cache;
        host->backupFolder = root.filePath(QStringLiteral("AdaptivePrep/V1-private-backup"));
        auto made = runTask(store->workspace(testing::adaptiveBinding));
        ready = made && !made->legacyMigrationComplete;
        if (ready)
            host->workspace = std::move(made).value();
    }

    qint64 storedRecords() const
    {
        auto connection = Sqlite::Connection::open(path, Sqlite::Connection::Mode::readOnly);
        if (!connection)
            return -1;
        auto count = connection->prepare("SELECT count(*) FROM records");
        if (!count || !count->step().valueOr(false))
            return -1;
        return count->integer(0);
    }
};

void BM_LegacyCacheRead(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    LegacyRoom legacy;
    if (!legacy.planted) {
        state.SkipWithError("the legacy files could not be made");
        return;
    }
    for (auto _ : state) {
        auto briefs = runTask(legacy.cache->legacyBriefs(legacyNow));
        if (!briefs || briefs->size() != std::size_t(legacyFiles)) {
            state.SkipWithError("the cache did not read every file");
            return;
        }
        benchmark::DoNotOptimize(briefs);
    }
    state.SetItemsProcessed(state.iterations() * legacyFiles);
}
BENCHMARK(BM_LegacyCacheRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);

// The whole first-load import, as the model runs it.
void BM_LegacyMigration(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    LegacyRoom legacy;
    if (!legacy.planted) {
        state.SkipWithError("the legacy files could not be made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<ImportTarget>(legacy);
        if (!target->ready) {
            state.SkipWithError("the store could not be made");
            return;
        }
        state.ResumeTiming();
        auto loaded = runTask(AdaptivePreparation::load(target->host, target->store.get(), target->event, {}));
        state.PauseTiming();
        if (!loaded || !loaded->legacyMigrationComplete || target->storedRecords() != legacyFiles
            || QFileInfo::exists(target->host->backupFolder)) {
            state.SkipWithError("the import did not file every brief");
            return;
        }
        target.reset(); // its store and folder go untimed
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * legacyFiles);
}
BENCHMARK(BM_LegacyMigration)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

// The work no import of these files can leave out, done directly: each file
// copied into a new folder and made durable with it (a backup must survive
// a crash), the read through the cache, each brief's record as the store
// keeps it (its canonical JSON, sealed) written in the import's two
// synchronous transactions of 500, and the copy removed. Without the
// lookups, checks and workspace saves around them, so a little less than
// the import must do.
void BM_LegacyDurableFloor(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    LegacyRoom legacy;
    auto sealer = SealedBox::Keyed::make(QByteArray(32, '\x5a'));
    if (!legacy.planted || !sealer) {
        state.SkipWithError("the legacy files could not be made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<QTemporaryDir>();
        const QString copyFolder = target->filePath(QStringLiteral("copy"));
        const QUuid workspaceID = QUuid::createUuid();
        state.ResumeTiming();

        // 1. The durable copy: each file written with its writing started,
        // then each synced, then the folder; plain calls on descriptors.
        const QByteArray sourceName = QFile::encodeName(legacy.cache->directory());
        const QByteArray copyName = QFile::encodeName(copyFolder);
        const QStringList names = QDir(legacy.cache->directory()).entryList(QDir::Files, QDir::Name);
        bool done = ::mkdir(copyName.constData(), 0700) == 0;
        const FileDescriptor from(::open(sourceName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const FileDescriptor to(::open(copyName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        done = done && from && to;
        std::vector<char> buffer(65536);
        for (const QString& name : names) {
            const QByteArray file = QFile::encodeName(name);
            const FileDescriptor in(done ? ::openat(from.get(), file.constData(), O_RDONLY | O_CLOEXEC) : -1);
            const FileDescriptor out(in ? ::openat(to.get(), file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1);
            done = in && out;
            for (ssize_t count = 1; done && count > 0;) {
                count = ::read(in.get(), buffer.data(), buffer.size());
                done = count >= 0 && ::write(out.get(), buffer.data(), std::size_t(count)) == count;
            }
            if (done)
                ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        for (const QString& name : names) {
            const FileDescriptor copy(done ? ::openat(to.get(), QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC) : -1);
            done = copy && ::fsync(copy.get()) == 0;
        }
        done = done && ::fsync(to.get()) == 0;

        // 2. The read.
        auto briefs = runTask(legacy.cache->legacyBriefs(legacyNow));
        done = done && briefs && briefs->size() == std::size_t(legacyFiles);

        // 3. The records, in two synchronous transactions.
        auto connection = Sqlite::Connection::open(target->filePath(QStringLiteral("records.sqlite")),
            Sqlite::Connection::Mode::create);
        done = done && connection
            && connection->execute("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA secure_delete=ON; "
                                   "CREATE TABLE records(id TEXT PRIMARY KEY, payload BLOB NOT NULL)");
        for (std::size_t from = 0; done && from < briefs->size(); from += 500) {
            auto transaction = Sqlite::Transaction::begin(*connection, Sqlite::Transaction::Kind::immediate);
            auto insert = connection->prepare("INSERT INTO records VALUES(?,?)");
            done = transaction && insert;
            for (std::size_t index = from; done && index < std::min(from + 500, briefs->size()); ++index) {
                const ValidatedBrief& brief = (*briefs)[index];
                const auto id = legacyRecordID(brief.cacheKey);
                if (!id) {
                    done = false;
                    break;
                }
                const LegacyPrepEnvelope envelope{.brief = brief, .quarantined = true};
                const auto record = HistoryRecord::make(*id, workspaceID, HistoryKind::legacy, envelope, brief.expiresAt,
                    brief.generatedAt);
                const auto box = record
                    ? sealer->seal(record->data, PrepHistoryStore::sealContextBytes(*id, workspaceID, record->revisionID))
                    : std::nullopt;
                insert->reset();
                done = box && insert->bind(1, uuidText(*id)) && insert->bind(2, *box) && insert->run();
            }
            done = done && transaction->commit();
        }
        // 4. The copy removed once the records are kept, as the import removes its backup.
        done = done && QDir(copyFolder).removeRecursively();
        state.PauseTiming();
        if (!done) {
            state.SkipWithError("the copy, the read or the records failed");
            return;
        }
        target.reset(); // its files go untimed
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * legacyFiles);
}
BENCHMARK(BM_LegacyDurableFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

// The read and the store's import alone: the migration without its backup
// and its final workspace save.
void BM_LegacyReadThenImport(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    LegacyRoom legacy;
    if (!legacy.planted) {
        state.SkipWithError("the legacy files could not be made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<ImportTarget>(legacy);
        if (!target->ready) {
            state.SkipWithError("the store could not be made");
            return;
        }
        state.ResumeTiming();
        auto briefs = runTask(legacy.cache->legacyBriefs(legacyNow));
        const bool imported = briefs && runTask(target->store->importLegacy(std::move(*briefs), {}, legacyNow));
        state.PauseTiming();
        if (!imported || target->storedRecords() != legacyFiles) {
            state.SkipWithError("the import did not file every brief");
            return;
        }
        target.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * legacyFiles);
}
BENCHMARK(BM_LegacyReadThenImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
