#pragma once

#include "DomainModel/Participation.h"
#include "DomainModel/PrepAssistant.h"
#include "PreparationContract/BriefCandidate.h"
#include "PreparationContract/EvidenceLedger.h"
#include "Support/Instant.h"
#include "Support/Json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <string>

namespace tarnwick {

// An agent's answer as the validator accepted it, with the evidence it was
// judged against and where it came from. Kept in the preparation cache as
// JSON, shown in the prep panel and exported as Markdown.
struct ValidatedBrief {
    static constexpr double validitySeconds = 604800; // a week after validation
    static constexpr double recentSeconds = 1800;

    std::optional<EvidenceLedger> evidence;   // absent: made without a ledger
    std::optional<Participation> participation; // absent: the request named none
    BriefCandidate candidate; // action statuses the evidence did not back read "unknown"
    std::set<QString> observedCitationIDs; // source ids the runtime stream backs; "event" always when validated
    QStringList limitations;               // distinct, sorted ascending
    QString coverage;                      // "context_backed", "partial" or "event_only"; may differ from the candidate's
    Instant generatedAt;
    PrepAssistant provider = PrepAssistant::codex;
    QString model; // "Runtime default" when the profile named none
    std::optional<QString> sessionID; // absent: the agent reported none
    QString cacheKey;
    Instant expiresAt;

    bool operator==(const ValidatedBrief&) const = default;

    // Whether the brief is still recent at `now`: it goes stale 1800 s after
    // it was generated, without refreshing itself.
    QString freshness(Instant now) const;

    // The export: summary, context, actions, talking points, questions,
    // limitations and sources under fixed headings, no final line break.
    QString markdown() const;
};

namespace json {

template <>
struct Codec<ValidatedBrief> {
    static Value encode(const ValidatedBrief& value, DateForm dates = DateForm::ReferenceSeconds);
    // The bytes `json::encode` gives with its default options, written
    // without the value tree, which cost most of the time of caching a large
    // brief; none where a number is not finite.
    static std::optional<std::string> write(const ValidatedBrief& value);
    static ValidatedBrief decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
