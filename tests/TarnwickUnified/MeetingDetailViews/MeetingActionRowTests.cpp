/*
 * Checks the rules that decide which controls a meeting's action area offers, and the arithmetic
 * that places them in rows. The rules are static functions of an event, a moment and, for some,
 * the settings and the list of current events, so no widget or model is built. Each test starts
 * from a plain meeting around one fixed moment and changes a field or two, so that a differing
 * answer points to that field. The layout test works on bare sizes and compares exact frames.
 */
#include "MeetingDetailViews/MeetingActionLayout.h"
#include "MeetingDetailViews/MeetingActionRow.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using Action = MeetingActionRow::OverflowAction;

namespace {

// Passed to the time-dependent rules in place of a clock, so the boundary cases can sit exactly on
// it.
constexpr Instant now = Instant::fromUnixSeconds(1741597200);

// Offsets are in minutes from now and may be negative: meeting(-60, -30) starts 3600 seconds
// before now and ended 1800 seconds before it. Fields not named here keep their defaults, which
// the tests then change one at a time.
Event meeting(double fromMinutes, double toMinutes)
{
    return Event{.id = QStringLiteral("m"), .title = QStringLiteral("Sync"), .start = now + fromMinutes * 60,
        .end = now + toMinutes * 60};
}

// Only for texts that WebLink::parse accepts, since the result is dereferenced without a check.
WebLink link(const char* text)
{
    return *WebLink::parse(QString::fromLatin1(text));
}

// Keeps the order, so comparing the result with an expected list checks order and number as well
// as the words.
QStringList titles(const std::vector<MeetingActionRow::OverflowItem>& items)
{
    QStringList out;
    for (const auto& item : items)
        out << item.title;
    return out;
}

} // namespace

TEST(MeetingActionRow, OverflowItemsFollowTheirConditions)
{
    const WebLink zoom = link("https://zoom.us/j/123456789");
    const WebLink meet = link("https://meet.google.com/abc-defg-hij");

    Event upcoming = meeting(30, 60);
    Event oneLink = upcoming;
    oneLink.links = {zoom};
    Event twoLinks = upcoming;
    twoLinks.links = {zoom, meet};
    Event ended = meeting(-60, -30);
    ended.links = {zoom};
    Event running = meeting(-10, 20);
    Event endsNow = meeting(-30, 0);
    Event startsNow = meeting(0, 30);
    Event runningContext = running;
    runningContext.category = Category::context;
    Event resources = upcoming;
    // The second link differs from the first only in the case of its host and in its utm_source
    // parameter, and counts as the same resource. The third has an ampersand in its path.
    resources.otherLinks = {link("https://docs.example.com/d/1"), link("https://DOCS.example.com/d/1?utm_source=x"),
        link("https://example.com/a&b")};

    struct Case {
        const char* name;
        Event event;
        QStringList expected;
    };
    // Start and end are tested at exactly now: a meeting from 0 to 30 is in progress, one from -30
    // to 0 is not. "Open meeting link" appears just where no Join button does the same job, that
    // is with two links or after the end.
    const std::vector<Case> cases{
        {"bare upcoming meeting", upcoming, {"All meeting details", "Hide for this session"}},
        {"one link and Join shown: copy only", oneLink, {"All meeting details", "Copy meeting link", "Hide for this session"}},
        {"two links: no Join, so the menu opens the link", twoLinks,
            {"All meeting details", "Open meeting link", "Copy meeting link", "Hide for this session"}},
        {"ended with a link", ended,
            {"All meeting details", "Open meeting link", "Copy meeting link", "Hide for this session"}},
        {"in progress", running, {"All meeting details", "Hide for this session", "Use as current display focus"}},
        {"start is inclusive", startsNow, {"All meeting details", "Hide for this session", "Use as current display focus"}},
        {"end is exclusive", endsNow, {"All meeting details", "Hide for this session"}},
        {"a context entry is never in progress", runningContext, {"All meeting details", "Hide for this session"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(MeetingActionRow::overflowItems(c.event, now)), c.expected) << c.name;

    // A bare upcoming meeting has two entries, so the two distinct resources take places 2 and 3.
    // Place 2 carries otherLinks[0], the first of the duplicates, and place 3 carries
    // otherLinks[2].
    const auto items = MeetingActionRow::overflowItems(resources, now);
    ASSERT_EQ(items.size(), 4u) << "the duplicate resource is kept once";
    EXPECT_EQ(items[2].action, Action::openResource);
    EXPECT_TRUE(items[2].title.startsWith(QStringLiteral("Open "))) << items[2].title.toStdString();
    EXPECT_EQ(items[2].link, resources.otherLinks[0]);
    EXPECT_EQ(items[3].link, resources.otherLinks[2]);
}

// Every variant is a copy of the joinable meeting with one field changed, so each refusal has one
// cause. The end set to exactly now already counts as ended.
TEST(MeetingActionRow, JoinButtonRules)
{
    const WebLink zoom = link("https://zoom.us/j/123456789");
    Event joinable = meeting(30, 60);
    joinable.links = {zoom};
    Event twoLinks = joinable;
    twoLinks.links.push_back(link("https://meet.google.com/abc-defg-hij"));
    Event allDay = joinable;
    allDay.allDay = true;
    Event ended = joinable;
    ended.end = now;
    Event declined = joinable;
    declined.attendance = Attendance::declined;

    EXPECT_TRUE(MeetingActionRow::primaryJoinShown(joinable, now));
    EXPECT_FALSE(MeetingActionRow::primaryJoinShown(twoLinks, now));
    EXPECT_FALSE(MeetingActionRow::primaryJoinShown(allDay, now));
    EXPECT_FALSE(MeetingActionRow::primaryJoinShown(ended, now));
    EXPECT_FALSE(MeetingActionRow::primaryJoinShown(declined, now));
    EXPECT_EQ(MeetingActionRow::joinTitle(joinable, false), QStringLiteral("Join Zoom"));

    // The ended meeting without preparation or a cost has no action area.
    Settings quiet;
    quiet.meetingPrepEnabled = false;
    EXPECT_FALSE(MeetingActionRow::actionAreaShown(ended, now, quiet, {ended}));
    Settings preparing;
    preparing.assistantEnabled = true;
    preparing.meetingPrepEnabled = true;
    EXPECT_TRUE(MeetingActionRow::actionAreaShown(twoLinks, now, preparing, {twoLinks}))
        << "two links fail the Join rule, but preparation still shows the area";
}

TEST(MeetingActionRow, PrepNeedsAnEligibleMeetingWithPreparationOn)
{
    Settings on;
    on.assistantEnabled = true;
    on.meetingPrepEnabled = true;
    Settings off = on;
    off.meetingPrepEnabled = false;
    // The last argument is the list of current events. The renamed copy has the same id "m", so a
    // lookup by id would wrongly find it.
    const Event event = meeting(30, 60);
    Event context = event;
    context.category = Category::context;
    Event changed = event;
    changed.title = QStringLiteral("Renamed");

    EXPECT_TRUE(MeetingActionRow::prepOffered(event, on, {event}));
    EXPECT_FALSE(MeetingActionRow::prepOffered(event, off, {event}));
    EXPECT_FALSE(MeetingActionRow::prepOffered(context, on, {context}));
    EXPECT_FALSE(MeetingActionRow::prepOffered(event, on, {changed})) << "equality is of the whole record";
    EXPECT_FALSE(MeetingActionRow::prepOffered(event, on, {}));
}

TEST(MeetingActionRow, FooterTitlesAndHide)
{
    // The longer title needs the wider space: 450 is still too narrow and 460 is enough. A width
    // of 0, as before any layout, gives the short title.
    EXPECT_EQ(MeetingActionRow::calendarTitle(450), QStringLiteral("Calendar"));
    EXPECT_EQ(MeetingActionRow::calendarTitle(460), QStringLiteral("Open in Calendar"));
    EXPECT_EQ(MeetingActionRow::calendarTitle(0), QStringLiteral("Calendar"));

    // Hide takes a footer place only for a context entry without a calendar page; adding the page
    // or using an ordinary meeting removes it.
    Event context = meeting(0, 30);
    context.category = Category::context;
    EXPECT_TRUE(MeetingActionRow::hideShown(context));
    Event withPage = context;
    withPage.calendarURL = link("https://calendar.google.com/calendar/event?eid=x");
    EXPECT_FALSE(MeetingActionRow::hideShown(withPage));
    EXPECT_FALSE(MeetingActionRow::hideShown(meeting(0, 30)));
}

TEST(MeetingActionLayout, WrapsWhenTheWidthRunsOut)
{
    // With a width of 250 and gaps of 8, the first two end at 100 + 8 + 120 = 228. The third would
    // reach 228 + 8 + 90 = 326, so it starts a row at 32 + 8 = 40, and the height is 40 + 32 = 72.
    const std::vector<QSizeF> sizes{{100, 32}, {120, 32}, {90, 32}};
    const auto rows = MeetingActionLayout::arrange(sizes, 250, 8);
    ASSERT_EQ(rows.frames.size(), 3u);
    EXPECT_EQ(rows.frames[0], QRectF(0, 0, 100, 32));
    EXPECT_EQ(rows.frames[1], QRectF(108, 0, 120, 32));
    EXPECT_EQ(rows.frames[2], QRectF(0, 40, 90, 32));
    EXPECT_EQ(rows.height, 72);

    // Wider than the row on its own: a row of its own, narrowed.
    const auto wide = MeetingActionLayout::arrange({{50, 20}, {300, 32}}, 250, 8);
    // The first row is 20 high, so the second starts at 28. The width of 300 is cut to 250 while
    // the height stays 32.
    EXPECT_EQ(wide.frames[1], QRectF(0, 28, 250, 32));
    EXPECT_EQ(MeetingActionLayout::arrange({}, 250, 8).height, 0);
}
