#pragma once

#include "AdaptivePrep/AdaptiveScope.h"
#include "AdaptivePrep/MeetingRecipe.h"
#include "AdaptivePrep/MeetingRule.h"
#include "AdaptivePrep/PurposeHeuristic.h"

#include <optional>
#include <vector>

namespace tarnwick {

// Which recipe prepares a meeting, what it assumed and why. Kept in the
// compiled preparation plan, so its JSON is a stored, hashed form.
struct RecipeSelection {
    QString recipeID;
    PrepPurpose purpose = PrepPurpose::general;
    PrepRelationship relationship = PrepRelationship::unknown;
    QString origin; // "occurrence_override", "series_override", "rule", "rule_conflict", "confirmed_relationship", "heuristic", "on_device"
    QString explanation;
    std::vector<QUuid> ruleRevisionIDs; // the top-priority matching rules, in id order
    bool conflict = false;

    bool operator==(const RecipeSelection&) const = default;
};

namespace json {
template <>
struct Codec<RecipeSelection> {
    static Value encode(const RecipeSelection& selection);
    static RecipeSelection decode(const Node& node);
};
} // namespace json

namespace MeetingPurposeResolver {

// The recipe for a meeting: an occurrence assignment, then a series
// assignment, then the best matching rule, then the purpose. Fails only with
// `invalidRule` when the rules are unusable.
Result<RecipeSelection, AdaptiveError> resolve(const Event& event, const AdaptiveScope& scope,
                                               const std::vector<MeetingRecipe>& recipes,
                                               const std::vector<RecipeAssignment>& assignments,
                                               const std::vector<MeetingRule>& rules,
                                               const std::vector<ConfirmedRelationship>& relationships,
                                               const std::optional<PurposeSuggestion>& suggestion);

} // namespace MeetingPurposeResolver

} // namespace tarnwick
