#pragma once

#include "ContextStore/NativeContextRecord.h"
#include "Platform/Sqlite.h"
#include "MeetingBriefs/BriefError.h"
#include "MeetingBriefs/MeetingContextError.h"
#include "MorningBrief/MorningFailure.h"
#include "Platform/PrivateFiles.h"
#include "Support/Result.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace tarnwick {

// What the row store fails with: its own typed error, or the failure of SQLite,
// of a file, of the store folder or of the recovery copy, passed on unchanged.
using NativeContextStoreError =
    std::variant<MeetingContextError, Sqlite::Error, PrivateFiles::FileError, BriefError, MorningFailure>;

QString describe(const NativeContextStoreError& error);

template <class T>
using NativeContextResult = Result<T, NativeContextStoreError>;

// The rows of the store's eight entities, over the store's one connection.
// Changes stay pending, and visible to every later session of the same store,
// until `save()` writes them all at once or `rollback()` discards them all.
// A session lives only inside the body it was handed to and only on the
// store's own thread.
class NativeContextSession {
public:
    NativeContextSession() = default;
    NativeContextSession(const NativeContextSession&) = delete;
    NativeContextSession& operator=(const NativeContextSession&) = delete;
    virtual ~NativeContextSession() = default;

    // The rows with `id` whatever their namespace when an id is given, else
    // the namespace's rows, else every row of the entity; at most `limit`.
    // Unsorted.
    virtual NativeContextResult<std::vector<NativeContextRecord>> fetch(const QString& entity,
        const std::optional<QString>& namespaceID, const std::optional<QString>& id, std::optional<int> limit) = 0;
    // Afterwards exactly one row of the entity has the record's id and holds
    // all of the record's values, its namespace included.
    virtual NativeContextResult<void> upsert(const QString& entity, const NativeContextRecord& record) = 0;
    // A missing row is no error.
    virtual NativeContextResult<void> deleteRow(const QString& entity, const QString& id) = 0;
    virtual NativeContextResult<int> count(const QString& entity, const QString& namespaceID) = 0;
    virtual NativeContextResult<void> save() = 0;
    virtual void rollback() = 0;
};

} // namespace tarnwick
