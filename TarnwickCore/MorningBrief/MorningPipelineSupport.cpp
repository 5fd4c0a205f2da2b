/*
 * Cuts events, sources, claims, items and excerpts down to what a stage needs, returning fresh
 * copies and keeping no state between calls. The calendar functions build on each other:
 * sameOccurrences compares the output of calendarExcerpts and of the private key helper, and both
 * it and calendarExcerpts rely on the same check for unique ids. The remaining functions stand
 * alone.
 */
#include "MorningBrief/MorningPipelineSupport.h"

#include "MeetingBriefs/BriefRules.h"
#include "Support/Iso8601.h"

#include <QStringList>

#include <algorithm>

namespace tarnwick::MorningPipeline {

namespace {

bool pipelineIDsUnique(const std::vector<Event>& occurrences)
{
    // The set swallows a repeated id, so three events with ids a, b, a leave two entries against a
    // list of three. An empty list counts as unique.
    QSet<QString> ids;
    for (const auto& occurrence : occurrences)
        ids.insert(occurrence.id);
    return std::size_t(ids.size()) == occurrences.size();
}

// Sorted, so that the order a source lists occurrences in plays no part.
QStringList pipelineContentKeys(const std::vector<Event>& occurrences)
{
    QStringList keys;
    keys.reserve(qsizetype(occurrences.size()));
    for (const auto& occurrence : occurrences)
        keys.append(occurrence.id + u'|' + BriefRules::contentKey(occurrence));
    keys.sort();
    return keys;
}

} // namespace

std::map<QString, QString> calendarExcerpts(const std::vector<Event>& occurrences)
{
    // Without this check emplace would keep the first of two events with one id and silently drop
    // the second. An empty list also gives an empty map, so the result alone does not tell the two
    // cases apart.
    if (!pipelineIDsUnique(occurrences))
        return {};
    std::map<QString, QString> excerpts;
    for (const auto& occurrence : occurrences)
        excerpts.emplace(occurrence.id, occurrence.title + QStringLiteral(" | ") + Iso8601::text(occurrence.start)
                                            + QStringLiteral(" – ") + Iso8601::text(occurrence.end));
    return excerpts;
}

std::map<QString, MorningCandidate::Source> sourcesByID(const std::vector<MorningCandidate::Source>& sources)
{
    std::map<QString, MorningCandidate::Source> index;
    for (const auto& source : sources)
        index.emplace(source.source_id, source);
    return index;
}

std::vector<MorningCandidate::Claim> claimsWithRevisionIDs(const std::vector<MorningCandidate::Claim>& claims,
                                                           const QSet<QString>& revisionIDs)
{
    std::vector<MorningCandidate::Claim> selected;
    std::copy_if(claims.begin(), claims.end(), std::back_inserter(selected),
                 [&](const MorningCandidate::Claim& claim) { return revisionIDs.contains(claim.revision_id); });
    return selected;
}

std::vector<MorningCandidate::Item> actionableItems(const std::vector<MorningCandidate::Item>& items)
{
    std::vector<MorningCandidate::Item> selected;
    std::copy_if(items.begin(), items.end(), std::back_inserter(selected), [](const MorningCandidate::Item& item) {
        return item.intent == QLatin1String("act") || item.intent == QLatin1String("prepare");
    });
    return selected;
}

std::vector<EvidenceLedger::RecordExcerpt> excerptsMatching(const std::vector<EvidenceLedger::RecordExcerpt>& excerpts,
                                                            const MorningCandidate::Source& source)
{
    // This has to come before the copy, whose lambda dereferences the link for every excerpt.
    if (!source.url)
        return {};
    std::vector<EvidenceLedger::RecordExcerpt> selected;
    std::copy_if(excerpts.begin(), excerpts.end(), std::back_inserter(selected), [&](const EvidenceLedger::RecordExcerpt& excerpt) {
        return excerpt.sourceID == source.system && excerpt.url == *source.url;
    });
    return selected;
}

bool sameOccurrences(const std::vector<Event>& run, const std::vector<Event>& current)
{
    // Only `current` needs the id check. A run list with a repeated id yields an empty excerpt
    // map, which matches only an empty `current`, and then the key lists differ in length. Two
    // empty lists count as the same.
    return pipelineIDsUnique(current) && calendarExcerpts(current) == calendarExcerpts(run)
        && pipelineContentKeys(current) == pipelineContentKeys(run);
}

// 5 becomes 20, 90 stays 90 and 1000 becomes 300; zero and negative values also give 20.
std::int64_t writerTimeLimit(std::int64_t configured) { return std::clamp<std::int64_t>(configured, 20, 300); }

} // namespace tarnwick::MorningPipeline
