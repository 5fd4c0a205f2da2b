#pragma once

#include "AdaptivePrep/AdaptiveError.h"
#include "AdaptivePrep/AdaptiveScope.h"
#include "PreparationContract/ValidatedBrief.h"
#include "Support/Json.h"
#include "Support/JsonUuid.h"
#include "Support/Result.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace tarnwick {

// An agent brief from before adaptive preparation, as a history record keeps
// it: filed under the meeting it was made for, or quarantined when no open
// meeting claims it.
struct LegacyPrepEnvelope {
    static constexpr auto currentSchema = "tarnwick.prep.legacy.v2";

    QString schemaVersion = QLatin1String(currentSchema);
    ValidatedBrief brief;
    std::optional<AdaptiveScope> scope;    // absent: no open meeting claimed the brief
    std::optional<QUuid> recipeRevisionID; // absent: made before recipes existed
    std::optional<QString> promptSnapshot; // absent: the prompt was not kept
    bool quarantined = false;              // true exactly when `scope` is absent

    bool operator==(const LegacyPrepEnvelope&) const = default;
};

// The history record id of a legacy brief: the first 32 characters of its
// cache key in 8-4-4-4-12 groups, so importing the same brief again lands on
// the same record. A shorter key, or groups that are not a UUID or give the
// nil one: `corrupt`.
Result<QUuid, AdaptiveError> legacyRecordID(const QString& cacheKey);

namespace json {
// Under the field names; the three optional keys are left out when absent.
template <>
struct Codec<LegacyPrepEnvelope> {
    static Value encode(const LegacyPrepEnvelope& envelope);
    static LegacyPrepEnvelope decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
