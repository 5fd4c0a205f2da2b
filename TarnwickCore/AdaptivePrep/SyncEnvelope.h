#pragma once

#include "AdaptivePrep/AdaptiveError.h"
#include "Support/Instant.h"
#include "Support/JsonBytes.h"
#include "Support/JsonSet.h"
#include "Support/JsonUuid.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>
#include <set>

namespace tarnwick {

// One revision of one synced record, or a deletion marker, with the
// partition, account namespace and epoch it belongs to. Decoding never
// validates; receivers call `validate()`.
struct SyncEnvelope {
    QUuid id = QUuid::createUuid();
    QUuid workspaceID; // the partition
    QUuid recordID;
    QUuid revisionID;
    QString accountNamespace;
    QUuid epoch;
    QString kind;      // "recipe", "rule", "preference", "activation", "outcome", "followup", "feedback", "artifact", "tombstone"
    QString operation; // "upsert" or "delete"
    QByteArray payload; // canonical JSON of the record; empty for deletions
    Instant createdAt;

    bool operator==(const SyncEnvelope&) const = default;

    static constexpr qsizetype maximumPayloadBytes = 1048576;

    static const QStringList& kinds();

    // The kind, the operation, the payload size and a non-empty namespace;
    // any failure is `scope`.
    Result<void, AdaptiveError> validate() const;
};

// A workspace's synchronisation settings.
struct PrepSyncPolicy {
    std::optional<QUuid> partitionID; // replaces the workspace id in envelopes when present
    bool enabled = false;
    bool history = false;
    std::set<QUuid> selectedHistory;
    QString namespace_; // JSON "namespace"
    QUuid epoch = QUuid::createUuid();

    bool operator==(const PrepSyncPolicy&) const = default;

    // Envelopes without an account namespace cannot be told apart between
    // accounts and fail validation on every receiver, so a policy without
    // one is refused (`provisioning`: sync is not set up) instead of made.
    static Result<PrepSyncPolicy, AdaptiveError> make(const QString& accountNamespace);
};

namespace json {
template <>
struct Codec<SyncEnvelope> {
    static Value encode(const SyncEnvelope& envelope);
    static SyncEnvelope decode(const Node& node);
};
template <>
struct Codec<PrepSyncPolicy> {
    static Value encode(const PrepSyncPolicy& policy);
    static PrepSyncPolicy decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
