/*
 * Creates history items for a meeting, records changes of their follow-up state, and maps items
 * and status events to and from JSON. `make` binds an item to its scope and fixes its expiry;
 * `setStatus` then keeps the state, the event list and the revision in step. The encoders and
 * decoders share their key names, so both sides have to change together.
 */
#include "AdaptivePrep/LocalHistoryItem.h"

#include "Support/Text.h"

namespace tarnwick {

// The creation and evidence dates both start as `date`. Text over the limit is cut without an
// error, on a boundary between user-perceived characters. Fields not set here keep their defaults:
// not revoked, not discussed, state `unknown` and no status events.
LocalHistoryItem LocalHistoryItem::make(const AdaptiveScope& scope, HistoryKind kind, const QString& text, Instant date,
                                        int retentionDays, bool pinned, QStringList eligibleProfiles,
                                        std::vector<QUuid> sourceIDs)
{
    // Only these two kinds are marked as generated; every other kind is recorded as written by the
    // user.
    const bool generated = kind == HistoryKind::artifact || kind == HistoryKind::prompt;
    std::optional<Instant> expiresAt;
    // `retentionDays` is ignored for a pinned item. Otherwise 30 days give `date` plus 2,592,000
    // s. Multiplying as doubles avoids integer overflow, which 25,000 days would cause in a 32-bit
    // int.
    if (!pinned)
        expiresAt = Instant{date.secondsSinceReferenceDate + double(retentionDays) * 86400.0};
    return LocalHistoryItem{
        .id = QUuid::createUuid(),
        .revisionID = QUuid::createUuid(),
        .workspaceID = scope.workspaceID,
        .calendarBinding = scope.calendarBinding,
        .occurrenceID = scope.occurrenceID,
        .seriesID = scope.seriesID,
        .participants = scope.participants,
        .kind = kind,
        .text = Text::graphemePrefix(text, maximumTextLength),
        .provenance = generated ? QStringLiteral("generated_history") : QStringLiteral("user_authored"),
        .sourceIDs = std::move(sourceIDs),
        .createdAt = date,
        .evidenceDate = date,
        .expiresAt = expiresAt,
        .pinned = pinned,
        .eligibleProfiles = std::move(eligibleProfiles),
    };
}

// Adds an event even when the state stays the same, so the last event matches `state` after each
// call. The expiry and evidence date are untouched: a status change does not prolong an item's
// life.
void LocalHistoryItem::setStatus(FollowupState newState, Instant date)
{
    state = newState;
    statusEvents.push_back(FollowupStatusEvent{.state = newState, .date = date, .actor = QStringLiteral("user")});
    revisionID = QUuid::createUuid();
}

namespace json {

Value Codec<FollowupStatusEvent>::encode(const FollowupStatusEvent& e)
{
    return ObjectWriter().field("state", e.state).field("date", e.date).field("actor", e.actor).take();
}

FollowupStatusEvent Codec<FollowupStatusEvent>::decode(const Node& n)
{
    return FollowupStatusEvent{
        .state = n.required<FollowupState>("state"),
        .date = n.required<Instant>("date"),
        .actor = n.required<QString>("actor"),
    };
}

// `LocalContextSelector::encodedSize` measures this form, so a longer key or an added field leaves
// room for fewer items in a packet.
Value Codec<LocalHistoryItem>::encode(const LocalHistoryItem& i)
{
    return ObjectWriter()
        .field("id", i.id)
        .field("revisionID", i.revisionID)
        .field("workspaceID", i.workspaceID)
        .field("calendarBinding", i.calendarBinding)
        .field("occurrenceID", i.occurrenceID)
        .optional("seriesID", i.seriesID)
        .field("participants", i.participants)
        .field("kind", i.kind)
        .field("text", i.text)
        .field("provenance", i.provenance)
        .field("sourceIDs", i.sourceIDs)
        .field("createdAt", i.createdAt)
        .field("evidenceDate", i.evidenceDate)
        .optional("expiresAt", i.expiresAt)
        .field("pinned", i.pinned)
        .field("eligibleProfiles", i.eligibleProfiles)
        .field("revoked", i.revoked)
        .field("state", i.state)
        .field("statusEvents", i.statusEvents)
        .field("discussed", i.discussed)
        .take();
}

LocalHistoryItem Codec<LocalHistoryItem>::decode(const Node& n)
{
    // Values are taken as they stand, without the text limit or the expiry rule of `make`. An
    // unpinned item without `expiresAt` can therefore be decoded, but the context selector will
    // not choose it.
    return LocalHistoryItem{
        .id = n.required<QUuid>("id"),
        .revisionID = n.required<QUuid>("revisionID"),
        .workspaceID = n.required<QUuid>("workspaceID"),
        .calendarBinding = n.required<QString>("calendarBinding"),
        .occurrenceID = n.required<QString>("occurrenceID"),
        .seriesID = n.optional<QString>("seriesID"),
        .participants = n.required<QStringList>("participants"),
        .kind = n.required<HistoryKind>("kind"),
        .text = n.required<QString>("text"),
        .provenance = n.required<QString>("provenance"),
        .sourceIDs = n.required<std::vector<QUuid>>("sourceIDs"),
        .createdAt = n.required<Instant>("createdAt"),
        .evidenceDate = n.required<Instant>("evidenceDate"),
        .expiresAt = n.optional<Instant>("expiresAt"),
        .pinned = n.required<bool>("pinned"),
        .eligibleProfiles = n.required<QStringList>("eligibleProfiles"),
        .revoked = n.required<bool>("revoked"),
        .state = n.required<FollowupState>("state"),
        .statusEvents = n.required<std::vector<FollowupStatusEvent>>("statusEvents"),
        .discussed = n.required<bool>("discussed"),
    };
}

} // namespace json

} // namespace tarnwick
