#pragma once

#include "MorningBrief/MorningAutomaticAttempt.h"
#include "MorningBrief/MorningCandidate.h"
#include "MorningBrief/MorningPromptVersion.h"
#include "MorningBrief/MorningRunFailure.h"
#include "Support/Json.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace tarnwick {

// One work account's private morning ledger. It names its history records
// by id; the store keeps those records beside it and fills `prompts`,
// `activeClaims` and `coverage` whenever it hands a ledger out. Apart from
// the two small operations here it changes only through a MorningMutation.
struct MorningLedger {
    static constexpr int currentVersion = 1;
    static constexpr std::size_t maximumPrompts = 100;
    static constexpr std::size_t maximumPublications = 900;
    static constexpr std::size_t maximumLegacyFiles = 240;

    int version = currentVersion;
    qint64 revision = 0; // raised by one for every applied mutation
    std::optional<QUuid> latest; // absent: nothing published yet
    std::vector<QUuid> publications; // in the order published or restored
    std::optional<std::vector<QUuid>> legacyIDs; // absent rather than empty
    std::vector<MorningCandidate::Claim> activeClaims; // of `latest`; never written
    std::vector<MorningCandidate::Coverage> coverage; // of `latest`; never written
    std::vector<QUuid> promptIDs; // the ids of `prompts`, in the same order
    std::vector<MorningPromptVersion> prompts; // oldest first, the last current; never written
    std::optional<MorningCandidate::Run> run; // absent: no run in progress
    std::optional<QUuid> unread; // absent: the user has opened the latest
    std::optional<QUuid> notified; // set for the latest once notified; never cleared
    std::optional<QString> automaticAttempt; // day key of the last reserved automatic run
    std::optional<MorningAutomaticAttempt> automaticRetry; // that day's attempt record
    std::optional<MorningRunFailure> lastFailure; // cleared by a publication only

    // The current prompt version: the last saved one.
    std::optional<MorningPromptVersion> prompt() const;

    // Keeps the failure when it belongs to the present state: with a token,
    // the run in progress must carry it; without one, no run may be in
    // progress. An older failure never replaces a newer one. Returns whether
    // it was kept.
    bool recordFailure(const MorningRunFailure& failure, const std::optional<QString>& token);

    // Gives the day's automatic attempt back after its run was interrupted,
    // so it does not count and the day is due again. Returns whether the
    // attempt with this id was the day's reserved one.
    bool interruptAutomatic(const QUuid& attempt);

    bool operator==(const MorningLedger&) const = default;
};

namespace json {
// Twelve keys; `activeClaims`, `coverage` and `prompts` are never written
// and read back empty.
template <>
struct Codec<MorningLedger> {
    static Value encode(const MorningLedger& value, DateForm dates = DateForm::ReferenceSeconds);
    static MorningLedger decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
