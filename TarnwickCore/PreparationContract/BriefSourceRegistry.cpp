/*
 * Turns the excerpts of an evidence ledger into a registry of cited sources, tied to one meeting
 * occurrence and one snapshot, and converts that registry to and from JSON. Building copies the
 * identity and times first, then filters the excerpts into records. Those copied values are what
 * the match check later compares with a brief, so they must survive storage unchanged.
 */
#include "PreparationContract/BriefSourceRegistry.h"

#include "MeetingBriefs/MeetingContextPolicy.h"
#include "Support/JsonUuid.h"

#include <set>

namespace tarnwick {

// The only failure is a snapshot of another occurrence. A ledger without excerpts still gives a
// registry with identity, times and expiry, but no records.
Result<BriefSourceRegistry, MeetingContextError> BriefSourceRegistry::build(const EvidenceLedger& evidence, const Event& event,
                                                                            const MeetingContextSnapshot& snapshot, Instant observedAt,
                                                                            const std::optional<QString>& body)
{
    // 1. The snapshot must be of this occurrence, exactly.
    if (snapshot.occurrenceID != event.id)
        return Failure{MeetingContextError::scope};
    // 2. Identity and times.
    BriefSourceRegistry registry;
    registry.m_namespace = snapshot.namespaceID;
    registry.m_snapshotID = snapshot.id;
    registry.m_occurrenceID = event.id;
    // The times are copied, not looked up later, so a brief written for other times of the same
    // occurrence no longer matches.
    registry.m_start = event.start;
    registry.m_end = event.end;
    registry.m_observedAt = observedAt;
    // 3. The body it belongs to.
    if (body)
        registry.bodyID = MeetingContextPolicy::identifier(*body);
    // 4. Thirty days after the later of the meeting's end and the snapshot.
    registry.expiresAt = max(event.end, snapshot.createdAt) + lifetime;
    // 5. One record per cited source and link among the first 16 excerpts.
    if (!evidence.recordExcerpts)
        return registry;
    const auto& excerpts = *evidence.recordExcerpts;
    std::set<QUuid> seen;
    // The limit counts excerpts looked at, not records kept. If the first 16 of 20 excerpts repeat
    // two sources, at most two records result and the last four add none.
    for (std::size_t i = 0; i < excerpts.size() && i < maximumRecords; ++i) {
        const auto& excerpt = excerpts[i];
        // 5.1 The ledger's one text for it.
        const auto text = evidence.originalExcerpt(excerpt.sourceID, excerpt.url);
        if (!text)
            continue;
        // 5.2 A stable id, once.
        const QUuid id = MeetingContextPolicy::identifier(uuidText(snapshot.id) + QLatin1Char(':') + excerpt.sourceID + QLatin1Char(':') + excerpt.url);
        // The id is made from snapshot, source and link, not from the text, so a second excerpt
        // for the same source and link is dropped here.
        if (!seen.insert(id).second)
            continue;
        // 5.3 Title and date, when the whole ledger agrees on one.
        std::set<QString> titles;
        std::set<Instant> dates;
        // This pass covers the whole ledger, beyond the first 16, so a later excerpt can supply a
        // missing title or spoil an agreed one. "Plan", none and "Plan" give "Plan"; "Plan" and
        // "Plan B" give no title.
        for (const auto& other : excerpts) {
            if (other.sourceID != excerpt.sourceID || other.url != excerpt.url)
                continue;
            if (other.title)
                titles.insert(*other.title);
            if (other.updatedAt)
                dates.insert(*other.updatedAt);
        }
        Record record{id, excerpt.sourceID, excerpt.url, *text, std::nullopt, std::nullopt};
        if (titles.size() == 1)
            record.title = *titles.begin();
        // A date equal to the observation is kept, a later one is dropped. Agreement is tested
        // first, so one earlier and one later date leave the record undated.
        if (dates.size() == 1 && !(*dates.begin() > observedAt))
            record.updatedAt = *dates.begin();
        // 5.4 Keep it.
        registry.m_records.push_back(std::move(record));
    }
    return registry;
}

bool BriefSourceRegistry::matches(const BriefDocument& document, const QUuid& namespaceID, const QUuid& snapshotID) const
{
    // Start and end must be equal, so a meeting moved by one minute fails. A brief generated at
    // the very moment of observation still passes.
    return m_namespace == namespaceID && m_snapshotID == snapshotID && m_occurrenceID == document.eventUID && m_start == document.start
        && m_end == document.end && !(m_observedAt > document.generatedAt);
}

namespace json {

Value Codec<BriefSourceRegistry::Record>::encode(const BriefSourceRegistry::Record& r)
{
    return ObjectWriter()
        .field("id", r.id)
        .field("service", r.service)
        .field("url", r.url)
        .field("excerpt", r.excerpt)
        .optional("title", r.title)
        .optional("updatedAt", r.updatedAt)
        .take();
}

BriefSourceRegistry::Record Codec<BriefSourceRegistry::Record>::decode(const Node& node)
{
    // Filled by position: service, url and excerpt are all strings, so a changed order would
    // compile and mix them up.
    return {node.required<QUuid>("id"),        node.required<QString>("service"), node.required<QString>("url"),
            node.required<QString>("excerpt"), node.optional<QString>("title"),   node.optional<Instant>("updatedAt")};
}

Value Codec<BriefSourceRegistry>::encode(const BriefSourceRegistry& r)
{
    return ObjectWriter()
        .field("namespace", r.m_namespace)
        .field("snapshotID", r.m_snapshotID)
        .field("occurrenceID", r.m_occurrenceID)
        .field("start", r.m_start)
        .field("end", r.m_end)
        .field("observedAt", r.m_observedAt)
        .optional("bodyID", r.bodyID)
        .optional("expiresAt", r.expiresAt)
        .field("records", r.m_records)
        .take();
}

BriefSourceRegistry Codec<BriefSourceRegistry>::decode(const Node& node)
{
    // The private default constructor and members are open to this codec through the friend
    // declaration. The record limit and the one-record-per-link rule are applied in build; here
    // the stored records are taken as they are.
    BriefSourceRegistry r;
    r.m_namespace = node.required<QUuid>("namespace");
    r.m_snapshotID = node.required<QUuid>("snapshotID");
    r.m_occurrenceID = node.required<QString>("occurrenceID");
    r.m_start = node.required<Instant>("start");
    r.m_end = node.required<Instant>("end");
    r.m_observedAt = node.required<Instant>("observedAt");
    r.bodyID = node.optional<QUuid>("bodyID");
    r.expiresAt = node.optional<Instant>("expiresAt");
    r.m_records = node.required<std::vector<BriefSourceRegistry::Record>>("records");
    return r;
}

} // namespace json

} // namespace tarnwick
