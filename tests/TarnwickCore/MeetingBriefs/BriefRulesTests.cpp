#include "MeetingBriefs/BriefRules.h"

#include "Support/Digest.h"
#include "TestSupport/Links.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

QString hashOf(const char* json) { return hexDigest(sha256(QByteArray(json))); }

Event occurrence()
{
    return Event{
        .id = "e1",
        .title = "Design review",
        .location = "Room 4",
        .attendees = std::vector<Attendee>{
            Attendee{.id = "b", .name = "Ben", .email = "ben@example.com"},
            Attendee{.id = "a", .name = "Ada", .email = "ada@example.com", .organizer = true},
        },
        .detail = "Agenda",
        .attachments = std::vector<EventAttachment>{},
    };
}

} // namespace

TEST(BriefRules, ContentKeyHashesTheSortedEscapedDocument)
{
    Event event{.id = "x", .title = "A/B  review", .location = " ", .attachments = std::vector<EventAttachment>{}};
    event.attendees = std::vector<Attendee>{Attendee{.id = "1", .name = " Zo\u00eb\n", .email = " Zoe@Example.COM "}};
    EXPECT_EQ(BriefRules::contentKey(event),
        "v2:" + hashOf("{\"attendees\":[{\"email\":\"zoe@example.com\",\"name\":\"Zo\xc3\xab\"}],"
                       "\"location\":\"\",\"notes\":\"\",\"title\":\"A\\/B review\"}"));
}

TEST(BriefRules, LegacyKeyHashesTheRawRecords)
{
    Event event{.id = "x", .title = "T ", .location = "a/b", .attachments = std::vector<EventAttachment>{}};
    event.attendees = std::vector<Attendee>{Attendee{.id = "2", .name = "Ben", .organizer = false}, Attendee{.id = "1", .name = "Ada"}};
    EXPECT_EQ(BriefRules::legacyContentKey(event),
        hashOf(R"({"attendees":[{"id":"2","name":"Ben","organizer":false},{"id":"1","name":"Ada"}],"location":"a\/b","notes":"","title":"T "})"));
}

TEST(BriefRules, ContentKeyIgnoresOnlyWhatNormalisationRemoves)
{
    const QString base = BriefRules::contentKey(occurrence());
    EXPECT_TRUE(base.startsWith("v2:"));
    EXPECT_EQ(base.size(), 67);

    struct Case {
        const char* name;
        void (*change)(Event&);
        bool same;
    } cases[] = {
        {"guests reordered", [](Event& e) { std::swap(e.attendees->at(0), e.attendees->at(1)); }, true},
        {"whitespace runs", [](Event& e) { e.title = "  Design\t\nreview "; e.detail = "Agenda\n"; }, true},
        {"address case and blanks", [](Event& e) { e.attendees->at(0).email = " BEN@example.com"; }, true},
        {"ids and responses", [](Event& e) { e.attendees->at(0).id = "z"; e.attendees->at(0).response = InvitationResponse::declined; }, true},
        {"fields outside the content", [](Event& e) { e.start = Instant{5}; e.links = {tarnwick::testing::webLink("https://zoom.us/j/1")}; }, true},
        {"title", [](Event& e) { e.title = "Design Review"; }, false},
        {"guest name case", [](Event& e) { e.attendees->at(0).name = "BEN"; }, false},
        {"organizer flag absent to false", [](Event& e) { e.attendees->at(0).organizer = false; }, false},
        {"guest added", [](Event& e) { e.attendees->push_back(Attendee{.id = "c", .name = "Cy"}); }, false},
        {"description removed", [](Event& e) { e.detail.reset(); }, false},
        {"location", [](Event& e) { e.location = "Room 5"; }, false},
    };
    for (const auto& c : cases) {
        Event changed = occurrence();
        c.change(changed);
        EXPECT_EQ(BriefRules::contentKey(changed) == base, c.same) << c.name;
    }

    Event composed = occurrence();
    composed.location = "Salle \u00e9";
    Event decomposed = occurrence();
    decomposed.location = "Salle e\u0301";
    EXPECT_EQ(BriefRules::contentKey(composed), BriefRules::contentKey(decomposed));
    EXPECT_NE(BriefRules::legacyContentKey(composed), BriefRules::legacyContentKey(decomposed));
}
