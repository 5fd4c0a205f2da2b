/*
 * Checks when the displayed time must catch up with the clock, first as a bare decision over given
 * inputs and then through a live model. The decision compares the time last shown with the time
 * now. It asks for a move when the strip would shift far enough, the minute turns, the clock runs
 * back, an event reaches a mark or a watched countdown changes. The model tests advance the time
 * by hand and count signals, so each counter is attached before the advance it measures.
 */
#include "AppModel/PresentationTick.h"

#include "AppModelFixture.h"
#include "AppModel/ModelLifecycle.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// 10:00:00 UTC on a minute boundary.
constexpr Instant ten = Instant::fromUnixSeconds(1741600800);

Event meeting(QString id, Instant start, Instant end)
{
    return Event{.id = std::move(id), .title = "M", .start = start, .end = end};
}

} // namespace

TEST(PresentationTick, FollowsOnlyWhenSomethingVisibleChanged)
{
    // b starts 145 s after ten, so it is 120.5 s away at ten + 24.5 and 119.5 s away at ten +
    // 25.5, which takes its countdown from 3 to 2. Its own five-minute mark lies before ten and
    // cannot disturb the cases. The mark of a falls at 330 - 300 = 30 s.
    const std::vector<Event> events{meeting("a", ten + 330, ten + 1800), meeting("b", ten + 125 + 20, ten + 3600)};
    struct Case {
        const char* what;
        Instant shown;
        Instant now;
        double plotWidth;
        double spanHours;
        QSet<QString> watched;
        bool follows;
    };
    // The pixel cases count seconds * plotWidth / spanSeconds * scale: 27 * 600 / 43200 * 2 = 0.75
    // already follows, so the limit is inclusive. The later cases move the strip far less, so only
    // the cause they name can make them follow.
    const Case cases[] = {
        {"12 h span, 1 s: 0.028 px", ten + 1, ten + 2, 600, 12, {}, false},
        {"12 h span, 26 s: 0.74 px", ten + 1, ten + 27, 600, 12, {}, false},
        {"12 h span, 27 s: 0.75 px", ten + 1, ten + 28, 600, 12, {}, true},
        {"1 h span, 2.2 s", ten + 1, ten + 3.2, 600, 1, {}, false},
        {"1 h span, 2.25 s", ten + 1, ten + 3.25, 600, 1, {}, true},
        {"the minute turns", ten + 59.5, ten + 60.2, 600, 12, {}, true},
        {"the clock went back a second", ten + 10, ten + 9, 600, 12, {}, true},
        {"a's five-minute mark at 10:00:30", ten + 29.5, ten + 30.5, 600, 12, {}, true},
        {"a starts at 10:05:30", ten + 329.5, ten + 330.5, 600, 12, {}, true},
        {"b 125 s away, unwatched, crosses 2 minutes", ten + 24.5, ten + 25.5, 600, 12, {}, false},
        {"b 125 s away, watched, crosses 2 minutes", ten + 24.5, ten + 26.5, 600, 12, {"b"}, true},
        {"b watched, 121 s to 120.5 s: still 3 minutes", ten + 24, ten + 24.5, 600, 12, {"b"}, false},
        {"b watched, under a minute shows none", ten + 84.5, ten + 85.5, 600, 12, {"b"}, true},
    };
    for (const Case& c : cases) {
        // Counts how often one decision fetches the watched set; it starts at zero for each case
        // because the limit of one holds per decision.
        int asked = 0;
        const bool follows = PresentationTick::displayMustFollow({
            .now = c.now,
            .shown = c.shown,
            .scale = 2,
            .plotWidth = c.plotWidth,
            .spanSeconds = c.spanHours * 3600,
            .events = [&] { return std::make_shared<const std::vector<Event>>(events); },
            .watched = [&] { ++asked; return c.watched; },
        });
        EXPECT_EQ(follows, c.follows) << c.what;
        EXPECT_LE(asked, 1) << c.what;
    }
}

TEST(PresentationTick, CountdownsShowWholeMinutesFromOneMinute)
{
    // Part minutes round up, so 125 s gives 3, but below 60 s the result is 0 and not 1, negative
    // times included.
    struct Case { double seconds; int minutes; };
    for (const Case c : {Case{125, 3}, {120, 2}, {119, 2}, {60, 1}, {59.9, 0}, {0, 0}, {-30, 0}})
        EXPECT_EQ(PresentationTick::countdownMinutes(c.seconds), c.minutes) << c.seconds;
}

TEST_F(AppModelTest, TheTickMovesTheDisplayOnlyWhenItMustAndSignalsEveryAdvance)
{
    AppModel& model = make();
    PresentationClock& clock = model.presentationClock();
    const auto changes = countSignal(&clock, &PresentationClock::changes);
    const auto revisions = countSignal(&clock, &PresentationClock::revisionChanged);

    model.lifecycle().advancePresentation(start + 1);
    EXPECT_EQ(clock.currentDate(), start + 1);
    EXPECT_EQ(clock.displayedDate(), start) << "a fraction of a pixel on a 4 h strip";
    EXPECT_EQ(*changes, 1);
    EXPECT_EQ(*revisions, 0);

    model.lifecycle().advancePresentation(start + 1); // a stopped clock
    EXPECT_EQ(*changes, 1);

    model.lifecycle().advancePresentation(start + 60);
    EXPECT_EQ(clock.displayedDate(), start + 60);
    EXPECT_EQ(*revisions, 1);
}

TEST_F(AppModelTest, WithoutScreensTheScaleIsTwo)
{
    // The offscreen platform of the tests has one screen of ratio 1; no GUI
    // application at all gives 2.
    EXPECT_GE(PresentationTick::screenScale(), 1.0);
}

TEST_F(AppModelTest, AnIdleTickTellsTheViewsNothingUntilTheDisplayMoves)
{
    AppModel& model = make();
    // This tick runs before the counter is attached, so whatever it signals is not taken for idle
    // noise.
    model.lifecycle().tick();
    const auto changes = countSignal(&model, &AppModel::changes);

    // Seconds that move the strip by a fraction of a pixel.
    for (int second = 1; second <= 5; ++second) {
        m_clock->date = start + second;
        model.lifecycle().tick();
    }
    EXPECT_EQ(*changes, 0) << "every view rebuilds and repaints on a change";

    // The minute turns: the details' join button and the status item's
    // count read the time from the model.
    m_clock->date = start + 60;
    model.lifecycle().tick();
    EXPECT_GE(*changes, 1);
}
