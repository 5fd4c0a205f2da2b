/*
 * Wraps an envelope as a server record and unwraps it again. The operation is stated twice, in the
 * record's type and inside its payload, and `typeOf` links the two in both directions. Every
 * refusal while unwrapping gives the same `corrupt`.
 */
#include "AdaptivePrep/SyncRecord.h"

#include "AdaptivePrep/PromptPlaceholders.h"
#include "Support/JsonUuid.h"

namespace tarnwick {

namespace {

// An unknown operation also maps to the revision type; refusing it is left to
// `SyncEnvelope::validate`.
QString typeOf(const QString& operation)
{
    return QLatin1String(operation == QLatin1String("delete") ? SyncRecord::tombstoneType : SyncRecord::revisionType);
}

} // namespace

Result<SyncRecord, json::EncodeError> SyncRecord::of(const SyncEnvelope& envelope)
{
    auto encoded = PromptCompiler::canonical(envelope);
    if (!encoded)
        return Failure{encoded.error()};
    return SyncRecord{.name = uuidText(envelope.id),
                      .type = typeOf(envelope.operation),
                      .schemaVersion = currentSchemaVersion,
                      .payload = QByteArray::fromStdString(*encoded)};
}

Result<SyncEnvelope, AdaptiveError> SyncRecord::envelope() const
{
    const Failure corrupt{AdaptiveError::corrupt};
    if (!payload || payload->size() > maximumPayloadBytes)
        return corrupt;
    if ((type != QLatin1String(revisionType) && type != QLatin1String(tombstoneType))
        || schemaVersion != currentSchemaVersion)
        return corrupt;
    auto decoded = json::decode<SyncEnvelope>(std::string_view(payload->constData(), std::size_t(payload->size())));
    if (!decoded)
        return corrupt;
    // For example, a "PrepTombstone" record whose payload says "upsert" is refused.
    if (typeOf(decoded->operation) != type)
        return corrupt;
    return std::move(*decoded);
}

} // namespace tarnwick
