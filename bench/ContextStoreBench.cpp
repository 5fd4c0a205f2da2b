// Writing 1,000 sealed rows of 2 KiB JSON through the checked access in one
// transaction that ends with the record graph purge, against the same payload
// bytes inserted by one prepared statement in one bare SQLite transaction with
// the same columns, both on a file in WAL mode with full syncs. The checked
// path should stay within 3x of the bare one. Beside them, a purge over 2,000
// snapshots in 10 accounts, 200 of which have expired and go with their
// occurrences and people (rolled back each time). Wall time throughout: the
// store works on a thread of its own and every commit waits for the disk.
//
// goal: BM_PutRowsInTransaction within 3x of BM_BareSqliteInserts

#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "ContextStore/CheckedRowAccess.h"
#include "ContextStore/RecordGraphPurge.h"
#include "ContextStore/SealedContextRows.h"
#include "Platform/Sqlite.h"
#include "ContextStore/SqliteContextStore.h"
#include "Support/JsonUuid.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tarnwick;

namespace {

constexpr int benchRows = 1000;
const QUuid benchAccount = QUuid::fromString(QStringLiteral("A0000000-0000-4000-8000-00000000000A"));
const Instant benchNow = Instant::fromUnixSeconds(1772616600);

struct SealedRow {
    QUuid id;
    QByteArray payload;
};

// 1,000 facts of 2 KiB JSON each, sealed once for every run.
const std::vector<SealedRow>& sealedRows()
{
    static const std::vector<SealedRow> rows = [] {
        const auto key = SecretKey::random();
        std::vector<SealedRow> sealed;
        for (int index = 0; index < benchRows; ++index) {
            const QUuid id = QUuid::createUuid();
            const std::string json = "{\"id\":\"" + uuidText(id).toStdString() + "\",\"text\":\"" + std::string(2000, 'x') + "\"}";
            auto payload = SealedContextRows::sealText(json, *key, benchAccount, QStringLiteral("fact"), id);
            sealed.push_back({id, payload ? *payload : QByteArray()});
        }
        return sealed;
    }();
    return rows;
}

QString benchLocation(const QTemporaryDir& folder) { return folder.filePath(QStringLiteral("MeetingContext/context-swiftdata.store")); }

void BM_PutRowsInTransaction(benchmark::State& state)
{
    const auto& rows = sealedRows();
    EphemeralAdaptiveKeys keys;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        auto store = SqliteContextStore::openWaiting(benchLocation(folder), keys);
        if (!store) {
            state.SkipWithError("the store does not open");
            return;
        }
        state.ResumeTiming();
        const auto written = (*store)->perform([&](NativeContextStorage& storage) {
            return transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
                for (const auto& row : rows) {
                    if (auto put = putRow(QStringLiteral("Fact"), row.id, benchAccount, row.payload, {}, false, session); !put)
                        return put;
                }
                return purgeRecordGraph(benchNow, std::nullopt, session);
            });
        }).result();
        if (!written) {
            state.SkipWithError("the transaction failed");
            return;
        }
        state.PauseTiming();
        store->reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * benchRows);
}

void BM_BareSqliteInserts(benchmark::State& state)
{
    const auto& rows = sealedRows();
    const QString namespaceText = uuidText(benchAccount);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        auto connection = Sqlite::Connection::open(folder.filePath(QStringLiteral("bare.sqlite")), Sqlite::Connection::Mode::create);
        if (!connection
            || !connection->execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; CREATE TABLE \"Fact\" (id TEXT NOT NULL "
                                    "UNIQUE, namespace TEXT NOT NULL, payload BLOB NOT NULL, expiresAt REAL NOT NULL, occurrenceID "
                                    "TEXT NOT NULL, seriesID TEXT NOT NULL, peopleIDs BLOB NOT NULL, snapshotID TEXT NOT NULL); "
                                    "CREATE INDEX \"FactNamespace\" ON \"Fact\" (namespace)")) {
            state.SkipWithError("the bare database does not open");
            return;
        }
        state.ResumeTiming();
        auto insert = connection->prepare("INSERT INTO \"Fact\" (id, namespace, payload, expiresAt, occurrenceID, seriesID, "
                                          "peopleIDs, snapshotID) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        auto begun = Sqlite::Transaction::begin(*connection, Sqlite::Transaction::Kind::immediate);
        if (!insert || !begun) {
            state.SkipWithError("the insert cannot be prepared");
            return;
        }
        for (const auto& row : rows) {
            insert->reset();
            (void)insert->bind(1, uuidText(row.id));
            (void)insert->bind(2, namespaceText);
            (void)insert->bind(3, row.payload);
            (void)insert->bind(4, -63114076800.0);
            (void)insert->bind(5, QString());
            (void)insert->bind(6, QString());
            (void)insert->bind(7, QByteArray());
            (void)insert->bind(8, QString());
            if (!insert->run()) {
                state.SkipWithError("an insert failed");
                return;
            }
        }
        if (!begun->commit()) {
            state.SkipWithError("the commit failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * benchRows);
}

// 10 accounts of 200 snapshots each, every one naming its own occurrence and
// person; the first 20 of each account have expired.
void BM_PurgeTwoThousandSnapshots(benchmark::State& state)
{
    QTemporaryDir folder;
    EphemeralAdaptiveKeys keys;
    auto store = SqliteContextStore::openWaiting(benchLocation(folder), keys);
    if (!store) {
        state.SkipWithError("the store does not open");
        return;
    }
    const auto seeded = (*store)->perform([](NativeContextStorage& storage) {
        return transaction(storage, [](NativeContextSession& session) -> NativeContextResult<void> {
            for (int account = 0; account < 10; ++account) {
                const QUuid namespaceID = QUuid::createUuid();
                for (int index = 0; index < 200; ++index) {
                    const QString occurrence = QStringLiteral("occurrence-%1-%2").arg(account).arg(index);
                    const QUuid person = QUuid::createUuid();
                    const Instant expiresAt = benchNow + (index < 20 ? 10 + index : 100000 + index);
                    const NativeContextMetadata metadata{.expiresAt = expiresAt,
                        .occurrenceID = occurrence,
                        .seriesID = QStringLiteral("series-%1").arg(account),
                        .peopleIDs = QStringLiteral("[\"%1\"]").arg(uuidText(person)).toUtf8()};
                    const QByteArray snapshot(512, 's');
                    if (auto put = putRow(QStringLiteral("Snapshot"), QUuid::createUuid(), namespaceID, snapshot, metadata, true, session);
                        !put)
                        return put;
                    const NativeContextRecord occurrenceRow{.id = occurrence, .namespaceID = uuidText(namespaceID), .payload = "o"};
                    if (auto put = session.upsert(QStringLiteral("Occurrence"), occurrenceRow); !put)
                        return put;
                    if (auto put = putRow(QStringLiteral("Person"), person, namespaceID, "p", {}, false, session); !put)
                        return put;
                }
            }
            return Success{};
        });
    }).result();
    if (!seeded) {
        state.SkipWithError("the snapshots cannot be written");
        return;
    }
    const NativeContextStoreError discard = MeetingContextError::invalid;
    for (auto _ : state) {
        const auto purged = (*store)->perform([&](NativeContextStorage& storage) {
            // Rolled back every time, so each run purges the same graph.
            return transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
                if (auto purge = purgeRecordGraph(benchNow + 100, std::nullopt, session); !purge)
                    return purge;
                return Failure{discard};
            });
        }).result();
        if (purged || purged.error() != discard) {
            state.SkipWithError("the purge failed");
            return;
        }
    }
}

} // namespace

BENCHMARK(BM_PutRowsInTransaction)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareSqliteInserts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PurgeTwoThousandSnapshots)->Unit(benchmark::kMillisecond)->UseRealTime();
