/*
 * Converts a cached timeline line to and from JSON; the expiry is not stored, because expiresAt
 * derives it from generatedAt, so a changed lifetime also moves entries already saved.
 */
#include "PreparationContract/CachedTimelineContext.h"

namespace tarnwick::json {

Value Codec<CachedTimelineContext>::encode(const CachedTimelineContext& v, DateForm dates)
{
    return ObjectWriter(dates).field("key", v.key).field("text", v.text).field("generatedAt", v.generatedAt).take();
}

CachedTimelineContext Codec<CachedTimelineContext>::decode(const Node& node)
{
    return {.key = node.required<QString>("key"), .text = node.required<QString>("text"),
            .generatedAt = node.required<Instant>("generatedAt")};
}

} // namespace tarnwick::json
