#include "TimelineGeometry/MorningBrief.h"

#include "DayFixtures.h"
#include "TestSupport/Links.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing::days;

namespace {

Event changed(Event event, const std::function<void(Event&)>& change)
{
    change(event);
    return event;
}

QString hoursMinutes(Instant instant)
{
    return LocalTime::localDateTime(instant, newYork()).toString(QStringLiteral("HH:mm"));
}

} // namespace

TEST(MorningBrief, LatestShortcutIsTenOClock)
{
    static_assert(MorningBrief::latestShortcutMinutes == 600);
}

TEST(MorningBrief, BoundaryIsTheCutoffOrAnEarlierFirstMeeting)
{
    const QDate d = plainDay;
    const Instant now = ny(d, 7);
    struct Case {
        const char* name;
        std::vector<Event> events;
        Instant now;
        qint64 cutoff;
        Instant expected;
    } cases[] = {
        {"no events", {}, now, 600, ny(d, 10)},
        {"cutoff above ten counts as ten", {}, now, 720, ny(d, 10)},
        {"negative cutoff is midnight", {}, now, -30, ny(d, 0)},
        {"earlier cutoff", {}, now, 545, ny(d, 9, 5)},
        {"first meeting before the cutoff", {meeting("a", ny(d, 9, 15), ny(d, 10)), meeting("b", ny(d, 9, 45), ny(d, 11))},
            now, 600, ny(d, 9, 15)},
        {"first meeting after the cutoff", {meeting("a", ny(d, 11), ny(d, 12))}, now, 600, ny(d, 10)},
        {"already started this morning", {meeting("a", ny(d, 8), ny(d, 9, 30))}, ny(d, 9), 600, ny(d, 8)},
        {"all-day and context events do not count",
            {allDay("off", d), contextEvent("c", ny(d, 8), ny(d, 9))}, now, 600, ny(d, 10)},
        {"declined and cancelled meetings do not count",
            {changed(meeting("x", ny(d, 8), ny(d, 9)), [](Event& e) { e.attendance = Attendance::declined; }),
                changed(meeting("y", ny(d, 8), ny(d, 9)), [](Event& e) { e.cancelled = true; })},
            now, 600, ny(d, 10)},
        {"yesterday's late meeting running into today",
            {meeting("late", ny(d.addDays(-1), 23), ny(d, 1))}, now, 600, ny(d.addDays(-1), 23)},
        // Wall-clock cutoffs on daylight-saving days.
        {"cutoff in the spring gap moves to 03:00", {}, ny(springForward, 6), 150,
            Instant::fromDateTime(QDateTime(springForward, QTime(7, 0), Qt::UTC))},
        {"repeated cutoff takes its first occurrence", {}, ny(fallBack, 6), 90,
            Instant::fromDateTime(QDateTime(fallBack, QTime(5, 30), Qt::UTC))},
        {"ten o'clock on the 25-hour day", {}, ny(fallBack, 6), 600,
            Instant::fromDateTime(QDateTime(fallBack, QTime(15, 0), Qt::UTC))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MorningBrief::boundary(c.events, c.now, newYork(), c.cutoff), c.expected) << c.name;
}

TEST(MorningBrief, MorningEventsOfTheDay)
{
    const QDate d = plainDay;
    const Instant now = ny(d, 7);
    const WebLink link = tarnwick::testing::webLink("https://meet.example.com/abc");
    const WebLink capitalLink = tarnwick::testing::webLink("https://Meet.Example.com/abc");
    const auto withUid = [](Event event, QString uid) {
        event.calendarUID = std::move(uid);
        return event;
    };
    const auto withLink = [](Event event, WebLink url) {
        event.links = {std::move(url)};
        return event;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
        QStringList expected;
    } cases[] = {
        {"zero-length, cancelled and declined are left out",
            {meeting("zero", ny(d, 9), ny(d, 9)), changed(meeting("c", ny(d, 9), ny(d, 10)), [](Event& e) { e.cancelled = true; }),
                changed(meeting("x", ny(d, 9), ny(d, 10)), [](Event& e) { e.attendance = Attendance::declined; }),
                changed(meeting("p", ny(d, 9), ny(d, 10)), [](Event& e) { e.attendance = Attendance::pending; })},
            {"p"}},
        {"only events touching today, in timeline order",
            {meeting("tomorrow", ny(d.addDays(1), 0), ny(d.addDays(1), 1)), meeting("b", ny(d, 11), ny(d, 12)),
                meeting("late", ny(d.addDays(-1), 23), ny(d, 1)), meeting("yesterday", ny(d.addDays(-1), 22), ny(d, 0)),
                contextEvent("a", ny(d, 8), ny(d, 9))},
            {"late", "a", "b"}},
        {"same calendar UID and times count once",
            {withUid(meeting("one", ny(d, 9), ny(d, 10)), "uid-1"), withUid(meeting("two", ny(d, 9), ny(d, 10)), "uid-1")},
            {"one"}},
        {"same calendar UID at other times counts twice",
            {withUid(meeting("one", ny(d, 9), ny(d, 10)), "uid-1"), withUid(meeting("two", ny(d, 11), ny(d, 12)), "uid-1")},
            {"one", "two"}},
        {"same conference link and times count once",
            {withLink(meeting("one", ny(d, 9), ny(d, 10)), link), withLink(meeting("two", ny(d, 9), ny(d, 10)), link)},
            {"one"}},
        {"same conference link at other times counts twice",
            {withLink(meeting("one", ny(d, 9), ny(d, 10)), link), withLink(meeting("two", ny(d, 9), ny(d, 11)), link)},
            {"one", "two"}},
        {"the link is compared as written",
            {withLink(meeting("one", ny(d, 9), ny(d, 10)), link), withLink(meeting("two", ny(d, 9), ny(d, 10)), capitalLink)},
            {"one", "two"}},
        {"an empty UID falls back to the link",
            {withLink(withUid(meeting("one", ny(d, 9), ny(d, 10)), ""), link),
                withLink(withUid(meeting("two", ny(d, 9), ny(d, 10)), ""), link)},
            {"one"}},
        {"the UID wins over the link",
            {withLink(withUid(meeting("one", ny(d, 9), ny(d, 10)), "uid-1"), link),
                withLink(withUid(meeting("two", ny(d, 9), ny(d, 10)), "uid-2"), link)},
            {"one", "two"}},
        {"without UID or link the id decides",
            {meeting("same", ny(d, 9), ny(d, 10)), meeting("same", ny(d, 9), ny(d, 10)), meeting("other", ny(d, 9), ny(d, 10))},
            {"other", "same"}},
        {"copies that another event parts in timeline order still count once",
            {withUid(meeting("c", ny(d, 9), ny(d, 10)), "uid-1"), meeting("b", ny(d, 9), ny(d, 10)),
                withUid(meeting("a", ny(d, 9), ny(d, 10)), "uid-1"), withUid(meeting("d", ny(d, 9), ny(d, 11)), "uid-1")},
            {"a", "b", "d"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(MorningBrief::events(c.events, now, newYork())), c.expected) << c.name;
}

TEST(MorningBrief, DayKeyFollowsTheZone)
{
    const Instant instant = Instant::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(3, 0), Qt::UTC));
    EXPECT_EQ(MorningBrief::dayKey(instant, QTimeZone("Europe/Berlin")), "2026-03-05");
    EXPECT_EQ(MorningBrief::dayKey(instant, newYork()), "2026-03-04");
    EXPECT_EQ(MorningBrief::dayKey(ny(fallBack, 23, 59), newYork()), "2026-11-01");
    EXPECT_EQ(MorningBrief::dayKey(Instant::fromDateTime(QDateTime(QDate(987, 1, 2), QTime(12, 0), Qt::UTC)), QTimeZone::utc()),
        "0987-01-02");
}

TEST(MorningBrief, FirstNameOfTheCurrentUser)
{
    const auto me = [](QString name) { return Attendee{.id = name, .name = std::move(name), .isCurrentUser = true}; };
    const auto other = [](QString name) { return Attendee{.id = name, .name = std::move(name)}; };
    Attendee room = me("Room Orion");
    room.isResource = true;
    Attendee group = me("Team Leads");
    group.isGroup = true;
    struct Case {
        const char* name;
        QList<Attendee> attendees;
        std::optional<QString> expected;
    } cases[] = {
        {"first word", {other("Grace Hopper"), me("  Ada\tLovelace\n")}, "Ada"},
        {"no current user", {other("Grace Hopper")}, std::nullopt},
        {"unnamed participant", {me("Unnamed participant")}, std::nullopt},
        {"an e-mail address", {me("ada@example.com")}, std::nullopt},
        {"last name, first name", {me("Lovelace, Ada")}, std::nullopt},
        {"a single character", {me("A Lovelace")}, std::nullopt},
        {"no letter", {me("42 Lovelace")}, std::nullopt},
        {"two entries disagree", {me("Ada Lovelace"), me("Augusta King")}, std::nullopt},
        {"two entries agree", {me("Ada Lovelace"), me("Ada King")}, "Ada"},
        {"an implausible entry beside a plausible one", {me("ada@example.com"), me("Ada King")}, "Ada"},
        {"resources and groups are not the user", {room, group}, std::nullopt},
        {"two characters suffice", {me("Bo Diddley")}, "Bo"},
        {"an accented name keeps its letters", {me("E\u0301mile Zola")}, "E\u0301mile"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MorningBrief::firstName(c.attendees), c.expected) << c.name;
}

TEST(MorningBrief, DateLabelNamesWeekdayDayAndMonth)
{
    const Instant friday = ny(QDate(2026, 12, 11), 8);
    struct Case {
        const char* locale;
        QString expected;
    } cases[] = {
        {"en_GB", "Friday, 11 December"},
        {"en_US", "Friday, 11 December"},
        {"fr_FR", "vendredi 11 d\u00e9cembre"},
        {"de_DE", "Freitag, 11. Dezember"},
        {"ja_JP", "12月11日金曜日"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MorningBrief::dateLabel(friday, newYork(), QLocale(c.locale)), c.expected) << c.locale;

    // The day is the zone's: 02:00 UTC on the 11th is still the 10th in New York.
    const Instant early = Instant::fromDateTime(QDateTime(QDate(2026, 12, 11), QTime(2, 0), Qt::UTC));
    EXPECT_EQ(MorningBrief::dateLabel(early, newYork(), QLocale("en_US")), "Thursday, 10 December");
    // The C locale is English ("en_US_POSIX"): the fixed English pattern.
    EXPECT_EQ(MorningBrief::dateLabel(friday, newYork(), QLocale::c()), "Friday, 11 December");
}

TEST(MorningBrief, TakeawaySentence)
{
    const QDate d = plainDay;
    const Instant now = ny(d, 8);
    const auto interview = [&](QString id, int hour) {
        Event event = meeting(std::move(id), ny(d, hour), ny(d, hour + 1));
        event.title = "Candidate INTERVIEW";
        return event;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
        QSet<QString> briefs;
        QString expected;
    } cases[] = {
        {"no meetings", {allDay("off", d), contextEvent("c", ny(d, 9), ny(d, 10))}, {}, "No meetings scheduled today."},
        {"first meeting", {meeting("b", ny(d, 11), ny(d, 12)), meeting("a", ny(d, 9, 30), ny(d, 10))}, {},
            "Your first meeting starts at 09:30."},
        {"one interview with its brief", {meeting("m", ny(d, 9), ny(d, 10)), interview("i", 10)}, {"i"},
            "One interview today\u2014review the brief before 10:00."},
        {"two interviews with briefs", {interview("i", 11), interview("j", 10)}, {"i", "j"},
            "Two interviews today\u2014review the briefs before 10:00."},
        {"an interview without a brief", {interview("a", 10), interview("b", 11), interview("c", 12), interview("d", 13),
            interview("e", 14)}, {"a", "b", "c", "d"}, "5 interviews today, starting at 10:00."},
        {"the first interview has started", {interview("i", 7)}, {"i"}, "One interview today, starting at 07:00."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MorningBrief::takeaway(c.events, c.briefs, now, hoursMinutes), c.expected) << c.name;
}

TEST(MorningBrief, BookedSecondsCountOverlapsOnce)
{
    const QDate d = plainDay;
    const std::vector<Event> overlapping = {meeting("a", ny(d, 9), ny(d, 10)), meeting("b", ny(d, 9, 30), ny(d, 11))};
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::optional<Viewport> within;
        double expected;
    } cases[] = {
        {"nothing", {}, std::nullopt, 0},
        {"union of overlapping meetings", overlapping, std::nullopt, 7200},
        {"clipped to an interval", overlapping, Viewport{ny(d, 10), ny(d, 12)}, 3600},
        {"interval before every meeting", overlapping, Viewport{ny(d, 6), ny(d, 7)}, 0},
        {"nested meeting adds nothing", {meeting("a", ny(d, 9), ny(d, 12)), meeting("b", ny(d, 10), ny(d, 11))},
            std::nullopt, 10800},
        {"only timed meetings", {allDay("off", d), contextEvent("c", ny(d, 9), ny(d, 10)), meeting("m", ny(d, 13), ny(d, 13, 30))},
            std::nullopt, 1800},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(MorningBrief::bookedSeconds(c.events, c.within), c.expected) << c.name;
}
