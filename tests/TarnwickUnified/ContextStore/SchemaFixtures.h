/*
 * Builds sample rows for the store's tables and moves them in and out of a database through plain
 * SQL, apart from the store's own session code. `rowsOf` makes the expected rows, `insertAll`
 * writes them, and `readAll` or `readEvery` reads them back for comparison. The tables must exist
 * before a write or a read, and the version passed must not be later than the one the database
 * holds.
 */
#pragma once

#include "ContextStore/ContextSchema.h"
#include "ContextStore/NativeContextRecord.h"
#include "Platform/Sqlite.h"

#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tarnwick::schemafixtures {

// Two rows of each entity up to `version`: one with every link set, one with
// empty links and the default expiry, which must read back as such.
inline std::map<QString, std::vector<NativeContextRecord>> rowsOf(int version)
{
    std::map<QString, std::vector<NativeContextRecord>> rows;
    int serial = 0;
    for (const NativeContextEntity& entity : ContextSchema::entities(version)) {
        const QString name = entity.name;
        ++serial;
        // With serial 1 the first row's id ends in 01 and its expiry is 812.25, a fraction a
        // double holds exactly. The payload carries a zero byte, so a read that stops at a
        // terminator loses the rest. The second id starts with F and sorts after the first, which
        // matches the order `readAll` returns.
        rows[name] = {
            NativeContextRecord{
                .id = QStringLiteral("00000000-0000-4000-8000-0000000000%1").arg(serial, 2, 10, QLatin1Char('0')),
                .namespaceID = QStringLiteral("11111111-1111-4111-8111-111111111111"),
                .payload = QByteArray("sealed ") + name.toUtf8() + QByteArray(1, '\0') + QByteArray(300, char(serial)),
                .metadata = {.expiresAt = Instant{812.25 * serial},
                             .occurrenceID = QStringLiteral("occurrence-%1").arg(serial),
                             .seriesID = QStringLiteral("series-%1").arg(serial),
                             .peopleIDs = QByteArray(R"(["a","b"])"),
                             .snapshotID = QStringLiteral("snapshot-%1").arg(serial)},
            },
            NativeContextRecord{
                .id = QStringLiteral("FFFFFFFF-0000-4000-8000-0000000000%1").arg(serial, 2, 10, QLatin1Char('0')),
                .namespaceID = QStringLiteral("22222222-2222-4222-8222-222222222222"),
                .payload = QByteArray(1, char(serial)),
                .metadata = {},
            },
        };
    }
    return rows;
}

inline std::string insertSql(const QString& entity)
{
    // The eight placeholders are filled by position, so the order of `ContextSchema::columns` must
    // stay that of `ContextSchema::bind`. A table name cannot be a bound parameter, hence the
    // quotes.
    return "INSERT INTO \"" + entity.toStdString() + "\" (" + ContextSchema::columns + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
}

inline void insert(Sqlite::Connection& db, const QString& entity, const NativeContextRecord& record)
{
    // A failed assertion leaves only this function; `insertAll` goes on with the next row.
    auto statement = db.prepare(insertSql(entity));
    ASSERT_TRUE(statement) << statement.error().description().toStdString();
    ASSERT_TRUE(ContextSchema::bind(*statement, record));
    const auto ran = statement->run();
    ASSERT_TRUE(ran) << ran.error().description().toStdString();
}

inline void insertAll(Sqlite::Connection& db, const std::map<QString, std::vector<NativeContextRecord>>& rows)
{
    for (const auto& [entity, records] : rows) {
        for (const NativeContextRecord& record : records)
            insert(db, entity, record);
    }
}

// Every row of the entity, by id.
inline std::vector<NativeContextRecord> readAll(Sqlite::Connection& db, const QString& entity)
{
    std::vector<NativeContextRecord> rows;
    auto statement = db.prepare("SELECT " + std::string(ContextSchema::columns) + " FROM \"" + entity.toStdString() + "\" ORDER BY \"id\"");
    EXPECT_TRUE(statement) << statement.error().description().toStdString();
    if (!statement)
        return rows;
    while (statement->step().valueOr(false))
        rows.push_back(ContextSchema::record(*statement));
    return rows;
}

inline std::map<QString, std::vector<NativeContextRecord>> readEvery(Sqlite::Connection& db, int version)
{
    std::map<QString, std::vector<NativeContextRecord>> rows;
    // An entity without rows still gets an empty entry, so the map has the same keys as `rowsOf`
    // for the same version.
    for (const NativeContextEntity& entity : ContextSchema::entities(version))
        rows[QString(entity.name)] = readAll(db, entity.name);
    return rows;
}

} // namespace tarnwick::schemafixtures
