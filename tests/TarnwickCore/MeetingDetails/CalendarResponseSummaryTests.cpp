/*
 * Checks how attendee answers are condensed into one headline, a tone and a few supporting
 * sentences. Entries are first merged into distinct people, with group members included where
 * their answers are known, and the most pressing finding then decides the headline. Events with
 * nothing worth telling give no summary at all. The status line and display name of a single
 * attendee are tested separately at the end.
 */
#include "MeetingDetails/CalendarResponseSummary.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using Tone = CalendarResponseSummary::Tone;
using R = InvitationResponse;

namespace {

Attendee guest(const char* name, std::optional<R> response)
{
    return Attendee{.id = QString::fromUtf8(name).toLower(), .name = name,
        .email = QString::fromUtf8(name).toLower() + QStringLiteral("@example.com"), .response = response};
}

Attendee me(std::optional<R> response)
{
    Attendee a = guest("Me", response);
    a.isCurrentUser = true;
    return a;
}

// No value means that the members are not known, which differs from a list whose members have
// answers.
Attendee team(std::optional<QList<Attendee>> members)
{
    return Attendee{.id = "team", .name = "Team", .email = "team@example.com", .isGroup = true, .members = std::move(members)};
}

Event invitation(QList<Attendee> attendees)
{
    return Event{.id = "e", .title = "Review", .attendees = std::move(attendees), .attachments = std::vector<EventAttachment>{}};
}

// needsResponse is kept apart from the title because the user's answer can still be missing while
// a more pressing headline is shown.
struct Expected {
    const char* title;
    const char* heading;
    Tone tone;
    bool needsResponse;
    QStringList supporting;
};

} // namespace

// The rows fix the order of precedence. A declined decision owner comes first, then the user's own
// missing answer, then other declines, then pending and tentative answers. Unavailable answers
// take the headline when none of these applies.
TEST(CalendarResponseSummary, Headlines)
{
    Event partial = invitation({guest("Ana", R::declined), guest("Ben", R::declined), guest("Cy", R::accepted)});
    partial.responsesPartial = true;
    // A pending attendance without a response is too vague to count as not replied. It is reported
    // as unavailable, so the headline does not say pending.
    Attendee ambiguous = guest("Dee", std::nullopt);
    ambiguous.attendance = Attendance::pending;

    // Owner addresses match in any letter case. Up to three names are written out and the rest are
    // counted, so four declines read as three names and 1 other. Six sentences shrink to three by
    // keeping the first and the last and joining the four between them. When two entries are
    // marked as the user, neither is treated as the user, so no answer is asked for.
    struct Case {
        const char* name;
        Event event;
        QSet<QString> owners;
        Expected expected;
    } cases[] = {
        {"a decision owner declined", invitation({guest("Ana", R::declined), guest("Ben", R::accepted), me(R::accepted)}),
            {"ANA@example.com"},
            {"Decision owner declined", "Decision may need to wait", Tone::declined, false,
                {"Ana declined. They are the named decision owner.", "You and 1 other accepted."}}},
        {"two decision owners declined", invitation({guest("Ana", R::declined), guest("Ben", R::declined)}),
            {"ana@example.com", "ben@example.com"},
            {"Decision owner declined", "Decision may need to wait", Tone::declined, false,
                {"Ana and Ben declined. They are named decision owners."}}},
        {"the user has not answered", invitation({me(R::pending), guest("Ana", R::accepted), guest("Ben", R::declined)}), {},
            {"You haven’t responded", "Your invitation is pending", Tone::pending, true, {"Ben declined.", "1 other accepted."}}},
        {"two declined", invitation({guest("Ana", R::declined), guest("Ben", R::declined), guest("Cy", R::accepted), me(R::accepted)}),
            {}, {"2 attendees declined", "2 people won’t attend", Tone::declined, false, {"Ana and Ben declined.", "You and 1 other accepted."}}},
        {"one declined", invitation({guest("Ana", R::declined), me(R::accepted)}), {},
            {"1 attendee declined", "One person won’t attend", Tone::declined, false, {"Ana declined.", "You accepted."}}},
        {"pending and tentative", invitation({guest("Ana", R::pending), guest("Ben", R::pending), guest("Cy", R::tentative)}), {},
            {"2 pending · 1 tentative", "Attendance still uncertain", Tone::pending, false,
                {"Ana and Ben haven’t replied.", "Cy is tentative."}}},
        {"tentative only", invitation({guest("Ana", R::tentative), guest("Ben", R::tentative), guest("Cy", R::accepted)}), {},
            {"2 tentative", "Attendance still uncertain", Tone::pending, false, {"Ana and Ben are tentative.", "1 other accepted."}}},
        {"a group without its members", invitation({team(std::nullopt), guest("Ana", R::accepted)}), {},
            {"Group responses unavailable", "Team invitation", Tone::neutral, false, {"Invited: Team. Individual responses aren’t available."}}},
        {"a group member without an answer",
            invitation({team(QList<Attendee>{guest("Ben", R::accepted), guest("Cy", std::nullopt)})}), {},
            {"Group responses unavailable", "Team invitation", Tone::neutral, false, {"Invited: Team. Individual responses aren’t available."}}},
        {"an answer read from a pending attendance", invitation({ambiguous, guest("Ben", R::accepted)}), {},
            {"Some responses unavailable", "Invitation responses", Tone::neutral, false,
                {"Only visible responses are shown; some responses aren’t available.", "1 other accepted."}}},
        {"the user's own answer unavailable", invitation({me(R::unknown), guest("Ben", R::accepted)}), {},
            {"Some responses unavailable", "Invitation responses", Tone::neutral, false, {"1 other accepted."}}},
        {"partial responses", partial, {},
            {"2 attendees declined · visible responses", "2 people won’t attend", Tone::declined, false,
                {"Ana and Ben declined.", "Only visible responses are shown; some responses aren’t available."}}},
        {"four declined",
            invitation({guest("Ana", R::declined), guest("Ben", R::declined), guest("Cy", R::declined), guest("Dee", R::declined)}), {},
            {"4 attendees declined", "4 people won’t attend", Tone::declined, false, {"Ana, Ben and Cy and 1 other declined."}}},
        {"five declined",
            invitation({guest("Ana", R::declined), guest("Ben", R::declined), guest("Cy", R::declined), guest("Dee", R::declined),
                guest("Eve", R::declined)}),
            {}, {"5 attendees declined", "5 people won’t attend", Tone::declined, false, {"Ana, Ben and Cy and 2 others declined."}}},
        {"six sentences become three",
            invitation({guest("Ana", R::declined), me(R::pending), guest("Ben", R::pending), guest("Cy", R::tentative),
                guest("Dee", R::unknown), guest("Eve", R::accepted)}),
            {"ana@example.com"},
            {"Decision owner declined", "Decision may need to wait", Tone::declined, true,
                {"Ana declined. They are the named decision owner.",
                    "You haven’t responded. Ben hasn’t replied. Cy is tentative. "
                    "Only visible responses are shown; some responses aren’t available.",
                    "1 other accepted."}}},
        {"two people marked as the user",
            invitation({me(R::pending), Attendee{.id = "me2", .name = "Me too", .response = R::pending, .isCurrentUser = true},
                guest("Ana", R::declined)}),
            {}, {"1 attendee declined", "One person won’t attend", Tone::declined, false, {"Ana declined."}}},
    };
    for (const auto& c : cases) {
        // The fetch time and the stale flag are passed in with recognisable values, because the
        // summary has to hand both on unchanged whatever the headline is.
        const auto summary = CalendarResponseSummary::make(c.event, Instant{42}, true, c.owners);
        // Stops the test before an empty result is dereferenced, so the rows after a failing one
        // do not run.
        ASSERT_TRUE(summary) << c.name;
        EXPECT_EQ(summary->title, c.expected.title) << c.name;
        EXPECT_EQ(summary->heading, c.expected.heading) << c.name;
        EXPECT_EQ(summary->tone, c.expected.tone) << c.name;
        EXPECT_EQ(summary->needsResponse, c.expected.needsResponse) << c.name;
        EXPECT_EQ(summary->supporting, c.expected.supporting) << c.name;
        EXPECT_EQ(summary->fetchedAt, Instant{42}) << c.name;
        EXPECT_TRUE(summary->stale) << c.name;
    }
}

// No summary is different from a neutral one: unavailable answers still produce a headline,
// whereas the events here give an empty result.
TEST(CalendarResponseSummary, NothingToReport)
{
    // The decline inside would normally make a headline, so the empty result shows that
    // cancellation outweighs the answers.
    Event cancelled = invitation({guest("Ana", R::declined)});
    cancelled.cancelled = true;
    // Resources are not people. A room that accepted neither makes a summary on its own nor
    // changes one where everybody accepted.
    Attendee room = guest("Room", R::accepted);
    room.isResource = true;
    // An absent attendee list and an empty one are treated alike. The complete group differs from
    // the group rows among the headlines in that its one member has an answer, so nothing is
    // unavailable.
    struct Case {
        const char* name;
        Event event;
    } cases[] = {
        {"cancelled", cancelled},
        {"no attendees", invitation({})},
        {"attendee list absent", Event{.id = "e", .attachments = std::vector<EventAttachment>{}}},
        {"only rooms", invitation({room})},
        {"everyone accepted", invitation({me(R::accepted), guest("Ana", R::accepted), guest("Ben", R::accepted), room})},
        {"a complete group that accepted", invitation({team(QList<Attendee>{guest("Ana", R::accepted)})})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalendarResponseSummary::make(c.event, std::nullopt, false, {}), std::nullopt) << c.name;
}

// The same person can be listed directly, listed again under another id and be a member of a
// group, and must still be counted once.
TEST(CalendarResponseSummary, PeopleAreMergedByAddressAndId)
{
    // The id differs and the address differs in letter case alone, so the address is what joins
    // this entry to the first Ana. Their answers contradict each other.
    Attendee anaAgain = guest("Ana", R::declined);
    anaAgain.id = "other";
    anaAgain.email = "ANA@Example.com";
    // Without an address the id has to do the matching. The other entry with this id lacks the
    // user flag, so the flag must survive the merge.
    Attendee meByID{.id = "me", .name = "Me", .response = R::accepted, .isCurrentUser = true};

    // Seven answers go in, counting the group's members: three for Ana, two for me, one for Ben
    // and an empty one for Cy. They leave three people in order of first appearance. The group's
    // accepting Ana does not settle the conflict between the first two.
    const auto summary = CalendarResponseSummary::make(
        invitation({guest("Ana", R::accepted), anaAgain, Attendee{.id = "me", .name = "Me", .response = R::accepted}, meByID,
            team(QList<Attendee>{guest("Ben", R::accepted), Attendee{.id = "x", .name = "Ana", .email = "ana@example.com",
                .response = R::accepted}, guest("Cy", std::nullopt)})}),
        std::nullopt, false, {});
    ASSERT_TRUE(summary);
    // Checked with an assertion because the lines below index into the list.
    ASSERT_EQ(summary->people.size(), 3u);
    // Accepted and declined under one address: the answer is unknown.
    EXPECT_EQ(summary->people[0].id, "ana");
    EXPECT_EQ(summary->people[0].response, R::unknown);
    // Same id without an address: the user flag carries over.
    EXPECT_EQ(summary->people[1].id, "me");
    EXPECT_EQ(summary->people[1].isCurrentUser, true);
    // Members with an answer join; the one without stays out.
    EXPECT_EQ(summary->people[2].id, "ben");
    // Cy is left out of the people but still matters: one member without an answer is enough to
    // make the group's responses unavailable.
    EXPECT_EQ(summary->title, "Group responses unavailable");
}

// These texts describe one attendee on their own, without the merging and ranking used for a
// summary.
TEST(CalendarResponseSummary, StatusAndNames)
{
    // With no response set, an attendance of declined is clear enough to be used as the answer,
    // while pending is not and reads as unavailable. The blanks around the name must not show up
    // in the line.
    Attendee fromAttendance{.id = "a", .name = " Ana\n", .attendance = Attendance::declined};
    Attendee pendingAttendance{.id = "a", .name = "Ana", .attendance = Attendance::pending};
    // The second column switches to addressing the user directly and does not depend on the
    // attendee's own flag, which is not set in any row. These lines use a straight apostrophe,
    // unlike the typographic one in the headlines.
    struct Case {
        Attendee attendee;
        bool self;
        const char* line;
    } cases[] = {
        {guest("Ana", R::accepted), false, "Ana accepted"},
        {guest("Ana", R::tentative), true, "You responded tentatively"},
        {guest("Ana", R::pending), false, "Ana hasn't responded"},
        {guest("Ana", R::pending), true, "You haven't responded"},
        {fromAttendance, false, "Ana declined"},
        {pendingAttendance, false, "Response unavailable"},
        {pendingAttendance, true, "Your response is unavailable"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalendarResponseSummary::status(c.attendee, c.self), c.line) << c.line;

    // A blank name gives way to the address even when that address is empty. The placeholder
    // appears when there is no address at all, as in the last check, and a name that already is
    // the placeholder loses to a real address.
    EXPECT_EQ(CalendarResponseSummary::name(Attendee{.name = " ", .email = ""}), "");
    EXPECT_EQ(CalendarResponseSummary::name(Attendee{.name = "Unnamed participant", .email = "a@example.com"}), "a@example.com");
    EXPECT_EQ(CalendarResponseSummary::name(Attendee{.name = "\t"}), "Unnamed participant");
}
