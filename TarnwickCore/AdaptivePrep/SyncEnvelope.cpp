/*
 * Checks sync envelopes and turns envelopes and sync policies into JSON objects and back. Decoding
 * only demands that the fields are present and readable, so an envelope of an unknown kind still
 * decodes; `validate` is the separate step that refuses it, and `SyncConflictState::admits` runs
 * it first. The encoder and decoder of a type name the same keys and must change together.
 */
#include "AdaptivePrep/SyncEnvelope.h"

namespace tarnwick {

const QStringList& SyncEnvelope::kinds()
{
    static const QStringList values{QStringLiteral("recipe"),   QStringLiteral("rule"),     QStringLiteral("preference"),
                                    QStringLiteral("activation"), QStringLiteral("outcome"), QStringLiteral("followup"),
                                    QStringLiteral("feedback"), QStringLiteral("artifact"), QStringLiteral("tombstone")};
    return values;
}

Result<void, AdaptiveError> SyncEnvelope::validate() const
{
    // Shared by all the checks, so a caller learns that the envelope was refused but not which
    // check refused it.
    const Failure outOfScope{AdaptiveError::scope};
    if (!kinds().contains(kind))
        return outOfScope;
    // The match is exact, case included. `SyncConflictState::receive` relies on it: whatever is
    // not "delete" is merged as an upsert.
    if (operation != QLatin1String("upsert") && operation != QLatin1String("delete"))
        return outOfScope;
    // The bound is inclusive and counts the raw bytes: 1048576 pass, 1048577 do not.
    if (payload.size() > maximumPayloadBytes)
        return outOfScope;
    if (accountNamespace.isEmpty())
        return outOfScope;
    return Success{};
}

Result<PrepSyncPolicy, AdaptiveError> PrepSyncPolicy::make(const QString& accountNamespace)
{
    if (accountNamespace.isEmpty())
        return Failure{AdaptiveError::provisioning};
    // Starts disabled and with a new random epoch, so two policies made for one namespace still
    // differ in epoch.
    PrepSyncPolicy policy;
    policy.namespace_ = accountNamespace;
    return policy;
}

namespace json {

Value Codec<SyncEnvelope>::encode(const SyncEnvelope& e)
{
    // `SyncConflictState::encoded` writes these keys by hand in this order, so a field added or
    // renamed here must change there too.
    return ObjectWriter()
        .field("id", e.id)
        .field("workspaceID", e.workspaceID)
        .field("recordID", e.recordID)
        .field("revisionID", e.revisionID)
        .field("accountNamespace", e.accountNamespace)
        .field("epoch", e.epoch)
        .field("kind", e.kind)
        .field("operation", e.operation)
        .field("payload", e.payload)
        .field("createdAt", e.createdAt)
        .take();
}

SyncEnvelope Codec<SyncEnvelope>::decode(const Node& n)
{
    // A deletion needs its "payload" key as well, with an empty value.
    return SyncEnvelope{
        .id = n.required<QUuid>("id"),
        .workspaceID = n.required<QUuid>("workspaceID"),
        .recordID = n.required<QUuid>("recordID"),
        .revisionID = n.required<QUuid>("revisionID"),
        .accountNamespace = n.required<QString>("accountNamespace"),
        .epoch = n.required<QUuid>("epoch"),
        .kind = n.required<QString>("kind"),
        .operation = n.required<QString>("operation"),
        .payload = n.required<QByteArray>("payload"),
        .createdAt = n.required<Instant>("createdAt"),
    };
}

Value Codec<PrepSyncPolicy>::encode(const PrepSyncPolicy& p)
{
    return ObjectWriter()
        .optional("partitionID", p.partitionID)
        .field("enabled", p.enabled)
        .field("history", p.history)
        .field("selectedHistory", p.selectedHistory)
        .field("namespace", p.namespace_)
        .field("epoch", p.epoch)
        .take();
}

PrepSyncPolicy Codec<PrepSyncPolicy>::decode(const Node& n)
{
    // Only "partitionID" may be absent. A missing "epoch" fails the decode, so the random default
    // never replaces a stored one.
    return PrepSyncPolicy{
        .partitionID = n.optional<QUuid>("partitionID"),
        .enabled = n.required<bool>("enabled"),
        .history = n.required<bool>("history"),
        .selectedHistory = n.required<std::set<QUuid>>("selectedHistory"),
        .namespace_ = n.required<QString>("namespace"),
        .epoch = n.required<QUuid>("epoch"),
    };
}

} // namespace json

} // namespace tarnwick
