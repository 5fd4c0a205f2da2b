/*
 * Checks how a meeting tile chooses its colours, lays itself out and paints, and how its images
 * are cached. Colours and layout are compared as plain values. Painted results are read from
 * in-memory images as single pixels, runs of ink or mean alpha, or by comparing two paints of the
 * same tiles. The cache tests paint through a shared TileShadowCache, or fill a small
 * LruImageCache directly, and read the build counters before and after, since a counter that
 * stands still shows the images were reused. Painting and icon lookup need the QGuiApplication
 * that the test program's main creates first.
 */
#include "TimelineViews/LuminousMeetingTile.h"
#include "TimelineViews/LuminousPalette.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TileShadowCache.h"

#include "DomainModel/MeetingStylePalette.h"
#include "DomainModel/TitleColorKind.h"
#include "ImageStatistics.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(LuminousPalette, MixRoundsHalvesAwayFromZero)
{
    // Halfway between 0 and 1 is 0.5 on each channel, which must become 01; rounding halves to
    // even would give 00.
    EXPECT_EQ(LuminousPalette::mix("000000", "010101", 0.5), QStringLiteral("010101"));
    EXPECT_EQ(LuminousPalette::mix("8250ED", "6335CD", 0.0), QStringLiteral("8250ED"));
    EXPECT_EQ(LuminousPalette::mix("0a0b0c", "FFFFFF", 1.0), QStringLiteral("FFFFFF"));
    // A quarter of FF is 63.75, which rounds to 64, or 40 in hex; truncating would give 3F.
    EXPECT_EQ(LuminousPalette::mix("000000", "0000FF", 0.25), QStringLiteral("000040"));
}

TEST(LuminousPalette, HueBandsChooseTheCategory)
{
    struct Case {
        double hue;
        double saturation;
        TitleColorKind kind;
    };
    // Hue is a fraction of a full turn, and a band includes its lower edge: 0.054 is still
    // leadership while 0.055 is already focus. Leadership wraps round zero, so 0.97 and 1.0 land
    // in the same band as 0.0. The last row shows low saturation, 0.149, choosing interview.
    const Case cases[] = {
        {0.0, 0.8, TitleColorKind::leadership},  {0.054, 0.8, TitleColorKind::leadership},
        {0.055, 0.8, TitleColorKind::focus},     {0.17, 0.8, TitleColorKind::lunch},
        {0.40, 0.8, TitleColorKind::daily},      {0.55, 0.8, TitleColorKind::work},
        {0.69, 0.8, TitleColorKind::people},     {0.81, 0.8, TitleColorKind::celebration},
        {0.969, 0.8, TitleColorKind::celebration}, {0.97, 0.8, TitleColorKind::leadership},
        {1.0, 0.8, TitleColorKind::leadership},  {0.3, 0.149, TitleColorKind::interview},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LuminousPalette::kindForHue(c.hue, c.saturation), c.kind) << c.hue;
}

TEST(LuminousPalette, ColoursTextsPickPalettes)
{
    // The lower-cased text checks that a kind's own colour is recognised whatever the case of its
    // hex digits.
    const auto people = LuminousPalette::luminousColors(hex(TitleColorKind::people).toLower());
    EXPECT_EQ(people.fill.front(), QStringLiteral("8250ED"));
    // The second stop lies 15% of the way from the first colour to 6335CD. For red that is 130 -
    // 0.15 * 31 = 125.35, so 7D, and the whole stop comes to 7D4CE8.
    EXPECT_EQ(people.fill[1], LuminousPalette::mix("8250ED", "6335CD", 0.15));
    EXPECT_EQ(people.border.size(), 6);
    const auto work = LuminousPalette::luminousColors("#FF0000"); // unreadable: 4A94EB, hue 0.59
    EXPECT_EQ(work.fill, (QStringList{"0B90FF", "137BF3", "245ED7", "2B4DB7"}));
    EXPECT_EQ(LuminousPalette::luminousColors(""), work);
    EXPECT_EQ(LuminousPalette::luminousColors("808080").highlight, QStringLiteral("CDE6FF")); // grey: interview
    // The same digits as the unreadable text above, but without the hash they parse: hue 0 at full
    // saturation falls in the leadership band.
    EXPECT_EQ(LuminousPalette::luminousColors("FF0000").highlight, QStringLiteral("FFD1BC")); // leadership

    // monochromeBlue ignores a preserved colour.
    const auto mono = LuminousPalette::colors("D50000", MeetingBlockStyle::monochromeBlue, true);
    const auto resolved = MeetingStylePalette::resolve(MeetingBlockStyle::monochromeBlue, "D50000", false);
    EXPECT_EQ(mono.fill, resolved.fill);
    // The border has six stops here as well, but they are all the one highlight colour, so it
    // shows no gradient.
    EXPECT_EQ(mono.border, QStringList(6, resolved.highlight));
    EXPECT_EQ(mono.shadow, QStringLiteral("10243A"));
    EXPECT_EQ(mono.ink, QStringLiteral("FFFFFF"));
}

TEST(LuminousMeetingTile, LayoutInsetsAndChevrons)
{
    struct Case {
        double width;
        bool left, right;
        double trailing;
        bool overlay, rightInOverlay;
    };
    // Unclipped, the trailing inset is 2 at width 40 and 6 at width 49; a clipped right edge gives
    // 6 even at width 40.
    const Case cases[] = {
        {40, false, false, 2, false, false},
        {40, false, true, 6, false, true},
        {49, false, false, 6, false, false},
        {17, true, true, 6, true, false},  // no room for text; right chevron only from 18
        {18, true, true, 6, true, true},
    };
    for (const auto& c : cases) {
        const LuminousMeetingTile tile{.color = "1A73E8", .title = "Sync", .width = c.width, .height = 30,
                                       .clippedLeft = c.left, .clippedRight = c.right};
        const auto l = tile.layout();
        EXPECT_DOUBLE_EQ(l.trailingInset, c.trailing) << c.width;
        // The overlay column is true only when the text is absent and the chevron overlay is on.
        // The second row expects false here but true for the right chevron, so that flag alone
        // does not mean the overlay stands in for the text.
        EXPECT_EQ(!l.showsText && l.showsChevronOverlay, c.overlay) << c.width;
        EXPECT_EQ(l.showsRightChevronInOverlay, c.rightInOverlay) << c.width;
    }
    // Text room but too short for a title line: neither text nor chevrons.
    const LuminousMeetingTile flat{.color = "1A73E8", .title = "Sync", .width = 100, .height = 8};
    EXPECT_FALSE(flat.layout().showsText);
    EXPECT_FALSE(flat.layout().showsChevronOverlay);
    // With the badge below, no subtitle.
    LuminousMeetingTile stacked{.color = "1A73E8", .title = "Sync", .subtitle = QString("Room 4"), .width = 200,
                                .height = 60};
    EXPECT_TRUE(stacked.layout().showsSubtitle);
    EXPECT_EQ(stacked.accessibilityLabel(), QStringLiteral("Sync · Room 4"));
    // layout() works from the fields as they are at the call, so changing the same tile and asking
    // again is enough.
    stacked.accessoryBelow = true;
    EXPECT_FALSE(stacked.layout().showsSubtitle);
}

TEST(LuminousMeetingTile, InkKeepsThePaletteUnderHighContrastLuminous)
{
    // No style is named, so this tile has the default one, whose ink stays the palette's F6FAFF
    // with high contrast on. The pastel tile below has the same colour and flag but expects pure
    // white.
    const LuminousMeetingTile luminous{.color = "1A73E8", .highContrast = true};
    EXPECT_EQ(luminous.inkColor(), QStringLiteral("F6FAFF"));
    EXPECT_EQ(luminous.secondaryInkColor(), QStringLiteral("DCEAFF"));
    const LuminousMeetingTile pastel{.color = "1A73E8", .highContrast = true, .style = MeetingBlockStyle::modernPastel};
    EXPECT_EQ(pastel.inkColor(), QStringLiteral("FFFFFF"));
}

QImage render(const LuminousMeetingTile& tile)
{
    // Four clear pixels on each side leave room for what the tile paints outside its own box, such
    // as its shadow. A point in the tile is therefore found 4 further right and down in the image.
    QImage image = testing::clearImage(int(tile.width) + 8, int(tile.height) + 8);
    QPainter painter(&image);
    painter.translate(4, 4);
    tile.paint(painter);
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(LuminousMeetingTile, PastCardIsFlatGreyAndHighContrastIsDimmed)
{
    // The empty title keeps letters away from the sampled pixel: (64, 19) less the margin of 4 is
    // (60, 15), the centre of a 120 × 30 tile.
    const LuminousMeetingTile past{.color = "1A73E8", .title = "", .width = 120, .height = 30, .past = true};
    EXPECT_TRUE(testing::near(render(past).pixel(64, 19), QColor(107, 107, 107), 2));

    const LuminousMeetingTile plain{.color = "1A73E8", .title = "", .width = 120, .height = 30};
    LuminousMeetingTile dimmed = plain;
    dimmed.highContrast = true;
    const auto sum = [](QRgb p) { return qRed(p) + qGreen(p) + qBlue(p); };
    EXPECT_LT(sum(render(dimmed).pixel(64, 19)), sum(render(plain).pixel(64, 19)) / 2);
}

TEST(LuminousMeetingTile, DeclinedTitleIsStruckThrough)
{
    LuminousMeetingTile tile{.color = "1A73E8", .title = "Budget review", .width = 160, .height = 30};
    const QImage kept = render(tile);
    tile.declined = true;
    const QImage struck = render(tile);
    // Across the title's middle, the struck version has an unbroken ink run.
    int bestRun = 0;
    // A red value above 200 counts as ink, since the blue fill has little red. A run grows along a
    // row and falls back to 0 at the first pixel that is not ink, so separate letters give short
    // runs and a line through them gives a long one.
    for (int y = 8; y < 30; ++y) {
        int run = 0, keptRun = 0, longest = 0, keptLongest = 0;
        for (int x = 12; x < 80; ++x) {
            run = qRed(struck.pixel(x, y)) > 200 ? run + 1 : 0;
            keptRun = qRed(kept.pixel(x, y)) > 200 ? keptRun + 1 : 0;
            longest = std::max(longest, run);
            keptLongest = std::max(keptLongest, keptRun);
        }
        // Rows where the title without the strike already has a run of 20 or more are left out, so
        // a long run found here comes from the strike and not from something both versions paint.
        if (keptLongest < 20)
            bestRun = std::max(bestRun, longest);
    }
    EXPECT_GE(bestRun, 40);
}

// A strip of tiles at scale 2, painted with the given shadow cache.
QImage renderStrip(TileShadowCache& shadows)
{
    // The four differ in colour, size or state, so no two can share an image. The width of 40.3 is
    // 80.6 device pixels at scale 2, which brings a fractional width into the comparison.
    const LuminousMeetingTile tiles[] = {
        {.color = "1A73E8", .title = "Standup", .subtitle = QStringLiteral("Room 1"), .width = 58, .height = 34},
        {.color = "FF625B", .title = "Review", .width = 58, .height = 34, .past = true},
        {.color = "1A73E8", .title = "Budget", .width = 40.3, .height = 20, .clippedRight = true},
        {.color = "33B679", .title = "Lunch", .width = 58, .height = 34, .hovered = true},
    };
    QImage image = testing::clearImage(2 * 280, 2 * 50);
    QPainter painter(&image);
    painter.scale(2, 2);
    double x = 4;
    for (const auto& tile : tiles) {
        painter.save();
        painter.translate(x, 6.5);
        tile.paint(painter, shadows);
        painter.restore();
        // At scale 2 the step is 132.5 device pixels, so every second tile starts on a half pixel,
        // at 140.5 for the second. Warm and cold paints have to agree at those positions too.
        x += 66.25;
    }
    return image;
}

TEST(TileShadowCache, WarmPaintMatchesColdPaint)
{
    TileShadowCache shadows;
    const QImage cold = renderStrip(shadows);
    const int coldBuilds = shadows.builds();
    EXPECT_EQ(coldBuilds, 4);
    const int cardBuilds = shadows.cardBuilds();
    // Two cards for each of the four tiles, a fill and a border, beside one shadow each.
    EXPECT_EQ(cardBuilds, 8);
    const QImage warm = renderStrip(shadows);
    EXPECT_EQ(shadows.builds(), coldBuilds);
    EXPECT_EQ(shadows.cardBuilds(), cardBuilds);
    EXPECT_EQ(warm, cold);

    // The uncached paint draws the same shadows.
    QImage plain = testing::clearImage(2 * 80, 2 * 50);
    QImage cached = plain;
    const LuminousMeetingTile tile{.color = "8E24AA", .title = "Sync", .width = 58.4, .height = 34};
    for (QImage* image : {&plain, &cached}) {
        // The painter lives for one pass of the loop, so it has finished with its image before the
        // two are compared. Both images start as shared copies, and painting gives each its own
        // pixels.
        QPainter painter(image);
        painter.scale(2, 2);
        painter.translate(6, 6);
        if (image == &plain)
            tile.paint(painter);
        else
            tile.paint(painter, shadows);
    }
    EXPECT_EQ(plain, cached);
}

// A strip that slides or a tile that animates moves widths by fractions of
// a pixel; a card per fraction kept the strip's memory growing all day.
TEST(TileShadowCache, WidthsWithinOneDevicePixelShareTheirCards)
{
    TileShadowCache shadows;
    QImage image = testing::clearImage(2 * 80, 2 * 50);
    QPainter painter(&image);
    painter.scale(2, 2);
    // At scale 2 these are 116 to 116.4 device pixels and must count as one width. The later 59 is
    // 118 device pixels, so it needs a fill and a border of its own, taking the running count from
    // 2 to 4.
    for (const double width : {58.0, 58.05, 58.1, 58.15, 58.2}) {
        const LuminousMeetingTile tile{.color = "1A73E8", .title = "Standup", .width = width, .height = 34};
        tile.paint(painter, shadows);
    }
    EXPECT_EQ(shadows.cardBuilds(), 2); // a fill and a border
    EXPECT_EQ(shadows.builds(), 1);
    const LuminousMeetingTile wider{.color = "1A73E8", .title = "Standup", .width = 59, .height = 34};
    wider.paint(painter, shadows);
    EXPECT_EQ(shadows.cardBuilds(), 4);
}

// A tile cut by the strip's edge narrows as time moves on, a new width each
// minute or so; its images were kept beside the others until the cache was
// full, a day of them. They are kept apart, a few at a time, and leave the
// others alone.
TEST(TileShadowCache, ATileCutByTheEdgeKeepsAFewWidthsApartFromTheOthers)
{
    TileShadowCache shadows;
    QImage image = testing::clearImage(2 * 120, 2 * 50);
    QPainter painter(&image);
    painter.scale(2, 2);
    const LuminousMeetingTile whole{.color = "1A73E8", .title = "Standup", .width = 58, .height = 34};
    whole.paint(painter, shadows);
    const std::size_t kept = shadows.size();
    for (int minute = 0; minute < 60; ++minute) {
        // Each minute paints one tile cut on the left and one cut on the right, 120 in all, with
        // widths from 100 down to 41.
        for (const bool left : {true, false}) {
            const LuminousMeetingTile cut{.color = "FF625B", .title = "Planning", .width = 100.0 - minute, .height = 34,
                .clippedLeft = left, .clippedRight = !left};
            cut.paint(painter, shadows);
        }
    }
    // size() leaves out the images of cut tiles, which edgeSize() counts, so it must not have
    // moved. The edge images stay at 24 or fewer although 120 cut tiles were painted.
    EXPECT_EQ(shadows.size(), kept);
    EXPECT_LE(shadows.edgeSize(), 8u + 16u);
    // Read after the loop, so that only the repaint of the whole tile can change it.
    const int builds = shadows.builds();
    whole.paint(painter, shadows);
    EXPECT_EQ(shadows.builds(), builds) << "the whole tile's shadow is still kept";
}

TEST(TileShadowCache, KeepsItsImagesWithinItsBytes)
{
    // Room for three 10 × 10 images of four bytes a pixel, whatever the count allows.
    LruImageCache<TileShadowCache::Key> cache(100, 3 * 400);
    const auto image = [] { return QImage(10, 10, QImage::Format_ARGB32); };
    // Each image takes 400 bytes, so the fourth pushes out key 1 and the fifth pushes out key 2.
    // Keys 3, 4 and 5 remain, at 1200 bytes.
    for (int i = 1; i <= 5; ++i)
        cache.get({.pixelWidth = i}, image);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.bytes(), 3u * 400);
    // Key 5 is still held, so the count stays at the five first builds.
    cache.get({.pixelWidth = 5}, image);
    EXPECT_EQ(cache.builds(), 5);
    cache.get({.pixelWidth = 1}, image); // dropped first
    EXPECT_EQ(cache.builds(), 6);
    // One image larger than the whole budget is still kept, alone.
    cache.get({.pixelWidth = 99}, [] { return QImage(40, 40, QImage::Format_ARGB32); });
    // The large image takes 40 * 40 * 4 = 6400 bytes against a budget of 1200, so everything else
    // has gone.
    EXPECT_EQ(cache.size(), 1u);
}

TEST(TileShadowCache, DropsTheLeastRecentlyUsedWhenFull)
{
    LruImageCache<TileShadowCache::Key> cache(2);
    // Each key gets an image as wide as its number, so the width of a returned image tells which
    // entry it came from.
    const auto image = [](int side) { return [side] { return QImage(side, side, QImage::Format_ARGB32); }; };
    const TileShadowCache::Key a{.pixelWidth = 1}, b{.pixelWidth = 2}, c{.pixelWidth = 3};
    cache.get(a, image(1));
    cache.get(b, image(2));
    cache.get(a, image(1)); // a is now the most recent
    cache.get(c, image(3)); // evicts b
    EXPECT_EQ(cache.size(), 2u);
    // Four calls but three builds, because the second get of a was a hit. Had the cache dropped
    // the oldest insertion instead, a would have gone when c came, and the next get of a would
    // raise the count to 4.
    EXPECT_EQ(cache.builds(), 3);
    EXPECT_EQ(cache.get(a, image(1)).width(), 1);
    EXPECT_EQ(cache.builds(), 3);
    cache.get(b, image(2));
    EXPECT_EQ(cache.builds(), 4);
}

TEST(TimelineSymbols, OwnSvgsRenderInTheInk)
{
    for (const char* name : {"chevron.left", "chevron.right", "pin.fill", "sun.max", "calendar"}) {
        EXPECT_FALSE(TimelineSymbols::themeIconName(QString::fromLatin1(name)).isEmpty()) << name;
        QImage image = testing::clearImage(32, 32);
        QPainter painter(&image);
        ASSERT_TRUE(TimelineSymbols::paint(painter, QString::fromLatin1(name), QRectF(0, 0, 32, 32), QColor(0xFF625B)));
        painter.end();
        // The mean alpha measures how much of the box is covered. A clear image gives 0; more than
        // 5 needs the equivalent of just over 20 opaque pixels out of 1024.
        const auto stat = testing::boxStatistic(image, image.rect(), testing::alpha);
        EXPECT_GT(stat.mean, 5) << name;
    }
    EXPECT_FALSE(TimelineSymbols::svg(QStringLiteral("no.such.symbol"), Qt::red).size());
}

TEST(TimelineSymbols, ThemeIconIsRecolouredToTheInk)
{
    // A one-icon theme whose "go-next-symbolic" is a full black square.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString themeDir = dir.path() + QStringLiteral("/testtheme");
    ASSERT_TRUE(QDir().mkpath(themeDir + QStringLiteral("/scalable/actions")));
    QFile index(themeDir + QStringLiteral("/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The theme lookup finds icons through this index, so it has to list the folder made above.
    // Sizes 8 to 512 let the single scalable icon serve the 32 pixel box painted below.
    index.write("[Icon Theme]\nName=testtheme\nDirectories=scalable/actions\n\n"
                "[scalable/actions]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    // Closing writes out the buffered text before the icon lookup reads the file.
    index.close();
    QFile icon(themeDir + QStringLiteral("/scalable/actions/go-next-symbolic.svg"));
    ASSERT_TRUE(icon.open(QIODevice::WriteOnly));
    icon.write("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16'/></svg>");
    icon.close();
    // The search paths and the theme name belong to the whole process, so the current ones are
    // kept here and put back after painting for the tests that follow.
    const QStringList savedPaths = QIcon::themeSearchPaths();
    const QString savedTheme = QIcon::themeName();
    QIcon::setThemeSearchPaths({dir.path()});
    QIcon::setThemeName(QStringLiteral("testtheme"));

    QImage image = testing::clearImage(32, 32);
    QPainter painter(&image);
    ASSERT_TRUE(TimelineSymbols::paint(painter, QStringLiteral("chevron.right"), QRectF(0, 0, 32, 32),
                                       QColor(0xFF625B)));
    painter.end();
    QIcon::setThemeSearchPaths(savedPaths);
    QIcon::setThemeName(savedTheme);
    // Our chevron would leave the corners clear; the theme's square fills them.
    EXPECT_TRUE(testing::near(image.convertToFormat(QImage::Format_ARGB32).pixel(2, 2), QColor(0xFF625B), 3));
}

} // namespace
} // namespace tarnwick
