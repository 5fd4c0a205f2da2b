/*
 * Converts a BriefReadiness record to JSON and back, for storage between runs. encode and decode
 * mirror each other key by key, so a key changed on one side only breaks the round trip or loses a
 * value.
 */
#include "AssistantRuntimes/BriefReadiness.h"

namespace tarnwick::json {

// The date form reaches the nested fields through the writer, so "checked" and "degradedUntil"
// come out in the same form.
Value Codec<BriefReadiness>::encode(const BriefReadiness& value, DateForm dates)
{
    return ObjectWriter(dates)
        .field("ready", value.ready)
        .field("reason", value.reason)
        .field("checked", value.checked)
        .field("failures", value.failures)
        .optional("degradedUntil", value.degradedUntil)
        .optional("executable", value.executable)
        .optional("version", value.version)
        .optional("details", value.details)
        .optional("transientFailure", value.transientFailure)
        .take();
}

// Designated initializers must follow the declaration order of the struct, so a field moved there
// has to move here too.
BriefReadiness Codec<BriefReadiness>::decode(const Node& node)
{
    return BriefReadiness{
        .ready = node.required<bool>("ready"),
        .reason = node.required<QString>("reason"),
        .checked = node.required<Instant>("checked"),
        .failures = node.required<qint64>("failures"),
        .degradedUntil = node.optional<Instant>("degradedUntil"),
        .executable = node.optional<QString>("executable"),
        .version = node.optional<QString>("version"),
        .details = node.optional<AssistantReadinessDetails>("details"),
        .transientFailure = node.optional<bool>("transientFailure"),
    };
}

} // namespace tarnwick::json
