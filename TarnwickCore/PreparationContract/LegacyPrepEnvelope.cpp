/*
 * Derives a stable history record id from a legacy brief's cache key and converts the envelope of
 * such a brief to and from JSON. Encoding and decoding use the same six keys, so a key changed on
 * one side has to change on the other.
 */
#include "PreparationContract/LegacyPrepEnvelope.h"

namespace tarnwick {

Result<QUuid, AdaptiveError> legacyRecordID(const QString& cacheKey)
{
    if (cacheKey.size() < 32)
        return Failure{AdaptiveError::corrupt};
    // The key 00112233445566778899aabbccddeeff becomes 00112233-4455-6677-8899-aabbccddeeff.
    // Characters past the 32nd are ignored, so keys that share their first 32 give the same id.
    const QString digits = cacheKey.first(32);
    const QString grouped = digits.first(8) + u'-' + digits.sliced(8, 4) + u'-' + digits.sliced(12, 4) + u'-'
        + digits.sliced(16, 4) + u'-' + digits.sliced(20);
    // QUuid reads anything but hexadecimal digits as the nil id, and the
    // store would read a record under the nil id back as broken.
    const QUuid id = QUuid::fromString(grouped);
    if (id.isNull())
        return Failure{AdaptiveError::corrupt};
    return id;
}

namespace json {

Value Codec<LegacyPrepEnvelope>::encode(const LegacyPrepEnvelope& e)
{
    return ObjectWriter()
        .field("schemaVersion", e.schemaVersion)
        .field("brief", e.brief)
        .optional("scope", e.scope)
        .optional("recipeRevisionID", e.recipeRevisionID)
        .optional("promptSnapshot", e.promptSnapshot)
        .field("quarantined", e.quarantined)
        .take();
}

LegacyPrepEnvelope Codec<LegacyPrepEnvelope>::decode(const Node& n)
{
    return LegacyPrepEnvelope{
        .schemaVersion = n.required<QString>("schemaVersion"),
        .brief = n.required<ValidatedBrief>("brief"),
        .scope = n.optional<AdaptiveScope>("scope"),
        .recipeRevisionID = n.optional<QUuid>("recipeRevisionID"),
        .promptSnapshot = n.optional<QString>("promptSnapshot"),
        .quarantined = n.required<bool>("quarantined"),
    };
}

} // namespace json

} // namespace tarnwick
