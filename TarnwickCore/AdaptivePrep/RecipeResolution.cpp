/*
 * Chooses the recipe a meeting is prepared with and records where that choice came from. Rules are
 * checked first, then the purpose and the relationship are worked out, since the later steps read
 * both. After that the sources are tried from the most specific to the least: the occurrence's
 * assignment, the series' assignment, the matching rules, and at last a default derived from
 * purpose and relationship. The first source that applies returns at once, so the order of the
 * blocks is the order of precedence. Nothing is stored between calls; the result depends on the
 * arguments and the fixed catalogue and phrase tables.
 */
#include "AdaptivePrep/RecipeResolution.h"

#include "AdaptivePrep/PreparationPurposeCatalog.h"
#include "DomainModel/Event.h"
#include "Support/Text.h"

#include <algorithm>

namespace tarnwick {

namespace json {

Value Codec<RecipeSelection>::encode(const RecipeSelection& s)
{
    return ObjectWriter()
        .field("recipeID", s.recipeID)
        .field("purpose", s.purpose)
        .field("relationship", s.relationship)
        .field("origin", s.origin)
        .field("explanation", s.explanation)
        .field("ruleRevisionIDs", s.ruleRevisionIDs)
        .field("conflict", s.conflict)
        .take();
}

RecipeSelection Codec<RecipeSelection>::decode(const Node& n)
{
    // The keys must stay the same as those written by the encoder above, or a stored selection no
    // longer reads back.
    return RecipeSelection{
        .recipeID = n.required<QString>("recipeID"),
        .purpose = n.required<PrepPurpose>("purpose"),
        .relationship = n.required<PrepRelationship>("relationship"),
        .origin = n.required<QString>("origin"),
        .explanation = n.required<QString>("explanation"),
        .ruleRevisionIDs = n.required<std::vector<QUuid>>("ruleRevisionIDs"),
        .conflict = n.required<bool>("conflict"),
    };
}

} // namespace json

namespace MeetingPurposeResolver {

namespace {

// Returns the first recipe with this id, or null. The pointer refers into the caller's vector, so
// it holds only while that vector is left unchanged.
const MeetingRecipe* findRecipe(const std::vector<MeetingRecipe>& recipes, const QString& id)
{
    const auto it = std::find_if(recipes.begin(), recipes.end(), [&](const MeetingRecipe& r) { return r.id == id; });
    return it == recipes.end() ? nullptr : &*it;
}

QString fallbackRecipeID(PrepPurpose purpose)
{
    // The catalogue takes precedence; the switch is reached only for a purpose without an entry
    // there. The id returned is a candidate and may name a recipe the workspace does not have,
    // which the caller checks.
    if (const auto entry = PreparationPurposeCatalog::entry(purpose))
        return entry->recipeID;
    switch (purpose) {
    case PrepPurpose::project_review: return QStringLiteral("project-review");
    case PrepPurpose::stakeholder_alignment: return QStringLiteral("stakeholder");
    case PrepPurpose::team_coordination: return QStringLiteral("team-sync");
    case PrepPurpose::interview: return QStringLiteral("interview");
    case PrepPurpose::decision_review: return QStringLiteral("decision-review");
    case PrepPurpose::retrospective: return QStringLiteral("retrospective");
    default: return QStringLiteral("general");
    }
}

const QString purposeExplanation = QStringLiteral("Suggested from meeting purpose; no relationship inferred");

} // namespace

Result<RecipeSelection, AdaptiveError> resolve(const Event& event, const AdaptiveScope& scope,
                                               const std::vector<MeetingRecipe>& recipes,
                                               const std::vector<RecipeAssignment>& assignments,
                                               const std::vector<MeetingRule>& rules,
                                               const std::vector<ConfirmedRelationship>& relationships,
                                               const std::optional<PurposeSuggestion>& suggestion)
{
    // 1. Every rule, enabled or not, must be valid and name an available recipe.
    if (std::count_if(rules.begin(), rules.end(), [](const MeetingRule& r) { return r.enabled; }) > 100)
        return Failure{AdaptiveError::invalidRule};
    // One bad rule fails the whole resolution, even if it is disabled or an assignment would have
    // decided the meeting anyway. The limit above counts enabled rules only: 100 pass and 101
    // fail. Later code relies on this loop when it looks up a winning rule's recipe without a null
    // check.
    for (const auto& rule : rules) {
        if (auto valid = rule.validate(); !valid)
            return Failure{valid.error()};
        if (!findRecipe(recipes, rule.recipeID))
            return Failure{AdaptiveError::invalidRule};
    }

    // 2. The purpose: the heuristic's, or a clear suggestion where it found nothing specific.
    const PrepPurpose heuristicPurpose = heuristic(event);
    // A suggestion fills in for general but not for unknown. A title that matched two purposes
    // therefore stays unknown, however clear the suggestion is.
    const bool suggestionUsed = suggestion && suggestion->valid() && suggestion->certainty == QLatin1String("clear")
                                && heuristicPurpose == PrepPurpose::general;
    const PrepPurpose purpose = suggestionUsed ? suggestion->purpose : heuristicPurpose;

    // 3. Relationships confirmed in this workspace for people in the meeting, valid at its start.
    std::vector<ConfirmedRelationship> active;
    // A set, so two people who hold the same role add one entry and still count as a single role.
    std::set<PrepRelationship> roles;
    for (const auto& r : relationships) {
        if (r.workspaceID != scope.workspaceID || !scope.participants.contains(r.personID))
            continue;
        // The validity period includes its start and excludes its end. For a meeting at second
        // 1000, a relationship valid from 1000 is kept, and one valid until 1000 is dropped.
        // Without an end it stays valid.
        if (r.validFrom.secondsSinceReferenceDate > scope.start.secondsSinceReferenceDate)
            continue;
        if (r.validUntil && !(r.validUntil->secondsSinceReferenceDate > scope.start.secondsSinceReferenceDate))
            continue;
        active.push_back(r);
        roles.insert(r.role);
    }

    // 4. One relationship only in a small meeting with one role among its people.
    const std::size_t attendeeCount = event.attendees ? event.attendees->size() : 0;
    // The size test comes before the dereference, so an empty set gives unknown and is not read.
    // Attendees are counted here with rooms and declined people included, unlike in the heuristic:
    // two people and a room can be a one-to-one by purpose and still get an unknown relationship,
    // which leads to the plain one-to-one recipe below.
    const PrepRelationship relationship = scope.participants.size() >= 3 || attendeeCount >= 3 || roles.size() != 1
                                              ? PrepRelationship::unknown
                                              : *roles.begin();

    // 8. An assignment selects its recipe, or "general" when it is gone.
    const auto selectAssignment = [&](const RecipeAssignment& assignment, const char* origin, const char* explanation) {
        // An assignment whose recipe no longer exists still ends the search. The result is the
        // general recipe with the assignment's own origin and explanation, and the rules are not
        // consulted.
        const auto* recipe = findRecipe(recipes, assignment.recipeID);
        return RecipeSelection{
            .recipeID = recipe ? recipe->id : QStringLiteral("general"),
            .purpose = recipe ? recipe->purpose : PrepPurpose::general,
            .relationship = relationship,
            .origin = QString::fromLatin1(origin),
            .explanation = QString::fromLatin1(explanation),
        };
    };
    const auto assignmentFor = [&](const QString& scopeID) -> const RecipeAssignment* {
        // The first assignment with the scope id wins, so the order of the vector matters if an id
        // occurs twice.
        const auto it = std::find_if(assignments.begin(), assignments.end(),
                                     [&](const RecipeAssignment& a) { return a.scopeID == scopeID; });
        return it == assignments.end() ? nullptr : &*it;
    };

    // 5. This occurrence's assignment.
    if (const auto* assignment = assignmentFor(QStringLiteral("occurrence:") + scope.occurrenceID))
        return selectAssignment(*assignment, "occurrence_override", "Chosen for this meeting");

    // 6. The series' assignment.
    if (scope.seriesID) {
        if (const auto* assignment = assignmentFor(QStringLiteral("series:") + *scope.seriesID))
            return selectAssignment(*assignment, "series_override", "Chosen for this recurring series");
    }

    // 7. The highest-priority matching rules; they agree or conflict.
    std::vector<const MeetingRule*> matching;
    for (const auto& rule : rules) {
        if (!rule.enabled)
            continue;
        // All conditions must hold, and an empty list counts as holding. The purpose passed in is
        // the one settled in step 2, so a rule can also match on a purpose that came from a
        // suggestion.
        const bool matches = std::all_of(rule.all.begin(), rule.all.end(), [&](const RecipeCondition& c) {
            return evaluate(c, event, scope, active, roles, purpose);
        });
        if (matches)
            matching.push_back(&rule);
    }
    if (!matching.empty()) {
        // Dereferencing the maximum needs a non-empty list, which the test above ensures. A larger
        // number means a higher priority: with priorities 5, 9 and 9 the top is 9, and the rule
        // with 5 is ignored even if it names another recipe.
        const auto top = (*std::max_element(matching.begin(), matching.end(), [](auto* a, auto* b) {
                             return a->priority < b->priority;
                         }))->priority;
        std::vector<const MeetingRule*> winners;
        std::copy_if(matching.begin(), matching.end(), std::back_inserter(winners),
                     [&](auto* r) { return r->priority == top; });
        // Sorting by id makes the order of the revision ids, and the rule named in the
        // explanation, independent of the order in which the rules were passed.
        std::stable_sort(winners.begin(), winners.end(),
                         [](auto* a, auto* b) { return Text::codePointLess(uuidText(a->id), uuidText(b->id)); });
        RecipeSelection selection{.relationship = relationship};
        for (const auto* rule : winners)
            selection.ruleRevisionIDs.push_back(rule->revisionID);
        // Agreement is about the recipe alone. Two top rules with different names or conditions
        // but the same recipe do not conflict.
        const bool agree = std::all_of(winners.begin(), winners.end(),
                                       [&](auto* r) { return r->recipeID == winners.front()->recipeID; });
        if (agree) {
            const auto* winner = winners.front();
            selection.recipeID = winner->recipeID;
            // The purpose comes from the chosen recipe and replaces the one read from the title.
            // The lookup cannot give null, because step 1 found a recipe for each rule.
            selection.purpose = findRecipe(recipes, winner->recipeID)->purpose;
            selection.origin = QStringLiteral("rule");
            selection.explanation = QStringLiteral("Chosen by your rule: ") + winner->name;
        } else {
            selection.recipeID = QStringLiteral("general");
            selection.purpose = PrepPurpose::unknown;
            selection.origin = QStringLiteral("rule_conflict");
            selection.explanation = QStringLiteral("Conflicting rules \u00B7 choose a type");
            selection.conflict = true;
        }
        return selection;
    }

    // 9. By purpose, and for a one-to-one by the confirmed relationship.
    RecipeSelection selection{.purpose = purpose, .relationship = relationship};
    QString candidate;
    // Only a one-to-one looks at the relationship for its recipe; other purposes carry it in the
    // result without using it here.
    if (purpose != PrepPurpose::one_on_one) {
        candidate = fallbackRecipeID(purpose);
        selection.origin = suggestionUsed ? QStringLiteral("on_device") : QStringLiteral("heuristic");
        selection.explanation = purposeExplanation;
    } else {
        // Sets the candidate, origin and explanation together, so a relationship-based choice
        // cannot keep the wording of another branch.
        const auto confirmed = [&](const char* id) {
            candidate = QString::fromLatin1(id);
            selection.origin = QStringLiteral("confirmed_relationship");
            selection.explanation = QStringLiteral("1:1 purpose with a user-confirmed relationship");
        };
        switch (relationship) {
        case PrepRelationship::direct_report: confirmed("direct-report-1on1"); break;
        case PrepRelationship::my_manager: confirmed("manager-1on1"); break;
        case PrepRelationship::peer: confirmed("peer-1on1"); break;
        // An unknown relationship and any role without its own recipe above both end here.
        default:
            candidate = QStringLiteral("one-on-one");
            selection.origin = QStringLiteral("heuristic");
            selection.explanation = QStringLiteral("1:1 purpose; no reporting relationship inferred");
        }
    }
    // Only the recipe id falls back when the candidate is not available. Purpose, origin and
    // explanation keep describing how the candidate was found, so a peer one-to-one without its
    // recipe gives "general" with the confirmed-relationship origin.
    selection.recipeID = findRecipe(recipes, candidate) ? candidate : QStringLiteral("general");
    return selection;
}

} // namespace MeetingPurposeResolver

} // namespace tarnwick
