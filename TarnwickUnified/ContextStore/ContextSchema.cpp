#include "ContextStore/ContextSchema.h"

#include <sqlite3.h>

namespace tarnwick::ContextSchema {

namespace contextschema {

std::string tableDefinition(const NativeContextEntity& entity)
{
    const std::string name = table(entity);
    const std::string index = '"' + std::string(entity.name.data(), std::size_t(entity.name.size())) + "_namespace\"";
    // STRICT: a value of the wrong type is refused instead of kept as whatever it was.
    return "CREATE TABLE " + name +
           " (\"id\" TEXT NOT NULL UNIQUE, \"namespace\" TEXT NOT NULL, \"payload\" BLOB NOT NULL, "
           "\"expiresAt\" REAL NOT NULL, \"occurrenceID\" TEXT NOT NULL, \"seriesID\" TEXT NOT NULL, "
           "\"peopleIDs\" BLOB NOT NULL, \"snapshotID\" TEXT NOT NULL) STRICT;\n"
           "CREATE INDEX " +
           index + " ON " + name + " (\"namespace\");\n";
}

Result<void, Sqlite::Error> createTable(Sqlite::Connection& connection, const NativeContextEntity& entity)
{
    return connection.execute(tableDefinition(entity));
}

// The version is a number of our own, never text from outside.
Result<void, Sqlite::Error> recordVersion(Sqlite::Connection& connection, int version)
{
    return connection.execute("PRAGMA user_version = " + std::to_string(version));
}

Result<bool, Sqlite::Error> isEmpty(Sqlite::Connection& connection)
{
    auto count = connection.prepare("SELECT count(*) FROM sqlite_schema");
    if (!count)
        return Failure{count.error()};
    auto row = count->step();
    if (!row)
        return Failure{row.error()};
    return *row && count->integer(0) == 0;
}

} // namespace contextschema

QLatin1String identifier(int version)
{
    switch (version) {
    case 1:
        return QLatin1String("1.0.0");
    case 2:
        return QLatin1String("2.0.0");
    default:
        return QLatin1String();
    }
}

std::span<const NativeContextEntity> entities(int version)
{
    static const auto all = NativeContextEntities::all();
    switch (version) {
    case 1:
        return std::span(all).first(7);
    case 2:
        return std::span(all);
    default:
        return {};
    }
}

std::optional<NativeContextEntity> entityNamed(QStringView name)
{
    for (const NativeContextEntity& entity : entities(currentVersion)) {
        if (name == entity.name)
            return entity;
    }
    return std::nullopt;
}

std::string table(const NativeContextEntity& entity)
{
    return '"' + std::string(entity.name.data(), std::size_t(entity.name.size())) + '"';
}

Result<void, Sqlite::Error> bind(Sqlite::Statement& statement, const NativeContextRecord& record, int first)
{
    const NativeContextMetadata& metadata = record.metadata;
    for (auto bound : {statement.bind(first, record.id), statement.bind(first + 1, record.namespaceID),
                       statement.bind(first + 2, record.payload), statement.bind(first + 3, metadata.expiresAt.secondsSinceReferenceDate),
                       statement.bind(first + 4, metadata.occurrenceID), statement.bind(first + 5, metadata.seriesID),
                       statement.bind(first + 6, metadata.peopleIDs), statement.bind(first + 7, metadata.snapshotID)}) {
        if (!bound)
            return bound;
    }
    return Success{};
}

NativeContextRecord record(const Sqlite::Statement& statement, int first)
{
    return NativeContextRecord{
        .id = statement.text(first),
        .namespaceID = statement.text(first + 1),
        .payload = statement.bytes(first + 2),
        .metadata =
            NativeContextMetadata{
                .expiresAt = Instant{statement.real(first + 3)},
                .occurrenceID = statement.text(first + 4),
                .seriesID = statement.text(first + 5),
                .peopleIDs = statement.bytes(first + 6),
                .snapshotID = statement.text(first + 7),
            },
    };
}

QString description(const SchemaError& error)
{
    if (const auto* context = std::get_if<MeetingContextError>(&error))
        return errorDescription(*context);
    return std::get<Sqlite::Error>(error).description();
}

Result<void, Sqlite::Error> create(Sqlite::Connection& connection, int version)
{
    if (entities(version).empty())
        return Failure{Sqlite::Error{.code = SQLITE_ERROR, .message = QStringLiteral("unknown schema version %1").arg(version)}};
    auto transaction = Sqlite::Transaction::begin(connection, Sqlite::Transaction::Kind::immediate);
    if (!transaction)
        return Failure{transaction.error()};
    for (const NativeContextEntity& entity : entities(version)) {
        if (auto made = contextschema::createTable(connection, entity); !made)
            return made;
    }
    if (auto recorded = contextschema::recordVersion(connection, version); !recorded)
        return recorded;
    return transaction->commit();
}

Result<void, SchemaError> prepare(Sqlite::Connection& connection)
{
    const auto fail = [](Sqlite::Error error) { return Failure<SchemaError>{std::move(error)}; };

    // 1. The write lock first, then the version, so no other process
    // migrates between the read and the change.
    auto transaction = Sqlite::Transaction::begin(connection, Sqlite::Transaction::Kind::immediate);
    if (!transaction)
        return fail(transaction.error());
    auto version = connection.userVersion();
    if (!version)
        return fail(version.error());

    // 2. A new database gets the current layout; an unversioned one with
    // tables is not ours and is left alone.
    if (*version == 0) {
        auto empty = contextschema::isEmpty(connection);
        if (!empty)
            return fail(empty.error());
        if (!*empty)
            return Failure<SchemaError>{MeetingContextError::storage};
        for (const NativeContextEntity& entity : entities(currentVersion)) {
            if (auto made = contextschema::createTable(connection, entity); !made)
                return fail(made.error());
        }
    } else if (*version == firstVersion) {
        // 3. Version 1 gains the empty MorningRecord table; nothing else changes.
        for (const NativeContextEntity& entity : entities(currentVersion).subspan(entities(firstVersion).size())) {
            if (auto made = contextschema::createTable(connection, entity); !made)
                return fail(made.error());
        }
    } else if (*version == currentVersion) {
        return Success{};
    } else {
        // A later build's layout: reading it could lose what this one does not know.
        return Failure<SchemaError>{MeetingContextError::storage};
    }

    // 4. The new version, in the same commit as the layout.
    if (auto recorded = contextschema::recordVersion(connection, currentVersion); !recorded)
        return fail(recorded.error());
    if (auto committed = transaction->commit(); !committed)
        return fail(committed.error());
    return Success{};
}

} // namespace tarnwick::ContextSchema
