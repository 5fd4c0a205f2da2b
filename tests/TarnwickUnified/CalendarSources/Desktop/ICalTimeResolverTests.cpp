/*
 * Checks how wall-clock times of calendar events become instants, in zones the calendar defines,
 * in zones known only by name, and for floating times. Each test parses a calendar from a fixture
 * or from inline text, startsIn() reads its events through one ICalTimeResolver into a map from
 * summary to start, and expectStarts() looks up the expected rows in it. The reader's zone is
 * chosen per test so that falling back to it gives a telling result.
 */
#include "CalendarSources/Desktop/EdsSupport.h"
#include "CalendarSources/Desktop/EventKitMapping.h"
#include "CalendarSources/Desktop/ICalTimeResolver.h"

#include "TestSupport/Paths.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// The returned pointer owns the tree. It is null when libical can't parse the text, so tests that
// load a fixture assert it before use.
eds::ComponentPtr parsed(const std::string& text)
{
    return eds::ComponentPtr(icalparser_parse_string(text.c_str()));
}

// The path is built from the source directory, so the tests don't depend on the directory they are
// run from.
eds::ComponentPtr fixture(const char* name)
{
    const QString path = testing::sourceDir() + QStringLiteral("/tests/TarnwickUnified/CalendarSources/Desktop/zones/")
        + QLatin1String(name);
    return parsed(testing::contents(path).toStdString());
}

// The start of each event of a calendar, by summary, read as the store's
// reader reads an event that stands for itself.
std::map<std::string, Instant> startsIn(icalcomponent* calendar, const QTimeZone& localZone)
{
    // Summaries serve as keys and have to be unique in a calendar: emplace keeps the first event
    // of a name and ignores later ones.
    std::map<std::string, Instant> starts;
    // One resolver for the whole calendar, so events that share a zone also exercise whatever it
    // keeps between calls.
    ICalTimeResolver times(localZone);
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        // An event that yields no occurrence is left out of the map, and expectStarts() then
        // reports its title as missing.
        if (const auto found = EventKitMapping::occurrence(event, times))
            starts.emplace(icalcomponent_get_summary(event), found->start);
    }
    return starts;
}

struct Expected {
    const char* title;
    const char* start;
};

// Only the listed rows are checked; further events in the map go unnoticed. A missing title ends
// this function through ASSERT, but not the test that called it.
void expectStarts(const std::map<std::string, Instant>& starts, const std::vector<Expected>& expected)
{
    for (const Expected& row : expected) {
        const auto found = starts.find(row.title);
        ASSERT_NE(found, starts.end()) << row.title;
        EXPECT_EQ(found->second.toDateTime().toString(Qt::ISODate).toStdString(), row.start) << row.title;
    }
}

TEST(ICalTimeResolver, AZoneThatCameWithTheCalendarIsReadAsDefinedWhateverItsName)
{
    // One-word names, which Qt takes for zones at offset 0.
    const eds::ComponentPtr oneWord = fixture("one-word-zones.ics");
    ASSERT_TRUE(oneWord);
    // The reader is in UTC, so a zone that was ignored would leave the wall-clock time unchanged
    // and fail the comparison.
    expectStarts(startsIn(oneWord.get(), QTimeZone::utc()), {
        {"Eastern winter", "2024-12-11T14:00:00Z"},
        {"Eastern summer", "2024-07-10T13:00:00Z"},
        {"Eastern gap", "2024-03-10T07:30:00Z"},
        {"Eastern repeat", "2024-11-03T05:30:00Z"},
        {"MyTimezone summer", "2024-12-11T21:00:00Z"},
        {"MyTimezone winter", "2024-07-09T23:00:00Z"},
    });

    // A definition under a name the database knows, written while the zone
    // still kept summer time: the calendar means its own rules. One without
    // any observance defines nothing, and the name is looked up instead.
    const eds::ComponentPtr named = parsed(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:America/Sao_Paulo\r\n"
        "BEGIN:STANDARD\r\nDTSTART:19700215T000000\r\nRRULE:FREQ=YEARLY;BYMONTH=2;BYDAY=3SU\r\n"
        "TZOFFSETFROM:-0200\r\nTZOFFSETTO:-0300\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:19701018T000000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=3SU\r\n"
        "TZOFFSETFROM:-0300\r\nTZOFFSETTO:-0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Sao Paulo summer\r\nDTSTART;TZID=America/Sao_Paulo:20250115T090000\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:Berlin bare\r\nDTSTART;TZID=Europe/Berlin:20250115T090000\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n");
    // 15 January lies between the third Sundays of October and February, so the calendar's own
    // rules give an offset of -02:00 and 09:00 becomes 11:00 UTC. At standard time it would be
    // 12:00. Berlin's empty definition falls back to the database, where 09:00 is 08:00 UTC; the
    // reader's zone would have left it at 09:00.
    expectStarts(startsIn(named.get(), QTimeZone::utc()), {
        {"Sao Paulo summer", "2025-01-15T11:00:00Z"},
        {"Berlin bare", "2025-01-15T08:00:00Z"},
    });
}

TEST(ICalTimeResolver, ANameWithoutADefinitionIsLookedUpOnlyWhereTheDatabaseHasIt)
{
    const eds::ComponentPtr names = fixture("names.ics");
    ASSERT_TRUE(names);
    // The user is in Berlin: a zone no one knows reads as the wall clock there.
    expectStarts(startsIn(names.get(), QTimeZone("Europe/Berlin")), {
        {"Windows name", "2024-12-11T07:00:00Z"},
        {"libical name", "2024-12-11T13:00:00Z"},
        {"Old name", "2024-12-11T02:30:00Z"},
        {"Undefined word", "2024-12-11T07:00:00Z"},
    });
}

TEST(ICalTimeResolver, ATimeInAGapTakesTheOffsetBeforeItAndARepeatedTimeItsFirst)
{
    const eds::ComponentPtr changes = fixture("changes.ics");
    ASSERT_TRUE(changes);
    // 01:30 UTC on 31 March is 02:30 at Berlin's winter offset, a time the clocks skip that night.
    // In October 02:30 comes twice, at 00:30 and at 01:30 UTC, and the first is expected. Sydney's
    // changes run the other way round in the year and fall on the previous day in UTC.
    expectStarts(startsIn(changes.get(), QTimeZone::utc()), {
        {"Berlin gap", "2024-03-31T01:30:00Z"},
        {"Berlin repeat", "2024-10-27T00:30:00Z"},
        {"New York gap", "2024-03-10T07:30:00Z"},
        {"New York repeat", "2024-11-03T05:30:00Z"},
        {"Sydney gap", "2024-10-05T16:30:00Z"},
        {"Sydney repeat", "2024-04-06T15:30:00Z"},
    });

    // Floating times, each in a gap of one of the zones.
    const eds::ComponentPtr kinds = fixture("kinds.ics");
    ASSERT_TRUE(kinds);
    struct Zone {
        const char* id;
        std::vector<Expected> expected;
    };
    // The same three floating times in each zone. The one at 02:30 on 31 March is in the gap only
    // for Berlin; in New York it is 06:30 UTC at -04:00, and in Sydney 15:30 UTC the day before at
    // +11:00.
    const Zone zones[] = {
        {"Europe/Berlin", {{"Floating Berlin spring", "2024-03-31T01:30:00Z"},
                              {"Floating New York spring", "2024-03-10T01:30:00Z"},
                              {"Floating Sydney spring", "2024-10-06T00:30:00Z"}}},
        {"America/New_York", {{"Floating Berlin spring", "2024-03-31T06:30:00Z"},
                                 {"Floating New York spring", "2024-03-10T07:30:00Z"},
                                 {"Floating Sydney spring", "2024-10-06T06:30:00Z"}}},
        {"Australia/Sydney", {{"Floating Berlin spring", "2024-03-30T15:30:00Z"},
                                 {"Floating New York spring", "2024-03-09T15:30:00Z"},
                                 {"Floating Sydney spring", "2024-10-05T16:30:00Z"}}},
    };
    for (const Zone& zone : zones) {
        // Adds the zone to each failure message, since the titles are the same for all three
        // zones.
        SCOPED_TRACE(zone.id);
        expectStarts(startsIn(kinds.get(), QTimeZone(zone.id)), zone.expected);
    }
}

} // namespace
} // namespace tarnwick
