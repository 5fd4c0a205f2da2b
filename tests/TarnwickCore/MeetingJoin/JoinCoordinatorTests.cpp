/*
 * Drives JoinCoordinator through a fake launcher and checks the status text, the number of
 * launches and whether the gate is free afterwards. A join passes several hurdles: the event must
 * still be a meeting, no launch may be in flight, the same event must not have been joined within
 * the last second, and a real join needs one of the event's own recognised links. The current time
 * is an argument, so the one-second rule is tested without waiting; real time matters just for the
 * launch timeout. The last test covers ConferenceJoinSnapshot, which decides whether an event seen
 * earlier is still the same joinable meeting.
 */
#include "MeetingJoin/ConferenceJoinSnapshot.h"
#include "MeetingJoin/FakeLauncher.h"
#include "MeetingJoin/JoinCoordinator.h"
#include "MeetingJoin/LinkResolver.h"

#include "TestSupport/Links.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace std::chrono_literals;
using tarnwick::testing::meetLink;
using tarnwick::testing::webLink;

namespace {

// Placed in otherLinks and never in links, so it belongs to the event but is no way to join it.
const WebLink docLink = webLink("https://docs.example.com/d/1");
const Instant t0{800000000};

// Events made here differ in their id alone, so a different outcome for "e1" and "e2" can come
// from nothing else.
Event meeting(const QString& id)
{
    return Event{.id = id, .title = "Planning", .start = t0, .end = t0 + 1800, .links = {meetLink}, .otherLinks = {docLink},
        .attendees = QList<Attendee>{Attendee{.id = "a", .name = "Ada", .email = "ada@example.com"}},
        .attachments = std::vector<EventAttachment>{}};
}

// A coordinator over a fake launcher the test can still reach.
struct Harness {
    // The raw pointer is taken before the launcher is moved into the coordinator, which owns it
    // from then on.
    explicit Harness(FakeLauncher::Answer answer = FakeLauncher::Answer::opened, std::optional<QString> failure = std::nullopt,
        std::chrono::milliseconds timeout = JoinCoordinator::defaultLaunchTimeout)
    {
        auto fake = std::make_unique<FakeLauncher>(answer, std::move(failure));
        launcher = fake.get();
        coordinator = std::make_unique<JoinCoordinator>(std::move(fake), timeout);
    }

    // Blocks until the join has finished. With a held launcher, a join that reaches it returns
    // only after the timeout, so tests that need a launch in flight call the coordinator directly
    // and keep the task.
    QString join(const Event& event, Instant now, bool demo = false, std::optional<WebLink> chosen = meetLink)
    {
        return QCoro::waitFor(coordinator->join(event, std::move(chosen), demo, now));
    }

    // Borrowed from the coordinator: it must not be used once the coordinator has been reset.
    FakeLauncher* launcher = nullptr;
    std::unique_ptr<JoinCoordinator> coordinator;
};

} // namespace

// The second join is compared with the first at t0: 0.999 s later is held back, exactly 1 s later
// goes through. A clock set back by 30 s also counts as too soon. Demos obey the same guard, but
// an accepted demo leaves the launch count at 1.
TEST(JoinCoordinator, RepeatGuardHoldsBackTheSameEventForOneSecond)
{
    struct Case {
        const char* name;
        const char* secondID;
        double after;
        bool secondDemo;
        const char* secondText;
        std::size_t launches;
    } cases[] = {
        {"same event at 0.5 s", "e1", 0.5, false, "Join already requested", 1},
        {"same event just under 1 s", "e1", 0.999, false, "Join already requested", 1},
        {"same event at 1 s", "e1", 1.0, false, "Conference opened", 2},
        {"same event when the clock went back", "e1", -30, false, "Join already requested", 1},
        {"another event at 0.5 s", "e2", 0.5, false, "Conference opened", 2},
        {"same event as a demo at 0.5 s", "e1", 0.5, true, "Join already requested", 1},
        {"another event as a demo at 0.5 s", "e2", 0.5, true, "Demo: simulated Join for Planning", 1},
    };
    for (const auto& c : cases) {
        // The coordinator remembers the last join, so a fresh one keeps a case from being held
        // back by the case before it.
        Harness h;
        EXPECT_EQ(h.join(meeting("e1"), t0), "Conference opened") << c.name;
        EXPECT_EQ(h.join(meeting(c.secondID), t0 + c.after, c.secondDemo), c.secondText) << c.name;
        EXPECT_EQ(h.launcher->opened().size(), c.launches) << c.name;
    }
}

TEST(JoinCoordinator, DemoJoinsNeverLaunchAndAreGuarded)
{
    Harness h;
    // A demo opens nothing and therefore succeeds without a link, yet it still starts the
    // one-second guard that stops the next call.
    EXPECT_EQ(h.join(meeting("e1"), t0, true, std::nullopt), "Demo: simulated Join for Planning");
    EXPECT_EQ(h.join(meeting("e1"), t0 + 0.5, true), "Join already requested");
    EXPECT_EQ(h.join(meeting("e1"), t0 + 1, false), "Conference opened");
    EXPECT_EQ(h.launcher->opened().size(), 1u);
}

// The first launch is left hanging on purpose. If the gate were checked before the event, these
// joins would answer "Join already requested"; the text expected here shows that the event's state
// is checked first, for demos as well.
TEST(JoinCoordinator, RefusesEventsThatAreNoLongerMeetings)
{
    Harness h(FakeLauncher::Answer::held);
    auto first = h.coordinator->join(meeting("e1"), meetLink, false, t0); // keeps the gate busy
    ASSERT_TRUE(h.coordinator->running());

    Event declined = meeting("e2");
    declined.attendance = Attendance::declined;
    Event cancelled = meeting("e3");
    cancelled.cancelled = true;
    Event context = meeting("e4");
    context.category = Category::context;
    for (const Event& event : {declined, cancelled, context}) {
        EXPECT_EQ(h.join(event, t0 + 5, true), "This event is no longer available") << qPrintable(event.id);
        EXPECT_EQ(h.join(event, t0 + 5, false), "This event is no longer available") << qPrintable(event.id);
    }
    // Answers the held launch so that the first join can complete with its normal text.
    h.launcher->release(Success{});
    EXPECT_EQ(QCoro::waitFor(first), "Conference opened");
}

TEST(JoinCoordinator, OnlyTheEventsOwnRecognisedLinkIsOpened)
{
    Event lookalike = meeting("e1");
    // This link does stand in the event's links, so the refusal shows that belonging to the event
    // is not enough: it must also be recognised as a conference link.
    lookalike.links = {webLink("https://meet.google.com/lookup/abc")};
    struct Case {
        const char* name;
        Event event;
        std::optional<WebLink> link;
    } cases[] = {
        {"no link", meeting("e1"), std::nullopt},
        {"a link of otherLinks", meeting("e1"), docLink},
        {"a conference link of some other event", meeting("e1"), webLink("https://zoom.us/j/999")},
        {"an unrecognised link among links", lookalike, webLink("https://meet.google.com/lookup/abc")},
    };
    for (const auto& c : cases) {
        Harness h;
        EXPECT_EQ(h.join(c.event, t0, false, c.link), "Choose a valid conference link") << c.name;
        // A refused join leaves the guard as it was: the same event may go at once.
        EXPECT_EQ(h.join(meeting("e1"), t0 + 0.1), "Conference opened") << c.name;
        // A single entry proves that the refused link never reached the launcher.
        EXPECT_EQ(h.launcher->opened(), std::vector<QUrl>{meetLink.url()}) << c.name;
    }
}

// The choice is compared by the text as written, not by the parsed address. In the first case the
// other writing equals the very address that gets opened, and is still refused because the host's
// capitals differ. The second case has quotes and braces in its query, which must survive
// extraction and arrive percent-encoded instead of being cut off at "context=".
TEST(JoinCoordinator, AWrittenLinkIsMatchedByItsTextAndOpensWhole)
{
    const struct {
        const char* written;
        const char* opened; // the parsed form handed to the launcher
        const char* otherWriting;
    } cases[] = {
        {"https://Meet.Google.com/abc-defg-hij", "https://meet.google.com/abc-defg-hij", "https://meet.google.com/abc-defg-hij"},
        {R"(https://teams.microsoft.com/l/meetup-join/19%3ameeting_x%40thread.v2/0?context={"Tid":"t1","Oid":"o1"})",
            "https://teams.microsoft.com/l/meetup-join/19%3Ameeting_x%40thread.v2/0?context=%7B%22Tid%22:%22t1%22,%22Oid%22:%22o1%22%7D",
            "https://teams.microsoft.com/l/meetup-join/19%3ameeting_x%40thread.v2/0?context="},
    };
    for (const auto& c : cases) {
        Event event = meeting("e1");
        // The links come from the resolver, as found in running text, so extraction and joining
        // are tested on the same written form.
        event.links = LinkResolver::extract(std::nullopt, {QStringLiteral("Join: %1\nThanks").arg(QString::fromUtf8(c.written))}).conference;
        ASSERT_EQ(tarnwick::testing::texts(event.links), QStringList{QString::fromUtf8(c.written)}) << c.written;

        Harness h;
        EXPECT_EQ(h.join(event, t0, false, webLink(QString::fromUtf8(c.otherWriting))), "Choose a valid conference link") << c.written;
        // Uses the same instant as the refused join above, which works because a refusal does not
        // start the guard.
        EXPECT_EQ(h.join(event, t0, false, event.links.front()), "Conference opened") << c.written;
        // Must stop the test on failure, since front() on an empty list is undefined.
        ASSERT_EQ(h.launcher->opened().size(), 1u) << c.written;
        EXPECT_EQ(h.launcher->opened().front().toString(QUrl::FullyEncoded), QString::fromUtf8(c.opened)) << c.written;
    }
}

// A missing description and an empty one both give the standard text; any other description is
// shown unchanged.
TEST(JoinCoordinator, LaunchFailuresBecomeTheStatusText)
{
    struct Case {
        std::optional<QString> description;
        const char* text;
    } cases[] = {
        {QStringLiteral("No browser is set up to open links."), "No browser is set up to open links."},
        {std::nullopt, "Conference could not open in your default browser."},
        {QString(), "Conference could not open in your default browser."},
    };
    for (const auto& c : cases) {
        Harness h(FakeLauncher::Answer::failed, c.description);
        EXPECT_EQ(h.join(meeting("e1"), t0), c.text);
        // A failure must free the gate too, or no later join could start.
        EXPECT_FALSE(h.coordinator->running());
        // A failed launch still holds back a retry of the same event for a second.
        EXPECT_EQ(h.join(meeting("e1"), t0 + 0.5), "Join already requested");
        h.launcher->setAnswer(FakeLauncher::Answer::opened);
        EXPECT_EQ(h.join(meeting("e1"), t0 + 1), "Conference opened");
    }
}

// The in-flight gate is separate from the one-second guard: it stops a different event ten seconds
// later, where the guard alone would let it pass.
TEST(JoinCoordinator, ALaunchInFlightHoldsBackEveryJoin)
{
    Harness h(FakeLauncher::Answer::held);
    auto first = h.coordinator->join(meeting("e1"), meetLink, false, t0);
    EXPECT_FALSE(first.isReady());
    EXPECT_EQ(h.join(meeting("e2"), t0 + 10), "Join already requested");
    EXPECT_EQ(h.join(meeting("e2"), t0 + 10, true), "Join already requested");
    EXPECT_EQ(h.launcher->opened().size(), 1u);

    h.launcher->release(Success{});
    EXPECT_EQ(QCoro::waitFor(first), "Conference opened");
    EXPECT_FALSE(h.coordinator->running());
    h.launcher->setAnswer(FakeLauncher::Answer::opened);
    // The same event and instant were refused above and now succeed, so being held back by the
    // gate left no trace in the guard.
    EXPECT_EQ(h.join(meeting("e2"), t0 + 10), "Conference opened");
}

TEST(JoinCoordinator, ALauncherThatNeverAnswersReleasesTheGateAfterTheTimeout)
{
    // A short timeout keeps the test quick; joins here really wait for it to run out.
    Harness h(FakeLauncher::Answer::held, std::nullopt, 20ms);
    EXPECT_EQ(h.join(meeting("e1"), t0), "Conference could not open in your default browser.");
    EXPECT_FALSE(h.coordinator->running());
    // Timing out frees the coordinator but does not cancel the request, which the launcher still
    // holds.
    EXPECT_EQ(h.launcher->heldCount(), 1u);

    // The next join goes through (and times out the same way) instead of
    // being held back behind the first one for good.
    EXPECT_EQ(h.join(meeting("e2"), t0 + 2), "Conference could not open in your default browser.");
    EXPECT_EQ(h.launcher->opened().size(), 2u);

    // Late answers are dropped and change nothing.
    h.launcher->release(Success{});
    // Runs the event loop for longer than the timeout, so that late answers have a chance to
    // arrive before the checks below.
    QCoro::waitFor(QCoro::sleepFor(30ms));
    EXPECT_FALSE(h.coordinator->running());
    // Half a second after the join at t0 + 2 the guard still applies, so the late success has not
    // reset it.
    EXPECT_EQ(h.join(meeting("e2"), t0 + 2.5), "Join already requested");
}

TEST(JoinCoordinator, DestroyedWhileALaunchIsInFlight)
{
    Harness h(FakeLauncher::Answer::held, std::nullopt, 20ms);
    // The task is kept outside the coordinator because it has to outlive it and still deliver a
    // result.
    auto pending = h.coordinator->join(meeting("e1"), meetLink, false, t0);
    // From here on h.launcher dangles.
    h.coordinator.reset(); // the launcher goes with it and fails its held launch
    EXPECT_EQ(QCoro::waitFor(pending), "The simulated launcher was closed.");
}

// What counts is whether joining would still mean the same thing: time, title, calendar, people
// and conference links must agree, while colour and other links may differ. Links are compared as
// a set, so Meet and Zoom match Zoom, Meet, Meet.
TEST(ConferenceJoinSnapshot, MatchesOnlyTheSameJoinableMeeting)
{
    struct Case {
        const char* name;
        void (*change)(Event&);
        bool matches;
    } cases[] = {
        {"unchanged", [](Event&) {}, true},
        {"links reordered and repeated",
            [](Event& e) { e.links = {webLink("https://zoom.us/j/1"), meetLink, meetLink}; }, true},
        {"colour and other links", [](Event& e) { e.color = "FF0000"; e.otherLinks.clear(); }, true},
        {"cancelled", [](Event& e) { e.cancelled = true; }, false},
        {"declined", [](Event& e) { e.attendance = Attendance::declined; }, false},
        {"start moved", [](Event& e) { e.start = e.start + 300; }, false},
        {"end moved", [](Event& e) { e.end = e.end + 300; }, false},
        {"other calendar", [](Event& e) { e.calendarID = "home"; }, false},
        {"title", [](Event& e) { e.title = "Planning (moved)"; }, false},
        {"attendee added", [](Event& e) { e.attendees->push_back(Attendee{.id = "b", .name = "Ben"}); }, false},
        {"link removed", [](Event& e) { e.links.clear(); }, false},
        {"link added", [](Event& e) { e.links.push_back(webLink("https://zoom.us/j/2")); }, false},
        {"all day", [](Event& e) { e.allDay = true; }, false},
        {"now context", [](Event& e) { e.category = Category::context; }, false},
    };
    for (const auto& c : cases) {
        Event fresh = meeting("e1");
        fresh.links = {meetLink, webLink("https://zoom.us/j/1")};
        // Copied before the change is applied, so the two events differ by that change alone.
        Event seen = fresh;
        c.change(fresh);
        EXPECT_EQ(ConferenceJoinSnapshot::matches(seen, fresh), c.matches) << c.name;
        // The answer must not depend on which side changed: "link added" read the other way round
        // is a link removed, and a cancelled event matches from neither side.
        EXPECT_EQ(ConferenceJoinSnapshot::matches(fresh, seen), c.matches) << c.name;
    }
}
