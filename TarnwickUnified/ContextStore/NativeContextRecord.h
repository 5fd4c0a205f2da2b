#pragma once

#include "MeetingBriefs/MeetingContextError.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <array>

namespace tarnwick {

// Bookkeeping kept in the clear beside a sealed payload, so the purge can
// follow the links between rows without any key. Neither this nor the
// record is ever written as JSON: together they are the columns of a row.
struct NativeContextMetadata {
    // The platform's distant past, 0001-01-01 00:00:00 UTC on the Julian
    // calendar: earlier than any real date.
    static constexpr Instant distantPast{-63114076800.0};

    // Snapshot rows: the moment after which the snapshot may be dropped. Other
    // rows keep the distant past, so they never count as "not yet expired".
    Instant expiresAt = distantPast;
    QString occurrenceID;  // Snapshot rows: the meeting's Occurrence row
    QString seriesID;      // Snapshot rows: the meeting's Series row; empty without a series
    QByteArray peopleIDs;  // Snapshot rows: UTF-8 JSON array of the Person row ids, in the snapshot's order
    QString snapshotID;    // BriefRevision rows: the Snapshot row the revision belongs to

    bool operator==(const NativeContextMetadata&) const = default;
};

// One stored row as the row session exchanges it. `id` and `namespaceID`
// are upper-case UUID text; `payload` is the sealed value.
struct NativeContextRecord {
    QString id;
    QString namespaceID;
    QByteArray payload;
    NativeContextMetadata metadata;

    bool operator==(const NativeContextRecord&) const = default;
};

// A row reduced to what opening its payload needs.
struct CipherRow {
    QUuid id;
    QUuid namespaceID;
    QByteArray data;

    // `storage` when the id or the namespace is not UUID text; the metadata
    // is not looked at.
    static Result<CipherRow, MeetingContextError> from(const NativeContextRecord& record);

    bool operator==(const CipherRow&) const = default;
};

// One kind of row: its entity name (the session's entity argument and the
// table's name) and its sealing purpose, the middle of the authenticated
// data. MorningRecord rows have no purpose of the kind: each is sealed under
// its own record's name (NativeContextPurposes), so two records cannot be
// exchanged.
struct NativeContextEntity {
    QLatin1String name;
    QLatin1String purpose;
};

namespace NativeContextEntities {

inline constexpr NativeContextEntity profile{QLatin1String("Profile"), QLatin1String("profile")};
inline constexpr NativeContextEntity person{QLatin1String("Person"), QLatin1String("person")};
inline constexpr NativeContextEntity fact{QLatin1String("Fact"), QLatin1String("fact")};
inline constexpr NativeContextEntity series{QLatin1String("Series"), QLatin1String("series")};
inline constexpr NativeContextEntity occurrence{QLatin1String("Occurrence"), QLatin1String("occurrence")};
inline constexpr NativeContextEntity snapshot{QLatin1String("Snapshot"), QLatin1String("snapshot")};
inline constexpr NativeContextEntity briefRevision{QLatin1String("BriefRevision"), QLatin1String("brief")};
inline constexpr NativeContextEntity morningRecord{QLatin1String("MorningRecord"), QLatin1String()};

// The eight kinds in their fixed order, the order in which whole-namespace
// operations visit them.
inline constexpr std::array<NativeContextEntity, 8> all()
{
    return {profile, person, fact, series, occurrence, snapshot, briefRevision, morningRecord};
}

} // namespace NativeContextEntities

// The sealing purposes of the four morning records.
namespace NativeContextPurposes {

inline constexpr QLatin1String morningLedger("morning-ledger-v1");
inline constexpr QLatin1String morningPrompt("morning-prompt-v1");
inline constexpr QLatin1String morningPublication("morning-publication-v1");
inline constexpr QLatin1String morningLegacy("morning-legacy-v1");

} // namespace NativeContextPurposes

} // namespace tarnwick
