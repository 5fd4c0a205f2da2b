#include "ContextStore/SqliteContextStore.h"

#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "ContextStore/CheckedRowAccess.h"
#include "Support/JsonUuid.h"

#include "TestSupport/Coroutines.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

const QString backendFacts = QStringLiteral("Fact");
const QString backendAccountA = QStringLiteral("A0000000-0000-4000-8000-00000000000A");
const QString backendAccountB = QStringLiteral("B0000000-0000-4000-8000-00000000000B");

NativeContextRecord backendRow(const QString& id, const QString& account, const QByteArray& payload = "sealed")
{
    return {.id = id, .namespaceID = account, .payload = payload};
}

std::unique_ptr<SqliteContextStore> backendOpen(const std::optional<QString>& location, AdaptiveKeys& keys)
{
    auto store = testing::runTask(SqliteContextStore::open(location, keys));
    EXPECT_TRUE(store) << (store ? "" : describe(store.error()).toStdString());
    return store ? std::move(*store) : nullptr;
}

// Runs `work` on the store's thread and waits for it.
template <class Work>
auto backendRun(SqliteContextStore& store, Work work)
{
    auto future = store.perform(std::move(work));
    if constexpr (std::is_void_v<std::invoke_result_t<Work&, NativeContextStorage&>>)
        future.waitForFinished();
    else
        return future.result();
}

bool backendIsContextError(const NativeContextStoreError& error, MeetingContextError expected)
{
    return std::holds_alternative<MeetingContextError>(error) && std::get<MeetingContextError>(error) == expected;
}

TEST(ContextBackend, WithoutALocationTheStoreLivesInMemoryAndANewOneStartsEmpty)
{
    QTemporaryDir workingFolder;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(workingFolder.path());
    EphemeralAdaptiveKeys keys;
    {
        auto store = backendOpen(std::nullopt, keys);
        ASSERT_TRUE(store);
        EXPECT_TRUE(backendRun(*store, [](NativeContextStorage& storage) {
            return transaction(storage, [](NativeContextSession& session) {
                return session.upsert(backendFacts, backendRow(QStringLiteral("F1"), backendAccountA));
            });
        }));
        EXPECT_EQ(backendRun(*store, [](NativeContextStorage& storage) {
            return storage.withSession([](NativeContextSession& session) { return *session.count(backendFacts, backendAccountA); });
        }), 1);
    }
    auto fresh = backendOpen(std::nullopt, keys);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(backendRun(*fresh, [](NativeContextStorage& storage) {
        return storage.withSession([](NativeContextSession& session) { return *session.count(backendFacts, backendAccountA); });
    }), 0);
    QDir::setCurrent(previous);
    EXPECT_TRUE(QDir(workingFolder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST(ContextBackend, TheSessionFindsReplacesDeletesAndCountsAsTheRowContractSays)
{
    EphemeralAdaptiveKeys keys;
    auto store = backendOpen(std::nullopt, keys);
    ASSERT_TRUE(store);
    backendRun(*store, [](NativeContextStorage& storage) {
        storage.withSession([](NativeContextSession& session) {
            ASSERT_TRUE(session.upsert(backendFacts, backendRow(QStringLiteral("X"), backendAccountA, "a")));
            ASSERT_TRUE(session.upsert(backendFacts, backendRow(QStringLiteral("Y"), backendAccountA, "")));
            ASSERT_TRUE(session.upsert(QStringLiteral("Snapshot"), backendRow(QStringLiteral("X"), backendAccountB, "other kind")));

            // An id wins over the namespace.
            const auto byID = session.fetch(backendFacts, backendAccountB, QStringLiteral("X"), std::nullopt);
            ASSERT_TRUE(byID);
            ASSERT_EQ(byID->size(), 1u);
            EXPECT_EQ(byID->front().namespaceID, backendAccountA);
            // Neither: every row of the entity, capped by the limit.
            EXPECT_EQ(session.fetch(backendFacts, std::nullopt, std::nullopt, std::nullopt)->size(), 2u);
            EXPECT_EQ(session.fetch(backendFacts, std::nullopt, std::nullopt, 1)->size(), 1u);
            // Empty bytes and texts come back as such, never absent.
            const auto empty = session.fetch(backendFacts, std::nullopt, QStringLiteral("Y"), std::nullopt);
            EXPECT_EQ(empty->front(), backendRow(QStringLiteral("Y"), backendAccountA, ""));

            // A replaced row takes all eight values, its namespace included, and stays one row.
            const NativeContextRecord moved{.id = QStringLiteral("X"),
                .namespaceID = backendAccountB,
                .payload = "b",
                .metadata = {.expiresAt = Instant{12.5},
                    .occurrenceID = QStringLiteral("O"),
                    .seriesID = QStringLiteral("S"),
                    .peopleIDs = "[\"P\"]",
                    .snapshotID = QStringLiteral("N")}};
            ASSERT_TRUE(session.upsert(backendFacts, moved));
            const auto replaced = session.fetch(backendFacts, std::nullopt, QStringLiteral("X"), std::nullopt);
            ASSERT_EQ(replaced->size(), 1u);
            EXPECT_EQ(replaced->front(), moved);
            EXPECT_EQ(*session.count(backendFacts, backendAccountA), 1);
            EXPECT_EQ(*session.count(backendFacts, backendAccountB), 1);
            EXPECT_EQ(*session.count(backendFacts, QStringLiteral("nobody")), 0);

            EXPECT_TRUE(session.deleteRow(backendFacts, QStringLiteral("missing")));
            ASSERT_TRUE(session.deleteRow(backendFacts, QStringLiteral("X")));
            EXPECT_TRUE(session.fetch(backendFacts, std::nullopt, QStringLiteral("X"), std::nullopt)->empty());
            EXPECT_EQ(session.fetch(QStringLiteral("Snapshot"), std::nullopt, QStringLiteral("X"), std::nullopt)->size(), 1u);
        });
    });
}

TEST(ContextBackend, AnEntityNameOutsideTheEightIsTheStorageErrorForEveryOperation)
{
    EphemeralAdaptiveKeys keys;
    auto store = backendOpen(std::nullopt, keys);
    ASSERT_TRUE(store);
    for (const QString& name : {QStringLiteral("fact"), QStringLiteral("Facts"), QStringLiteral("Snapshots"), QString(),
             QStringLiteral("Fact\"; DROP TABLE \"Fact")}) {
        SCOPED_TRACE(name.toStdString());
        backendRun(*store, [&](NativeContextStorage& storage) {
            storage.withSession([&](NativeContextSession& session) {
                EXPECT_TRUE(backendIsContextError(session.fetch(name, std::nullopt, std::nullopt, std::nullopt).error(),
                    MeetingContextError::storage));
                EXPECT_TRUE(backendIsContextError(session.upsert(name, backendRow(QStringLiteral("X"), backendAccountA)).error(),
                    MeetingContextError::storage));
                EXPECT_TRUE(backendIsContextError(session.deleteRow(name, QStringLiteral("X")).error(), MeetingContextError::storage));
                EXPECT_TRUE(backendIsContextError(session.count(name, backendAccountA).error(), MeetingContextError::storage));
            });
        });
    }
}

TEST(ContextBackend, UnsavedChangesReachLaterSessionsUntilARollbackAndCloseKeepsOnlyWhatWasSaved)
{
    QTemporaryDir folder;
    const QString location = folder.filePath(QStringLiteral("MeetingContext/context-swiftdata.store"));
    EphemeralAdaptiveKeys keys;
    {
        auto store = backendOpen(location, keys);
        ASSERT_TRUE(store);
        backendRun(*store, [](NativeContextStorage& storage) {
            storage.withSession([](NativeContextSession& session) { ASSERT_TRUE(session.upsert(backendFacts, backendRow("R", backendAccountA))); });
            storage.withSession([](NativeContextSession& session) {
                EXPECT_EQ(session.fetch(backendFacts, std::nullopt, QStringLiteral("R"), std::nullopt)->size(), 1u);
                session.rollback();
                EXPECT_TRUE(session.fetch(backendFacts, std::nullopt, QStringLiteral("R"), std::nullopt)->empty());
                ASSERT_TRUE(session.upsert(backendFacts, backendRow("Saved", backendAccountA)));
                ASSERT_TRUE(session.save());
                ASSERT_TRUE(session.upsert(backendFacts, backendRow("Unsaved", backendAccountA)));
            });
        });
        store->close().waitForFinished();
    }
    auto reopened = backendOpen(location, keys);
    ASSERT_TRUE(reopened);
    const auto ids = backendRun(*reopened, [](NativeContextStorage& storage) {
        return storage.withSession([](NativeContextSession& session) {
            QStringList found;
            const auto rows = session.fetch(backendFacts, std::nullopt, std::nullopt, std::nullopt);
            for (const auto& row : *rows)
                found.append(row.id);
            return found;
        });
    });
    EXPECT_EQ(ids, QStringList{QStringLiteral("Saved")});
    EXPECT_TRUE(backendRun(*reopened, [](NativeContextStorage& storage) { return storage.epochs().empty(); }));
}

TEST(ContextBackend, AThousandAndOneStoredRowsFailTheCheckedFetch)
{
    EphemeralAdaptiveKeys keys;
    auto store = backendOpen(std::nullopt, keys);
    ASSERT_TRUE(store);
    const QUuid account = QUuid::fromString(backendAccountA);
    const auto outcome = backendRun(*store, [&](NativeContextStorage& storage) {
        auto written = transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
            for (int index = 0; index < 1001; ++index) {
                if (auto put = putRow(backendFacts, QUuid::createUuid(), account, "x", {}, false, session); !put)
                    return put;
            }
            return Success{};
        });
        EXPECT_TRUE(written);
        return storage.withSession([&](NativeContextSession& session) { return fetchRows(backendFacts, account, std::nullopt, session); });
    });
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(backendIsContextError(outcome.error(), MeetingContextError::budget));
}

} // namespace
} // namespace tarnwick
