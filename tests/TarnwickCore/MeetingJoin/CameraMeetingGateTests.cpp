/*
 * Simulates a camera that is sampled over time and checks when the next meeting is surfaced.
 * CameraActivityGate confirms the camera after two active samples in a row; CameraMeetingGate then
 * takes the running meeting as the one the camera is on for and watches for an upcoming one to
 * start. Both keep state between samples, so samples must be fed in time order to one gate, and
 * each case needs a fresh one. Times matter to the second, because the cases lie right at the
 * edges of the allowed windows.
 */
#include "MeetingJoin/CameraMeetingGate.h"

#include "TarnwickCore/TimelineGeometry/TimelineFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using tarnwick::testing::at;

namespace {

constexpr auto on = CameraActivity::active;

// A 9:00-9:30 is the meeting the camera is on for; B follows at 9:30.
std::vector<Event> schedule(Instant bStart = at(9, 30))
{
    return {tarnwick::testing::meeting("A", at(9), at(9, 30)), tarnwick::testing::meeting("B", bStart, at(10))};
}

// What each sample surfaced, as "hh:mm:ss id".
struct Recorder {
    CameraMeetingGate gate;
    QStringList surfaced;

    void sample(CameraActivity activity, Instant now, const std::vector<Event>& events = schedule())
    {
        for (const Event& event : gate.update(activity, events, now))
            surfaced.append(clockText(now) + " " + event.id);
    }

    // The camera seen on every two seconds over [from, to].
    void poll(Instant from, Instant to, const std::vector<Event>& events = schedule())
    {
        // Both ends are included. A case that continues with a second poll starts it later than
        // the last sample of the first.
        for (Instant now = from; now <= to; now += 2)
            sample(on, now, events);
    }

    static QString clockText(Instant now)
    {
        return now.toDateTime().toString(QStringLiteral("hh:mm:ss"));
    }
};

} // namespace

TEST(CameraActivityGate, ConfirmsAfterTwoConsecutiveActiveSamples)
{
    using enum CameraActivity;
    struct Case {
        std::vector<CameraActivity> samples;
        // True only for the sample that newly confirms the camera, not for as long as it stays on;
        // the lasting state is the separate flag below. An inactive sample clears it, so the next
        // two active ones report again.
        std::vector<bool> results;
        bool confirmed;
    } cases[] = {
        {{active}, {false}, false},
        {{active, active, active}, {false, true, false}, true},
        {{active, inactive, active}, {false, false, false}, false},
        {{active, unavailable, active, active}, {false, false, false, true}, true},
        // An interruption by an unreadable camera confirms again without a new report.
        {{active, active, unavailable, active, active}, {false, true, false, false, false}, true},
        {{active, active, inactive, active, active}, {false, true, false, false, true}, true},
    };
    for (const auto& c : cases) {
        CameraActivityGate gate;
        std::vector<bool> results;
        for (const auto sample : c.samples)
            results.push_back(gate.update(sample));
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(gate.confirmedActive(), c.confirmed);
    }
}

TEST(CameraMeetingGate, SurfacesTheNextMeetingOnceWhenItStartsWhileTheCameraIsOn)
{
    Recorder r;
    // The camera is confirmed at 9:20:02, while A is running and B is ten minutes off. Sampling
    // goes on for five minutes past B's start to show that B is not surfaced a second time.
    r.poll(at(9, 20), at(9, 35));
    EXPECT_EQ(r.surfaced, QStringList{"09:30:00 B"});
}

TEST(CameraMeetingGate, MeetingsThatAreNotSurfaced)
{
    // Each case removes one condition: A running at confirmation, B seen beforehand with the same
    // start, a readable camera around the start, or a sample less than a minute after it. The case
    // at 9:30:59 is the counterpart that does surface B, 59 seconds late, whereas 60 seconds is
    // too late. After off and on again the camera is confirmed at 9:30:02, when B is already
    // running, so B is what it is on for.
    struct Case {
        const char* name;
        std::function<void(Recorder&)> run;
        QStringList surfaced;
    } cases[] = {
        {"camera switched on two minutes before the next meeting with none in progress",
            [](Recorder& r) { r.poll(at(9, 28), at(9, 35), {schedule().back()}); }, {}},
        {"start moved between two samples",
            [](Recorder& r) {
                r.poll(at(9, 20), at(9, 29, 58));
                r.poll(at(9, 30, 2), at(9, 35), schedule(at(9, 30, 1)));
            },
            {}},
        {"first seen at its start",
            [](Recorder& r) {
                r.poll(at(9, 20), at(9, 29, 58), {schedule().front()});
                r.poll(at(9, 30), at(9, 35));
            },
            {}},
        {"first sample a minute after the start",
            [](Recorder& r) {
                r.poll(at(9, 20), at(9, 29, 58));
                r.poll(at(9, 31), at(9, 35));
            },
            {}},
        {"first sample just under a minute after the start",
            [](Recorder& r) {
                r.poll(at(9, 20), at(9, 29, 58));
                r.poll(at(9, 30, 59), at(9, 35));
            },
            {"09:30:59 B"}},
        {"camera unreadable at the start",
            [](Recorder& r) {
                r.poll(at(9, 20), at(9, 29, 58));
                r.sample(CameraActivity::unavailable, at(9, 30));
                r.poll(at(9, 30, 2), at(9, 35));
            },
            {}},
        {"acknowledged before it starts",
            [](Recorder& r) {
                r.poll(at(9, 20), at(9, 25));
                r.gate.acknowledge({schedule().back()});
                r.poll(at(9, 25, 2), at(9, 35));
            },
            {}},
        {"camera off and on again",
            [](Recorder& r) {
                r.poll(at(9, 20), at(9, 29, 56));
                r.sample(CameraActivity::inactive, at(9, 29, 58));
                r.poll(at(9, 30), at(9, 35));
            },
            {}},
    };
    for (const auto& c : cases) {
        Recorder r;
        c.run(r);
        EXPECT_EQ(r.surfaced, c.surfaced) << c.name;
    }
}

TEST(CameraMeetingGate, UpcomingMeansAtMostFifteenMinutesAhead)
{
    struct Case {
        // The only sample that can register B as upcoming before its start, since nothing is
        // sampled between this and 9:30.
        Instant previousSample;
        QStringList surfaced;
    } cases[] = {
        {at(9, 15), {"09:30:00 B"}},    // 900 s ahead
        {at(9, 14, 59), {}},            // 901 s ahead
    };
    for (const auto& c : cases) {
        Recorder r;
        // These two samples confirm the camera with B still 910 and 908 seconds away, too far to
        // count as upcoming.
        r.sample(on, at(9, 14, 50));
        r.sample(on, at(9, 14, 52)); // baseline: A is what the camera is for
        r.sample(on, c.previousSample);
        r.sample(on, at(9, 30));
        EXPECT_EQ(r.surfaced, c.surfaced);
    }
}

TEST(CameraMeetingGate, InactiveResetsEverything)
{
    Recorder r;
    r.sample(on, at(9, 20));
    r.sample(CameraActivity::inactive, at(9, 20, 2));
    // Equality with a new gate covers the half-finished confirmation too: one active sample must
    // leave nothing behind.
    EXPECT_EQ(r.gate, CameraMeetingGate());

    // Starts again at 9:20, before the previous sample, which the reset gate no longer knows of.
    r.poll(at(9, 20), at(9, 25));
    // Shows that state has built up; otherwise the comparison after the next inactive sample would
    // prove nothing.
    EXPECT_NE(r.gate, CameraMeetingGate());
    r.sample(CameraActivity::inactive, at(9, 25, 2));
    EXPECT_EQ(r.gate, CameraMeetingGate());
    EXPECT_TRUE(r.surfaced.isEmpty());
}
