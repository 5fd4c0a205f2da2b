#pragma once

#include "Support/Instant.h"
#include "Support/Json.h"

#include <QString>

namespace tarnwick {

// One generated context line of the timeline, kept for seven days under the
// key of the meeting and the generator's inputs.
struct CachedTimelineContext {
    static constexpr double lifetimeSeconds = 604800;

    QString key;
    QString text;
    Instant generatedAt;

    Instant expiresAt() const { return generatedAt + lifetimeSeconds; }
    bool operator==(const CachedTimelineContext&) const = default;
};

namespace json {

template <>
struct Codec<CachedTimelineContext> {
    static Value encode(const CachedTimelineContext& value, DateForm dates = DateForm::ReferenceSeconds);
    static CachedTimelineContext decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
