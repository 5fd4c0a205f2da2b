// Reading the run history from a ledger of 10,000 runs: `recentRuns()` (a
// link check, a read-only open with a busy timeout, the newest twenty by end
// and each payload decoded into a run) against the same file opened, queried
// for the same twenty payloads and closed with the bare SQLite C API. The
// ledger should stay within 3x of the bare read.
//
// goal: BM_RecentRuns within 3x of BM_BareSqliteRecentPayloads

#include "Briefs/BriefRunLedger.h"
#include "Platform/Sqlite.h"
#include "Support/JsonUuid.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <optional>

using namespace tarnwick;

namespace {

constexpr int benchLedgerRows = 10000;
const Instant benchLedgerNow = Instant::fromUnixSeconds(1780000000);

// One ledger for every benchmark of the run, filled once in one transaction.
struct BenchLedger {
    QTemporaryDir folder;
    QString root = folder.filePath(QStringLiteral("Briefs"));
    bool filled = false;

    BenchLedger()
    {
        BriefRun first{.eventID = QStringLiteral("first"), .end = benchLedgerNow};
        if (!BriefRunLedger::record(root, first, benchLedgerNow))
            return;
        auto connection = Sqlite::Connection::open(BriefRunLedger::path(root), Sqlite::Connection::Mode::readWrite);
        if (!connection || !connection->execute("BEGIN"))
            return;
        auto insert = connection->prepare("INSERT INTO runs VALUES(?,?,?)");
        if (!insert)
            return;
        for (int index = 1; index < benchLedgerRows; ++index) {
            // Ends spread over the thirty days, in no particular order.
            const BriefRun run{
                .eventID = QStringLiteral("evt-%1").arg(index),
                .provider = BriefWriter::codex,
                .reason = QStringLiteral("Scheduled"),
                .start = benchLedgerNow - double((index * 7919) % 2500000) - 120,
                .end = benchLedgerNow - double((index * 7919) % 2500000),
                .status = QStringLiteral("complete"),
            };
            const auto payload = json::encode(run);
            if (!payload || !insert->bind(1, uuidText(run.id)) || !insert->bind(2, QByteArray::fromStdString(*payload))
                || !insert->bind(3, run.end.unixSeconds()) || !insert->run())
                return;
            insert->reset();
        }
        filled = bool(connection->execute("COMMIT"));
    }
};

BenchLedger& benchLedger()
{
    static BenchLedger ledger;
    return ledger;
}

void BM_RecentRuns(benchmark::State& state)
{
    auto& ledger = benchLedger();
    if (!ledger.filled) {
        state.SkipWithError("the ledger could not be filled");
        return;
    }
    for (auto _ : state) {
        auto runs = BriefRunLedger::recentRuns(ledger.root);
        if (!runs || runs->size() != std::size_t(BriefRunLedger::recentLimit)) {
            state.SkipWithError("the ledger did not read");
            return;
        }
        benchmark::DoNotOptimize(runs);
    }
}
BENCHMARK(BM_RecentRuns)->Unit(benchmark::kMicrosecond);

void BM_BareSqliteRecentPayloads(benchmark::State& state)
{
    auto& ledger = benchLedger();
    if (!ledger.filled) {
        state.SkipWithError("the ledger could not be filled");
        return;
    }
    const QByteArray file = QFile::encodeName(BriefRunLedger::path(ledger.root));
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_stmt* select = nullptr;
        int rows = 0;
        std::size_t bytes = 0;
        if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
            && sqlite3_prepare_v2(db, "SELECT payload FROM runs ORDER BY finished DESC LIMIT 20", -1, &select, nullptr) == SQLITE_OK) {
            while (sqlite3_step(select) == SQLITE_ROW) {
                const void* payload = sqlite3_column_blob(select, 0);
                bytes += std::size_t(sqlite3_column_bytes(select, 0));
                benchmark::DoNotOptimize(payload);
                ++rows;
            }
        }
        sqlite3_finalize(select);
        sqlite3_close_v2(db);
        if (rows != BriefRunLedger::recentLimit) {
            state.SkipWithError("the bare read failed");
            return;
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_BareSqliteRecentPayloads)->Unit(benchmark::kMicrosecond);

} // namespace
