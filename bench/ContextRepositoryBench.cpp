// One save of a profile and 200 facts through the repository into a new store
// file (in-memory keys), against sealing the same 201 values and inserting
// them by one prepared statement in one bare SQLite transaction with the same
// columns and the same WAL mode with full syncs. The repository adds the key
// request, the account checks, the row-id lookups and the thread hops; it
// should stay within 2x of the bare path. Wall time: the store works on a
// thread of its own and every commit waits for the disk.
//
// goal: BM_SaveKnowledge within 2x of BM_SealAndInsertRows

#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "ContextStore/ContextStoreBackend.h"
#include "ContextStore/SealedContextRows.h"
#include "Platform/Sqlite.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "Support/JsonUuid.h"

#include "OffscreenApplication.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

using namespace tarnwick;

namespace {

constexpr int benchFacts = 200;
const QString benchBinding = QStringLiteral("google:bench@example.com");
const Instant benchNow = Instant::fromUnixSeconds(1772616600);

// A filled profile and 200 facts of a few hundred bytes each.
const MeetingContextKnowledge& benchKnowledge()
{
    static const MeetingContextKnowledge knowledge = [] {
        MeetingContextKnowledge made;
        made.profile.name = QStringLiteral("Ada Lovelace");
        made.profile.role = QStringLiteral("Engineering lead");
        made.profile.organization = QStringLiteral("Analytical Engines");
        made.profile.responsibilities = QString(600, QLatin1Char('r'));
        made.profile.prepPreference = QString(300, QLatin1Char('p'));
        for (int index = 0; index < benchFacts; ++index)
            made.facts.push_back(MeetingContextFact::explicitEntry(MeetingContextSubject::person,
                QStringLiteral("person%1@example.com").arg(index), QStringLiteral("works_on"),
                QStringLiteral("Project %1: ").arg(index) + QString(200, QLatin1Char('v')), benchNow, std::nullopt));
        return made;
    }();
    return knowledge;
}

template <class T>
T benchRun(QCoro::Task<T> task)
{
    std::optional<T> result;
    QCoro::waitFor([](QCoro::Task<T> inner, std::optional<T>* out) -> QCoro::Task<> {
        out->emplace(co_await std::move(inner));
    }(std::move(task), &result));
    return std::move(*result);
}

QString benchLocation(const QTemporaryDir& folder) { return folder.filePath(QStringLiteral("MeetingContext/context-swiftdata.store")); }

void BM_SaveKnowledge(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    const auto& knowledge = benchKnowledge();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        EphemeralAdaptiveKeys keys;
        auto opened = benchRun(ContextStoreBackend::open(benchLocation(folder), keys));
        if (!opened) {
            state.SkipWithError("the store does not open");
            return;
        }
        const auto repository = *opened;
        state.ResumeTiming();
        const auto saved = benchRun(repository->save(knowledge, benchBinding, std::nullopt, {}));
        if (!saved) {
            state.SkipWithError("the save failed");
            return;
        }
        state.PauseTiming();
        QCoro::waitFor(repository->close());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (benchFacts + 1));
}

void BM_SealAndInsertRows(benchmark::State& state)
{
    const auto& knowledge = benchKnowledge();
    const QUuid namespaceID = MeetingContextPolicy::namespaceID(benchBinding);
    const QString namespaceText = uuidText(namespaceID);
    const auto key = SecretKey::random();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        auto connection = Sqlite::Connection::open(folder.filePath(QStringLiteral("bare.sqlite")), Sqlite::Connection::Mode::create);
        if (!connection
            || !connection->execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; CREATE TABLE \"Profile\" (id TEXT NOT NULL "
                                    "UNIQUE, namespace TEXT NOT NULL, payload BLOB NOT NULL, expiresAt REAL NOT NULL, occurrenceID "
                                    "TEXT NOT NULL, seriesID TEXT NOT NULL, peopleIDs BLOB NOT NULL, snapshotID TEXT NOT NULL); "
                                    "CREATE TABLE \"Fact\" (id TEXT NOT NULL "
                                    "UNIQUE, namespace TEXT NOT NULL, payload BLOB NOT NULL, expiresAt REAL NOT NULL, occurrenceID "
                                    "TEXT NOT NULL, seriesID TEXT NOT NULL, peopleIDs BLOB NOT NULL, snapshotID TEXT NOT NULL); "
                                    "CREATE INDEX \"ProfileNamespace\" ON \"Profile\" (namespace); "
                                    "CREATE INDEX \"FactNamespace\" ON \"Fact\" (namespace)")) {
            state.SkipWithError("the bare database does not open");
            return;
        }
        state.ResumeTiming();

        // The same 201 values sealed as the repository seals them.
        std::vector<std::pair<QUuid, QByteArray>> facts;
        facts.reserve(knowledge.facts.size());
        auto profile = SealedContextRows::seal(knowledge.profile, *key, namespaceID, QStringLiteral("profile"), namespaceID);
        for (const auto& fact : knowledge.facts) {
            auto sealed = SealedContextRows::seal(fact, *key, namespaceID, QStringLiteral("fact"), fact.id);
            if (!sealed) {
                state.SkipWithError("a fact cannot be sealed");
                return;
            }
            facts.emplace_back(fact.id, std::move(*sealed));
        }
        if (!profile) {
            state.SkipWithError("the profile cannot be sealed");
            return;
        }

        auto begun = Sqlite::Transaction::begin(*connection, Sqlite::Transaction::Kind::immediate);
        auto insertProfile = connection->prepare("INSERT INTO \"Profile\" (id, namespace, payload, expiresAt, occurrenceID, seriesID, "
                                                 "peopleIDs, snapshotID) VALUES (?1, ?2, ?3, ?4, '', '', x'', '')");
        auto insertFact = connection->prepare("INSERT INTO \"Fact\" (id, namespace, payload, expiresAt, occurrenceID, seriesID, "
                                              "peopleIDs, snapshotID) VALUES (?1, ?2, ?3, ?4, '', '', x'', '')");
        if (!begun || !insertProfile || !insertFact) {
            state.SkipWithError("the inserts cannot be prepared");
            return;
        }
        const auto insert = [&](Sqlite::Statement& statement, const QUuid& id, const QByteArray& payload) {
            statement.reset();
            (void)statement.bind(1, uuidText(id));
            (void)statement.bind(2, namespaceText);
            (void)statement.bind(3, payload);
            (void)statement.bind(4, -63114076800.0);
            return bool(statement.run());
        };
        bool inserted = insert(*insertProfile, namespaceID, *profile);
        for (const auto& [id, payload] : facts)
            inserted = inserted && insert(*insertFact, id, payload);
        if (!inserted || !begun->commit()) {
            state.SkipWithError("the inserts failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * (benchFacts + 1));
}

} // namespace

BENCHMARK(BM_SaveKnowledge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SealAndInsertRows)->Unit(benchmark::kMillisecond)->UseRealTime();
