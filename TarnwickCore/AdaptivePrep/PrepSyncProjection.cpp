/*
 * Decides whether a recipe, rule or history item may be synced and, if so, wraps its canonical
 * JSON in an envelope. A projection has three outcomes: an envelope, an empty optional when the
 * item is withheld, or a failure. The withholding checks run before the namespace check, so a
 * switched-off policy with an empty namespace yields nothing rather than an error. What passes
 * goes through upsert, which encodes it and fills the envelope; deletion skips the checks and the
 * payload.
 */
#include "AdaptivePrep/PrepSyncProjection.h"

#include "AdaptivePrep/PromptPlaceholders.h"

namespace tarnwick::PrepSyncProjection {

namespace {

// Leaves recordID, revisionID, kind and operation for the caller to set. The id is new on each
// call, so projecting one revision twice gives two envelopes that agree in recordID and revisionID
// but not in id.
SyncEnvelope envelope(const QUuid& workspaceID, const PrepSyncPolicy& policy, Instant date)
{
    return SyncEnvelope{.id = QUuid::createUuid(),
                        .workspaceID = policy.partitionID.value_or(workspaceID),
                        .accountNamespace = policy.namespace_,
                        .epoch = policy.epoch,
                        .createdAt = date};
}

template <class T>
Result<QByteArray, ProjectionError> canonicalPayload(const T& record)
{
    auto encoded = PromptCompiler::canonical(record);
    if (!encoded)
        return Failure{ProjectionError{encoded.error()}};
    return QByteArray::fromStdString(*encoded);
}

const Failure<ProjectionError> notProvisioned{ProjectionError{AdaptiveError::provisioning}};

// `record`, encoded canonically, as revision `revisionID` of record `recordID`.
template <class T>
Projection upsert(const T& record, QString kind, const QUuid& recordID, const QUuid& revisionID,
    const QUuid& workspaceID, const PrepSyncPolicy& policy, Instant date)
{
    auto payload = canonicalPayload(record);
    if (!payload)
        return Failure{payload.error()};
    auto e = envelope(workspaceID, policy, date);
    e.recordID = recordID;
    e.revisionID = revisionID;
    e.kind = std::move(kind);
    e.operation = QStringLiteral("upsert");
    e.payload = std::move(*payload);
    return std::optional{std::move(e)};
}

} // namespace

Projection recipe(const MeetingRecipe& recipe, const QUuid& workspaceID, const PrepSyncPolicy& policy, Instant date)
{
    // 1-2. Sync on, and only the user's own revisions.
    if (!policy.enabled || recipe.author == QLatin1String(builtInAuthor))
        return std::optional<SyncEnvelope>{};
    if (policy.namespace_.isEmpty())
        return notProvisioned;
    // 3-4. Valid, and without this device's learning state.
    auto validated = recipe.validated();
    if (!validated)
        return Failure{ProjectionError{validated.error()}};
    // The value validated() returned is what gets sent; the caller's recipe keeps its learning
    // mode and feedback ids.
    MeetingRecipe copy = std::move(*validated);
    copy.learningMode = PrepLearning::off;
    copy.feedbackIDs.clear();
    // 5-6. Each revision is a record of its own.
    return upsert(copy, QStringLiteral("recipe"), copy.revisionID, copy.revisionID, workspaceID, policy, date);
}

Projection rule(const MeetingRule& rule, const QUuid& workspaceID, const PrepSyncPolicy& policy, Instant date)
{
    // 1-2. Sync on, and no rule that names people, roles or series at its top level.
    if (!policy.enabled)
        return std::optional<SyncEnvelope>{};
    for (const auto& condition : rule.all) {
        // One match withholds the whole rule; the condition is not cut out, which would change
        // what the rule says.
        if (condition.field == QLatin1String("participant") || condition.field == QLatin1String("relationship")
            || condition.field == QLatin1String("series"))
            return std::optional<SyncEnvelope>{};
    }
    if (policy.namespace_.isEmpty())
        return notProvisioned;
    // 3-5. Valid, sent unchanged under its revision.
    if (auto valid = rule.validate(); !valid)
        return Failure{ProjectionError{valid.error()}};
    return upsert(rule, QStringLiteral("rule"), rule.revisionID, rule.revisionID, workspaceID, policy, date);
}

Projection history(const LocalHistoryItem& item, const PrepSyncPolicy& policy, Instant date, bool demo)
{
    // 1-6. Not in demo mode; history opted in; this item chosen, live and shareable.
    if (demo || !policy.enabled || !policy.history || !policy.selectedHistory.contains(item.id) || item.revoked)
        return std::optional<SyncEnvelope>{};
    if (item.kind == HistoryKind::observation || item.kind == HistoryKind::prompt || item.kind == HistoryKind::legacy)
        return std::optional<SyncEnvelope>{};
    // An expiry decides alone; pinned counts just when there is none. With an expiry of 1000, a
    // date of 999 is live and 1000 is not, since the comparison is strict.
    const bool live = item.expiresAt ? item.expiresAt->secondsSinceReferenceDate > date.secondsSinceReferenceDate
                                     : item.pinned;
    if (!live)
        return std::optional<SyncEnvelope>{};
    if (policy.namespace_.isEmpty())
        return notProvisioned;
    // 7-9. In the partition, without this device's profile bindings.
    LocalHistoryItem copy = item;
    // The same choice envelope() makes, so payload and envelope name one workspace.
    copy.workspaceID = policy.partitionID.value_or(item.workspaceID);
    copy.eligibleProfiles.clear();
    // Keyed by item id, not revision, so later revisions of an item share one record, unlike
    // recipes and rules.
    return upsert(copy, rawText(item.kind), item.id, item.revisionID, item.workspaceID, policy, date);
}

// The id must be the one the upsert used as recordID: the revision id for a recipe or rule, the
// item id for history.
SyncEnvelope deletion(const QUuid& workspaceID, const QUuid& id, const PrepSyncPolicy& policy, Instant date)
{
    auto e = envelope(workspaceID, policy, date);
    e.recordID = id;
    e.revisionID = QUuid::createUuid();
    e.kind = QStringLiteral("tombstone");
    e.operation = QStringLiteral("delete");
    return e;
}

} // namespace tarnwick::PrepSyncProjection
