#include "TimelineGeometry/CalendarConnectionGeometry.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(CalendarConnectionGeometry, CapsuleSitsInsideTheRowsRightEdgeAndCentred)
{
    struct Case {
        const char* name;
        QRectF row;
        double scale;
        QRectF anchor;
    };
    const Case cases[] = {
        {"tall row at scale 1", {0, 28, 320, 44}, 1, {236, 36, 76, 28}},
        {"row shorter than 28: as tall as the row", {0, 0, 320, 20}, 1, {236, 0, 76, 20}},
        {"scaled up", {0, 10, 400, 60}, 1.5, {400 - 12 - 114, 19, 114, 42}},
        {"offset row, scaled down", {10, 5, 200, 30}, 0.5, {210 - 4 - 38, 13, 38, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF a = CalendarConnectionGeometry{.row = c.row, .scale = c.scale}.menuAnchor();
        EXPECT_DOUBLE_EQ(a.x(), c.anchor.x());
        EXPECT_DOUBLE_EQ(a.y(), c.anchor.y());
        EXPECT_DOUBLE_EQ(a.width(), c.anchor.width());
        EXPECT_DOUBLE_EQ(a.height(), c.anchor.height());
    }
}
