#pragma once

#include "AssistantRuntimes/AssistantReadinessDetails.h"
#include "Support/Instant.h"
#include "Support/Json.h"

#include <QString>

#include <optional>

namespace tarnwick {

// The recorded readiness of one assistant writer, as kept in
// "state/providers.json". Which values it gets is the brief controller's
// business; this is the record and its JSON form.
struct BriefReadiness {
    bool ready = false; // the writer can be used now
    QString reason;     // one status text for the user
    Instant checked;    // when this readiness was determined
    qint64 failures = 0;
    std::optional<Instant> degradedUntil;               // absent: not degraded
    std::optional<QString> executable;                  // absent: no agent program was checked
    std::optional<QString> version;                     // absent: the agent reported none
    std::optional<AssistantReadinessDetails> details;   // absent: recorded before the parts were kept
    std::optional<bool> transientFailure;               // absent: no failure recorded

    bool operator==(const BriefReadiness&) const = default;
};

namespace json {

// Keys are the field names. "ready", "reason", "checked" and "failures" are
// always written and required; the five optional ones are written only with
// a value and read as absent when missing or null. Dates take the caller's
// form (seconds since 2001 by default, as the providers file is written).
template <>
struct Codec<BriefReadiness> {
    static Value encode(const BriefReadiness& value, DateForm dates = DateForm::ReferenceSeconds);
    static BriefReadiness decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
