#pragma once

#include "ContextStore/NativeContextRecord.h"
#include "Platform/Sqlite.h"

#include "MeetingBriefs/MeetingContextError.h"
#include "Support/Result.h"

#include <QLatin1String>
#include <QStringView>

#include <optional>
#include <span>
#include <string>
#include <variant>

// The layout of the meeting-context database. Each entity is a table of its
// own name with the same eight columns, every one NOT NULL and none with a
// default: the row's `id` (unique within its table), `namespace`, `payload`,
// and the metadata `expiresAt` (seconds since 2001), `occurrenceID`,
// `seriesID`, `peopleIDs` and `snapshotID`. Links between rows are plain ids
// that the database does not enforce. `PRAGMA user_version` holds the layout's
// version: 1 has the first seven entities, 2 adds the empty MorningRecord.
namespace tarnwick::ContextSchema {

inline constexpr int firstVersion = 1;
inline constexpr int currentVersion = 2;

// "1.0.0" or "2.0.0"; empty for any other version.
QLatin1String identifier(int version);

// The entities of a version in their fixed order; empty for an unknown version.
std::span<const NativeContextEntity> entities(int version);

// The entity of exactly this name (case counts), or none. Only these names
// ever reach the text of a statement.
std::optional<NativeContextEntity> entityNamed(QStringView name);

// The eight columns in their fixed order, for a statement's column list.
inline constexpr const char* columns = R"("id", "namespace", "payload", "expiresAt", "occurrenceID", "seriesID", "peopleIDs", "snapshotID")";

// The table's name as SQL text, quoted.
std::string table(const NativeContextEntity& entity);

// Binds the record's eight fields to the parameters `first` to `first + 7`,
// in column order.
Result<void, Sqlite::Error> bind(Sqlite::Statement& statement, const NativeContextRecord& record, int first = 1);

// The record in columns `first` to `first + 7` of the current row.
NativeContextRecord record(const Sqlite::Statement& statement, int first = 0);

// A database the store cannot take: a version it does not know, or one
// that holds tables without any version.
using SchemaError = std::variant<MeetingContextError, Sqlite::Error>;

QString description(const SchemaError& error);

// Makes the layout of `version` in an empty database and records it. The
// store only ever makes the current version; tests make the first.
Result<void, Sqlite::Error> create(Sqlite::Connection& connection, int version);

// Brings the database to the current version in one immediate transaction
// that reads the version again under the write lock, so two processes never
// migrate twice: an empty database gets the current layout, a version-1
// database gets the MorningRecord table and keeps every row as it was, a
// current one is left as it is. Any failure leaves the database unchanged.
Result<void, SchemaError> prepare(Sqlite::Connection& connection);

} // namespace tarnwick::ContextSchema
