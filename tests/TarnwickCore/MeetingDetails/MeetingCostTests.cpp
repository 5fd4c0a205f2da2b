/*
 * Checks the estimated cost of a meeting, which is participants times scheduled hours times an
 * hourly rate. An event must first qualify for an estimate, then its attendees, group members and
 * organizer are reduced to distinct people who have not declined, and the result is formatted as a
 * rounded dollar amount with an explanation. Doubtful input gives no estimate instead of a partial
 * one. The helpers supply a meeting that qualifies, so a test can vary one thing at a time.
 */
#include "MeetingDetails/MeetingCost.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarnwick;

namespace {

const QLocale english(QLocale::English, QLocale::UnitedStates);
// The tests use this start to derive the end time, so the difference between the two matters and
// not the value.
const Instant nine{800000000};

Attendee person(const char* id, const char* email)
{
    return Attendee{.id = id, .name = id, .email = QString::fromUtf8(email)};
}

QList<Attendee> people(int count)
{
    QList<Attendee> list;
    for (int i = 0; i < count; ++i)
        list.push_back(Attendee{.id = QString::number(i), .name = "P", .email = QStringLiteral("p%1@example.com").arg(i)});
    return list;
}

// Instants count seconds, so the default of 30 minutes ends 1800 after the start.
Event meeting(QList<Attendee> attendees, double minutes = 30)
{
    return Event{.id = "m", .title = "Review", .start = nine, .end = nine + minutes * 60, .attendees = std::move(attendees),
        .attachments = std::vector<EventAttachment>{}};
}

// The defaults enable the feature, with a rate of 150 and a minimum of one person, so a missing
// result is caused by the event.
std::optional<MeetingCost> estimate(const Event& event, std::optional<double> rate = 150, qint64 minimum = 1)
{
    return MeetingCost::estimate(event, rate, true, minimum);
}

} // namespace

// The amount is computed from the three numbers in the value, without an event.
TEST(MeetingCost, Texts)
{
    // 4 people for half an hour at $150 make $300, and 3 for 0.625 hours at $87.50 make 164.0625,
    // shown as $164. Numbers in the explanation keep at most two decimals, so a third of a minute
    // reads 0.33. The word participants is not adapted to a count of one.
    struct Case {
        MeetingCost cost;
        const char* amount;
        const char* explanation;
    } cases[] = {
        {{.participants = 4, .durationMinutes = 30, .hourlyRateUSD = 150}, "$300",
            "4 participants · 30 scheduled minutes · $150 per participant/hour. Actual costs may differ."},
        {{.participants = 3, .durationMinutes = 37.5, .hourlyRateUSD = 87.5}, "$164",
            "3 participants · 37.5 scheduled minutes · $87.5 per participant/hour. Actual costs may differ."},
        {{.participants = 20, .durationMinutes = 1440, .hourlyRateUSD = 1000.25, .usesCurrentGroupMembership = true}, "$480,120",
            "Based on current group membership; unavailable RSVPs are included. 20 participants · 1,440 scheduled minutes · "
            "$1,000.25 per participant/hour. Actual costs may differ."},
        {{.participants = 1, .durationMinutes = 1.0 / 3, .hourlyRateUSD = 0.333}, "$0",
            "1 participants · 0.33 scheduled minutes · $0.33 per participant/hour. Actual costs may differ."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cost.formattedAmount(), c.amount);
        EXPECT_EQ(c.cost.explanation(english), c.explanation);
    }
    // The locale reaches the minutes, which get a decimal comma, but the dollar rate keeps its
    // point.
    const MeetingCost german{.participants = 2, .durationMinutes = 37.5, .hourlyRateUSD = 87.5};
    EXPECT_EQ(german.explanation(QLocale(QLocale::German, QLocale::Germany)),
        "2 participants · 37,5 scheduled minutes · $87.5 per participant/hour. Actual costs may differ.");
}

// 0.5 and 2.5 would become 0 and 2 under rounding to even, so these rows fix halves going up in
// size. For negative values that means away from zero, as -3.5 gives -$4. A value that rounds to
// zero loses its minus sign, and one that is not finite shows the currency name without a number.
TEST(MeetingCost, DollarsRoundHalvesUp)
{
    struct Case {
        double value;
        const char* text;
    } cases[] = {{2.5, "$3"}, {2.4999, "$2"}, {1234.4, "$1,234"}, {0.5, "$1"}, {0, "$0"}, {-0.4, "$0"}, {-3.5, "-$4"},
        {1e9, "$1,000,000,000"}, {std::numeric_limits<double>::infinity(), "USD"}, {std::nan(""), "USD"}};
    for (const auto& c : cases)
        EXPECT_EQ(MeetingCost::dollars(c.value), c.text) << c.value;
}

TEST(MeetingCost, MeetingsThatGetNoEstimate)
{
    // Each change is applied to a meeting of three that would otherwise get an estimate, so the
    // one change is the reason for the missing result. Partial responses rule it out when there
    // are no groups; with an expanded group they are accepted. A second address for id 0 makes the
    // identity contradictory, and an entry with no id, address or role cannot be matched to
    // anyone.
    struct Case {
        const char* name;
        void (*change)(Event&);
    } cases[] = {
        {"all day", [](Event& e) { e.allDay = true; }},
        {"cancelled", [](Event& e) { e.cancelled = true; }},
        {"context", [](Event& e) { e.category = Category::context; }},
        {"zero length", [](Event& e) { e.end = e.start; }},
        {"reversed", [](Event& e) { e.end = e.start - 60; }},
        {"infinite length", [](Event& e) { e.end = Instant{std::numeric_limits<double>::infinity()}; }},
        {"no attendees", [](Event& e) { e.attendees.reset(); }},
        {"empty attendees", [](Event& e) { e.attendees->clear(); }},
        {"group without members", [](Event& e) { e.attendees->push_back(Attendee{.id = "g", .name = "Team", .isGroup = true}); }},
        {"group with a membership note",
            [](Event& e) {
                // The members are present here, so the note alone is what prevents the estimate.
                // The same kind of group without a note is expanded and counted.
                e.attendees->push_back(Attendee{.id = "g", .name = "Team", .isGroup = true, .members = people(2),
                    .membershipNote = QStringLiteral("Too many members to show")});
            }},
        {"partial responses without groups", [](Event& e) { e.responsesPartial = true; }},
        {"one id with two addresses",
            [](Event& e) { e.attendees->push_back(person("0", "other@example.com")); }},
        {"an entry that cannot be told apart", [](Event& e) { e.attendees->push_back(Attendee{.name = "Someone"}); }},
    };
    for (const auto& c : cases) {
        // Built anew for every row, so one change does not carry over into the next.
        Event event = meeting(people(3));
        c.change(event);
        EXPECT_EQ(estimate(event), std::nullopt) << c.name;
    }

    const Event plain = meeting(people(3));
    // The third argument switches the feature on, and with false even a qualifying meeting has no
    // estimate.
    EXPECT_EQ(MeetingCost::estimate(plain, 150, false, 1), std::nullopt);
    // A missing rate, zero, a negative one, infinity and NaN are all refused before they can turn
    // into an amount.
    for (const std::optional<double> rate : {std::optional<double>(), std::optional<double>(0), std::optional<double>(-5),
             std::optional<double>(std::numeric_limits<double>::infinity()), std::optional<double>(std::nan(""))})
        EXPECT_EQ(estimate(plain, rate), std::nullopt);
    // Rate and duration are both finite here, but 3 people for 2 hours give 6e308, which is beyond
    // the largest double, so the product has to be checked too.
    EXPECT_EQ(estimate(meeting(people(3), 120), 1e308), std::nullopt); // the amount overflows
}

// People are matched by trimmed, case-insensitive address, by id where an entry has no address,
// and by their role as organizer or user where that is all there is.
TEST(MeetingCost, CountsDistinctAttendingPeople)
{
    // A decline in either response or attendance removes the person, including other entries for
    // the same address: Ada accepted nothing twice over, so one decline leaves just Ben. An
    // organizer known from the event alone adds one, so two people become three. When the user is
    // the organizer, the event's organizer address also identifies the user's entry, which is why
    // the last row counts Ada and one more.
    struct Case {
        const char* name;
        QList<Attendee> attendees;
        std::optional<QString> organizerEmail;
        std::optional<bool> organizerIsCurrentUser;
        int participants;
    } cases[] = {
        {"same person twice in different case and blanks",
            {person("a", "ada@example.com"), person("a2", "  ADA@Example.com\n"), person("b", "ben@example.com")}, {}, {}, 2},
        {"an entry without address joins its id's address",
            {person("a", "ada@example.com"), Attendee{.id = "a", .name = "Ada"}, person("b", "ben@example.com")}, {}, {}, 2},
        {"rooms and decliners do not count",
            {person("a", "ada@example.com"), Attendee{.id = "r", .name = "Room", .email = "room@example.com", .isResource = true},
                Attendee{.id = "b", .name = "Ben", .email = "ben@example.com", .response = InvitationResponse::declined},
                Attendee{.id = "c", .name = "Cy", .email = "cy@example.com", .attendance = Attendance::declined},
                person("d", "dee@example.com")},
            {}, {}, 2},
        {"one declining entry removes the whole person",
            {person("a", "ada@example.com"),
                Attendee{.id = "a2", .name = "Ada", .email = "ADA@example.com", .attendance = Attendance::declined},
                person("b", "ben@example.com")},
            {}, {}, 1},
        {"organizer only on the event counts once more", people(2), "Boss@Example.com", {}, 3},
        {"organizer listed among the attendees", people(2), "p1@example.com", {}, 2},
        {"organizer flagged on an entry",
            {person("a", "ada@example.com"), Attendee{.id = "o", .name = "Org", .organizer = true}}, "boss@example.com", {}, 2},
        {"the user is the organizer", {person("a", "ada@example.com"), Attendee{.id = "me", .name = "Me", .isCurrentUser = true}},
            "me@example.com", true, 2},
        {"entries without id named by role",
            {person("a", "ada@example.com"), Attendee{.name = "Org", .organizer = true}, Attendee{.name = "Me", .isCurrentUser = true}},
            {}, {}, 3},
        {"the user without address is the organizer by role",
            {person("a", "ada@example.com"), Attendee{.name = "Me", .isCurrentUser = true},
                Attendee{.id = "o", .name = "Org", .email = "boss@example.com", .organizer = true}},
            "boss@example.com", true, 2},
    };
    // None of these attendees is a group, so the flag for group membership has to stay off for
    // each row.
    for (const auto& c : cases) {
        Event event = meeting(c.attendees);
        event.organizerEmail = c.organizerEmail;
        event.organizerIsCurrentUser = c.organizerIsCurrentUser;
        const auto cost = estimate(event);
        ASSERT_TRUE(cost) << c.name;
        EXPECT_EQ(cost->participants, c.participants) << c.name;
        EXPECT_FALSE(cost->usesCurrentGroupMembership) << c.name;
    }
}

TEST(MeetingCost, GroupsAreExpandedIntoTheirMembers)
{
    // The direct entry shares the address p0 with the first member, so one entry and three members
    // make three people. The group's own address must not add a fourth.
    Event event = meeting({person("a", "p0@example.com"),
        Attendee{.id = "g", .name = "Team", .email = "team@example.com", .isGroup = true, .members = people(3)}});
    event.responsesPartial = true;
    event.organizerEmail = "TEAM@example.com"; // the list itself is not one more person
    const auto cost = estimate(event);
    ASSERT_TRUE(cost);
    EXPECT_EQ(cost->participants, 3);
    EXPECT_TRUE(cost->usesCurrentGroupMembership);
    EXPECT_TRUE(cost->explanation(english).startsWith("Based on current group membership; unavailable RSVPs are included. 3 participants"));
}

// The minimum is inclusive: two people fail a minimum of three and three pass. Zero and negative
// minimums do not block a meeting with one person.
TEST(MeetingCost, MinimumParticipantsAndSettings)
{
    EXPECT_EQ(estimate(meeting(people(2)), 150, 3), std::nullopt);
    EXPECT_TRUE(estimate(meeting(people(3)), 150, 3));
    EXPECT_TRUE(estimate(meeting(people(1)), 150, 0));
    EXPECT_TRUE(estimate(meeting(people(1)), 150, -4));
    // Twelve people for half an hour at $150 cost $900, which is not yet high, while thirteen cost
    // $975, which is. The threshold lies between these two amounts.
    EXPECT_FALSE(estimate(meeting(people(12)))->isHigh());
    EXPECT_TRUE(estimate(meeting(people(13)))->isHigh());

    // This overload reads switch, minimum and rate from the settings and must apply them like the
    // direct arguments.
    Settings settings;
    settings.meetingCostEnabled = true;
    settings.meetingCostMinimumParticipants = 4;
    settings.meetingCostHourlyRateUSD = 87.5;
    EXPECT_EQ(MeetingCost::estimate(meeting(people(3)), settings), std::nullopt);
    // Four people just meet the minimum. For 0.75 hours at $87.50 they cost 262.5, which the
    // half-up rule turns into $263.
    const auto cost = MeetingCost::estimate(meeting(people(4), 45), settings);
    EXPECT_EQ(cost, (MeetingCost{.participants = 4, .durationMinutes = 45, .hourlyRateUSD = 87.5}));
    EXPECT_EQ(cost->formattedAmount(), "$263");
    // The event and the other settings would still qualify, so the switch alone removes the
    // estimate.
    settings.meetingCostEnabled = false;
    EXPECT_EQ(MeetingCost::estimate(meeting(people(4)), settings), std::nullopt);
}
