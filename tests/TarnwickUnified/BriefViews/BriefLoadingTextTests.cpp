/*
 * Tests the shimmering caption shown while a brief loads. A clock time gives a phase from 0 up to
 * 1, the phase places a bright band over the text, and the display options decide between shimmer
 * and plain text. A phase given at construction replaces the clock's and stops the repainting.
 */
#include "BriefViews/BriefLoadingText.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(BriefLoadingText, ThePhaseComesFromTheClockAndTheBandSpansSevenTenthsOfTheText)
{
    EXPECT_NEAR(BriefLoadingText::phase(Instant{12.6}), 0.25, 1e-9); // 12.6 mod 2.4 = 0.6
    // A whole number of periods has to land on 0, not just under 1.
    EXPECT_NEAR(BriefLoadingText::phase(Instant{2.4 * 1000}), 0, 1e-9);
    // Times before zero wrap upwards: -0.6 becomes 1.8 within the period of 2.4, and 1.8 / 2.4 =
    // 0.75.
    EXPECT_NEAR(BriefLoadingText::phase(Instant{-0.6}), 0.75, 1e-9);

    const BriefLoadingText::Band band = BriefLoadingText::band(0.35);
    EXPECT_NEAR(band.start, 0, 1e-9);
    EXPECT_NEAR(band.end, 0.7, 1e-9);
    EXPECT_NEAR((band.start + band.end) / 2, 0.35, 1e-9) << "brightest halfway";
}

TEST(BriefLoadingText, ReduceMotionOrIncreasedContrastGivePlainText)
{
    using Look = BriefLoadingText::Look;
    // The override replaces the reduce motion setting in both directions, but it has no say over
    // increased contrast: the last row stays plain although motion is allowed.
    struct Case {
        bool reduceMotion;
        bool increaseContrast;
        std::optional<bool> reduceMotionOverride;
        Look expected;
    } cases[] = {
        {false, false, std::nullopt, Look::shimmer},
        {true, false, std::nullopt, Look::plain},
        {false, true, std::nullopt, Look::plain},
        {false, false, true, Look::plain},
        {true, false, false, Look::shimmer},
        {true, true, false, Look::plain},
    };
    for (const Case& c : cases) {
        const DisplayOptions display{.reduceMotion = c.reduceMotion, .increaseContrast = c.increaseContrast};
        EXPECT_EQ(BriefLoadingText::look(display, c.reduceMotionOverride), c.expected)
            << c.reduceMotion << c.increaseContrast << c.reduceMotionOverride.value_or(false);
    }
}

TEST(BriefLoadingText, RepaintsAtMostThirtyTimesASecondAndOnlyWhileShownAndMoving)
{
    // A shorter interval, such as 33 ms, would already repaint more than thirty times a second.
    static_assert(BriefLoadingText::frameIntervalMs >= 1000.0 / 30);
    struct Case {
        const char* name;
        std::optional<double> phaseOverride;
        DisplayOptions display;
        bool animating;
    } cases[] = {
        {"shimmering", std::nullopt, {}, true},
        {"held phase", 0.35, {}, false},
        {"reduce motion", std::nullopt, {.reduceMotion = true}, false},
        {"increased contrast", std::nullopt, {.increaseContrast = true}, false},
    };
    for (const Case& c : cases) {
        // A held phase is a still picture, so it has nothing to repaint even while shown.
        BriefLoadingText caption(BriefLoadingText::updating, nullptr, c.phaseOverride);
        caption.setDisplayOptions(c.display);
        EXPECT_FALSE(caption.animating()) << c.name << ": not shown yet";
        caption.show();
        EXPECT_EQ(caption.animating(), c.animating) << c.name;
        caption.hide();
        EXPECT_FALSE(caption.animating()) << c.name << ": hidden";
        EXPECT_EQ(caption.accessibleName(), QStringLiteral("Updating…"));
    }
}

TEST(BriefLoadingText, EveryCaptionShowsTheClocksPhaseUnlessOneIsHeld)
{
    BriefLoadingText moving(QStringLiteral("Preparing"));
    moving.setClock([] { return Instant{12.6}; });
    EXPECT_NEAR(moving.phase(), 0.25, 1e-9);

    BriefLoadingText held(QStringLiteral("Preparing"), nullptr, 0.35);
    // This clock alone would give 0.25, so reading 0.35 shows that the held phase wins.
    held.setClock([] { return Instant{12.6}; });
    EXPECT_NEAR(held.phase(), 0.35, 1e-9);
}
