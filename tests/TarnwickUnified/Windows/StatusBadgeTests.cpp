/*
 * Checks how a count turns into a badge text and a spoken description, and how that text turns
 * into the tray image. The image cache is keyed by text rather than count, so the tests compare
 * icon cache keys to see which calls share an image. Rendered images are judged by counting light
 * and dark pixels against shares of their area, which leaves room for antialiasing and font
 * differences. The last test renders the packaged SVG that the plain icon refers to by name.
 */
#include "Windows/StatusBadgeImages.h"

#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnwick;

TEST(StatusBadge, TextsFollowTheCount)
{
    struct Case {
        std::optional<int> count;
        std::optional<QString> text;
        QString description;
    };
    // No count and a count of zero are different: the first has no badge, the second a tick. The
    // other rows sit on the limit, where 10 is the last number shown as itself and 11 the first to
    // read "10+".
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

TEST(StatusBadge, ImagesAreMadeOncePerBadgeTextAndOnlyThePlainOneIsNamed)
{
    StatusBadgeImages images;
    // Copies of a QIcon share its cache key, so equal keys mean the second call returned the
    // stored icon instead of drawing another.
    EXPECT_EQ(images.statusItemImage(3).cacheKey(), images.statusItemImage(3).cacheKey());
    EXPECT_EQ(images.statusItemImage(11).cacheKey(), images.statusItemImage(99).cacheKey());
    // The plain icon is made afresh on each call and stays out of the cache. The count of two
    // below is therefore "3" and the "10+" shared by 11 and 99.
    EXPECT_NE(images.statusItemImage(std::nullopt).cacheKey(), images.statusItemImage(std::nullopt).cacheKey());
    EXPECT_EQ(images.cachedCount(), 2u);
    // QIcon scales down but not up, so getting exactly the asked size shows that the icon holds an
    // image at least that large.
    for (const int size : StatusBadgeImages::pixelSizes) {
        EXPECT_EQ(images.statusItemImage(3).pixmap(size, size).size(), QSize(size, size));
        EXPECT_EQ(images.statusItemImage(std::nullopt).pixmap(size, size).size(), QSize(size, size));
    }
    // A tray host shows a named icon in place of the images.
    EXPECT_EQ(images.statusItemImage(std::nullopt).name(), statusSymbolicIconName);
    EXPECT_EQ(images.statusItemImage(3).name(), QString());
}

TEST(StatusBadge, EveryPanelSizeShowsALightMarkOnADarkDiscAndALegibleBadge)
{
    // The darkest channel must pass 200 here and the brightest stay under 100 for isDark, so
    // tinted or half-blended edge pixels count as neither: (210, 210, 190) is not light.
    const auto isLight = [](QRgb pixel) { return qAlpha(pixel) > 200 && std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}) > 200; };
    const auto isDark = [](QRgb pixel) { return qAlpha(pixel) > 200 && std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) < 100; };
    for (const int size : StatusBadgeImages::pixelSizes) {
        for (const std::optional<QString>& badge : {std::optional<QString>(), std::optional<QString>("✓"),
                 std::optional<QString>("3"), std::optional<QString>("10+")}) {
            SCOPED_TRACE(QStringLiteral("%1 px, badge %2").arg(size).arg(badge.value_or("none")).toStdString());
            const QImage image = renderStatusItemImage(badge, size).convertToFormat(QImage::Format_ARGB32);
            // toAlignedRect() rounds outwards, so pixels on the badge's fractional edge count as
            // badge. Without a badge the rectangle is empty and contains nothing, and all light
            // pixels go to the letter.
            const QRect frame = badge ? statusBadgeFrame(*badge, size).toAlignedRect() : QRect();
            int dark = 0, letter = 0;
            QRect text; // the light pixels inside the badge
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    dark += isDark(pixel);
                    if (!isLight(pixel))
                        continue;
                    // Uniting one-pixel rectangles grows the bounding box of the badge's text; a
                    // null QRect adds nothing to a union, so the first pixel sets the box.
                    if (frame.contains(x, y))
                        text |= QRect(x, y, 1, 1);
                    else
                        ++letter;
                }
            }
            // The dark ground for a light panel, the light letter for a dark one.
            EXPECT_GE(dark, size * size / 5);
            // Integer shares of the area: at 16 pixels this asks for 256 / 40 = 6 light pixels,
            // and the line above for 256 / 5 = 51 dark ones.
            EXPECT_GE(letter, size * size / 40);
            if (!badge)
                continue;
            EXPECT_TRUE(QRect(0, 0, size, size).contains(frame));
            // The count keeps at least five pixels of height, a third of the image from 16 pixels up.
            EXPECT_GE(text.height(), std::max(5, size / 3));
            EXPECT_GE(text.width(), 3);
        }
    }

    // Neighbouring counts stay apart at the smallest size.
    EXPECT_NE(renderStatusItemImage(QStringLiteral("3"), 16), renderStatusItemImage(QStringLiteral("8"), 16));
    EXPECT_NE(renderStatusItemImage(QStringLiteral("1"), 16), renderStatusItemImage(QStringLiteral("7"), 16));

    // The letter moves up to make room for the badge.
    const auto topRow = [&](const QImage& image) {
        // Gives the first row from the top that holds a light pixel, or the height if there is
        // none. A blank badged image would thus give 48 and fail the comparison below.
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            for (int x = 0; x < argb.width(); ++x) {
                if (isLight(argb.pixel(x, y)))
                    return y;
            }
        }
        return argb.height();
    };
    EXPECT_LT(topRow(renderStatusItemImage(QStringLiteral("✓"), 48)), topRow(renderStatusItemImage(std::nullopt, 48)));
}

TEST(StatusBadge, TheNamedSymbolicIconShipsAndDrawsTheLetter)
{
    // Installed by that name beside the desktop entry.
    QSvgRenderer renderer(QStringLiteral(PELLMOOR_SOURCE_DIR "/packaging/icons/") + statusSymbolicIconName + ".svg");
    ASSERT_TRUE(renderer.isValid());
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds arbitrary bytes; unfilled, they would count as drawn pixels.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // Painting must end before the pixels are read.
    painter.end();
    // Counts by opacity alone, so the icon's colour does not matter. Of 256 pixels, more than 40
    // and fewer than 128 must be covered.
    int covered = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            covered += qAlpha(image.pixel(x, y)) > 128;
    EXPECT_GT(covered, 40);
    EXPECT_LT(covered, 16 * 16 / 2) << "the counter of the letter stays open";
}
