#pragma once

#include "AdaptivePrep/PromptPlaceholders.h"
#include "DomainModel/Event.h"
#include "MorningBrief/MorningCandidate.h"
#include "PreparationContract/EvidenceLedger.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

// Small pure selections that the stages of a morning run share.
namespace tarnwick::MorningPipeline {

// Occurrence id to "title | start – end", both times in UTC whatever the
// run's zone; empty when two occurrences share an id, which no run may use.
std::map<QString, QString> calendarExcerpts(const std::vector<Event>& occurrences);

// Published sources by their id; a repeated id keeps the first.
std::map<QString, MorningCandidate::Source> sourcesByID(const std::vector<MorningCandidate::Source>& sources);

// The claims whose revision is in `revisionIDs`, in list order.
std::vector<MorningCandidate::Claim> claimsWithRevisionIDs(const std::vector<MorningCandidate::Claim>& claims,
                                                           const QSet<QString>& revisionIDs);

// The items the user is asked to act on or prepare ("act", "prepare";
// compared exactly), in list order.
std::vector<MorningCandidate::Item> actionableItems(const std::vector<MorningCandidate::Item>& items);

// The excerpts the connector `source.system` captured at the source's link;
// none for a source without a link.
std::vector<EvidenceLedger::RecordExcerpt> excerptsMatching(const std::vector<EvidenceLedger::RecordExcerpt>& excerpts,
                                                            const MorningCandidate::Source& source);

// Whether today's occurrences are still those a run started from: unique
// ids, the same excerpts, and the same id and content key for each.
bool sameOccurrences(const std::vector<Event>& run, const std::vector<Event>& current);

// The seconds one writer call may take: the configured limit held to
// 20...300, so a stage neither times out at once nor hangs a morning.
std::int64_t writerTimeLimit(std::int64_t configured);

// A structured value as a prompt carries it: canonical JSON, invalid UTF-8
// replaced, "null" when the value cannot be written.
template <class T>
QString canonicalPromptText(const T& value)
{
    auto encoded = PromptCompiler::canonical(value);
    if (!encoded)
        return QStringLiteral("null");
    return QString::fromUtf8(encoded->data(), qsizetype(encoded->size()));
}

} // namespace tarnwick::MorningPipeline
