#include "TimelinePresentation/TimelineContextInput.h"

#include "Support/Text.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::timeline_context_input_tests {

namespace {

using TimelineSubtitles::categorySubtitle;
using TimelineSubtitles::collapsedText;
using TimelineSubtitles::fallbackSubtitle;
using TimelineSubtitles::isUsableTimelineSubtitle;

// 2024-05-06 09:00 UTC.
constexpr Instant contextStart = Instant::fromUnixSeconds(1714986000);

Attendee contextGuest(const QString& name, std::optional<Attendance> attendance = Attendance::accepted)
{
    return Attendee{.id = name, .name = name, .attendance = attendance};
}

QList<Attendee> contextGuests(std::initializer_list<const char*> names)
{
    QList<Attendee> guests;
    for (const char* name : names)
        guests.push_back(contextGuest(QString::fromUtf8(name)));
    return guests;
}

Event contextEvent(const QString& title, std::optional<QList<Attendee>> attendees = std::nullopt,
                   std::optional<QString> detail = std::nullopt, const QString& location = {})
{
    return Event{.id = QStringLiteral("evt-1"),
                 .calendarID = QStringLiteral("work@example.com"),
                 .title = title,
                 .start = contextStart,
                 .end = contextStart + 1800,
                 .location = location,
                 .attendees = std::move(attendees),
                 .detail = std::move(detail)};
}

QString repeated(const QString& piece, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

TEST(TimelineContextInput, TheRecordCollapsesAndBoundsWhatItTakesFromTheEvent)
{
    const Event event = contextEvent(QStringLiteral("  Roadmap \t\n review  ") + repeated(QStringLiteral("x"), 200),
                                     QList<Attendee>{contextGuest(QStringLiteral("Sam")), contextGuest(QStringLiteral("Kim"), Attendance::declined)},
                                     QStringLiteral("Walk through the roadmap"), QStringLiteral("  Room   4 "));
    const auto input = TimelineContextInput::make(event);
    EXPECT_TRUE(input.title.startsWith(QStringLiteral("Roadmap review x")));
    EXPECT_EQ(Text::graphemeCount(input.title), 160);
    EXPECT_EQ(input.meetingType, QStringLiteral("Planning"));
    EXPECT_EQ(input.attendeeCount, 2); // the declined guest is counted
    EXPECT_EQ(input.participants, QStringList{QStringLiteral("Sam")});
    EXPECT_EQ(input.agenda, QStringLiteral("Walk through the roadmap"));
    EXPECT_EQ(input.location, QStringLiteral("Room 4"));

    EXPECT_EQ(TimelineContextInput::make(contextEvent(QStringLiteral("Sync"), std::nullopt, std::nullopt,
                                                      QStringLiteral("https://meet.example.com/abc")))
                  .location,
              QString());
    EXPECT_EQ(TimelineContextInput::make(contextEvent(QStringLiteral("Sync"))).attendeeCount, std::nullopt);
    EXPECT_EQ(TimelineContextInput::make(contextEvent(QStringLiteral("Sync"), QList<Attendee>{})).attendeeCount, 0);
}

TEST(TimelineContextInput, ParticipantsAreTheDistinctSortedNamesOfThoseWhoDidNotDecline)
{
    struct Case {
        const char* name;
        QList<Attendee> attendees;
        QStringList expected;
    };
    const Case cases[] = {
        {"the same name twice is one", contextGuests({"Sam Lee", "Sam Lee"}), {"Sam Lee"}},
        {"names differing in case are two", contextGuests({"sam lee", "Sam Lee"}), {"Sam Lee", "sam lee"}},
        {"declined and addresses are left out",
         {contextGuest("Ana", Attendance::declined), contextGuest("bo@example.com"), contextGuest("Cy", std::nullopt),
          contextGuest("Di", Attendance::pending), contextGuest("Ed", Attendance::unknown)},
         {"Cy", "Di", "Ed"}},
        {"blank names are left out, names collapsed", contextGuests({"   ", " Zoe \n Park "}), {"Zoe Park"}},
        {"sorted by text", contextGuests({"Émile", "Zed", "Ada"}), {"Ada", "Zed", "Émile"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimelineContextInput::make(contextEvent(QStringLiteral("Sync"), c.attendees)).participants, c.expected) << c.name;

    QList<Attendee> many;
    for (int i = 30; i > 0; --i)
        many.push_back(contextGuest(QStringLiteral("Guest %1").arg(i, 2, 10, QLatin1Char('0'))));
    many.push_back(contextGuest(repeated(QStringLiteral("n"), 70)));
    const auto input = TimelineContextInput::make(contextEvent(QStringLiteral("Sync"), many));
    ASSERT_EQ(input.participants.size(), 24);
    EXPECT_EQ(input.participants.front(), QStringLiteral("Guest 01"));
    EXPECT_EQ(input.participants.back(), QStringLiteral("Guest 24"));
    EXPECT_EQ(input.attendeeCount, 31);

    const auto longName = TimelineContextInput::make(contextEvent(QStringLiteral("Sync"), QList<Attendee>{contextGuest(repeated("n", 70))}));
    EXPECT_EQ(longName.participants, QStringList{repeated(QStringLiteral("n"), 60)});
}

TEST(TimelineContextInput, CollapsedTextJoinsWordsThenCutsInCharactersThenTrims)
{
    EXPECT_EQ(collapsedText(QStringLiteral("  a \t b\n\nc  "), 100), QStringLiteral("a b c"));
    EXPECT_EQ(collapsedText(QStringLiteral("abc def"), 4), QStringLiteral("abc"));
    // An emoji with a skin tone is one character of four code units.
    const QString wave = QStringLiteral("\U0001F44B\U0001F3FD");
    EXPECT_EQ(collapsedText(wave + wave + wave, 2), wave + wave);
}

// ---- Fixed and fallback lines ---------------------------------------------

TEST(TimelineContextInput, FallbackLinesFollowTheirOrder)
{
    struct Case {
        const char* name;
        Event event;
        std::optional<QString> category;
        QString fallback;
    };
    const Case cases[] = {
        {"lunch without a list", contextEvent("Team lunch"), "Time set aside for a meal", "Time set aside for a meal"},
        {"lunch with an empty list", contextEvent("Lunch", QList<Attendee>{}), "A break to refuel", "A break to refuel"},
        {"lunch with a guest", contextEvent("Lunch", contextGuests({"Sam"})), "Meal with invited guests", "Meal with invited guests"},
        {"focus whoever comes", contextEvent("Focus block", contextGuests({"Sam", "Kim"})), "Room to think", "Room to think"},
        {"out of office alone", contextEvent("OUT-OF-OFFICE!", QList<Attendee>{}), "Protected personal time",
         "Protected personal time"},
        {"out of office with a guest", contextEvent("Out of office", contextGuests({"Sam"})), std::nullopt, "With Sam"},
        {"personal time without a list", contextEvent("Personal time"), std::nullopt, "Calendar event · open for details"},
        {"two participants", contextEvent("Sync", contextGuests({"Kim", "Ana"})), std::nullopt, "Ana, Kim"},
        {"three participants", contextEvent("Sync", contextGuests({"Cy", "Ana", "Bo"})), std::nullopt, "Ana, Bo & others"},
        {"the first usable agenda line",
         contextEvent("Sync", contextGuests({"Sam"}), QStringLiteral("sync\nReview the launch checklist\nAnother line")), std::nullopt,
         "Review the launch checklist"},
        {"an agenda line in Markdown reads as its text",
         contextEvent("Sync", contextGuests({"Sam"}),
             QStringLiteral("## Decide **beta** scope. See [notes](https://example.com/n) and `v2`\n* Next")),
         std::nullopt, "Decide beta scope. See notes and v2"},
        {"a long agenda line shortened",
         contextEvent("Sync", std::nullopt, repeated(QStringLiteral("word "), 30)), std::nullopt,
         repeated(QStringLiteral("word "), 19) + QStringLiteral("word…")},
        {"the location when no one is named", contextEvent("Sync", QList<Attendee>{}, std::nullopt, "Room 4"), std::nullopt,
         "Room 4"},
        {"a linked location never", contextEvent("Sync", std::nullopt, std::nullopt, "https://meet.example.com/x"), std::nullopt,
         "Calendar event · open for details"},
        {"leadership", contextEvent("Leadership staff", QList<Attendee>{}), std::nullopt, "Leadership meeting · open for details"},
        {"guests all declined", contextEvent("Sync", QList<Attendee>{contextGuest("Sam", Attendance::declined)}), std::nullopt,
         "Calendar event · open for details"},
        {"time alone", contextEvent("Sync", QList<Attendee>{}), std::nullopt, "Time set aside for you"},
    };
    for (const auto& c : cases) {
        const auto input = TimelineContextInput::make(c.event);
        EXPECT_EQ(categorySubtitle(input), c.category) << c.name;
        EXPECT_EQ(fallbackSubtitle(input), c.fallback) << c.name;
    }
}

TEST(TimelineContextInput, AnAcceptableLineIsShortNewAndFreeOfLinksAndBoilerPlate)
{
    const TimelineContextInput input{.title = QStringLiteral("Roadmap: Q3 review"), .attendeeCount = 2};
    const QString decomposed = QStringLiteral("e\u0301");
    struct Case {
        QString candidate;
        bool usable;
    };
    const Case cases[] = {
        {"Walk through open risks", true},
        {"", false},
        {" -- !! ", false},
        {"roadmap q3 REVIEW!", false},
        {repeated("a", 100), true},
        {repeated("a", 101), false},
        {repeated(decomposed, 100), true},
        {"Ask sam@example.com", false},
        {"See https://example.com", false},
        {"Join with Google Meet", false},
        {"Learn more about Meet at", false},
        {"Please do not edit this section.", false},
        {"Video call link: meet", false},
        {"More phone numbers", false},
        {"Meeting ID 123", false},
        {"PASSCODE 42", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUsableTimelineSubtitle(c.candidate, input), c.usable) << c.candidate.toStdString();
}

TEST(TimelineContextInput, OnlyAnAcceptableAgendaLineIsWorthAModelCall)
{
    struct Case {
        const char* name;
        Event event;
        bool grounded;
    };
    const Case cases[] = {
        {"a plain agenda line", contextEvent("Sync", contextGuests({"Sam"}), QStringLiteral("\n\nReview the launch checklist")), true},
        {"no notes", contextEvent("Sync", contextGuests({"Sam"})), false},
        {"only the title again", contextEvent("Weekly sync", contextGuests({"Sam"}), QStringLiteral("weekly SYNC")), false},
        {"a fixed line applies", contextEvent("Lunch", contextGuests({"Sam"}), QStringLiteral("Review the launch checklist")), false},
        {"conference boiler-plate only",
         contextEvent("Sync", contextGuests({"Sam"}),
                      QStringLiteral("Join with Google Meet\nhttps://meet.google.com/abc-defg-hij\nMeeting ID: 123\nPasscode: 42")),
         false},
        {"a bare link", contextEvent("Sync", contextGuests({"Sam"}), QStringLiteral("https://example.com/doc")), false},
        {"a line of 101 characters is cut to 100", contextEvent("Sync", contextGuests({"Sam"}), repeated(QStringLiteral("a"), 101)), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimelineContextInput::make(c.event).hasGroundedAgenda(), c.grounded) << c.name;
}

// ---- Cache key and JSON -----------------------------------------------------

TEST(TimelineContextInput, TheCacheKeyOfAFixedEventIsPinned)
{
    const Event event = contextEvent(QStringLiteral("Roadmap / Q3"), contextGuests({"Sam", "Ana"}), QStringLiteral("Review risks"),
                                     QStringLiteral("Room 4"));
    EXPECT_EQ(TimelineContextInput::identityBytes(event, QStringLiteral("google")),
              QByteArray(R"({"calendar":"work@example.com","context":{"agenda":"Review risks","attendeeCount":2,)"
                         R"("location":"Room 4","meetingType":"Planning","participants":["Ana","Sam"],"title":"Roadmap \/ Q3"},)"
                         R"("end":736680600.0,"occurrence":"evt-1","revision":"timeline-context-v3","source":"google",)"
                         R"("start":736678800.0})"));
    EXPECT_EQ(TimelineContextInput::cacheKey(event, QStringLiteral("google")),
              QStringLiteral("3bc897b9b20ec01e0924ecb67d1af27bdc0acee4a66a296267d4f9c2a0568be8"));
}

TEST(TimelineContextInput, EveryPartOfTheIdentityChangesTheKey)
{
    const Event base = contextEvent(QStringLiteral("Sync"), contextGuests({"Sam"}), QStringLiteral("Review risks"));
    const QString key = TimelineContextInput::cacheKey(base, QStringLiteral("apple"));
    EXPECT_EQ(key.size(), 64);
    EXPECT_EQ(TimelineContextInput::cacheKey(base, QStringLiteral("apple")), key);

    Event laterEnd = base;
    laterEnd.end = base.end + 60;
    Event otherCalendar = base;
    otherCalendar.calendarID = QStringLiteral("home");
    Event otherNotes = base;
    otherNotes.detail = QStringLiteral("Review budget");
    Event declined = base;
    declined.attendees->front().attendance = Attendance::declined;
    Event noList = base;
    noList.attendees.reset();
    struct Case {
        const char* name;
        Event event;
        QString source;
    };
    const Case cases[] = {
        {"another source", base, QStringLiteral("google")},
        {"a later end", laterEnd, QStringLiteral("apple")},
        {"another calendar", otherCalendar, QStringLiteral("apple")},
        {"other notes", otherNotes, QStringLiteral("apple")},
        {"a declined guest", declined, QStringLiteral("apple")},
        {"no attendee list", noList, QStringLiteral("apple")},
    };
    for (const auto& c : cases)
        EXPECT_NE(TimelineContextInput::cacheKey(c.event, c.source), key) << c.name;
}

TEST(TimelineContextInput, TheRecordRoundTripsAndLeavesAnAbsentCountOut)
{
    const TimelineContextInput input{.title = "Sync", .meetingType = "General meeting", .participants = {"Ana"}, .agenda = "a/b"};
    const auto encoded = json::encode(input);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, R"({"title":"Sync","meetingType":"General meeting","participants":["Ana"],"agenda":"a/b","location":""})");
    EXPECT_EQ(json::decode<TimelineContextInput>(*encoded).valueOr(TimelineContextInput{}), input);

    TimelineContextInput counted = input;
    counted.attendeeCount = 0;
    EXPECT_EQ(json::decode<TimelineContextInput>(json::encode(counted).valueOr(std::string())).valueOr(TimelineContextInput{}), counted);
}

} // namespace

} // namespace tarnwick::timeline_context_input_tests
