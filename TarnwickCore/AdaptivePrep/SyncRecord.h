#pragma once

#include "AdaptivePrep/AdaptiveError.h"
#include "AdaptivePrep/SyncEnvelope.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnwick {

// One synced envelope as a record of the sync server: named by the
// envelope's id, typed by its operation, its payload the envelope's
// canonical JSON in the protected field.
struct SyncRecord {
    QString name;           // upper-case UUID text of the envelope's id
    QString type;           // `revisionType`, or `tombstoneType` for a deletion
    int schemaVersion = 0;
    std::optional<QByteArray> payload; // none: the record has no protected field

    bool operator==(const SyncRecord&) const = default;

    static constexpr auto revisionType = "PrepRevision";
    static constexpr auto tombstoneType = "PrepTombstone";
    static constexpr int currentSchemaVersion = 2;
    // A received payload larger than this is refused unread.
    static constexpr qsizetype maximumPayloadBytes = 1048576;

    // Fails only when the envelope cannot be encoded.
    static Result<SyncRecord, json::EncodeError> of(const SyncEnvelope& envelope);

    // The envelope a received record carries. `corrupt` when the payload is
    // missing or too large, the type or schema version is not one this
    // program writes, the payload does not decode, or the type disagrees
    // with the envelope's operation.
    Result<SyncEnvelope, AdaptiveError> envelope() const;
};

} // namespace tarnwick
