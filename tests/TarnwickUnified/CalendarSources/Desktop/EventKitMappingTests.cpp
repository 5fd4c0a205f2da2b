/*
 * Checks how one parsed iCalendar VEVENT becomes the app's event, and how calendar descriptions,
 * colours and mail addresses are translated. Most tests hand a few property lines to a fixture,
 * which wraps them in a calendar, lets occurrence() resolve the times and makeEvent() build the
 * event, and keeps both results for the assertions. The tests on shared texts go further: they map
 * a found occurrence again through SeriesEvents or with a TextPool, and compare the outcome with a
 * plain makeEvent(). Expected times are written in UTC, so an assertion does not depend on the
 * zone of the machine that runs it.
 */
#include "CalendarSources/Desktop/EdsSupport.h"
#include "CalendarSources/Desktop/EventKitMapping.h"
#include "MeetingBriefs/BriefRules.h"

#include "TestSupport/Links.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

using testing::webLink;

using namespace EventKitMapping;

const QTimeZone utc = QTimeZone::utc();
// A zone with summer time, one hour ahead of UTC in winter and two in summer, so that local
// midnight and UTC midnight differ and clock changes can be tested.
const QTimeZone berlin("Europe/Berlin");

// The text must end in Z. Qt::ISODate reads a time without an offset as local time, which would
// tie the expected values to the machine.
Instant at(const char* isoUTC)
{
    return Instant::fromDateTime(QDateTime::fromString(QString::fromLatin1(isoUTC), Qt::ISODate));
}

// One VEVENT parsed from iCalendar text, mapped as the store's reader maps a
// component that stands for itself.
struct Mapped {
    // The text is pasted between the calendar's lines as it stands, so it must end in CRLF or
    // END:VCALENDAR would run into its last line. Whole components placed before or after the
    // VEVENT also fit.
    explicit Mapped(const std::string& vevent, const QTimeZone& zone = utc, QStringList seriesRules = {})
        : root(icalparser_parse_string(("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + vevent + "END:VCALENDAR\r\n").c_str()))
        , times(zone)
    {
        // The pointer belongs to the tree in root and must not be freed on its own.
        icalcomponent* vevent_ = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT);
        auto found = occurrence(vevent_, times);
        // When no occurrence is found, occurrenceOf stays empty and event keeps its defaults, so a
        // test that expects an occurrence has to check occurrenceOf before it dereferences it.
        if (!found)
            return;
        // The rules have to be in place before makeEvent() runs, because a moved occurrence has no
        // RRULE of its own and gets its series from them. The copy kept in occurrenceOf is taken
        // afterwards and so has them too.
        found->seriesRules = std::move(seriesRules);
        occurrenceOf = found;
        // A fixed locale, since reminder texts contain formatted dates that would otherwise change
        // with the machine's settings.
        event = makeEvent(*found, context, times, QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Declared first and therefore destroyed last: the parsed tree outlives the occurrence that
    // was found in it.
    eds::ComponentPtr root;
    ICalTimeResolver times;
    // The account and calendar IDs form the front of the expected event IDs, "local-stub|cal-1|".
    // The one user address decides which guest counts as the current user.
    EventContext context{
        .accountID = QStringLiteral("local-stub"),
        .calendarID = QStringLiteral("cal-1"),
        .color = QStringLiteral("FF0000"),
        .userAddresses = {QStringLiteral("me@example.com")},
    };
    // Kept so that a test can change a copy of it, or map it again under another context, without
    // parsing a second time.
    std::optional<Occurrence> occurrenceOf;
    Event event;
};

// The body is a run of whole property lines, each ending in CRLF. The UID is fixed, so two events
// built here differ in identity only through their times; a test that needs another UID writes out
// the whole VEVENT.
std::string vevent(const std::string& body)
{
    return "BEGIN:VEVENT\r\nUID:uid-1\r\n" + body + "END:VEVENT\r\n";
}

TEST(EventKitMapping, OccurrencesOfASeriesShareTheSeriesAndKeepTheirOwnIdentity)
{
    // Occurrences as the store generates them: the master's properties with
    // the occurrence's RECURRENCE-ID.
    const Mapped first(vevent("DTSTART:20241211T070000Z\r\nDTEND:20241211T080000Z\r\nRRULE:FREQ=WEEKLY\r\n"
                              "RECURRENCE-ID:20241211T070000Z\r\nSUMMARY:Standup\r\n"));
    const Mapped second(vevent("DTSTART:20241218T070000Z\r\nDTEND:20241218T080000Z\r\nRRULE:FREQ=WEEKLY\r\n"
                               "RECURRENCE-ID:20241218T070000Z\r\nSUMMARY:Standup\r\n"));
    // The last part of the ID is the occurrence's RECURRENCE-ID in Unix seconds: 2024-12-11 07:00
    // UTC is 1733900400, and the next week's is 604800 more. The series ID is the same text
    // without that part.
    EXPECT_EQ(first.event.id, QStringLiteral("local-stub|cal-1|uid-1|1733900400.0"));
    EXPECT_EQ(second.event.id, QStringLiteral("local-stub|cal-1|uid-1|1734505200.0"));
    EXPECT_EQ(first.event.seriesID, QStringLiteral("local-stub|cal-1|uid-1"));
    EXPECT_EQ(second.event.seriesID, first.event.seriesID);
    EXPECT_EQ(first.event.recurrenceWeeks, 1);

    // Moved to 10:00: keeps the identity of the occurrence it replaces and,
    // through the series' rule, its series.
    const Mapped moved(vevent("RECURRENCE-ID:20241218T070000Z\r\nDTSTART:20241218T100000Z\r\n"
                              "DTEND:20241218T110000Z\r\nSUMMARY:Standup moved\r\n"),
        utc, {QStringLiteral("RRULE:FREQ=WEEKLY")});
    // The time in the ID comes from RECURRENCE-ID, 07:00, and not from the new DTSTART at 10:00.
    // Otherwise moving a meeting would make it look like a different one.
    EXPECT_EQ(moved.event.id, second.event.id);
    EXPECT_EQ(moved.event.start, at("2024-12-18T10:00:00Z"));
    EXPECT_EQ(moved.event.seriesID, first.event.seriesID);
    EXPECT_EQ(moved.event.recurrenceWeeks, 1);

    // With neither RRULE nor RECURRENCE-ID there is no time in the ID, and the series fields are
    // absent rather than filled with the event's own values.
    const Mapped single(vevent("DTSTART:20241211T070000Z\r\nDTEND:20241211T080000Z\r\n"));
    EXPECT_EQ(single.event.id, QStringLiteral("local-stub|cal-1|uid-1"));
    EXPECT_EQ(single.event.seriesID, std::nullopt);
    EXPECT_EQ(single.event.recurrenceWeeks, std::nullopt);
    EXPECT_EQ(single.event.providerEventID, QStringLiteral("uid-1"));
    EXPECT_EQ(single.event.calendarUID, QStringLiteral("uid-1"));
}

TEST(EventKitMapping, SeriesEventsMakeWhatMakeEventMakesAndShareTheComponentsText)
{
    Mapped master(vevent("DTSTART:20241211T070000Z\r\nDTEND:20241211T080000Z\r\nRRULE:FREQ=MINUTELY\r\n"
                               "SUMMARY:Flood\r\nLOCATION:https://meet.google.com/abc-defg-hij\r\n"
                               "DESCRIPTION:Agenda at https://example.org/agenda\r\n"
                               "ATTENDEE;CN=Ines;PARTSTAT=ACCEPTED:mailto:ines@example.org\r\n"
                               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;RELATED=END:-PT130M\r\nEND:VALARM\r\n"));
    ASSERT_TRUE(master.occurrenceOf);
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    // One maker serves the whole loop, so whatever it keeps from one occurrence is put to the test
    // by the next. The comparison with a fresh makeEvent() shows that nothing kept leaks into an
    // event where it does not belong.
    SeriesEvents series(master.context, master.times, locale);
    std::vector<Event> made;
    // The last lasts two hours: its alarm, counted from the end, is its own.
    for (const auto& [start, length] : {std::pair{0, 3600}, {60, 3600}, {120, 7200}}) {
        // Only the times of the copy change; the component and its texts stay those of the master.
        Occurrence occurrence = *master.occurrenceOf;
        occurrence.start = at("2024-12-11T07:00:00Z") + start;
        occurrence.end = occurrence.start + length;
        made.push_back(series.make(occurrence));
        EXPECT_EQ(made.back(), makeEvent(occurrence, master.context, master.times, locale))
            << start;
    }
    // The two occurrences differ in nothing but their times, so the difference between the IDs has
    // to come from there.
    EXPECT_NE(made[0].id, made[1].id);
    // The alarm is set 130 minutes before the end. A one-hour meeting ends 60 minutes after its
    // start, which leaves 130 - 60 = 70 minutes before the start; the two-hour one leaves 130 -
    // 120 = 10.
    EXPECT_EQ(made[0].reminders, QStringList{QStringLiteral("70 minutes before")});
    EXPECT_EQ(made[2].reminders, QStringList{QStringLiteral("10 minutes before")});
    ASSERT_EQ(made[1].links.size(), 1u);
    // These compare addresses, not characters: equal pointers mean that the QStrings share one
    // buffer. Equal text in separate buffers would fail here, though the comparison in the loop
    // accepts it.
    EXPECT_EQ(made[1].title.constData(), made[0].title.constData());
    EXPECT_EQ(made[2].detail->constData(), made[0].detail->constData());
    EXPECT_EQ(made[2].seriesID->constData(), made[0].seriesID->constData());
}

TEST(EventKitMapping, RecurrenceWeeksOnlyForOneWeeklyRuleOfOneOrTwoWeeks)
{
    struct Case {
        std::string rules;
        std::optional<int> weeks;
    };
    // The last case has two rules that would each give a number alone, 1 and 2; together they give
    // none, as no single interval describes the series.
    const Case cases[] = {
        {"RRULE:FREQ=WEEKLY\r\n", 1},
        {"RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO\r\n", 2},
        {"RRULE:FREQ=WEEKLY;INTERVAL=3\r\n", std::nullopt},
        {"RRULE:FREQ=DAILY\r\n", std::nullopt},
        {"RRULE:FREQ=WEEKLY\r\nRRULE:FREQ=WEEKLY;INTERVAL=2\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const Mapped mapped(vevent("DTSTART:20241211T070000Z\r\nDTEND:20241211T080000Z\r\n" + c.rules));
        EXPECT_EQ(mapped.event.recurrenceWeeks, c.weeks) << c.rules;
        // A rule that yields no week count still makes the event part of a series.
        EXPECT_TRUE(mapped.event.seriesID.has_value()) << c.rules;
    }
}

TEST(EventKitMapping, AttendeesInOrderWithTheirRolesAndTheUsersOwnReply)
{
    // The first guest's line is folded: a CRLF followed by a space continues the line, so the name
    // reads " Ann " and must come out trimmed. The second name is only blanks, and the last guest
    // has an empty name and an address that is not a mail address.
    const Mapped mapped(vevent("DTSTART:20241211T070000Z\r\nDTEND:20241211T080000Z\r\n"
                               "ORGANIZER;CN=Ann:mailto:ann@example.com\r\n"
                               "ATTENDEE;CN= Ann \r\n ;PARTSTAT=ACCEPTED:MAILTO:Ann@Example.com\r\n"
                               "ATTENDEE;CN=\"  \";PARTSTAT=TENTATIVE:mailto:ME@example.com\r\n"
                               "ATTENDEE;CUTYPE=ROOM:mailto:room%2B4@example.com\r\n"
                               "ATTENDEE;CN=Crew;CUTYPE=GROUP;PARTSTAT=DECLINED:mailto:crew@example.com\r\n"
                               "ATTENDEE;CN=\"\":urn:uuid:5f0c3d2e\r\n"));
    ASSERT_TRUE(mapped.event.attendees.has_value());
    const auto& attendees = *mapped.event.attendees;
    // The organizer's own line adds no guest: six property lines give five attendees. Asserted,
    // because the indexes below would otherwise run past the end.
    ASSERT_EQ(attendees.size(), 5u);

    // Ann is recognised as the organizer although the two addresses differ in case, while her
    // email keeps the spelling of her own line.
    EXPECT_EQ(attendees[0], (Attendee{.id = QStringLiteral("participant-0"), .name = QStringLiteral("Ann"),
                                .email = QStringLiteral("Ann@Example.com"), .response = InvitationResponse::accepted,
                                .isResource = false, .isGroup = false, .organizer = true,
                                .attendance = Attendance::accepted, .isCurrentUser = false}));
    // Without a name, the address stands in; only a guest with neither is unnamed.
    EXPECT_EQ(attendees[1].name, QStringLiteral("ME@example.com"));
    EXPECT_EQ(attendees[1].isCurrentUser, true);
    EXPECT_EQ(attendees[1].response, InvitationResponse::tentative);
    // A tentative reply is told apart only in response; attendance has no such value here and
    // counts it as still pending.
    EXPECT_EQ(attendees[1].attendance, Attendance::pending);
    EXPECT_EQ(attendees[1].organizer, false);
    EXPECT_EQ(attendees[2].id, QStringLiteral("participant-2"));
    EXPECT_EQ(attendees[2].name, QStringLiteral("room+4@example.com"));
    EXPECT_EQ(attendees[2].email, QStringLiteral("room+4@example.com"));
    EXPECT_EQ(attendees[2].isResource, true);
    // iCalendar's default for a missing PARTSTAT is NEEDS-ACTION, but the mapping does not assume
    // it: pending is kept for guests whose status says so.
    EXPECT_EQ(attendees[2].response, InvitationResponse::unknown); // no PARTSTAT
    EXPECT_EQ(attendees[3].isGroup, true);
    EXPECT_EQ(attendees[3].isResource, false);
    EXPECT_EQ(attendees[4].name, QStringLiteral("Unnamed participant"));
    EXPECT_EQ(attendees[4].email, std::nullopt);

    // The event carries the current user's reply.
    EXPECT_EQ(mapped.event.attendance, Attendance::pending);
    EXPECT_EQ(mapped.event.organizerEmail, QStringLiteral("ann@example.com"));
    EXPECT_EQ(mapped.event.organizerIsCurrentUser, false);
}

TEST(EventKitMapping, TheMeetingsOfOneReadShareTheTextsOfTheirGuests)
{
    const std::string guests = "ORGANIZER;CN=Ann:mailto:ann@example.com\r\n"
                               "ATTENDEE;CN=Ann;PARTSTAT=ACCEPTED:mailto:ann@example.com\r\n"
                               "ATTENDEE;CN=Bo:mailto:bo@example.com\r\n";
    const Mapped first(vevent("DTSTART:20241211T070000Z\r\nDTEND:20241211T080000Z\r\n" + guests));
    // Written out in full because vevent() would give it the UID of the first meeting.
    const Mapped second(
        "BEGIN:VEVENT\r\nUID:uid-2\r\nDTSTART:20241212T070000Z\r\nDTEND:20241212T080000Z\r\n" + guests + "END:VEVENT\r\n");
    ASSERT_TRUE(first.occurrenceOf && second.occurrenceOf);

    TextPool texts;
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    ICalTimeResolver times(utc);
    // One meeting goes through makeEvent() and the other through SeriesEvents, so both ways have
    // to use the same pool for the buffers below to match.
    const Event a = makeEvent(*first.occurrenceOf, first.context, times, locale, &texts);
    SeriesEvents series(second.context, times, locale, &texts);
    const Event b = series.make(*second.occurrenceOf);
    // The same meetings as without the pool, their texts held once.
    EXPECT_EQ(a, first.event);
    EXPECT_EQ(b, second.event);
    // Equal content alone would also hold without a pool; the equal address is what shows that the
    // text is stored once.
    const auto sameText = [](const QString& x, const QString& y) { return x == y && x.constData() == y.constData(); };
    for (qsizetype i = 0; i < 2; ++i) {
        const Attendee& mine = a.attendees->at(i);
        const Attendee& theirs = b.attendees->at(i);
        EXPECT_TRUE(sameText(mine.id, theirs.id)) << i;
        EXPECT_TRUE(sameText(mine.name, theirs.name)) << i;
        EXPECT_TRUE(sameText(mine.email.value(), theirs.email.value())) << i;
    }
    EXPECT_TRUE(sameText(a.organizerEmail.value(), b.organizerEmail.value()));
    // Sharing also works inside one event: the organizer's address and the first guest's are the
    // same buffer.
    EXPECT_TRUE(sameText(a.organizerEmail.value(), a.attendees->at(0).email.value()));
}

TEST(EventKitMapping, WithoutAttendeesOrOrganizerTheyStayAbsent)
{
    const Mapped mapped(vevent("DTSTART:20241211T070000Z\r\nDTEND:20241211T080000Z\r\n"));
    EXPECT_EQ(mapped.event.attendees, std::nullopt);
    EXPECT_EQ(mapped.event.attendance, Attendance::unknown);
    EXPECT_EQ(mapped.event.organizerEmail, std::nullopt);
    EXPECT_EQ(mapped.event.organizerIsCurrentUser, std::nullopt);

    // Here an organizer exists but has no mail address. Whether that is the user is then answered
    // with false, whereas without any organizer the answer is absent.
    const Mapped foreignOrganizer(vevent("DTSTART:20241211T070000Z\r\nORGANIZER:urn:uuid:1234\r\n"
                                         "ATTENDEE:mailto:ann@example.com\r\n"));
    EXPECT_EQ(foreignOrganizer.event.organizerEmail, std::nullopt);
    EXPECT_EQ(foreignOrganizer.event.organizerIsCurrentUser, false);
    EXPECT_EQ((*foreignOrganizer.event.attendees)[0].organizer, false);
}

TEST(EventKitMapping, ParticipationStatusToAttendanceAndResponse)
{
    struct Case {
        std::string partStat;
        Attendance attendance;
        InvitationResponse response;
    };
    const Case cases[] = {
        {"NEEDS-ACTION", Attendance::pending, InvitationResponse::pending},
        {"ACCEPTED", Attendance::accepted, InvitationResponse::accepted},
        {"DECLINED", Attendance::declined, InvitationResponse::declined},
        {"TENTATIVE", Attendance::pending, InvitationResponse::tentative},
        {"DELEGATED", Attendance::unknown, InvitationResponse::unknown},
        {"COMPLETED", Attendance::unknown, InvitationResponse::unknown},
        {"IN-PROCESS", Attendance::unknown, InvitationResponse::unknown},
        {"X-WHATEVER", Attendance::unknown, InvitationResponse::unknown},
    };
    for (const auto& c : cases) {
        // The guest has the address listed in the fixture's context, so the same status must also
        // turn up as the attendance of the event itself.
        const Mapped mapped(vevent("DTSTART:20241211T070000Z\r\nATTENDEE;PARTSTAT=" + c.partStat + ":mailto:me@example.com\r\n"));
        const Attendee& me = (*mapped.event.attendees)[0];
        EXPECT_EQ(me.attendance, c.attendance) << c.partStat;
        EXPECT_EQ(me.response, c.response) << c.partStat;
        EXPECT_EQ(mapped.event.attendance, c.attendance) << c.partStat;
    }
}

TEST(EventKitMapping, MailAddressesArePercentDecodedOrRefused)
{
    struct Case {
        const char* value;
        std::optional<QString> email;
    };
    // The scheme is matched in any case, and escapes are decoded as UTF-8 bytes: %C3%A9 becomes
    // one character. An escape with wrong digits, one cut short, or bytes that are not UTF-8
    // refuse the whole address instead of passing on a damaged one.
    const Case cases[] = {
        {"mailto:ann@example.com", QStringLiteral("ann@example.com")},
        {"MAILTO:a%40b@example.com", QStringLiteral("a@b@example.com")},
        {"mailto:%C3%A9lise@example.com", QStringLiteral("\u00e9lise@example.com")},
        {"mailto:bad%zz@example.com", std::nullopt},
        {"mailto:cut%4", std::nullopt},
        {"mailto:%FF@example.com", std::nullopt}, // not UTF-8
        {"https://example.com/ann", std::nullopt},
        {"urn:uuid:1234", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(emailAddress(QString::fromUtf8(c.value)), c.email) << c.value;
}

TEST(EventKitMapping, RemindersPerAlarmInOrder)
{
    const auto alarm = [](const std::string& trigger) {
        return "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n" + trigger + "END:VALARM\r\n";
    };
    // Seven alarms give five reminders. The one five minutes after the start and the one without a
    // TRIGGER are left out, and the others keep their order, so reminders[2] belongs to the fourth
    // alarm, whose 30 seconds become one minute.
    const Mapped mapped(vevent("DTSTART:20241211T070000Z\r\nDTEND:20241211T073000Z\r\n"
        + alarm("TRIGGER:-PT15M\r\n") + alarm("TRIGGER:PT0S\r\n") + alarm("TRIGGER:PT5M\r\n")
        + alarm("TRIGGER:-PT30S\r\n") + alarm("TRIGGER;RELATED=END:-PT1H\r\n")
        + alarm("TRIGGER;VALUE=DATE-TIME:20241211T063000Z\r\n") + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nEND:VALARM\r\n"));
    const QStringList& reminders = mapped.event.reminders;
    ASSERT_EQ(reminders.size(), 5) << reminders.join(u'/').toStdString();
    EXPECT_EQ(reminders[0], QStringLiteral("15 minutes before"));
    EXPECT_EQ(reminders[1], QStringLiteral("At start"));
    EXPECT_EQ(reminders[2], QStringLiteral("1 minute before")); // rounded up
    EXPECT_EQ(reminders[3], QStringLiteral("30 minutes before")); // an hour before a half-hour event's end
    // An absolute trigger is shown as a date and time. Only parts of the text are checked, which
    // leaves the rest of the locale's format free.
    EXPECT_TRUE(reminders[4].contains(QStringLiteral("6:30"))) << reminders[4].toStdString();
    EXPECT_TRUE(reminders[4].contains(QStringLiteral("Dec 11, 2024"))) << reminders[4].toStdString();
}

TEST(EventKitMapping, AllDayEventsRunFromLocalMidnightToTheNextMidnightAfterTheLastDay)
{
    const Mapped twoDays(vevent("DTSTART;VALUE=DATE:20241212\r\nDTEND;VALUE=DATE:20241214\r\nSUMMARY:Offsite\r\n"), berlin);
    EXPECT_TRUE(twoDays.event.allDay);
    // Midnight in Berlin is 23:00 UTC of the day before in winter. DTEND names the day after the
    // last one, so the 14th ends the event as the 13th runs out.
    EXPECT_EQ(twoDays.event.start, at("2024-12-11T23:00:00Z"));
    EXPECT_EQ(twoDays.event.end, at("2024-12-13T23:00:00Z"));

    // A date without an end lasts that one day. It has to be counted in calendar days: adding 24
    // hours would end it at 23:00 UTC, an hour into April 1 in Berlin.
    const Mapped withoutEnd(vevent("DTSTART;VALUE=DATE:20240331\r\n"), berlin);
    EXPECT_EQ(withoutEnd.event.start, at("2024-03-30T23:00:00Z"));
    EXPECT_EQ(withoutEnd.event.end, at("2024-03-31T22:00:00Z")); // a 23-hour day
}

TEST(EventKitMapping, ZonedTimesFollowTheirZone)
{
    struct Case {
        std::string start;
        Instant expected;
    };
    const Case cases[] = {
        {"DTSTART;TZID=Europe/Berlin:20241211T080000\r\n", at("2024-12-11T07:00:00Z")},
        // To the second: a meeting made a few minutes ahead starts on any second.
        {"DTSTART:20241211T080330Z\r\n", at("2024-12-11T08:03:30Z")},
        {"DTSTART;TZID=Europe/Berlin:20241211T080330\r\n", at("2024-12-11T07:03:30Z")},
        {"DTSTART:20241211T080359\r\n", at("2024-12-11T08:03:59Z")},
        // In the spring gap: the offset before it, so 03:30.
        {"DTSTART;TZID=Europe/Berlin:20240331T023000\r\n", at("2024-03-31T01:30:00Z")},
        // At the autumn repeat: the first of the two.
        {"DTSTART;TZID=Europe/Berlin:20241027T023000\r\n", at("2024-10-27T00:30:00Z")},
        {"DTSTART;TZID=W. Europe Standard Time:20241211T080000\r\n", at("2024-12-11T07:00:00Z")},
        {"DTSTART;TZID=/freeassociation.sourceforge.net/America/New_York:20241211T080000\r\n", at("2024-12-11T13:00:00Z")},
        // Unknown zone and floating time: where the user is (UTC here).
        {"DTSTART;TZID=Nowhere/Special:20241211T080000\r\n", at("2024-12-11T08:00:00Z")},
        {"DTSTART:20241211T080000\r\n", at("2024-12-11T08:00:00Z")},
    };
    // The duration is given to all the cases, so the end is also checked for starts in the gap and
    // in the repeated hour, where it must lie exactly 45 minutes after the resolved start.
    for (const auto& c : cases) {
        const Mapped mapped(vevent(c.start + "DURATION:PT45M\r\n"));
        EXPECT_EQ(mapped.event.start, c.expected) << c.start;
        EXPECT_EQ(mapped.event.end, c.expected + 45 * 60) << c.start;
        EXPECT_FALSE(mapped.event.allDay);
    }
}

TEST(EventKitMapping, DurationDaysAreNominalAndTheRestExact)
{
    // Across the spring change: one day on is the same wall-clock time, 23 hours later.
    const Mapped day(vevent("DTSTART;TZID=Europe/Berlin:20240330T120000\r\nDURATION:P1DT30M\r\n"));
    EXPECT_EQ(day.event.start, at("2024-03-30T11:00:00Z"));
    // 12:00 on the 30th plus one day is 12:00 on the 31st, by then 10:00 UTC, and the 30 minutes
    // make it 10:30. Counting the day as 24 hours would give 11:30.
    EXPECT_EQ(day.event.end, at("2024-03-31T10:30:00Z"));
}

TEST(EventKitMapping, ZoneDefinitionsOfTheCalendarAreUsed)
{
    // A VTIMEZONE of the calendar's own under a name no database knows.
    const std::string calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTIMEZONE\r\nTZID:Company Time\r\n"
                                 "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0530\r\n"
                                 "TZOFFSETTO:+0530\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
        + vevent("DTSTART;TZID=Company Time:20241211T080000\r\n") + "END:VCALENDAR\r\n";
    eds::ComponentPtr root(icalparser_parse_string(calendar.c_str()));
    // The user's zone is UTC, so falling back to it for the unknown name would give 08:00. Only
    // the calendar's own offset of +05:30 leads to 02:30.
    ICalTimeResolver times(utc);
    auto found = occurrence(icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT), times);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->start, at("2024-12-11T02:30:00Z"));
}

TEST(EventKitMapping, TextsAvailabilityStatusAndLinks)
{
    const std::string longDescription(3000, 'a');
    const Mapped plain(vevent("DTSTART:20241211T070000Z\r\nDTEND:20241211T080000Z\r\nTRANSP:TRANSPARENT\r\n"
                              "STATUS:CANCELLED\r\nLOCATION:Room 4\r\nDESCRIPTION:" + longDescription + "\r\n"));
    EXPECT_EQ(plain.event.title, QStringLiteral("Untitled event"));
    EXPECT_EQ(plain.event.availability, Availability::free);
    EXPECT_TRUE(plain.event.cancelled);
    EXPECT_EQ(plain.event.location, QStringLiteral("Room 4"));
    // The description of 3000 characters is cut to 2048.
    EXPECT_EQ(plain.event.detail->size(), 2048);
    EXPECT_EQ(plain.event.color, QStringLiteral("FF0000"));
    EXPECT_EQ(plain.event.calendarID, QStringLiteral("cal-1"));
    EXPECT_EQ(plain.event.category, Category::meeting);
    EXPECT_TRUE(plain.event.dialIn.isEmpty());
    EXPECT_EQ(plain.event.attachments, std::vector<EventAttachment>{});
    // These two stay absent, which is not the same as false: the component says nothing about
    // them.
    EXPECT_EQ(plain.event.hasExplicitEventColor, std::nullopt);
    EXPECT_EQ(plain.event.responsesPartial, std::nullopt);

    const Mapped linked(vevent("DTSTART:20241211T070000Z\r\nSUMMARY:Sync\r\nTRANSP:OPAQUE\r\n"
                               "URL:https://meet.google.com/abc-defg-hij\r\nLOCATION:https://example.com/room\r\n"
                               "DESCRIPTION:Join https://meet.google.com/abc-defg-hij\\nNotes http://plain.example.com\r\n"));
    EXPECT_EQ(linked.event.title, QStringLiteral("Sync"));
    EXPECT_EQ(linked.event.availability, Availability::busy);
    EXPECT_EQ(linked.event.detail, QStringLiteral("Join https://meet.google.com/abc-defg-hij\nNotes http://plain.example.com"));
    // The meeting link stands in both URL and DESCRIPTION but is listed once. The room's https
    // link goes to otherLinks, and the plain http address appears in neither list, though it stays
    // in the detail text.
    EXPECT_EQ(linked.event.links, std::vector<WebLink>{webLink("https://meet.google.com/abc-defg-hij")});
    EXPECT_EQ(linked.event.otherLinks, std::vector<WebLink>{webLink("https://example.com/room")});

    // An HTML invitation with only its HTML description: that is the
    // description, and the brief's notes read its text.
    const Mapped html(vevent("DTSTART:20241211T070000Z\r\nSUMMARY:Hiring loop\r\n"
                             "X-ALT-DESC;FMTTYPE=text/html:<html><body><p>Agenda\\, budget</p>\\n<p>Hiring plan</p></body></html>\r\n"));
    ASSERT_TRUE(html.event.detail.has_value());
    // The markup is kept and only iCalendar's escapes are undone: "\," becomes a comma and "\n" a
    // line break. Removing the tags is left to BriefRules::notes().
    EXPECT_EQ(*html.event.detail, QStringLiteral("<html><body><p>Agenda, budget</p>\n<p>Hiring plan</p></body></html>"));
    EXPECT_EQ(BriefRules::notes(*html.event.detail, 600).simplified(), QStringLiteral("Agenda, budget Hiring plan"));
    const Mapped both(vevent("DTSTART:20241211T070000Z\r\nDESCRIPTION:Plain words\r\n"
                             "X-ALT-DESC;FMTTYPE=text/html:<p>Rich words</p>\r\n"));
    EXPECT_EQ(both.event.detail, QStringLiteral("Plain words"));

    // A calendar that cannot record free or busy time says nothing either way.
    Mapped unrecorded(vevent("DTSTART:20241211T070000Z\r\nTRANSP:TRANSPARENT\r\n"));
    // Changed after the fixture has already mapped the event, hence the second makeEvent(). With
    // availability supported, the same TRANSPARENT line means free.
    unrecorded.context.supportsAvailability = false;
    const Event remapped = makeEvent(*unrecorded.occurrenceOf, unrecorded.context, unrecorded.times, QLocale::c());
    EXPECT_EQ(remapped.availability, Availability::unknown);

    const Mapped undescribed(vevent("DTSTART:20241211T070000Z\r\n"));
    EXPECT_EQ(undescribed.event.detail, std::nullopt);
    // A timed event with neither end nor duration takes no time at all, unlike a date, which lasts
    // its whole day.
    EXPECT_EQ(undescribed.event.end, undescribed.event.start);
}

TEST(EventKitMapping, AComponentWithoutStartIsNoOccurrence)
{
    const Mapped mapped(vevent("SUMMARY:No start\r\n"));
    EXPECT_FALSE(mapped.occurrenceOf.has_value());
}

TEST(EventKitMapping, AnEndBeforeTheStartIsNoOccurrenceButAnEndAtTheStartIs)
{
    struct Case {
        std::string times;
        bool occurs;
    };
    // Start and end are compared as moments, not as written. 08:00 in Berlin is 07:00 UTC, so an
    // end at 06:59:59 UTC is one second too early, while 07:00 UTC is the start itself and is
    // accepted.
    const Case cases[] = {
        {"DTSTART:20241211T080000Z\r\nDTEND:20241211T070000Z\r\n", false},
        {"DTSTART;TZID=Europe/Berlin:20241211T080000\r\nDTEND:20241211T065959Z\r\n", false},
        {"DTSTART;VALUE=DATE:20241212\r\nDTEND;VALUE=DATE:20241211\r\n", false},
        {"DTSTART:20241211T080000Z\r\nDURATION:-PT1M\r\n", false},
        {"DTSTART:20241211T080000Z\r\nDTEND:20241211T080000Z\r\n", true},
        {"DTSTART;TZID=Europe/Berlin:20241211T080000\r\nDTEND:20241211T070000Z\r\n", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mapped(vevent(c.times)).occurrenceOf.has_value(), c.occurs) << c.times;
}

TEST(EventKitMapping, CalendarColoursAsSixHexDigits)
{
    struct Case {
        std::optional<QString> color;
        const char* hex;
    };
    // Fractions are cut, not rounded: 50% of 255 is 127.5 and gives 7F, and so does 8000 in the
    // twelve-digit form. Transparency is dropped, and a value that is missing, unreadable or out
    // of range, such as 300, gives the fallback 7B9FC2.
    const Case cases[] = {
        {QStringLiteral("#ff0000"), "FF0000"},
        {QStringLiteral("#62a0ea"), "62A0EA"},
        {QStringLiteral("#abc"), "AABBCC"},
        {QStringLiteral(" rgb(98,160,234) "), "62A0EA"},
        {QStringLiteral("rgba(255, 0, 0, 0.5)"), "FF0000"},
        {QStringLiteral("rgb(50%,0%,100%)"), "7F00FF"},
        {QStringLiteral("#ffff80000000"), "FF7F00"},
        {QStringLiteral("red"), "FF0000"},
        {QStringLiteral("rgb(300,0,0)"), "7B9FC2"},
        {QStringLiteral("not a colour"), "7B9FC2"},
        {QString(), "7B9FC2"},
        {std::nullopt, "7B9FC2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexColor(c.color), QLatin1String(c.hex)) << c.color.value_or(QStringLiteral("(none)")).toStdString();
}

TEST(EventKitMapping, AccountKindGivesTheContextHint)
{
    struct Case {
        const char* backend;
        const char* account;
        std::optional<MeetingContextDomain> hint;
    };
    // For caldav the account's title decides: it must be "iCloud" as a whole, in any case, so
    // "iCloud calendars" gives no hint. No hint means undecided and is not replaced by a guess.
    const Case cases[] = {
        {"local", "On This Computer", MeetingContextDomain::personal},
        {"contacts", "Contacts", MeetingContextDomain::personal},
        {"ews", "work@example.com", MeetingContextDomain::work},
        {"microsoft365", "work@example.com", MeetingContextDomain::work},
        {"caldav", "iCloud", MeetingContextDomain::personal},
        {"caldav", "ICLOUD", MeetingContextDomain::personal},
        {"caldav", "iCloud calendars", std::nullopt},
        {"webcal", "On The Web", std::nullopt},
        {"weather", "Weather", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contextAccountHint(QLatin1String(c.backend), QLatin1String(c.account)), c.hint) << c.backend << " " << c.account;
}

TEST(EventKitMapping, CalendarFromItsRegistryDescription)
{
    const CalendarInfo calendar = makeCalendar(CalendarSource{
        .uid = QStringLiteral("cal-1"),
        .title = QStringLiteral("Team"),
        .accountID = QStringLiteral("local-stub"),
        .accountAddress = QStringLiteral("ada@example.com"),
        .accountTitle = QStringLiteral("On This Computer"),
        .backendName = QStringLiteral("local"),
        .color = QStringLiteral("#becedd"),
    });
    // The colour comes out in the six-digit form without "#", the hint follows from the "local"
    // backend, and the account's title, not its ID, is what account shows.
    EXPECT_EQ(calendar, (CalendarInfo{.id = QStringLiteral("cal-1"), .title = QStringLiteral("Team"),
                            .account = QStringLiteral("On This Computer"), .accountID = QStringLiteral("local-stub"),
                            .accountAddress = QStringLiteral("ada@example.com"), .color = QStringLiteral("BECEDD"),
                            .contextAccountHint = MeetingContextDomain::personal, .isPrimary = false}));
}

} // namespace
} // namespace tarnwick
