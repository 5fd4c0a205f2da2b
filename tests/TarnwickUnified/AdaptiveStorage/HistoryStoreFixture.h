/*
 * Gives the history store tests a real store on a temporary SQLite file, with ways to read and
 * change that file from outside the store. The keys are held by a shared pointer, so a test can
 * close the store and open a second one on the same file with the same keys. Failures are reduced
 * to an optional adaptive case that fits in one expectation. Helpers that return a value use
 * EXPECT, since ASSERT can return from void functions alone.
 */
#pragma once

#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "AdaptiveStorage/PrepHistoryStore.h"

#include "Platform/Sqlite.h"
#include "Support/JsonUuid.h"
#include "TestSupport/Coroutines.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tarnwick::testing {

inline std::optional<AdaptiveError> adaptiveError(const HistoryStoreError& error)
{
    if (const auto* adaptive = std::get_if<AdaptiveError>(&error))
        return *adaptive;
    return std::nullopt;
}

// The failure of a result as an adaptive case; none on success or another kind.
template <class T>
std::optional<AdaptiveError> failureOf(const HistoryStoreResult<T>& result)
{
    if (result)
        return std::nullopt;
    return adaptiveError(result.error());
}

// A store on a file in a temporary folder, with keys in memory.
struct HistoryStoreFixture {
    QTemporaryDir root;
    QString folder = root.path() + QStringLiteral("/AdaptivePrep");
    QString path = folder + QStringLiteral("/adaptive-prep.sqlite");
    std::shared_ptr<EphemeralAdaptiveKeys> keys = std::make_shared<EphemeralAdaptiveKeys>();
    // Members are initialised in this order, each from those above it, and destroyed in reverse,
    // so the store goes before the temporary folder is removed.
    std::unique_ptr<PrepHistoryStore> store = std::make_unique<PrepHistoryStore>(path, keys);

    // A stored workspace of its own binding.
    AdaptiveWorkspace workspace(const QString& binding = QStringLiteral("work:acct-1"))
    {
        auto made = runTask(store->workspace(binding));
        EXPECT_TRUE(made.hasValue());
        return made ? *made : AdaptiveWorkspace();
    }

    SecretKey keyOf(const QUuid& workspace)
    {
        auto key = runTask(keys->key(workspace, false, {}));
        EXPECT_TRUE(key.hasValue());
        return key ? std::move(key).value() : SecretKey();
    }

    // The file itself, beside the store's own connection.
    Sqlite::Connection raw() const
    {
        auto connection = Sqlite::Connection::open(path, Sqlite::Connection::Mode::readWrite);
        EXPECT_TRUE(connection.hasValue());
        return std::move(connection).value();
    }

    void execute(const std::string& sql) const
    {
        auto connection = raw();
        ASSERT_TRUE(connection.execute(sql)) << sql;
    }

    qint64 count(const std::string& sql) const
    {
        auto connection = raw();
        auto statement = connection.prepare(sql);
        EXPECT_TRUE(statement.hasValue()) << sql;
        // A statement that fails to prepare, fails to step or yields no row gives -1, which no row
        // count can equal.
        if (!statement || !statement->step().valueOr(false))
            return -1;
        return statement->integer(0);
    }
};

// A record of `workspace` holding a short text.
inline HistoryRecord record(const AdaptiveWorkspace& workspace, double created, std::vector<QUuid> dependencies = {},
    std::optional<Instant> expires = std::nullopt, QUuid id = QUuid::createUuid())
{
    // The time doubles as the text: created 100 gives "note 100". The default id is drawn anew for
    // each call, so two records with equal arguments stay distinct.
    auto made = HistoryRecord::make(id, workspace.id, HistoryKind::outcome, QStringLiteral("note %1").arg(created), expires,
        Instant::fromUnixSeconds(created), std::move(dependencies));
    EXPECT_TRUE(made.hasValue());
    return std::move(made).value();
}

} // namespace tarnwick::testing
