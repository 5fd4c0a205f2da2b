/*
 * Checks how one recipe is selected for a meeting from assignments, rules, a suggested purpose,
 * confirmed relationships and the title heuristic. A Fixture holds these inputs; a test changes
 * some of them, resolves again and compares the recipe, purpose, origin and explanation. The
 * expected order is occurrence assignment, series assignment, rules, and then the purpose found
 * from the title or suggestion. Steps within a test build on the state left by earlier steps, so
 * their order matters.
 */
#include "AdaptivePrep/RecipeResolution.h"
#include "DomainModel/Event.h"

#include "TestSupport/AdaptiveFixtures.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::workspace;

namespace {

// The defaults describe one plain meeting whose event and scope agree on the occurrence id and
// start time. Its title names no particular purpose, so the heuristic alone gives general.
struct Fixture {
    Event event{.id = "occ-1", .title = "Weekly notes", .start = Instant{1000}};
    AdaptiveScope scope{.workspaceID = workspace, .occurrenceID = "occ-1", .start = Instant{1000}};
    std::vector<MeetingRecipe> recipes = *AdaptiveRecipeLibrary::load();
    std::vector<RecipeAssignment> assignments;
    std::vector<MeetingRule> rules;
    std::vector<ConfirmedRelationship> relationships;
    std::optional<PurposeSuggestion> suggestion;

    Result<RecipeSelection, AdaptiveError> resolve() const
    {
        // The current fields are read on each call, so a test can change one and resolve again
        // without rebuilding the Fixture.
        return MeetingPurposeResolver::resolve(event, scope, recipes, assignments, rules, relationships, suggestion);
    }
    // Unwraps the result, so it suits only inputs that resolve; tests that expect an error call
    // resolve() themselves.
    RecipeSelection selection() const { return resolve().value(); }
};

RecipeCondition calendarIs(const char* calendar)
{
    return RecipeCondition{.field = "calendar", .operation = "equals", .values = {calendar}};
}

MeetingRule ruleFor(const char* recipe, std::int64_t priority, const char* id, const char* name = "Rule")
{
    // The Fixture sets no calendar on its event, yet the tests expect these rules to match, so
    // they depend on the default calendar of Event being "demo".
    auto rule = MeetingRule::make(name, priority, {calendarIs("demo")}, recipe);
    // A fixed id makes the order between rules of equal priority predictable. The revisionID is
    // left as made, and tests read it back from the rule.
    rule.id = QUuid(QString::fromLatin1(id));
    return rule;
}

// idA sorts before idB, which the tie-break checks rely on.
constexpr auto idA = "{0A000000-0000-4000-8000-000000000000}";
constexpr auto idB = "{0B000000-0000-4000-8000-000000000000}";

} // namespace

TEST(RecipeResolution, AssignmentsWinInOrderOfReach)
{
    Fixture f;
    f.scope.seriesID = "s-1";
    // This matching rule stays in place for the whole test, so each assignment result also shows
    // that assignments beat even a priority of 99.
    f.rules = {ruleFor("interview", 99, idA)};
    // The series assignment is listed first and still loses, so reach decides and not the position
    // in the list.
    f.assignments = {{"series:s-1", "retrospective"}, {"occurrence:occ-1", "team-sync"}};
    auto s = f.selection();
    EXPECT_EQ(s.origin, "occurrence_override");
    EXPECT_EQ(s.explanation, "Chosen for this meeting");
    EXPECT_EQ(s.recipeID, "team-sync");
    EXPECT_EQ(s.purpose, PrepPurpose::team_coordination);

    // Removes the occurrence assignment, which is the last entry, and leaves the one for the
    // series.
    f.assignments.pop_back();
    s = f.selection();
    EXPECT_EQ(s.origin, "series_override");
    EXPECT_EQ(s.explanation, "Chosen for this recurring series");
    EXPECT_EQ(s.recipeID, "retrospective");

    f.scope.seriesID.reset();
    EXPECT_EQ(f.selection().origin, "rule"); // series assignments need a series

    // An assignment to a recipe that does not exist still counts as the choice: the recipe falls
    // back to general, but the origin stays occurrence_override and the rule does not take over.
    f.assignments = {{"occurrence:occ-1", "deleted"}};
    s = f.selection();
    EXPECT_EQ(s.recipeID, "general");
    EXPECT_EQ(s.purpose, PrepPurpose::general);
    EXPECT_EQ(s.origin, "occurrence_override");
}

TEST(RecipeResolution, TopPriorityRulesDecideOrConflict)
{
    Fixture f;
    // The weaker rule gets the lower id, so the result shows that priority is compared before id.
    const auto low = ruleFor("interview", 5, idA);
    const auto high = ruleFor("team-sync", 9, idB, "Team meetings");
    f.rules = {low, high};
    auto s = f.selection();
    EXPECT_EQ(s.origin, "rule");
    EXPECT_EQ(s.explanation, "Chosen by your rule: Team meetings");
    EXPECT_EQ(s.ruleRevisionIDs, std::vector<QUuid>{high.revisionID});
    EXPECT_EQ(s.purpose, PrepPurpose::team_coordination);

    // Equal priority is no conflict while both rules name the same recipe. The explanation names
    // the rule with the lower id, and the revisions follow id order although the list holds them
    // the other way round.
    auto same = ruleFor("team-sync", 9, idA, "First by id");
    f.rules = {high, same};
    s = f.selection();
    EXPECT_EQ(s.explanation, "Chosen by your rule: First by id");
    EXPECT_EQ(s.ruleRevisionIDs, (std::vector<QUuid>{same.revisionID, high.revisionID}));
    EXPECT_FALSE(s.conflict);

    // The same tie with two different recipes is a conflict: neither is chosen, and both revisions
    // are reported in id order.
    auto other = ruleFor("interview", 9, idA);
    f.rules = {high, other};
    s = f.selection();
    EXPECT_EQ(s.recipeID, "general");
    EXPECT_EQ(s.purpose, PrepPurpose::unknown);
    EXPECT_EQ(s.origin, "rule_conflict");
    EXPECT_EQ(s.explanation, QString::fromUtf8("Conflicting rules \xc2\xb7 choose a type"));
    EXPECT_TRUE(s.conflict);
    EXPECT_EQ(s.ruleRevisionIDs, (std::vector<QUuid>{other.revisionID, high.revisionID}));
}

TEST(RecipeResolution, UnusableRulesFailTheWholeResolution)
{
    Fixture f;
    auto deleted = ruleFor("deleted", 1, idA);
    // Being disabled does not excuse a rule that names a missing recipe; it still makes the whole
    // resolution fail.
    deleted.enabled = false;
    f.rules = {deleted};
    EXPECT_EQ(f.resolve().error(), AdaptiveError::invalidRule);

    // 101 rules are one too many and 100 are accepted. The copies are identical and name an
    // existing recipe, so only their number can cause the error.
    f.rules = std::vector<MeetingRule>(101, ruleFor("team-sync", 1, idA));
    EXPECT_EQ(f.resolve().error(), AdaptiveError::invalidRule);
    f.rules.resize(100);
    EXPECT_TRUE(f.resolve());

    f.rules = {};
    // With no recipes loaded, the selection still answers with the id "general" and does not fail.
    f.recipes = {};
    EXPECT_EQ(f.selection().recipeID, "general");
}

TEST(RecipeResolution, RulesSeeThePurposeAfterTheSuggestion)
{
    Fixture f;
    f.suggestion = PurposeSuggestion{.purpose = PrepPurpose::sprint_review, .certainty = "clear", .reason = "",
                                     .supportingInputFields = {"title"}};
    auto s = f.selection();
    EXPECT_EQ(s.origin, "on_device");
    EXPECT_EQ(s.recipeID, "sprint-review");
    EXPECT_EQ(s.explanation, "Suggested from meeting purpose; no relationship inferred");

    // The title alone gives general, so this rule can match only if the suggested sprint_review
    // was put in place before the rules are tested.
    auto rule = MeetingRule::make("Reviews", 0, {{.field = "purpose", .operation = "equals", .values = {"sprint_review"}}}, "team-sync");
    f.rules = {rule};
    EXPECT_EQ(f.selection().origin, "rule");
    f.rules.clear();

    f.suggestion->certainty = "ambiguous";
    s = f.selection();
    EXPECT_EQ(s.origin, "heuristic");
    EXPECT_EQ(s.purpose, PrepPurpose::general);

    f.suggestion->certainty = "clear";
    // A title with a purpose of its own beats even a clear suggestion.
    f.event.title = "Retro";
    EXPECT_EQ(f.selection().purpose, PrepPurpose::retrospective);
}

TEST(RecipeResolution, OneOnOnesFollowTheActiveConfirmedRelationship)
{
    Fixture f;
    f.event.title = "1:1";
    f.scope.participants = {"boss@example.com", "me@example.com"};
    // The capital letter differs from the participant list on purpose: the match must ignore case.
    f.relationships = {ConfirmedRelationship::make(workspace, "Boss@example.com", PrepRelationship::my_manager, Instant{0}, std::nullopt)};
    auto s = f.selection();
    EXPECT_EQ(s.recipeID, "manager-1on1");
    EXPECT_EQ(s.origin, "confirmed_relationship");
    EXPECT_EQ(s.explanation, "1:1 purpose with a user-confirmed relationship");
    EXPECT_EQ(s.relationship, PrepRelationship::my_manager);

    // The end is exclusive: the meeting starts at 1000, so a relationship valid until 1000 no
    // longer applies.
    f.relationships[0].validUntil = Instant{1000};
    s = f.selection();
    EXPECT_EQ(s.recipeID, "one-on-one");
    EXPECT_EQ(s.origin, "heuristic");
    EXPECT_EQ(s.explanation, "1:1 purpose; no reporting relationship inferred");
    EXPECT_EQ(s.relationship, PrepRelationship::unknown);

    f.relationships[0].validUntil.reset();
    // The end date was cleared just before, so the foreign workspace is the only reason left for
    // the relationship not to apply.
    f.relationships[0].workspaceID = QUuid::createUuid();
    EXPECT_EQ(f.selection().recipeID, "one-on-one");

    // A suggestion of one_on_one is not taken up even when clear, so this origin stays heuristic.
    f.suggestion = PurposeSuggestion{.purpose = PrepPurpose::one_on_one, .certainty = "clear", .reason = "", .supportingInputFields = {}};
    f.event.title = "Catch-up";
    EXPECT_EQ(f.selection().origin, "heuristic");

    f.event.title = "1:1";
    // Three equal copies still count as three people, which contradicts the 1:1 title. The purpose
    // becomes unknown, although the one_on_one suggestion is still set.
    f.event.attendees = QList<Attendee>(3, Attendee{.id = "a", .name = "a", .attendance = Attendance::accepted});
    s = f.selection();
    EXPECT_EQ(s.recipeID, "general");
    EXPECT_EQ(s.purpose, PrepPurpose::unknown);
    EXPECT_EQ(s.origin, "heuristic");
}

TEST(RecipeSelection, JsonRoundTripsAndRequiresEveryKey)
{
    const RecipeSelection s{.recipeID = "general", .purpose = PrepPurpose::unknown, .relationship = PrepRelationship::peer,
                            .origin = "rule_conflict", .explanation = QString::fromUtf8("Conflicting rules \xc2\xb7 choose a type"),
                            .ruleRevisionIDs = {QUuid(QString::fromLatin1(idA))}, .conflict = true};
    const auto bytes = json::encode(s).value();
    EXPECT_EQ(bytes, "{\"recipeID\":\"general\",\"purpose\":\"unknown\",\"relationship\":\"peer\",\"origin\":\"rule_conflict\","
                     "\"explanation\":\"Conflicting rules \xc2\xb7 choose a type\",\"ruleRevisionIDs\":[\"0A000000-0000-4000-8000-000000000000\"],\"conflict\":true}");
    EXPECT_EQ(json::decode<RecipeSelection>(bytes).value(), s);
    auto value = json::toValue(s);
    value.erase("conflict");
    // The error path must name the missing key, so a missing flag is not read as false.
    EXPECT_EQ(json::fromValue<RecipeSelection>(value).error().path, "conflict");
}
