// The encrypted adaptive history store against bare SQLite over the same
// file. Writing: one save of a workspace with 1,000 new records of 4 KiB
// (each sealed, checked for owner, tombstone and dependencies, then written)
// beside the same rows, sealed beforehand, inserted through one prepared
// statement in one transaction; the save should stay within 2x. Reading: the
// newest 500 records of a workspace, purged of expired rows and opened,
// beside the bare select that copies the 500 sealed payloads.
//
// The store works on a worker thread of its own, so every figure is wall
// time; each is repeated, as a synchronous commit's fsync varies run to run.
// Beside them, one key read from the keyring alone.
//
// goal: BM_SaveThousandRecords within 2x of BM_BareInsertThousandSealed

#include "AdaptiveStorage/AdaptiveKeychain.h"
#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "AdaptiveStorage/PrepHistoryStore.h"
#include "OffscreenApplication.h"
#include "Platform/NativeKeychainReader.h"
#include "Platform/Sqlite.h"
#include "Support/JsonUuid.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

using namespace tarnwick;

namespace {

constexpr int writeRecords = 1000;
constexpr int readRecords = 500;
// A JSON string of this many characters plus its two quotes is 4 KiB.
constexpr qsizetype payloadCharacters = 4094;
const Instant benchNow = Instant::fromUnixSeconds(1780000000);

constexpr std::string_view pragmaScript =
    "PRAGMA foreign_keys=ON; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA secure_delete=ON;";

template <class T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T>* out)
{
    out->emplace(co_await std::move(task));
}

// Runs a task to its end on a nested event loop; QCoro::waitFor wants a
// default-constructible value, which results are not.
template <class T>
T runTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    QCoro::waitFor(storeResult(std::move(task), &result));
    return std::move(*result);
}

void runTask(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

// `count` records with new ids, created a second apart before `newest`.
std::optional<std::vector<HistoryRecord>> makeRecords(const QUuid& workspaceID, int count, Instant newest)
{
    const QString payload(payloadCharacters, QLatin1Char('x'));
    std::vector<HistoryRecord> records;
    records.reserve(std::size_t(count));
    for (int index = 0; index < count; ++index) {
        auto record = HistoryRecord::make(QUuid::createUuid(), workspaceID, HistoryKind::outcome, payload, std::nullopt,
            newest - double(index));
        if (!record || record->data.size() != 4096)
            return std::nullopt;
        records.push_back(std::move(record).value());
    }
    return records;
}

// A store on a file in a temporary folder with keys in memory, and one
// stored workspace.
struct StoreFile {
    QTemporaryDir root;
    QString path = root.filePath(QLatin1String(PrepHistoryStore::fileName));
    std::shared_ptr<EphemeralAdaptiveKeys> keys = std::make_shared<EphemeralAdaptiveKeys>();
    std::optional<AdaptiveWorkspace> workspace;

    // Made through a store, which it then closes, so the file has the store's schema.
    explicit StoreFile(int records = 0)
    {
        PrepHistoryStore store(path, keys);
        auto made = runTask(store.workspace(QStringLiteral("work:bench")));
        if (!made)
            return;
        if (records > 0) {
            auto filled = makeRecords(made->id, records, benchNow);
            if (!filled || !runTask(store.save(*made, *made, std::move(*filled))))
                return;
        }
        runTask(store.close());
        workspace = std::move(made).value();
    }

    // A connection of its own with the store's settings.
    std::optional<Sqlite::Connection> bareConnection() const
    {
        auto connection = Sqlite::Connection::open(path, Sqlite::Connection::Mode::readWrite);
        if (!connection || !connection->setBusyTimeout(2000) || !connection->execute(pragmaScript))
            return std::nullopt;
        return std::move(connection).value();
    }
};

StoreFile& readFile()
{
    static StoreFile file(readRecords);
    return file;
}

void BM_SaveThousandRecords(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    StoreFile file;
    if (!file.workspace) {
        state.SkipWithError("the store could not be made");
        return;
    }
    const AdaptiveWorkspace& workspace = *file.workspace;
    PrepHistoryStore store(file.path, file.keys);
    double newest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Later iterations are newer, so every row is new and none replaces another.
        newest += writeRecords;
        auto records = makeRecords(workspace.id, writeRecords, benchNow + newest);
        state.ResumeTiming();
        if (!records || !runTask(store.save(workspace, workspace, std::move(*records)))) {
            state.SkipWithError("the save failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * writeRecords);
}
BENCHMARK(BM_SaveThousandRecords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BareInsertThousandSealed(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    StoreFile file;
    if (!file.workspace) {
        state.SkipWithError("the store could not be made");
        return;
    }
    const QUuid workspaceID = file.workspace->id;
    const QString workspaceText = uuidText(workspaceID);
    auto key = runTask(file.keys->key(workspaceID, false, {}));
    auto connection = file.bareConnection();
    if (!key || !connection) {
        state.SkipWithError("the file could not be opened");
        return;
    }

    struct Row {
        QString id;
        QString revision;
        QByteArray sealed;
        double createdAt = 0;
    };
    const QString kind = QString::fromLatin1(rawValue(HistoryKind::outcome));
    double newest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        newest += writeRecords;
        std::vector<Row> rows;
        if (auto records = makeRecords(workspaceID, writeRecords, benchNow + newest)) {
            for (const HistoryRecord& record : *records) {
                auto sealed = PrepHistoryStore::seal(record.data, *key,
                    PrepHistoryStore::sealContext(record.id, workspaceID, record.revisionID));
                if (!sealed)
                    break;
                rows.push_back({uuidText(record.id), uuidText(record.revisionID), std::move(sealed).value(),
                    record.createdAt.unixSeconds()});
            }
        }
        state.ResumeTiming();
        if (rows.size() != std::size_t(writeRecords)) {
            state.SkipWithError("the rows could not be sealed");
            return;
        }

        bool written = false;
        {
            auto transaction = Sqlite::Transaction::begin(*connection, Sqlite::Transaction::Kind::immediate);
            auto insert = connection->prepare("INSERT INTO records VALUES(?,?,?,?,?,?,?)");
            written = transaction && insert;
            for (std::size_t index = 0; written && index < rows.size(); ++index) {
                const Row& row = rows[index];
                insert->reset();
                written = insert->bind(1, row.id) && insert->bind(2, workspaceText) && insert->bind(3, row.revision)
                    && insert->bind(4, kind) && insert->bind(5, row.sealed) && insert->bind(6, row.createdAt)
                    && insert->bindNull(7) && insert->run();
            }
            written = written && transaction->commit();
        }
        if (!written) {
            state.SkipWithError("the bare insert failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * writeRecords);
}
BENCHMARK(BM_BareInsertThousandSealed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReadFiveHundred(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    StoreFile& file = readFile();
    if (!file.workspace) {
        state.SkipWithError("the store could not be filled");
        return;
    }
    PrepHistoryStore store(file.path, file.keys);
    // Opened before timing; the store keeps its connection between reads.
    if (!runTask(store.purgeExpired(benchNow))) {
        state.SkipWithError("the store could not be opened");
        return;
    }
    for (auto _ : state) {
        auto records = runTask(store.records(file.workspace->id, benchNow));
        if (!records || records->size() != std::size_t(readRecords)) {
            state.SkipWithError("the store did not read");
            return;
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * readRecords);
}
BENCHMARK(BM_ReadFiveHundred)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BareSelectFiveHundred(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    StoreFile& file = readFile();
    auto connection = file.workspace ? file.bareConnection() : std::nullopt;
    if (!connection) {
        state.SkipWithError("the store could not be filled");
        return;
    }
    const QString workspaceText = uuidText(file.workspace->id);
    for (auto _ : state) {
        auto select = connection->prepare("SELECT id,revision_id,kind,payload,created_at,expires_at FROM records "
                                          "WHERE workspace_id=? ORDER BY created_at DESC LIMIT 500");
        if (!select || !select->bind(1, workspaceText)) {
            state.SkipWithError("the bare select failed");
            return;
        }
        std::vector<QByteArray> payloads;
        payloads.reserve(std::size_t(readRecords));
        while (select->step().valueOr(false))
            payloads.push_back(select->bytes(3));
        if (payloads.size() != std::size_t(readRecords)) {
            state.SkipWithError("the bare select failed");
            return;
        }
        benchmark::DoNotOptimize(payloads);
    }
    state.SetItemsProcessed(state.iterations() * readRecords);
}
BENCHMARK(BM_BareSelectFiveHundred)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30)->Repetitions(5)->ReportAggregatesOnly(true);

// One workspace key read from the desktop keyring, as every keyed operation
// of the store asks for it. Needs a Secret Service (scripts/with-session.sh).
void BM_KeyringRead(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    const auto keyring = std::make_shared<NativeKeychainReader>();
    if (!keyring->serviceReachable()) {
        state.SkipWithError("no Secret Service on the session bus");
        return;
    }
    AdaptiveKeychain keys(keyring);
    const QUuid workspace = QUuid::createUuid();
    if (!runTask(keys.key(workspace, true, {}))) {
        state.SkipWithError("the keyring made no key");
        return;
    }
    for (auto _ : state) {
        auto key = runTask(keys.key(workspace, false, {}));
        if (!key) {
            state.SkipWithError("the key could not be read");
            break;
        }
        benchmark::DoNotOptimize(key->data());
    }
    keyring->remove(AdaptiveKeychain::item(workspace));
}
BENCHMARK(BM_KeyringRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
