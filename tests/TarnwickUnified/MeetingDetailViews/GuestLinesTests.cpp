#include "MeetingDetailViews/GuestLines.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using Kind = GuestLines::Kind;
using Line = GuestLines::Line;

namespace {

Attendee guest(QString name, std::optional<QString> email = std::nullopt)
{
    return Attendee{.id = name, .name = std::move(name), .email = std::move(email)};
}

std::vector<Line> linesOf(const Attendee& person, bool hasCalendarPage = false)
{
    return GuestLines::lines(MeetingGuestRow{.id = person.id, .person = person}, hasCalendarPage);
}

} // namespace

TEST(GuestLines, StatusLineStatesTheResponseOrThatOfTheAttendance)
{
    struct Case {
        const char* name;
        std::optional<InvitationResponse> response;
        std::optional<Attendance> attendance;
        std::optional<bool> organizer;
        QString expected;
    };
    const std::vector<Case> cases{
        {"accepted", InvitationResponse::accepted, {}, {}, "Accepted"},
        {"tentative reads Maybe", InvitationResponse::tentative, {}, {}, "Maybe"},
        {"pending", InvitationResponse::pending, {}, {}, "Awaiting response"},
        {"declined", InvitationResponse::declined, {}, {}, "Declined"},
        {"unknown", InvitationResponse::unknown, {}, {}, "Response unavailable"},
        {"no response, accepted attendance", {}, Attendance::accepted, {}, "Accepted"},
        {"no response, declined attendance", {}, Attendance::declined, {}, "Declined"},
        {"no response, pending attendance", {}, Attendance::pending, {}, "Response unavailable"},
        {"nothing said", {}, {}, {}, "Response unavailable"},
        {"organizer who accepted", InvitationResponse::accepted, {}, true, "Organizer · Accepted"},
        {"organizer still awaiting", InvitationResponse::pending, {}, true, "Organizer · Awaiting response"},
        {"organizer flag false", InvitationResponse::accepted, {}, false, "Accepted"},
    };
    for (const Case& c : cases) {
        Attendee person = guest("Ana");
        person.response = c.response;
        person.attendance = c.attendance;
        person.organizer = c.organizer;
        EXPECT_EQ(GuestLines::statusLine(person), c.expected) << c.name;
    }
}

TEST(GuestLines, MailingListLinesFollowWhatTheCalendarSupplied)
{
    Attendee list = guest("Team", QStringLiteral("team@example.com"));
    list.isGroup = true;
    Attendee known = guest("A", QStringLiteral("a@example.com"));
    known.response = InvitationResponse::accepted;
    Attendee unknown = guest("B", QStringLiteral("b@example.com"));

    Attendee unexpanded = list;
    Attendee unexpandedWithNote = list;
    unexpandedWithNote.membershipNote = QStringLiteral("Visible to members only");
    Attendee allKnown = list;
    allKnown.members = QList<Attendee>{known, known, known};
    Attendee someUnknown = list;
    someUnknown.members = QList<Attendee>{known, unknown, unknown};
    Attendee noted = someUnknown;
    noted.membershipNote = QStringLiteral("First 3 of 40");

    const Line name{Kind::name, "Team"};
    const Line email{Kind::email, "team@example.com"};
    const Line status{Kind::status, "Mailing list · not an individual RSVP"};
    const Line source{Kind::groupsSource, "Current members from Google Groups"};
    const Line partial{Kind::partialNote,
        "Individual responses were not supplied for some members. Google Calendar may show more responses."};
    const Line link{Kind::responsesLink, "View responses in Google Calendar"};

    struct Case {
        const char* name;
        Attendee person;
        bool calendarPage;
        std::vector<Line> expected;
    };
    const std::vector<Case> cases{
        {"not expanded, no note", unexpanded, true,
            {name, email, status, {Kind::membership, "Member list and total unavailable from Calendar"}}},
        {"not expanded, with a note", unexpandedWithNote, true,
            {name, email, status, {Kind::membership, "Visible to members only"}}},
        {"three members, all known", allKnown, true, {name, email, status, {Kind::memberCount, "3 current members"}, source}},
        {"an unknown member, no calendar page", someUnknown, false,
            {name, email, status, {Kind::memberCount, "3 current members"}, source, partial}},
        {"an unknown member with a calendar page: the note once and the link", someUnknown, true,
            {name, email, status, {Kind::memberCount, "3 current members"}, source, partial, link}},
        {"a note marks the count as shown", noted, false,
            {name, email, status, {Kind::memberCount, "3 current members shown"}, source, partial,
                {Kind::membership, "First 3 of 40"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linesOf(c.person, c.calendarPage), c.expected) << c.name;
}

TEST(GuestLines, AddressIsShownTrimmedWithItsCapitalsAndBlankAddressesNot)
{
    EXPECT_EQ(linesOf(guest("Ana", QStringLiteral("  Ana@Example.COM \n")))[1], (Line{Kind::email, "Ana@Example.COM"}));
    const auto blank = linesOf(guest("Ana", QStringLiteral("   ")));
    ASSERT_EQ(blank.size(), 2u);
    EXPECT_EQ(blank[1].kind, Kind::status);
}

TEST(GuestLines, TreatAsItemDependsOnTheConfirmedListAndTheCalendarsGroupFlag)
{
    Settings settings;
    settings.confirmedMailingListEmails = {QStringLiteral("list@example.com")};
    Attendee confirmed = guest("List", QStringLiteral("  List@Example.com "));
    Attendee person = guest("Ana", QStringLiteral("ana@example.com"));
    Attendee calendarGroup = guest("Group", QStringLiteral("group@example.com"));
    calendarGroup.isGroup = true;
    Attendee confirmedGroup = confirmed;
    confirmedGroup.isGroup = true;

    struct Case {
        const char* name;
        Attendee person;
        std::optional<GuestLines::TreatAs> expected;
    };
    const std::vector<Case> cases{
        {"no address", guest("Bo"), std::nullopt},
        {"blank address", guest("Bo", QStringLiteral(" \t")), std::nullopt},
        {"confirmed, trimmed and lower-cased for the lookup", confirmed,
            GuestLines::TreatAs{"Treat as individual", "list@example.com", true}},
        {"a person", person, GuestLines::TreatAs{"Treat as mailing list", "ana@example.com", false}},
        {"a calendar group not confirmed", calendarGroup, std::nullopt},
        {"a calendar group confirmed", confirmedGroup,
            GuestLines::TreatAs{"Treat as individual", "list@example.com", true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GuestLines::treatAs(c.person, settings), c.expected) << c.name;
}
