/*
 * Checks the expansion of iCalendar series by writing VEVENT text, expanding it over a UTC range
 * as a reader in Berlin, and comparing the result with expected strings. Expanded does that work
 * once in its constructor and keeps the parsed tree, the resolver and the occurrences, so its
 * accessors only format what was found. Small series are compared with tables written out by hand.
 * Series begun long ago are compared with a plain libical walk from DTSTART and, where the two
 * agree on clock changes, with Evolution Data Server's own generator. The last test pins where a
 * flood of occurrences is cut.
 */
#include "TestSupport/EdsClientLibrary.h"
#include "CalendarSources/Desktop/ICalRecurrence.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Berlin is one hour ahead of UTC in winter and two in summer, so 08:00 there is 07:00 UTC in
// December and 06:00 UTC in April. The expected strings below rest on this.
const QTimeZone berlin("Europe/Berlin");

// The text must end in Z: Qt reads an ISO time without an offset as local time, and the tests
// would then depend on the machine's zone.
Instant at(const char* isoUTC)
{
    return Instant::fromDateTime(QDateTime::fromString(QString::fromLatin1(isoUTC), Qt::ISODate));
}

// A series as the store lists it (the VEVENT without RECURRENCE-ID is the
// master, the others are detached), expanded over [from, to) by a reader in
// Berlin.
struct Expanded {
    // Each string in vevents must be whole VEVENT blocks ending in CRLF, as the calendar's last
    // line is joined straight on. All the work happens here, so a const Expanded can be asked for
    // its spans or starts in any order.
    Expanded(const std::string& vevents, const char* from, const char* to)
        : root(icalparser_parse_string(("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + vevents + "END:VCALENDAR\r\n").c_str()))
        , times(berlin)
    {
        // The series takes plain pointers into the tree that root owns. The master stays unset if
        // each event has a RECURRENCE-ID, and the last one wins if several have none.
        ICalRecurrence::Series series;
        // libical keeps the position of this walk inside the parent component, so the body must
        // not start another walk over root's children. Looking up a property of the event is fine,
        // as that position belongs to the event.
        for (icalcomponent* event = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); event;
             event = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
            if (icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY))
                series.detached.push_back(event);
            else
                series.master = event;
        }
        // The same resolver is used again by ids(), so occurrences are mapped with the zones they
        // were expanded with.
        auto expansion = ICalRecurrence::expand(series, at(from), at(to), times);
        found = std::move(expansion.occurrences);
        truncated = expansion.truncated;
    }

    // "start/end title" in UTC, one per occurrence.
    std::vector<std::string> spans() const
    {
        // The order of the expansion is kept, and the tests compare whole vectors, so a wrong
        // order fails as well as a wrong time. The title shows whether an occurrence came from the
        // master or from a detached event.
        std::vector<std::string> texts;
        for (const auto& occurrence : found) {
            texts.push_back((occurrence.start.toDateTime().toString(Qt::ISODate) + u'/'
                + occurrence.end.toDateTime().toString(Qt::ISODate) + u' '
                + QString::fromUtf8(icalcomponent_get_summary(occurrence.component)))
                    .toStdString());
        }
        return texts;
    }

    // Start times alone, in the order of the expansion and in the format of iso(), so that they
    // compare directly with the result of walkedInFull().
    std::vector<std::string> starts() const
    {
        std::vector<std::string> texts;
        for (const auto& occurrence : found)
            texts.push_back(occurrence.start.toDateTime().toString(Qt::ISODate).toStdString());
        return texts;
    }

    // Maps each occurrence to an event under a fixed account and calendar and keeps its id. With
    // the UID from event(), an id reads "acc|cal|s|" followed by the Unix seconds of the original
    // start.
    std::vector<QString> ids()
    {
        const EventKitMapping::EventContext context{.accountID = QStringLiteral("acc"), .calendarID = QStringLiteral("cal")};
        std::vector<QString> texts;
        for (const auto& occurrence : found)
            texts.push_back(EventKitMapping::makeEvent(occurrence, context, times, QLocale::c()).id);
        return texts;
    }

    // Owns the parsed calendar. It has to live as long as the occurrences, because spans() still
    // reads the summary from their components after the constructor is done.
    eds::ComponentPtr root;
    ICalTimeResolver times;
    std::vector<EventKitMapping::Occurrence> found;
    // Copied from the expansion: true when it was cut at its limit, so that found holds only the
    // first part of the series in the range.
    bool truncated = false;
};

// Each event gets the same UID, which is what makes a master and its detached occurrences one
// series. The body must end in CRLF, or END:VEVENT would run into its last line.
std::string event(const std::string& body)
{
    return "BEGIN:VEVENT\r\nUID:s\r\n" + body + "END:VEVENT\r\n";
}

// Wednesdays 08:00 to 08:30 in Berlin (07:00 UTC in winter).
std::string standup(const std::string& more)
{
    // 11 December 2024 is a Wednesday, so a bare FREQ=WEEKLY goes on to the 18th, the 25th and 1
    // January. What is passed in more follows DTEND and has to bring its own line ends.
    return event("SUMMARY:Standup\r\nDTSTART;TZID=Europe/Berlin:20241211T080000\r\n"
                 "DTEND;TZID=Europe/Berlin:20241211T083000\r\n" + more);
}

// One row of a table: the events, the range [from, to) in UTC, and the spans expected in order.
// The behaviour is printed when the row fails.
struct Case {
    const char* behaviour;
    std::string vevents;
    const char* from;
    const char* to;
    std::vector<std::string> spans;
};

// Each row has a single master and no detached events, so the result depends only on its DTSTART,
// its length and its rules and dates.
TEST(ICalRecurrence, ExpandsTheMastersRulesAndDates)
{
    // Some rows worked out: five-hour steps from 1 December reach midnight on the 16th after 360
    // hours, or 72 steps, so 00:00, 05:00 and 10:00 follow. The EXRULE with INTERVAL=2 strikes 11
    // and 25 December and leaves the 18th. For the nightly event, the night from 22:00 UTC on the
    // 11th to midnight reaches past the range's start at 23:00, while the next begins at 22:00 on
    // the 12th, exactly the range's end, and stays out because the end is exclusive.
    const Case cases[] = {
        {"a weekly rule, in the zone of DTSTART", standup("RRULE:FREQ=WEEKLY\r\n"),
            "2024-12-16T00:00:00Z", "2025-01-06T00:00:00Z",
            {"2024-12-18T07:00:00Z/2024-12-18T07:30:00Z Standup", "2024-12-25T07:00:00Z/2024-12-25T07:30:00Z Standup",
                "2025-01-01T07:00:00Z/2025-01-01T07:30:00Z Standup"}},
        {"the wall-clock time holds across the spring change",
            event("SUMMARY:Spring\r\nDTSTART;TZID=Europe/Berlin:20250319T080000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY\r\n"),
            "2025-03-18T00:00:00Z", "2025-04-03T00:00:00Z",
            {"2025-03-19T07:00:00Z/2025-03-19T08:00:00Z Spring", "2025-03-26T07:00:00Z/2025-03-26T08:00:00Z Spring",
                "2025-04-02T06:00:00Z/2025-04-02T07:00:00Z Spring"}},
        {"a series begun years ago", event("SUMMARY:Old\r\nDTSTART;TZID=Europe/Berlin:20150107T080000\r\nRRULE:FREQ=WEEKLY\r\n"),
            "2024-12-16T00:00:00Z", "2024-12-21T00:00:00Z", {"2024-12-18T07:00:00Z/2024-12-18T07:00:00Z Old"}},
        {"a monthly rule begun years ago",
            event("SUMMARY:Board\r\nDTSTART;TZID=Europe/Berlin:20150113T093000\r\nRRULE:FREQ=MONTHLY;BYDAY=2TU\r\n"),
            "2024-12-01T00:00:00Z", "2025-02-01T00:00:00Z",
            {"2024-12-10T08:30:00Z/2024-12-10T08:30:00Z Board", "2025-01-14T08:30:00Z/2025-01-14T08:30:00Z Board"}},
        {"an hourly rule keeps its step from DTSTART",
            event("SUMMARY:Check\r\nDTSTART:20241201T000000Z\r\nRRULE:FREQ=HOURLY;INTERVAL=5\r\n"),
            "2024-12-16T00:00:00Z", "2024-12-16T12:00:00Z",
            {"2024-12-16T00:00:00Z/2024-12-16T00:00:00Z Check", "2024-12-16T05:00:00Z/2024-12-16T05:00:00Z Check",
                "2024-12-16T10:00:00Z/2024-12-16T10:00:00Z Check"}},
        {"an all-day yearly rule begun long ago",
            event("SUMMARY:Birthday\r\nDTSTART;VALUE=DATE:19800302\r\nRRULE:FREQ=YEARLY\r\n"),
            "2025-03-01T00:00:00Z", "2025-03-08T00:00:00Z", {"2025-03-01T23:00:00Z/2025-03-02T23:00:00Z Birthday"}},
        {"EXDATE in the series' zone and in UTC",
            standup("RRULE:FREQ=WEEKLY\r\nEXDATE;TZID=Europe/Berlin:20241225T080000\r\nEXDATE:20250101T070000Z\r\n"),
            "2024-12-16T00:00:00Z", "2025-01-09T00:00:00Z",
            {"2024-12-18T07:00:00Z/2024-12-18T07:30:00Z Standup", "2025-01-08T07:00:00Z/2025-01-08T07:30:00Z Standup"}},
        {"an EXDATE date takes out the day", standup("RRULE:FREQ=WEEKLY\r\nEXDATE;VALUE=DATE:20241218\r\n"),
            "2024-12-16T00:00:00Z", "2024-12-26T00:00:00Z", {"2024-12-25T07:00:00Z/2024-12-25T07:30:00Z Standup"}},
        {"EXRULE takes out its starts", standup("RRULE:FREQ=WEEKLY\r\nEXRULE:FREQ=WEEKLY;INTERVAL=2\r\n"),
            "2024-12-10T00:00:00Z", "2025-01-01T00:00:00Z",
            {"2024-12-18T07:00:00Z/2024-12-18T07:30:00Z Standup"}},
        {"RDATE adds a time with the series' length and a period with its own",
            standup("RDATE;TZID=Europe/Berlin:20241220T140000\r\nRDATE;VALUE=PERIOD:20241221T100000Z/PT2H\r\n"),
            "2024-12-10T00:00:00Z", "2025-01-01T00:00:00Z",
            {"2024-12-11T07:00:00Z/2024-12-11T07:30:00Z Standup", "2024-12-20T13:00:00Z/2024-12-20T13:30:00Z Standup",
                "2024-12-21T10:00:00Z/2024-12-21T12:00:00Z Standup"}},
        {"COUNT counts DTSTART", standup("RRULE:FREQ=WEEKLY;COUNT=2\r\n"), "2024-12-01T00:00:00Z",
            "2025-02-01T00:00:00Z",
            {"2024-12-11T07:00:00Z/2024-12-11T07:30:00Z Standup", "2024-12-18T07:00:00Z/2024-12-18T07:30:00Z Standup"}},
        {"a UTC UNTIL keeps a start at it", standup("RRULE:FREQ=WEEKLY;UNTIL=20241218T070000Z\r\n"),
            "2024-12-01T00:00:00Z", "2025-02-01T00:00:00Z",
            {"2024-12-11T07:00:00Z/2024-12-11T07:30:00Z Standup", "2024-12-18T07:00:00Z/2024-12-18T07:30:00Z Standup"}},
        {"a UTC UNTIL a second earlier does not", standup("RRULE:FREQ=WEEKLY;UNTIL=20241218T065959Z\r\n"),
            "2024-12-01T00:00:00Z", "2025-02-01T00:00:00Z", {"2024-12-11T07:00:00Z/2024-12-11T07:30:00Z Standup"}},
        {"a date UNTIL covers its day", standup("RRULE:FREQ=WEEKLY;UNTIL=20241218\r\n"), "2024-12-01T00:00:00Z",
            "2025-02-01T00:00:00Z",
            {"2024-12-11T07:00:00Z/2024-12-11T07:30:00Z Standup", "2024-12-18T07:00:00Z/2024-12-18T07:30:00Z Standup"}},
        {"a DTSTART off the rule is still the first occurrence",
            standup("RRULE:FREQ=WEEKLY;BYDAY=MO;UNTIL=20241217T000000Z\r\n"), "2024-12-01T00:00:00Z",
            "2025-02-01T00:00:00Z",
            {"2024-12-11T07:00:00Z/2024-12-11T07:30:00Z Standup", "2024-12-16T07:00:00Z/2024-12-16T07:30:00Z Standup"}},
        {"all-day: from the reader's midnight to the midnight after",
            event("SUMMARY:Gym\r\nDTSTART;VALUE=DATE:20241211\r\nDTEND;VALUE=DATE:20241212\r\nRRULE:FREQ=WEEKLY\r\n"),
            "2024-12-16T00:00:00Z", "2024-12-26T00:00:00Z",
            {"2024-12-17T23:00:00Z/2024-12-18T23:00:00Z Gym", "2024-12-24T23:00:00Z/2024-12-25T23:00:00Z Gym"}},
        {"all-day without DTEND lasts a day", event("SUMMARY:Day\r\nDTSTART;VALUE=DATE:20241211\r\nRRULE:FREQ=DAILY;COUNT=2\r\n"),
            "2024-12-01T00:00:00Z", "2025-01-01T00:00:00Z",
            {"2024-12-10T23:00:00Z/2024-12-11T23:00:00Z Day", "2024-12-11T23:00:00Z/2024-12-12T23:00:00Z Day"}},
        {"floating times are the reader's",
            event("SUMMARY:Float\r\nDTSTART:20241211T080000\r\nDURATION:PT45M\r\nRRULE:FREQ=WEEKLY\r\n"),
            "2024-12-16T00:00:00Z", "2024-12-21T00:00:00Z", {"2024-12-18T07:00:00Z/2024-12-18T07:45:00Z Float"}},
        {"an occurrence begun before the range that ends in it belongs; one ending at its start does not",
            event("SUMMARY:Night\r\nDTSTART;TZID=Europe/Berlin:20241210T230000\r\n"
                  "DTEND;TZID=Europe/Berlin:20241211T010000\r\nRRULE:FREQ=DAILY\r\n"),
            "2024-12-11T23:00:00Z", "2024-12-12T22:00:00Z", {"2024-12-11T22:00:00Z/2024-12-12T00:00:00Z Night"}},
        {"a master whose end is before its start has none",
            event("SUMMARY:Broken\r\nDTSTART:20241211T080000Z\r\nDTEND:20241211T070000Z\r\nRRULE:FREQ=WEEKLY\r\n"),
            "2024-12-01T00:00:00Z", "2025-01-01T00:00:00Z", {}},
    };
    // Each row gets its own parse and resolver, so no row depends on another. EXPECT rather than
    // ASSERT lets the remaining rows run after a failure.
    for (const auto& c : cases)
        EXPECT_EQ(Expanded(c.vevents, c.from, c.to).spans(), c.spans) << c.behaviour;
}

// RECURRENCE-ID names the start that is replaced and DTSTART says where it went. Both have to be
// looked at for a range: the first may take a start out of it, the second may bring one in.
TEST(ICalRecurrence, ADetachedOccurrenceReplacesItsStartWhereverItMoved)
{
    // The standup of 18 December goes to 15 January at 10:00, 09:00 UTC. That is a Wednesday too,
    // so the January range holds the regular standup at 07:00 UTC and the moved one beside it.
    const std::string movedToJanuary = standup("RRULE:FREQ=WEEKLY\r\n")
        + event("SUMMARY:Moved\r\nRECURRENCE-ID;TZID=Europe/Berlin:20241218T080000\r\n"
                "DTSTART;TZID=Europe/Berlin:20250115T100000\r\nDTEND;TZID=Europe/Berlin:20250115T103000\r\n");
    // The opposite direction: the start of 1 January comes forward to 19 December. A read of
    // December has to find it although its original start lies after the range.
    const std::string movedFromJanuary = standup("RRULE:FREQ=WEEKLY\r\n")
        + event("SUMMARY:Moved\r\nRECURRENCE-ID;TZID=Europe/Berlin:20250101T080000\r\n"
                "DTSTART;TZID=Europe/Berlin:20241219T120000\r\nDTEND;TZID=Europe/Berlin:20241219T123000\r\n");
    // Matching goes by instant, so 07:00 UTC replaces the start at 08:00 in Berlin. In the last
    // row the change moves 25 December from 08:00 to 09:00 and makes it an hour long. The starts
    // of 1 and 8 January take the same shift and length and become 08:00 to 09:00 UTC, while 18
    // December, before the change, keeps 07:00 to 07:30.
    const Case cases[] = {
        {"moved out of the range", movedToJanuary, "2024-12-16T00:00:00Z", "2024-12-21T00:00:00Z", {}},
        {"moved into another range", movedToJanuary, "2025-01-13T00:00:00Z", "2025-01-20T00:00:00Z",
            {"2025-01-15T07:00:00Z/2025-01-15T07:30:00Z Standup", "2025-01-15T09:00:00Z/2025-01-15T09:30:00Z Moved"}},
        {"moved into the range from a later week", movedFromJanuary, "2024-12-16T00:00:00Z", "2024-12-21T00:00:00Z",
            {"2024-12-18T07:00:00Z/2024-12-18T07:30:00Z Standup", "2024-12-19T11:00:00Z/2024-12-19T11:30:00Z Moved"}},
        {"its old week left empty", movedFromJanuary, "2024-12-30T00:00:00Z", "2025-01-04T00:00:00Z", {}},
        {"a RECURRENCE-ID in UTC matches a zoned start",
            standup("RRULE:FREQ=WEEKLY\r\n")
                + event("SUMMARY:Moved\r\nRECURRENCE-ID:20241218T070000Z\r\nDTSTART:20241218T100000Z\r\n"
                        "DTEND:20241218T103000Z\r\n"),
            "2024-12-16T00:00:00Z", "2024-12-21T00:00:00Z", {"2024-12-18T10:00:00Z/2024-12-18T10:30:00Z Moved"}},
        {"an all-day occurrence moved a day",
            event("SUMMARY:Gym\r\nDTSTART;VALUE=DATE:20241211\r\nRRULE:FREQ=WEEKLY\r\n")
                + event("SUMMARY:Gym moved\r\nRECURRENCE-ID;VALUE=DATE:20241218\r\nDTSTART;VALUE=DATE:20241219\r\n"),
            "2024-12-16T00:00:00Z", "2024-12-21T00:00:00Z", {"2024-12-18T23:00:00Z/2024-12-19T23:00:00Z Gym moved"}},
        {"a detached occurrence ending before its start takes its start with it",
            standup("RRULE:FREQ=WEEKLY\r\n")
                + event("SUMMARY:Broken\r\nRECURRENCE-ID:20241218T070000Z\r\nDTSTART:20241218T100000Z\r\n"
                        "DTEND:20241218T090000Z\r\n"),
            "2024-12-16T00:00:00Z", "2024-12-26T00:00:00Z", {"2024-12-25T07:00:00Z/2024-12-25T07:30:00Z Standup"}},
        {"this and future: later occurrences take the change, moved as far and as long",
            standup("RRULE:FREQ=WEEKLY\r\n")
                + event("SUMMARY:Later\r\nRECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:20241225T080000\r\n"
                        "DTSTART;TZID=Europe/Berlin:20241225T090000\r\nDTEND;TZID=Europe/Berlin:20241225T100000\r\n"),
            "2024-12-16T00:00:00Z", "2025-01-09T00:00:00Z",
            {"2024-12-18T07:00:00Z/2024-12-18T07:30:00Z Standup", "2024-12-25T08:00:00Z/2024-12-25T09:00:00Z Later",
                "2025-01-01T08:00:00Z/2025-01-01T09:00:00Z Later", "2025-01-08T08:00:00Z/2025-01-08T09:00:00Z Later"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Expanded(c.vevents, c.from, c.to).spans(), c.spans) << c.behaviour;
}

// An id built from the current start would change whenever an occurrence is moved. These checks
// hold it to the start the rule gave, for a single move and for a change of this and future
// occurrences.
TEST(ICalRecurrence, EveryOccurrenceKeepsTheIdentityOfItsOriginalStart)
{
    const QString series = QStringLiteral("acc|cal|s|");
    Expanded moved(standup("RRULE:FREQ=WEEKLY\r\n")
            + event("SUMMARY:Moved\r\nRECURRENCE-ID;TZID=Europe/Berlin:20241218T080000\r\n"
                    "DTSTART;TZID=Europe/Berlin:20250115T100000\r\nDTEND;TZID=Europe/Berlin:20250115T103000\r\n"),
        "2025-01-13T00:00:00Z", "2025-01-20T00:00:00Z");
    // The moved occurrence now starts on 15 January at 09:00 UTC, yet its id carries 18 December
    // at 07:00. The regular one comes first because it starts two hours earlier that day.
    EXPECT_EQ(moved.ids(), (std::vector<QString>{series + QStringLiteral("1736924400.0"), // 15 January, 07:00 UTC
                               series + QStringLiteral("1734505200.0")}));            // 18 December, 07:00 UTC

    Expanded changed(standup("RRULE:FREQ=WEEKLY\r\n")
            + event("SUMMARY:Later\r\nRECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:20241225T080000\r\n"
                    "DTSTART;TZID=Europe/Berlin:20241225T090000\r\nDTEND;TZID=Europe/Berlin:20241225T100000\r\n"),
        "2024-12-24T00:00:00Z", "2025-01-02T00:00:00Z");
    // Both occurrences now start at 08:00 UTC, but the ids hold 07:00. From the shifted start, the
    // first would have ended in 1735113600, an hour more.
    EXPECT_EQ(changed.ids(), (std::vector<QString>{series + QStringLiteral("1735110000.0"), // 25 December
                                 series + QStringLiteral("1735714800.0")}));             // 1 January
    const EventKitMapping::EventContext context{.accountID = QStringLiteral("acc"), .calendarID = QStringLiteral("cal")};
    // The series id leaves out the start, so it is the same for all of the series. Only the master
    // has an RRULE, and the interval of one week still has to reach occurrences that take their
    // title and times from the change.
    for (const auto& occurrence : changed.found) {
        const Event mapped = EventKitMapping::makeEvent(occurrence, context, changed.times, QLocale::c());
        EXPECT_EQ(mapped.seriesID, QStringLiteral("acc|cal|s"));
        EXPECT_EQ(mapped.recurrenceWeeks, 1);
    }
}

// The one master of `vevent`, parsed on its own.
struct Master {
    // The initialisers build on one another: the event is looked up in root and DTSTART in the
    // event. The text must contain a VEVENT with a DTSTART, as neither lookup is checked.
    explicit Master(const std::string& vevent)
        : root(icalparser_parse_string(("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + vevent + "END:VCALENDAR\r\n").c_str()))
        , event(icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT))
        , dtstart(icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY))
    {
    }
    // Declared first because members are initialised in order of declaration and the two pointers
    // below lead into the tree it owns. They are not freed on their own.
    eds::ComponentPtr root;
    icalcomponent* event;
    icalproperty* dtstart;
};

// Whole seconds in UTC at a fixed width, so sorting these strings sorts the times.
std::string iso(Instant instant)
{
    return instant.toDateTime().toString(Qt::ISODate).toStdString();
}

// The starts that overlap [from, to) when libical walks the one RRULE from
// DTSTART to the end, step by step, with no limit and no jump, in order. A
// start in a daylight-saving gap can be the same instant as one after the
// gap: it counts once.
std::vector<std::string> walkedInFull(const std::string& vevent, double length, Instant from, Instant to)
{
    // Only the first RRULE and DTSTART are read, without EXDATE, RDATE or detached events. That
    // makes it a reference for plain rules only.
    Master master(vevent);
    ICalTimeResolver times(berlin);
    icalrecurrencetype rule = icalproperty_get_rrule(icalcomponent_get_first_property(master.event, ICAL_RRULE_PROPERTY));
    const icaltimetype dtstart = icalproperty_get_dtstart(master.dtstart);
    // The set does two jobs: it merges starts that are the same instant, and it puts them in order
    // of time. The walk goes by wall clock, and around a gap that order can differ from the order
    // of the instants.
    std::set<std::string> starts;
    icalrecur_iterator* iterator = icalrecur_iterator_new(rule, dtstart);
    // The bounds are compared with wall-clock times read as if they were UTC, so they are wide by
    // two days, more than a zone's offset can shift a start. The length is taken off as well,
    // since an earlier start may still be running when the range begins.
    const double fromSeconds = from.unixSeconds() - length - 2 * 86400;
    const double toSeconds = to.unixSeconds() + 2 * 86400;
    // A null time means the rule has run out through COUNT or UNTIL. A rule without an end leaves
    // the loop at the break below.
    for (icaltimetype next = icalrecur_iterator_next(iterator); !icaltime_is_null_time(next);
         next = icalrecur_iterator_next(iterator)) {
        // Only near the range is a start read as an instant.
        const double naive = double(icaltime_as_timet(next));
        if (naive < fromSeconds)
            continue;
        // The iterator's times ascend, so nothing after this one can fall in the range. Without
        // the break, an endless rule would be walked far beyond it.
        if (naive >= toSeconds)
            break;
        // The iterator gives bare wall-clock times. The DTSTART property supplies the zone in
        // which the resolver turns them into instants.
        const Instant start = times.instant(master.dtstart, next);
        // The exact decision, after the coarse bounds above. For the two-hour series read from
        // 10:00 to 10:30 UTC, the start at 08:15 ends at 10:15 and counts, which with 09:15 and
        // 10:15 makes three.
        if (ICalRecurrence::overlaps(start, start + length, from, to))
            starts.insert(iso(start));
    }
    // libical's iterator has to be freed by hand. Both ways out of the loop come through here.
    icalrecur_iterator_free(iterator);
    return std::vector<std::string>(starts.begin(), starts.end());
}

// The starts that the store's own recurrence code gives over [from, to).
std::vector<std::string> expandedByStore(const std::string& vevent, double length, Instant from, Instant to)
{
    const eds::Ref<ICalComponent> component(i_cal_component_new_from_string(vevent.c_str()));
    ICalTimezone* utc = i_cal_timezone_get_utc_timezone();
    // Asked for from one length earlier, so that an instance already running at the start of the
    // range is reported too. What this brings in too much is dropped by overlaps() below.
    const eds::Ref<ICalTime> start(i_cal_time_new_from_timet_with_zone(time_t(from.unixSeconds() - length), 0, utc));
    const eds::Ref<ICalTime> end(i_cal_time_new_from_timet_with_zone(time_t(to.unixSeconds()), 0, utc));
    // The generator takes plain C function pointers, so the lambdas can't capture. The results
    // travel through the user data pointer instead, and as the call is synchronous, this local
    // outlives the callbacks.
    struct Found {
        std::vector<Instant> starts;
    } found;
    e_cal_recur_generate_instances_sync(component.get(), start.get(), end.get(),
        [](ICalComponent*, ICalTime* instanceStart, ICalTime*, gpointer data, GCancellable*, GError**) -> gboolean {
            // The instance's time is read in the zone it carries. Taken as UTC, a start at 08:00
            // in Berlin would come out an hour or two late.
            static_cast<Found*>(data)->starts.push_back(Instant::fromUnixSeconds(
                double(i_cal_time_as_timet_with_zone(instanceStart, i_cal_time_get_timezone(instanceStart)))));
            // TRUE asks for the next instance; FALSE would end the generation after the first.
            return TRUE;
        },
        &found,
        [](const gchar* tzid, gpointer, GCancellable*, GError**) -> ICalTimezone* {
            // The VEVENT comes without a VTIMEZONE, so a TZID such as Europe/Berlin is resolved
            // from libical's built-in zones.
            return i_cal_timezone_get_builtin_timezone(tzid);
        },
        nullptr, utc, nullptr, nullptr);
    std::vector<std::string> starts;
    // Neither sorted nor merged, unlike the full walk, so the comparison also covers the order and
    // any repeats.
    for (const Instant instant : found.starts) {
        if (ICalRecurrence::overlaps(instant, instant + length, from, to))
            starts.push_back(iso(instant));
    }
    return starts;
}

// Reaching a distant range by jumping ahead must give the same starts as taking each step from
// DTSTART. The rules vary in what makes a jump hard: clock changes, COUNT, BY parts and intervals
// that don't fit into a day or week.
TEST(ICalRecurrence, ASeriesBegunLongAgoLandsOnTheStartsOfAFullWalk)
{
    struct Rule {
        const char* behaviour;
        const char* dtstart;
        const char* rule;
        // In seconds. It goes into the event's DURATION and into the overlap tests of both
        // reference expansions, so the three share one length.
        double length;
        const char* from;
        const char* to;
        // Counted independently of the code, so that an empty or short walk can't pass just
        // because the expansion errs in the same way.
        std::size_t expected;
        // The store's own code reads wall-clock times at a daylight-saving
        // change its own way, and counts across one differently.
        bool storeAgrees = true;
    };
    // With COUNT=100000 from 1 March at 00:00, the last minute lies 99999 minutes on, at 10:39 on
    // 9 May in Berlin or 08:39 UTC, so 08:30 to 08:39 gives ten. With seven-minute steps, the
    // gap's starts read as 01:22, 01:29, 01:36 and 01:43 UTC and those after it as 01:25, 01:32,
    // 01:39 and 01:46, eight in all. In autumn, 02:30 takes its first reading, 00:30 UTC, and
    // 03:30 is 02:30 UTC, so the hourly rule has two starts in three hours.
    const Rule rules[] = {
        {"every minute for a year", ";TZID=Europe/Berlin:20231214T093000", "FREQ=MINUTELY", 0,
            "2024-12-16T08:00:00Z", "2024-12-16T08:10:00Z", 10},
        // Each start in the gap is the instant of one an hour later.
        {"every quarter hour for six years, across the spring change", ";TZID=Europe/Berlin:20180601T000700",
            "FREQ=MINUTELY;INTERVAL=15", 0, "2024-03-31T00:00:00Z", "2024-03-31T02:30:00Z", 10, false},
        // Starts in the gap and after it interleave: the range holds both.
        {"every seven minutes, a range inside the hour after the spring change", ";TZID=Europe/Berlin:20240330T000000",
            "FREQ=MINUTELY;INTERVAL=7", 0, "2024-03-31T01:20:00Z", "2024-03-31T01:50:00Z", 8, false},
        {"hourly for 24 years, across the autumn change", ";TZID=Europe/Berlin:20000101T003000", "FREQ=HOURLY", 0,
            "2024-10-27T00:00:00Z", "2024-10-27T03:00:00Z", 2, false},
        {"every seven hours, one start in the spring gap", ";TZID=Europe/Berlin:20240330T120000",
            "FREQ=HOURLY;INTERVAL=7", 0, "2024-03-30T20:00:00Z", "2024-03-31T12:00:00Z", 2, false},
        {"every ninety seconds", ":20241210T000000Z", "FREQ=SECONDLY;INTERVAL=90", 0, "2024-12-16T00:00:00Z",
            "2024-12-16T00:10:00Z", 7},
        {"two hours long, every hour", ";TZID=Europe/Berlin:20010101T001500", "FREQ=HOURLY", 7200,
            "2024-12-16T10:00:00Z", "2024-12-16T10:30:00Z", 3},
        {"daily, counted since 2014", ";TZID=Europe/Berlin:20140301T090000", "FREQ=DAILY;COUNT=5000", 1800,
            "2024-03-28T00:00:00Z", "2024-04-04T00:00:00Z", 7},
        {"daily, its count spent long ago", ";TZID=Europe/Berlin:20140301T090000", "FREQ=DAILY;COUNT=3", 0,
            "2024-03-28T00:00:00Z", "2024-04-04T00:00:00Z", 0},
        {"fortnightly, counted since 2015", ";TZID=Europe/Berlin:20150107T080000", "FREQ=WEEKLY;INTERVAL=2;COUNT=400",
            0, "2024-12-16T00:00:00Z", "2025-01-06T00:00:00Z", 1},
        {"monthly, counted since 2010", ";TZID=Europe/Berlin:20100115T100000", "FREQ=MONTHLY;COUNT=200", 0,
            "2024-12-01T00:00:00Z", "2025-02-01T00:00:00Z", 2},
        {"every minute, its count running out in the range", ";TZID=Europe/Berlin:20240301T000000",
            "FREQ=MINUTELY;COUNT=100000", 0, "2024-05-09T08:30:00Z", "2024-05-09T09:00:00Z", 10, false},
        {"every minute of one hour a day since 2021, across the autumn change", ";TZID=Europe/Berlin:20210101T090000",
            "FREQ=MINUTELY;BYHOUR=9", 0, "2024-10-28T07:55:00Z", "2024-10-28T08:05:00Z", 5},
        {"twice on two weekdays every week since 2015", ";TZID=Europe/Berlin:20150105T093000",
            "FREQ=HOURLY;INTERVAL=2;BYDAY=MO,WE;BYHOUR=9,11", 0, "2024-12-16T00:00:00Z", "2024-12-23T00:00:00Z", 4},
        {"every five hours on Mondays since 2020, a five weeks' pattern", ";TZID=Europe/Berlin:20200106T010000",
            "FREQ=HOURLY;INTERVAL=5;BYDAY=MO", 0, "2024-12-16T00:00:00Z", "2024-12-17T00:00:00Z", 5},
        {"every minute of one hour a day in any month since 2014, past the step limit",
            ";TZID=Europe/Berlin:20140101T090000", "FREQ=MINUTELY;BYHOUR=9;BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12", 0,
            "2024-12-16T07:55:00Z", "2024-12-16T08:05:00Z", 5},
    };
    for (const Rule& r : rules) {
        // The dtstart text begins with its parameters or with the colon, so it is joined directly
        // to the property name. A length of zero becomes PT0S. The VEVENT stays bare because the
        // store's generator takes it so, while Master and Expanded wrap it in a calendar
        // themselves.
        const std::string vevent = std::string("BEGIN:VEVENT\r\nUID:s\r\nSUMMARY:Old\r\nDTSTART") + r.dtstart
            + "\r\nDURATION:PT" + std::to_string(int(r.length)) + "S\r\nRRULE:" + r.rule + "\r\nEND:VEVENT\r\n";
        const auto walked = walkedInFull(vevent, r.length, at(r.from), at(r.to));
        // The reference itself is checked first, before anything is compared with it.
        EXPECT_EQ(walked.size(), r.expected) << r.behaviour;
        const Expanded expanded(vevent, r.from, r.to);
        EXPECT_EQ(expanded.starts(), walked) << r.behaviour;
        // A long history must not use up the limit: only occurrences in the range may count
        // towards it.
        EXPECT_FALSE(expanded.truncated) << r.behaviour;
        // Skipped for rules that meet a clock change, where the store's count or reading differs.
        // The full walk remains the reference there.
        if (r.storeAgrees) {
            EXPECT_EQ(expandedByStore(vevent, r.length, at(r.from), at(r.to)), walked) << r.behaviour;
        }
    }
}

// The limit grows with the range by one occurrence a minute, up to two days' worth, plus one.
// Occurrences are kept from the start of the range on, so a cut loses the later ones.
TEST(ICalRecurrence, ARunawaySeriesYieldsOneOccurrenceAMinuteOfTwoDaysFromTheStartOfTheRange)
{
    // Every second since ten hours before a week's read, without length: no
    // more than two days' worth of one a minute, however long the read.
    const Expanded runaway(event("SUMMARY:Flood\r\nDTSTART:20241215T140000Z\r\nRRULE:FREQ=SECONDLY\r\n"),
        "2024-12-16T00:00:00Z", "2024-12-23T00:00:00Z");
    EXPECT_TRUE(runaway.truncated);
    // ASSERT, because front() and back() below are undefined on an empty vector.
    ASSERT_EQ(runaway.found.size(), ICalRecurrence::occurrenceLimit(at("2024-12-16T00:00:00Z"), at("2024-12-23T00:00:00Z")));
    EXPECT_EQ(runaway.found.size(), 2u * 24 * 60 + 1);
    EXPECT_EQ(runaway.found.front().start, at("2024-12-16T00:00:00Z"));
    // 2881 starts one second apart end 2880 seconds after the first, which is 48 minutes past
    // midnight.
    EXPECT_EQ(runaway.found.back().start, at("2024-12-16T00:48:00Z"));
    // A read of an hour keeps its own limit.
    EXPECT_EQ(Expanded(event("SUMMARY:Flood\r\nDTSTART:20241215T140000Z\r\nRRULE:FREQ=SECONDLY\r\n"),
                  "2024-12-16T00:00:00Z", "2024-12-16T01:00:00Z")
                  .found.size(),
        61u);

    // A real every-minute series fills a day without being cut.
    const Expanded minutely(event("SUMMARY:Tick\r\nDTSTART:20241215T000000Z\r\nDURATION:PT1M\r\nRRULE:FREQ=MINUTELY\r\n"),
        "2024-12-16T00:00:00Z", "2024-12-17T00:00:00Z");
    EXPECT_FALSE(minutely.truncated);
    // The minute that ends exactly at midnight is outside the range, which leaves 1440
    // occurrences, one below the 1441 that a day allows by the same reckoning.
    EXPECT_EQ(minutely.found.size(), 24u * 60);
}

} // namespace
} // namespace tarnwick
