#include "TimelineGeometry/EventTypography.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnwick;

TEST(EventTypography, TitleFontFitsTheHeightWithAnEightPointFloor)
{
    struct Case {
        double requested, height, inset, expected;
    } cases[] = {
        {13, 20, 2, 12.8},
        {13, 10, 2, 8},
        {13, 100, 2, 13},
        {6, 10, 2, 6}, // the floor never raises above the request
        {13, std::numeric_limits<double>::quiet_NaN(), 2, 8},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(EventTypography::titleFont(c.requested, c.height, c.inset), c.expected) << c.height;
}

TEST(EventTypography, TwoLinesFitByWholePointLineHeights)
{
    // 15 + 12 + 2 + 4 = 33 points.
    EXPECT_TRUE(EventTypography::fitsTwoLines(12, 36, 9, 2, 2));
    EXPECT_TRUE(EventTypography::fitsTwoLines(12, 33, 9, 2, 2));
    EXPECT_FALSE(EventTypography::fitsTwoLines(12, 32, 9, 2, 2));
    // A large secondary minimum outweighs three quarters of the title.
    EXPECT_FALSE(EventTypography::fitsTwoLines(12, 33, 12, 2, 2));
}

TEST(EventTypography, TwoLineTitleStepsDownInHalvesToTheFloor)
{
    struct Case {
        const char* name;
        double requested, height, scale, inset, expected;
    } cases[] = {
        {"fits as requested", 13, 60, 1, 2, 13},
        // 13 needs 36 points, 12.5 needs 34, 12 needs 33.
        {"steps down", 13, 33, 1, 2, 12},
        // 11.5 still needs 33 points (ceil 14.375 = 15), 11 needs 32.
        {"half-point steps", 13, 32, 1, 2, 11},
        {"stops at the floor", 13, 31, 1, 2, 10},
        {"floor does not fit: single-line size", 13, 20, 1, 2, 12.8},
        {"already below the floor", 9, 60, 1, 2, 9},
        {"scaled floor and secondary minimum", 30, 60, 2, 2, 23},
        {"scaled floor reached", 30, 56, 2, 2, 20},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(EventTypography::twoLineTitleFont(c.requested, c.height, c.scale, c.inset), c.expected) << c.name;
}

TEST(EventTypography, TwoLineTitleTerminatesWhenHalfPointStepsVanish)
{
    // At this magnitude r − 0.5 == r; stepping must not spin forever.
    const double font = EventTypography::twoLineTitleFont(1e300, 1e300, 1, 2);
    EXPECT_TRUE(std::isfinite(font));
    EXPECT_GE(font, 10);
}
