#pragma once

#include "ContextStore/NativeContextStorage.h"

#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

// The three rules every read and write of meeting-context rows passes: a
// fetch gives at most 1000 rows, a write never takes over another account's
// row id, and the writes of one operation are saved together once or not at
// all.
namespace tarnwick {

inline constexpr int maximumFetchedRows = 1000;

// The rows of `entity` with `id` (in any namespace) when given, else those of
// `namespaceID`, else all of them; more than 1000 fail with `budget` and none
// is returned.
NativeContextResult<std::vector<NativeContextRecord>> fetchRows(const QString& entity, const std::optional<QUuid>& namespaceID,
    const std::optional<QUuid>& id, NativeContextSession& session);

// Writes the row `id` of `namespaceID`. A row of that id in another namespace
// fails with `scope` and nothing is written; one in the same namespace stays
// as it is under `keepExisting`, else all its values are replaced.
NativeContextResult<void> putRow(const QString& entity, const QUuid& id, const QUuid& namespaceID, const QByteArray& payload,
    const NativeContextMetadata& metadata, bool keepExisting, NativeContextSession& session);

using TransactionBody = std::function<NativeContextResult<void>(NativeContextSession&)>;

// Runs `body` in one session and saves once; when the body or the save
// fails, everything pending is rolled back and the error passed on. After a
// save the store files are protected again, and a failure of that reaches the
// caller although the rows stay saved.
NativeContextResult<void> transaction(NativeContextStorage& storage, const TransactionBody& body);

} // namespace tarnwick
