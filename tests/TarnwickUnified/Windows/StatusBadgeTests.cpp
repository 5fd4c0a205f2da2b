#include "Windows/StatusBadgeImages.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(StatusBadge, TextsFollowTheCount)
{
    struct Case {
        std::optional<int> count;
        std::optional<QString> text;
        QString description;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "Pellmoor Calendar P monogram"},
        {0, "✓", "Pellmoor Calendar · ✓"},
        {1, "1", "Pellmoor Calendar · 1"},
        {10, "10", "Pellmoor Calendar · 10"},
        {11, "10+", "Pellmoor Calendar · 10+"},
        {250, "10+", "Pellmoor Calendar · 10+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count.value_or(-1));
        EXPECT_EQ(statusBadgeText(c.count), c.text);
        EXPECT_EQ(statusImageDescription(c.count), c.description);
    }
}

TEST(StatusBadge, ImagesAreMadeOncePerBadgeText)
{
    StatusBadgeImages images(Qt::white);
    EXPECT_EQ(images.statusItemImage(3).cacheKey(), images.statusItemImage(3).cacheKey());
    EXPECT_EQ(images.statusItemImage(11).cacheKey(), images.statusItemImage(99).cacheKey());
    EXPECT_NE(images.statusItemImage(std::nullopt).cacheKey(), images.statusItemImage(std::nullopt).cacheKey());
    EXPECT_EQ(images.cachedCount(), 2u);
    for (const int size : StatusBadgeImages::pixelSizes)
        EXPECT_EQ(images.statusItemImage(3).pixmap(size, size).size(), QSize(size, size));

    // A new panel colour draws everything again.
    const qint64 before = images.statusItemImage(3).cacheKey();
    images.setInk(Qt::black);
    EXPECT_EQ(images.cachedCount(), 0u);
    EXPECT_NE(images.statusItemImage(3).cacheKey(), before);
}

TEST(StatusBadge, TheMarkAndBadgeAreDrawnInThePanelsTextColour)
{
    const QColor ink(0xEE, 0xDD, 0x11);
    for (const std::optional<QString>& badge : {std::optional<QString>(), std::optional<QString>("3"), std::optional<QString>("10+")}) {
        SCOPED_TRACE(badge.value_or("none").toStdString());
        const QImage image = renderStatusItemImage(badge, 44, ink).convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 128)
                    continue;
                ++inked;
                EXPECT_NEAR(pixel.red(), ink.red(), 2);
                EXPECT_NEAR(pixel.blue(), ink.blue(), 2);
            }
        }
        EXPECT_GT(inked, 60);
    }

    // The badge sits in a gap at the bottom right that the plain letter does
    // not leave, and the letter moves up to make room.
    const QImage plain = renderStatusItemImage(std::nullopt, 40, ink);
    const QImage badged = renderStatusItemImage(QStringLiteral("✓"), 40, ink);
    EXPECT_NE(plain, badged);
    const auto topRow = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 128)
                    return y;
            }
        }
        return image.height();
    };
    EXPECT_LT(topRow(badged), topRow(plain));
}
