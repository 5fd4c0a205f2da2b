#include "AdaptivePrep/PurposeHeuristic.h"
#include "DomainModel/Event.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

Attendee person(const char* id, Attendance attendance = Attendance::accepted, bool resource = false)
{
    Attendee a{.id = id, .name = id, .email = QString(id) + "@example.com"};
    a.attendance = attendance;
    if (resource)
        a.isResource = true;
    return a;
}

} // namespace

TEST(PurposeHeuristic, TitlesGiveOnePurposeOrUnknown)
{
    struct Case {
        const char* title;
        PrepPurpose expected;
    } cases[] = {
        {"Decision log review", PrepPurpose::general},
        {"Go/No-Go: launch", PrepPurpose::decision_review},
        {"Q3 Presentation deck review", PrepPurpose::general},
        {"Board presentation", PrepPurpose::presentation},
        {"Investor pitch presentation", PrepPurpose::pitch},
        {"Product demo presentation", PrepPurpose::product_demo},
        {"Product demo and discovery", PrepPurpose::unknown},
        {"Sales call with demo", PrepPurpose::unknown},
        {"Kanban standup", PrepPurpose::flow_review},
        {"Team standup", PrepPurpose::team_coordination},
        {"Daily Scrum", PrepPurpose::daily_scrum},
        {"Dailyscrum", PrepPurpose::general},
        {"Caf\xc3\xa9 retro", PrepPurpose::retrospective},
        {"CAFE RETRO", PrepPurpose::retrospective},
        {"retros", PrepPurpose::general},
        {"Design review and retro", PrepPurpose::unknown},
        {"Phone screen: backend", PrepPurpose::interview},
        {"", PrepPurpose::general},
    };
    for (const auto& c : cases) {
        const Event event{.id = "e", .title = QString::fromUtf8(c.title)};
        EXPECT_EQ(MeetingPurposeResolver::heuristic(event), c.expected) << c.title;
    }
}

TEST(PurposeHeuristic, ContextEntriesAreContextOnly)
{
    const Event event{.id = "e", .title = "Sprint planning", .category = Category::context};
    EXPECT_EQ(MeetingPurposeResolver::heuristic(event), PrepPurpose::context_only);
}

TEST(PurposeHeuristic, OneOnOneCountsPresentPeopleOnly)
{
    struct Case {
        const char* what;
        QList<Attendee> attendees;
        PrepPurpose expected;
    } cases[] = {
        {"three accepted", {person("a"), person("b"), person("c")}, PrepPurpose::unknown},
        {"two and a room", {person("a"), person("b"), person("room", Attendance::accepted, true)}, PrepPurpose::one_on_one},
        {"third declined", {person("a"), person("b"), person("c", Attendance::declined)}, PrepPurpose::one_on_one},
        {"no flags said", {person("a"), person("b")}, PrepPurpose::one_on_one},
    };
    for (const auto& c : cases) {
        Event event{.id = "e", .title = "1:1 Alex / Sam"};
        event.attendees = c.attendees;
        EXPECT_EQ(MeetingPurposeResolver::heuristic(event), c.expected) << c.what;
    }
}

TEST(PurposeSuggestion, ValidityChecksCertaintyReasonAndFields)
{
    const PurposeSuggestion base{.purpose = PrepPurpose::sprint_review, .certainty = "clear", .reason = "Title",
                                 .supportingInputFields = {"title", "title"}};
    EXPECT_TRUE(base.valid());
    auto capital = base;
    capital.certainty = "Clear";
    EXPECT_FALSE(capital.valid());
    auto emoji = base;
    emoji.reason = QString::fromUtf8("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd").repeated(300); // thumbs up, skin tone
    EXPECT_TRUE(emoji.valid());
    emoji.reason += "x";
    EXPECT_FALSE(emoji.valid());
    auto location = base;
    location.supportingInputFields = {"location"};
    EXPECT_FALSE(location.valid());

    const auto bytes = json::encode(base).value();
    EXPECT_EQ(bytes, R"({"purpose":"sprint_review","certainty":"clear","reason":"Title","supportingInputFields":["title","title"]})");
    EXPECT_EQ(json::decode<PurposeSuggestion>(bytes).value(), base);
    EXPECT_FALSE(json::decode<PurposeSuggestion>(R"({"purpose":"pitch","certainty":"clear","reason":""})"));
}
