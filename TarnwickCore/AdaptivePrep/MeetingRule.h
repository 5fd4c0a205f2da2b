#pragma once

#include "AdaptivePrep/AdaptiveError.h"
#include "AdaptivePrep/AdaptiveScope.h"
#include "AdaptivePrep/PrepVocabulary.h"
#include "Support/JsonUuid.h"
#include "Support/Result.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick {

struct Event;

// One test of a meeting attribute, or a group ("any" present) of tests of
// which one must hold. Groups nest one level only.
struct RecipeCondition {
    QString field;     // "calendar", "series", "title", "participant", "relationship", "purpose", "recurring", "attendee_count"; "any" for a group
    QString operation; // allowed per field; not checked for a group
    QStringList values;
    std::optional<std::vector<RecipeCondition>> any; // present only on a group

    bool operator==(const RecipeCondition&) const = default;

    // `depth` is 0 for a rule's own condition, 1 for a group member.
    Result<void, AdaptiveError> validate(int depth) const;
};

// The user's standing choice of a recipe for meetings where all conditions hold.
struct MeetingRule {
    QUuid id;
    QUuid revisionID;
    QString name; // 1 to 160 UTF-8 bytes, not trimmed
    bool enabled = true;
    std::int64_t priority = 0; // the highest matching priority wins
    std::vector<RecipeCondition> all;
    QString recipeID;

    bool operator==(const MeetingRule&) const = default;

    // A new, enabled rule with fresh ids; not validated.
    static MeetingRule make(const QString& name, std::int64_t priority, std::vector<RecipeCondition> all,
                            const QString& recipeID);

    Result<void, AdaptiveError> validate() const;
};

namespace json {
template <>
struct Codec<RecipeCondition> {
    static Value encode(const RecipeCondition& condition);
    static RecipeCondition decode(const Node& node);
};
template <>
struct Codec<MeetingRule> {
    static Value encode(const MeetingRule& rule);
    static MeetingRule decode(const Node& node);
};
} // namespace json

namespace MeetingPurposeResolver {

// Whether one validated condition holds for a meeting, given its active
// confirmed relationships, their roles and the resolved purpose.
bool evaluate(const RecipeCondition& condition, const Event& event, const AdaptiveScope& scope,
              const std::vector<ConfirmedRelationship>& relationships, const std::set<PrepRelationship>& roles,
              PrepPurpose purpose);

} // namespace MeetingPurposeResolver

} // namespace tarnwick
