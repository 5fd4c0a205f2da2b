/*
 * Picks the saved history items that go into one prompt packet, and works out which items fall
 * when others are removed. `select` filters with `eligible`, sorts what is left by priority, then
 * walks it once, copying items while the limits on count, bytes, follow-ups and other occurrences
 * hold. `invalidatedIDs` is independent of that path and follows `sourceIDs` links. Nothing is
 * kept between calls.
 */
#include "AdaptivePrep/LocalContextSelector.h"

#include <algorithm>

namespace tarnwick {

namespace json {

Value Codec<LocalContextPacket>::encode(const LocalContextPacket& p)
{
    return ObjectWriter()
        .field("items", p.items)
        .field("omitted", p.omitted)
        .field("evidenceCutoff", p.evidenceCutoff)
        .take();
}

LocalContextPacket Codec<LocalContextPacket>::decode(const Node& n)
{
    return LocalContextPacket{
        .items = n.required<std::vector<LocalHistoryItem>>("items"),
        .omitted = n.required<int>("omitted"),
        .evidenceCutoff = n.required<Instant>("evidenceCutoff"),
    };
}

} // namespace json

namespace LocalContextSelector {

namespace {

bool sameSeries(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // Two absent series do not match; otherwise all meetings without a series would count as one
    // series.
    return a && b && *a == *b;
}

// Every test has to pass, and the time limits differ at the edge: with `date` and `cutoff` both
// 1000, an item expiring at 1000 is out, but evidence dated 1000 is in. The pair of participants
// is compared as ordered lists, so item and scope must list the two people in the same order.
bool eligible(const LocalHistoryItem& item, const AdaptiveScope& scope, Instant date, Instant cutoff,
              const std::optional<QString>& profileBinding)
{
    // 1. This workspace and calendar binding.
    if (item.workspaceID != scope.workspaceID || item.calendarBinding != scope.calendarBinding)
        return false;
    // 2. Not withdrawn.
    if (item.revoked)
        return false;
    // 3. Not expired; an unpinned item without an expiry never qualifies.
    if (item.expiresAt ? !(item.expiresAt->secondsSinceReferenceDate > date.secondsSinceReferenceDate) : !item.pinned)
        return false;
    // 4. Evidence from before the cutoff.
    if (item.evidenceDate.secondsSinceReferenceDate > cutoff.secondsSinceReferenceDate)
        return false;
    // 5. Open to the receiving profile; with no profile, only to unrestricted items.
    if (profileBinding ? !item.eligibleProfiles.contains(*profileBinding) : !item.eligibleProfiles.isEmpty())
        return false;
    // 6. This meeting: the occurrence, its series, or the same pair of people.
    const bool belongs = item.occurrenceID == scope.occurrenceID || sameSeries(item.seriesID, scope.seriesID)
                         || (item.participants.size() == 2 && scope.participants.size() == 2
                             && item.participants == scope.participants);
    if (!belongs)
        return false;
    // 7. Notes, follow-ups and artifacts only.
    return item.kind == HistoryKind::outcome || item.kind == HistoryKind::followup || item.kind == HistoryKind::artifact;
}

} // namespace

qsizetype encodedSize(const LocalHistoryItem& item)
{
    const auto encoded = json::encode(item, json::EncodeOptions{.slashes = json::SlashStyle::Escaped});
    return encoded ? qsizetype(encoded->size()) : maximumBytes + 1;
}

LocalContextPacket select(const std::vector<LocalHistoryItem>& items, const AdaptiveScope& scope, Instant date,
                          const std::optional<QString>& profileBinding, std::optional<Instant> historicalCutoff)
{
    // 1. The evidence cutoff.
    const Instant cutoff = historicalCutoff.value_or(date);

    // 2. Eligibility.
    std::vector<const LocalHistoryItem*> candidates;
    // The candidates are pointers into `items`, which spares copying the text of items that are
    // later left out.
    for (const auto& item : items) {
        if (eligible(item, scope, date, cutoff, profileBinding))
            candidates.push_back(&item);
    }

    // 3. The series first, notes before artifacts, newest evidence first, then by id.
    std::sort(candidates.begin(), candidates.end(), [&](const LocalHistoryItem* a, const LocalHistoryItem* b) {
        // Each key decides only when the ones before it tie, so an artifact of the series still
        // comes before a note from outside it.
        const bool aSeries = sameSeries(a->seriesID, scope.seriesID);
        const bool bSeries = sameSeries(b->seriesID, scope.seriesID);
        if (aSeries != bSeries)
            return aSeries;
        const bool aArtifact = a->kind == HistoryKind::artifact;
        const bool bArtifact = b->kind == HistoryKind::artifact;
        if (aArtifact != bArtifact)
            return !aArtifact;
        if (a->evidenceDate.secondsSinceReferenceDate != b->evidenceDate.secondsSinceReferenceDate)
            return a->evidenceDate.secondsSinceReferenceDate > b->evidenceDate.secondsSinceReferenceDate;
        // `std::sort` does not keep the order of equal elements, so the id settles ties and makes
        // the result independent of the input order.
        return uuidText(a->id) < uuidText(b->id);
    });

    // 4. One walk; a skipped item does not end it, a later smaller one may fit.
    LocalContextPacket packet{.evidenceCutoff = cutoff};
    qsizetype total = 0;
    int followups = 0;
    QSet<QString> otherOccurrences;
    for (const auto* item : candidates) {
        const bool followup = item->kind == HistoryKind::followup;
        if (followup && followups >= maximumFollowups)
            continue;
        const bool other = item->occurrenceID != scope.occurrenceID;
        // The limit counts distinct occurrences, not items: once A, B and C are in, another item
        // from A may still enter, while one from D is skipped.
        if (other && !otherOccurrences.contains(item->occurrenceID) && otherOccurrences.size() >= maximumOtherOccurrences)
            continue;
        const qsizetype size = encodedSize(*item);
        // Reaching the byte limit exactly is allowed: at a total of 24000, an item of 576 bytes
        // fits and one of 577 is skipped.
        if (qsizetype(packet.items.size()) >= maximumItems || total + size > maximumBytes)
            continue;
        packet.items.push_back(*item);
        // The counters move only after an item is taken, so a skipped one uses up no allowance.
        // The total covers the items' own JSON, not the packet's other fields or separators.
        total += size;
        if (followup)
            ++followups;
        if (other)
            otherOccurrences.insert(item->occurrenceID);
    }

    // 5. Everything eligible but left out.
    packet.omitted = int(candidates.size() - packet.items.size());
    return packet;
}

QSet<QUuid> invalidatedIDs(const std::vector<LocalHistoryItem>& items, const QSet<QUuid>& removed)
{
    if (removed.isEmpty())
        return {};
    QSet<QUuid> result = removed;
    // Passes repeat until one adds nothing, because an item may be listed before its source. With
    // C made from B, B made from A, the list C, B and A removed, the first pass adds B, the second
    // adds C and the third ends the loop.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& item : items) {
            // Skipping known ids is what lets the loop end: `changed` is set only when the set
            // grows, even if items name each other as sources.
            if (result.contains(item.id))
                continue;
            const bool depends = std::any_of(item.sourceIDs.begin(), item.sourceIDs.end(),
                                             [&](const QUuid& source) { return result.contains(source); });
            if (depends) {
                result.insert(item.id);
                changed = true;
            }
        }
    }
    return result;
}

} // namespace LocalContextSelector

} // namespace tarnwick
