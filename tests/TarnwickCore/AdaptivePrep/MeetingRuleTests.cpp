/*
 * Checks which meeting rules are valid, how they are written as JSON, and when a single condition
 * holds for an event. A condition either tests one field against its values or, under the field
 * "any", groups other conditions, one level deep. Small helpers build the groups and rules, and
 * tables of named cases walk through the bounds and the fields. Evaluation takes the event, its
 * scope, the active relationships, the roles and the purpose as separate inputs, so each can be
 * varied without the others.
 */
#include "AdaptivePrep/MeetingRule.h"
#include "DomainModel/Event.h"

#include "TestSupport/AdaptiveFixtures.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::test;

namespace {

// A valid group has the field "any" and no values. The cases for broken groups start from this one
// and change a single part.
RecipeCondition group(std::vector<RecipeCondition> members)
{
    return RecipeCondition{.field = "any", .operation = "", .values = {}, .any = std::move(members)};
}

// Everything but the name and the conditions is fixed here, so a refusal in the table comes from
// one of those two.
MeetingRule rule(std::vector<RecipeCondition> all, QString name = "Rule")
{
    return MeetingRule::make(name, 0, std::move(all), "team-sync");
}

// Keeps only whether validation succeeded; the error itself is compared in the loop over the
// cases.
bool valid(const MeetingRule& r)
{
    return bool(r.validate());
}

} // namespace

TEST(MeetingRule, ValidationBounds)
{
    // This condition is valid by itself, so the cases that repeat or wrap it fail because of their
    // number or nesting.
    const auto title = test("title", "equals", {"x"});
    // Names pass at 160 bytes and fail at 161; 80 two-byte letters are exactly 160. A name of
    // spaces passes, so it is not trimmed to empty. Counts are read as numbers up to 1000: "+7"
    // and "0001000" pass, while "7 ", "" and "1001" do not. The ends of between may be equal, so 3
    // to 3 passes and 5 to 3 fails.
    struct Case {
        const char* what;
        MeetingRule rule;
        bool valid;
    } cases[] = {
        {"160-byte name", rule({title}, QString(160, 'n')), true},
        {"161-byte name", rule({title}, QString(161, 'n')), false},
        {"80 two-byte letters", rule({title}, QString(80, QChar(0x00E9))), true},
        {"name of spaces", rule({title}, "   "), true},
        {"empty name", rule({title}, ""), false},
        {"no conditions", rule({}), false},
        {"twelve tests", rule(std::vector<RecipeCondition>(12, title)), true},
        {"thirteen conditions", rule(std::vector<RecipeCondition>(13, title)), false},
        {"group of 6 plus 7 tests", [&] {
             // Only 8 entries stand at the top level, but 7 tests and 6 group members make 13.
             // Members count toward the limit of twelve, so a group is no way around it.
             std::vector<RecipeCondition> all(7, title);
             all.push_back(group(std::vector<RecipeCondition>(6, title)));
             return rule(all);
         }(), false},
        {"group in a group", rule({group({group({title})})}), false},
        {"group with a value", rule({[&] { auto g = group({title}); g.values = {"v"}; return g; }()}), false},
        {"empty group", rule({group({})}), false},
        {"group not named any", rule({[&] { auto g = group({title}); g.field = "title"; return g; }()}), false},
        {"any without members", rule({test("any", "equals", {"x"})}), false},
        {"256-byte value", rule({test("title", "equals", {QString(256, 'v')})}), true},
        {"257-byte value", rule({test("title", "equals", {QString(257, 'v')})}), false},
        {"no values", rule({test("title", "equals", {})}), false},
        {"13 values", rule({test("calendar", "one_of", QStringList(13, "c"))}), false},
        {"between 3 and 3", rule({test("attendee_count", "between", {"3", "3"})}), true},
        {"between 5 and 3", rule({test("attendee_count", "between", {"5", "3"})}), false},
        {"count 1001", rule({test("attendee_count", "equals", {"1001"})}), false},
        {"count -1", rule({test("attendee_count", "equals", {"-1"})}), false},
        {"count empty", rule({test("attendee_count", "equals", {""})}), false},
        {"count trailing space", rule({test("attendee_count", "equals", {"7 "})}), false},
        {"count +7", rule({test("attendee_count", "equals", {"+7"})}), true},
        {"count 1000 with zeros", rule({test("attendee_count", "equals", {"0001000"})}), true},
        {"count of two values", rule({test("attendee_count", "equals", {"1", "2"})}), false},
        {"recurring yes", rule({test("recurring", "equals", {"yes"})}), false},
        {"recurring twice", rule({test("recurring", "equals", {"true", "true"})}), false},
        {"relationship equals", rule({test("relationship", "equals", {"peer"})}), false},
        {"relationship peer", rule({test("relationship", "includes", {"peer"})}), true},
        {"relationship boss", rule({test("relationship", "includes", {"boss"})}), false},
        {"purpose retro", rule({test("purpose", "one_of", {"retrospective", "Pitch"})}), false},
        {"field Title", rule({test("Title", "equals", {"x"})}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid(c.rule), c.valid) << c.what;
        if (!c.valid) {
            // Every refusal here gives the same error, which does not tell which bound was broken;
            // the case name in the output does.
            EXPECT_EQ(c.rule.validate().error(), AdaptiveError::invalidRule) << c.what;
        }
    }
}

TEST(MeetingRule, JsonRoundTripsAndWritesAnyOnlyForGroups)
{
    auto r = MeetingRule::make("Planning", -3, {test("title", "contains_phrase", {"plan/ning"}), group({test("series", "equals", {"s"})})},
                               "team-sync");
    r.enabled = false;
    const auto bytes = json::encode(r).value();
    const auto single = json::encode(r.all[0]).value();
    // A plain test leaves the "any" key out altogether instead of writing an empty list, and the
    // slash in the value is not escaped.
    EXPECT_EQ(single, R"({"field":"title","operation":"contains_phrase","values":["plan/ning"]})");
    EXPECT_NE(bytes.find(R"("any":[{"field":"series")"), std::string::npos);
    const auto decoded = json::decode<MeetingRule>(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, r);
    EXPECT_EQ(json::encode(*decoded).value(), bytes);
    // Each key is erased from a fresh copy, so one missing key is tested at a time. Even enabled
    // and priority have no default on reading.
    for (const char* key : {"id", "revisionID", "name", "enabled", "priority", "all", "recipeID"}) {
        auto value = json::toValue(r);
        value.erase(key);
        const auto missing = json::fromValue<MeetingRule>(value);
        ASSERT_FALSE(missing) << key;
        EXPECT_EQ(missing.error().kind, json::DecodeError::Kind::MissingKey);
    }
}

TEST(MeetingRule, EvaluationPerField)
{
    Event event{.id = "occ", .calendarID = "work", .title = QString::fromUtf8("Caf\xc3\xa9 sync")};
    // Three copies of one attendee: the count conditions see 3, so entries with the same id are
    // not merged. None of them has an address.
    event.attendees = QList<Attendee>(3, Attendee{.id = "a", .name = "a"});
    const AdaptiveScope oneOff{.occurrenceID = "occ"};
    AdaptiveScope series = oneOff;
    series.seriesID = "s-1";
    const auto boss = ConfirmedRelationship::make({}, "boss@example.com", PrepRelationship::my_manager, Instant{0}, std::nullopt);
    const std::vector<ConfirmedRelationship> active{boss};
    // One shared role is enough: the relationship case lists peer and my_manager, and only the
    // second is in this set.
    const std::set<PrepRelationship> roles{PrepRelationship::my_manager};

    // Values are not treated alike for each operation. With one_of, "work" matches as the second
    // value, but equals on a title reads the first value only, so "cafe sync" in second place does
    // not count. Title comparison ignores case and accents. A group holds as soon as one member
    // does, and an unknown field gives false rather than an error.
    struct Case {
        const char* what;
        RecipeCondition condition;
        const AdaptiveScope& scope;
        bool holds;
    } cases[] = {
        {"calendar", test("calendar", "one_of", {"home", "work"}), oneOff, true},
        {"series on a one-off", test("series", "equals", {"s-1"}), oneOff, false},
        {"series", test("series", "equals", {"s-1"}), series, true},
        {"title folded equals", test("title", "equals", {"Cafe SYNC"}), oneOff, true},
        {"title first value only", test("title", "equals", {"other", "cafe sync"}), oneOff, false},
        {"title substring", test("title", "contains_phrase", {"ync"}), oneOff, true},
        {"participant with relationship", test("participant", "includes", {"Boss@Example.com"}), oneOff, true},
        {"participant without relationship", test("participant", "includes", {"guest@example.com"}), oneOff, false},
        {"relationship", test("relationship", "includes", {"peer", "my_manager"}), oneOff, true},
        {"purpose", test("purpose", "equals", {"retrospective"}), oneOff, true},
        {"recurring false on a series", test("recurring", "equals", {"false"}), series, false},
        {"recurring true on a series", test("recurring", "equals", {"true"}), series, true},
        {"count equals", test("attendee_count", "equals", {"+3"}), oneOff, true},
        {"count between", test("attendee_count", "between", {"4", "9"}), oneOff, false},
        {"group holds at one member", group({test("series", "equals", {"x"}), test("calendar", "equals", {"work"})}), oneOff, true},
        {"unknown field", test("location", "equals", {"x"}), oneOff, false},
    };
    // The purpose is handed in as retrospective, so the purpose case holds without the title "Café
    // sync" suggesting it.
    for (const auto& c : cases)
        EXPECT_EQ(MeetingPurposeResolver::evaluate(c.condition, event, c.scope, active, roles, PrepPurpose::retrospective), c.holds)
            << c.what;

    const Event async{.id = "occ", .title = "Async review"};
    // A phrase is matched as a plain substring without word boundaries, so "sync" is found inside
    // "Async".
    EXPECT_TRUE(MeetingPurposeResolver::evaluate(test("title", "contains_phrase", {"sync"}), async, oneOff, {}, {}, PrepPurpose::general));
    // The same address held above; with no active relationships passed in, it no longer does.
    EXPECT_FALSE(MeetingPurposeResolver::evaluate(test("participant", "includes", {"boss@example.com"}), async, oneOff, {}, {}, PrepPurpose::general));
}
