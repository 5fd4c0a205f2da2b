#include "DomainModel/Event.h"

#include "TestSupport/Links.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::webLink;

namespace {

Event sampleEvent()
{
    return Event{
        .id = "evt-1",
        .calendarID = "work",
        .title = "Planning",
        .start = Instant{800000000},
        .end = Instant{800001800.5},
        .links = {webLink("https://meet.google.com/abc-defg-hij")},
        .attendees = QList<Attendee>{
            Attendee{.id = "a", .name = "Ada Lovelace", .email = "ada@example.com", .response = InvitationResponse::tentative},
            Attendee{.id = "list", .name = "Team", .isGroup = true,
                .members = QList<Attendee>{Attendee{.id = "nested", .name = "Sub", .isGroup = true,
                    .members = QList<Attendee>{Attendee{.id = "m", .name = "Member"}}}}},
        },
        .detail = "Agenda",
        .dialIn = {"+1 555 0100 PIN 42"},
        .calendarURL = webLink("https://calendar.example.com/e/1"),
        .attachments = std::vector<EventAttachment>{},
    };
}

json::Value encoded(const Event& event) { return json::toValue(event); }

} // namespace

TEST(Event, EligibilityAndJoinability)
{
    struct Case {
        const char* name;
        void (*change)(Event&);
        bool eligible;
        bool joinable;
    } cases[] = {
        {"plain meeting with a link", [](Event&) {}, true, true},
        {"zero length", [](Event& e) { e.end = e.start; }, true, true},
        {"ends a second before it starts", [](Event& e) { e.end = e.start - 1; }, false, true},
        {"cancelled", [](Event& e) { e.cancelled = true; }, false, true},
        {"declined", [](Event& e) { e.attendance = Attendance::declined; }, false, true},
        {"pending", [](Event& e) { e.attendance = Attendance::pending; }, true, true},
        {"unknown", [](Event& e) { e.attendance = Attendance::unknown; }, true, true},
        {"context with links", [](Event& e) { e.category = Category::context; }, true, false},
        {"demo without links", [](Event& e) { e.links.clear(); e.demoJoinable = true; }, true, true},
        {"only other links", [](Event& e) { e.otherLinks = e.links; e.links.clear(); }, true, false},
    };
    for (const auto& c : cases) {
        Event event = sampleEvent();
        c.change(event);
        EXPECT_EQ(event.eligible(), c.eligible) << c.name;
        EXPECT_EQ(event.joinable(), c.joinable) << c.name;
    }
}

TEST(Event, RecurrenceWeeksFromRules)
{
    struct Case {
        std::optional<QStringList> rules;
        std::optional<int> weeks;
    } cases[] = {
        {QStringList{"RRULE:FREQ=WEEKLY"}, 1},
        {QStringList{"RRULE:FREQ=WEEKLY;INTERVAL=2"}, 2},
        {QStringList{"RRULE:FREQ=WEEKLY;INTERVAL=3"}, std::nullopt},
        {QStringList{"RRULE:FREQ=WEEKLY;BYDAY=MO,WE;INTERVAL=1"}, 1},
        {QStringList{"RRULE:FREQ=WEEKLY;;INTERVAL=2"}, 2},
        {QStringList{"RRULE:INTERVAL=02;FREQ=WEEKLY"}, 2},
        {QStringList{"RRULE:FREQ=WEEKLY;INTERVAL=+2"}, 2},
        {QStringList{"RRULE:FREQ=WEEKLY;INTERVAL=0"}, std::nullopt},
        {QStringList{"RRULE:FREQ=WEEKLY;INTERVAL=2x"}, std::nullopt},
        {QStringList{"RRULE:FREQ=WEEKLY;INTERVAL=2\n"}, std::nullopt}, // the interval must end the text
        {QStringList{"RRULE:FREQ=DAILY"}, std::nullopt},
        {QStringList{"rrule:FREQ=WEEKLY"}, std::nullopt},
        {QStringList{"RRULE:FREQ=WEEKLY;FREQ=WEEKLY"}, std::nullopt},
        {QStringList{"RRULE:FREQ=WEEKLY;WKST"}, std::nullopt},
        {QStringList{"RRULE:FREQ=WEEKLY;=MO"}, std::nullopt},
        {QStringList{"RRULE:"}, std::nullopt},
        {QStringList{"RRULE:FREQ=WEEKLY", "EXDATE:20260101"}, std::nullopt},
        {QStringList{}, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Event::recurrenceWeeksFromRules(c.rules), c.weeks) << (c.rules ? c.rules->join("|").toStdString() : "absent");
    }
    Event event = sampleEvent();
    event.recurrenceWeeks = 2;
    EXPECT_EQ(event.recurrenceLabel(), QStringLiteral("Repeats every 2 weeks"));
    event.recurrenceWeeks = 3;
    EXPECT_EQ(event.recurrenceLabel(), std::nullopt);
}

TEST(Attendee, InitialsAndIdentityKey)
{
    EXPECT_EQ((Attendee{.id = "1", .name = "ada king lovelace"}.initials()), QStringLiteral("AK"));
    EXPECT_EQ((Attendee{.id = "1", .name = "  Grace  "}.initials()), QStringLiteral("G"));
    EXPECT_EQ((Attendee{.id = "1", .name = " \t"}.initials()), QString());
    EXPECT_EQ((Attendee{.id = "1", .name = QStringLiteral("élodie")}.initials()), QStringLiteral("É"));
    EXPECT_EQ((Attendee{.id = "1", .name = QStringLiteral("Ana\u00A0Lopez\u2003Ruiz")}.initials()), QStringLiteral("AL"));

    EXPECT_EQ((Attendee{.id = "1", .name = "x", .email = " Ada@Example.COM\n"}.identityKey()), QStringLiteral("email:ada@example.com"));
    EXPECT_EQ((Attendee{.id = "p7", .name = "x", .email = "  "}.identityKey()), QStringLiteral("id:p7"));
    EXPECT_EQ((Attendee{.id = "", .name = "x"}.identityKey()), std::nullopt);
}

TEST(EventJson, RoundTripsEveryFieldIncludingNestedGroups)
{
    Event event = sampleEvent();
    event.hasExplicitEventColor = false;
    event.recurrenceWeeks = 1;
    event.seriesID = "series";
    event.responsesPartial = true;
    const auto text = json::encode(event);
    ASSERT_TRUE(text);
    const auto decoded = json::decode<Event>(*text);
    ASSERT_TRUE(decoded) << decoded.error().description().toStdString();
    EXPECT_EQ(*decoded, event);
    EXPECT_EQ((*decoded->attendees)[1].members->front().members->front().name, QStringLiteral("Member"));
}

TEST(EventJson, GroupsNestedBeyondAnyRealListFailInsteadOfExhaustingTheStack)
{
    // Each group level is an array and an object.
    const auto nestedGroups = [](int levels) {
        Event event = sampleEvent();
        QList<Attendee> members;
        for (int level = 0; level < levels; ++level)
            members = {Attendee{.id = QString::number(level), .name = "Group", .isGroup = true, .members = std::move(members)}};
        event.attendees = std::move(members);
        return *json::encode(event);
    };
    const auto deepButReal = json::decode<Event>(nestedGroups(100));
    ASSERT_TRUE(deepButReal) << deepButReal.error().description().toStdString();

    std::string hostile = nestedGroups(1);
    const std::string group = R"({"id":"g","name":"Group","members":[)";
    const auto at = hostile.find(R"("members":[)") + std::string_view(R"("members":[)").size();
    std::string opening, closing;
    for (int level = 0; level < 50000; ++level) {
        opening += group;
        closing += "]}";
    }
    hostile.insert(at, opening + closing);
    const auto refused = json::decode<Event>(hostile);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, json::DecodeError::Kind::Syntax);
}

TEST(EventJson, LinksKeepTheTextTheyCameWith)
{
    const char* const written[] = {
        "https://Meet.Google.com/abc-defg-hij",
        "https://docs.example.com/a%7eb",
        "https://b\u00fccher.example/stra\u00dfe",
        R"(https://teams.microsoft.com/l/meetup-join/19%3ameeting_x/0?context={"Tid":"t1"})",
    };
    for (const char* text : written) {
        const WebLink link = webLink(QString::fromUtf8(text));
        Event event = sampleEvent();
        event.links = {link};
        event.otherLinks = {link};
        event.calendarURL = link;
        event.attachments = std::vector<EventAttachment>{{.id = "a", .title = "Deck", .url = link}};
        const auto value = encoded(event);
        for (const auto& stored : {value["links"][0], value["otherLinks"][0], value["calendarURL"], value["attachments"][0]["url"]})
            EXPECT_EQ(stored.get<std::string>(), text);
        const auto decoded = json::fromValue<Event>(value);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(*decoded, event) << text;
        EXPECT_EQ(json::toValue(*decoded), value) << text;
    }
    EXPECT_NE(webLink("https://Meet.Google.com/abc-defg-hij"), webLink("https://meet.google.com/abc-defg-hij"));
}

TEST(EventJson, OptionalKeysAreLeftOutAndEmptyAttachmentsStayPresent)
{
    const auto value = encoded(sampleEvent());
    EXPECT_TRUE(value.contains("attachments"));
    EXPECT_TRUE(value["attachments"].empty());
    EXPECT_FALSE(value.contains("seriesID"));
    EXPECT_FALSE(value.contains("hasExplicitEventColor"));
    EXPECT_EQ(value["start"].get<double>(), 800000000);

    auto withoutAttachments = value;
    withoutAttachments.erase("attachments");
    const auto decoded = json::fromValue<Event>(withoutAttachments);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(json::toValue(*decoded).contains("attachments"));
}

TEST(EventJson, StrictDecodingFailsTheWholeRecord)
{
    struct Case {
        const char* name;
        void (*change)(json::Value&);
        std::string path;
    } cases[] = {
        {"missing dialIn", [](json::Value& v) { v.erase("dialIn"); }, "dialIn"},
        {"unknown attendance", [](json::Value& v) { v["attendance"] = "maybe"; }, "attendance"},
        {"unknown guest response", [](json::Value& v) { v["attendees"][0]["response"] = "Accepted"; }, "attendees[0].response"},
        {"null title", [](json::Value& v) { v["title"] = nullptr; }, "title"},
        {"text start", [](json::Value& v) { v["start"] = "2026-01-01"; }, "start"},
        {"bad link", [](json::Value& v) { v["links"][0] = "http://exa mple.com/%zz"; }, "links[0]"},
        {"attachment without url", [](json::Value& v) { v["attachments"] = json::Value::array({{{"id", "x"}, {"title", "t"}}}); }, "attachments[0].url"},
    };
    for (const auto& c : cases) {
        auto value = encoded(sampleEvent());
        c.change(value);
        const auto decoded = json::fromValue<Event>(value);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error().path, c.path) << c.name;
    }

    auto value = encoded(sampleEvent());
    value.erase("hasExplicitEventColor");
    value["detail"] = nullptr;
    const auto decoded = json::fromValue<Event>(value);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->hasExplicitEventColor, std::nullopt);
    EXPECT_EQ(decoded->detail, std::nullopt);
}
