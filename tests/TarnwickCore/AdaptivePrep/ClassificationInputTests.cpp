#include "AdaptivePrep/ClassificationInput.h"
#include "DomainModel/Event.h"
#include "Support/Text.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

Event classificationEvent(double minutes)
{
    Event event{.id = "e1", .title = "Sprint review"};
    event.start = Instant{800000000};
    event.end = event.start + minutes * 60;
    return event;
}

} // namespace

TEST(ClassificationInput, DurationIsWholeMinutesTruncatedTowardZero)
{
    struct Case {
        double minutes;
        int expected;
    } cases[] = {
        {95, 95},
        {95.99, 95},
        {0, 0},
        {0.5, 0},
        {-0.5, 0},
        {-30.7, -30}, // ends before it starts
        {1e12, std::numeric_limits<int>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassificationInput::make(classificationEvent(c.minutes)).duration, c.expected) << c.minutes;
}

TEST(ClassificationInput, AnEventWithoutDescriptionOrGuestsGivesEmptyAgendaAndNoAttendees)
{
    const auto input = ClassificationInput::make(classificationEvent(30));
    EXPECT_EQ(input, (ClassificationInput{.title = "Sprint review", .agenda = "", .duration = 30, .recurring = false, .attendeeCount = 0}));
}

TEST(ClassificationInput, SeriesAndGuestListAreCountedAsGiven)
{
    Event event = classificationEvent(30);
    event.seriesID = "series-1";
    Attendee group{.id = "g", .name = "Team"};
    group.isGroup = true;
    group.members = QList<Attendee>{{.id = "m1"}, {.id = "m2"}};
    event.attendees = QList<Attendee>{{.id = "a"}, group, {.id = "b"}};
    const auto input = ClassificationInput::make(event);
    EXPECT_TRUE(input.recurring);
    EXPECT_EQ(input.attendeeCount, 3);
    event.attendees = QList<Attendee>{};
    EXPECT_EQ(ClassificationInput::make(event).attendeeCount, 0);
}

TEST(ClassificationInput, TitleIsCutAtThreeHundredCharactersNotCodeUnits)
{
    Event event = classificationEvent(30);
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"); // one character
    event.title = family.repeated(301);
    const auto input = ClassificationInput::make(event);
    EXPECT_EQ(Text::graphemeCount(input.title), 300);
    EXPECT_EQ(input.title, family.repeated(300));
}

TEST(ClassificationInput, AgendaIsCleanedAndHeldWithinTwelveHundredBytes)
{
    Event event = classificationEvent(30);
    event.detail = "<p>Review <b>the</b> roadmap</p>\nJoin by phone: +1 555 0100\nSee https://example.com/doc";
    const auto input = ClassificationInput::make(event);
    EXPECT_FALSE(input.agenda.contains('<'));
    EXPECT_FALSE(input.agenda.contains("555"));
    EXPECT_FALSE(input.agenda.contains("https://"));
    EXPECT_TRUE(input.agenda.contains("[link omitted]"));
    EXPECT_TRUE(input.agenda.contains("roadmap"));

    event.detail = QString::fromUtf8("\xC3\xA9").repeated(1000); // two bytes each
    const auto longAgenda = ClassificationInput::make(event).agenda;
    EXPECT_EQ(longAgenda, QString::fromUtf8("\xC3\xA9").repeated(600));
}

TEST(ClassificationInput, JsonUsesExactlyItsOwnKeysAndReadsBack)
{
    const ClassificationInput input{.title = "1:1 / Ana", .agenda = "Goals", .duration = -5, .recurring = true, .attendeeCount = 2};
    const auto encoded = json::encode(input);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, R"({"title":"1:1 / Ana","agenda":"Goals","duration":-5,"recurring":true,"attendeeCount":2})");
    EXPECT_EQ(json::decode<ClassificationInput>(*encoded).value(), input);
    EXPECT_FALSE(json::decode<ClassificationInput>(R"({"title":"t","agenda":"","duration":1,"recurring":false,"attendee_count":1})"));
}
