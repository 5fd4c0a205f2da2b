/*
 * Draws one timeline twice, live and with a reload pending, and compares single pixels. A pending
 * reload must turn colour into its grey luminance and multiply the alpha the content already had
 * by 0.45.
 */
#include "TimelineViews/LoadDimming.h"

#include "ImageStatistics.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(LoadDimming, PendingReloadDrawsTheTimelineGreyAtReducedOpacity)
{
    const auto render = [](bool pending) {
        QImage image = testing::clearImage(40, 20);
        QPainter painter(&image);
        LoadDimming{.loadPending = pending}.paint(painter, QRectF(0, 0, 40, 20), [](QPainter& p) {
            p.fillRect(QRectF(0, 0, 20, 20), QColor(0xFF625B));
            p.fillRect(QRectF(20, 0, 20, 20), QColor(0xEF, 0xF5, 0xFA, 240));
        });
        painter.end();
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    const QImage live = render(false);
    EXPECT_TRUE(testing::near(live.pixel(10, 10), QColor(0xFF625B), 1));
    const QImage dimmed = render(true);
    // Luminance of FF625B with the 0.2126 / 0.7152 / 0.0722 weights: 131.
    EXPECT_TRUE(testing::near(dimmed.pixel(10, 10), QColor(131, 131, 131, 115), 3));
    // The translucent half keeps its own alpha under the dimming: 240 × 0.45 = 108, where the
    // opaque half gives 255 × 0.45 = 115.
    EXPECT_NEAR(qAlpha(dimmed.pixel(30, 10)), 240 * 0.45, 3);
}

} // namespace
} // namespace tarnwick
