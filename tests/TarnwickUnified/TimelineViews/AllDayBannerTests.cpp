/*
 * Checks the all-day banner in two ways: the decoration, label and size rules are read straight
 * from values, and the painted result is read back from single pixels of an off-screen image. The
 * value tests pin which symbol and colour a title yields, and the paint tests then build on those
 * results. For instance, a "Sick" banner is painted knowing that its title maps to 95A6BB. Banners
 * are plain aggregates built in place, so the tests share nothing but the event helper.
 */
#include "TimelineViews/AllDayBlockerBanner.h"
#include "TimelineViews/LuminousPalette.h"
#include "TimelineViews/TimelineColor.h"

#include "ImageStatistics.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The default colour differs from the three colours that title rules hand out, so 33B679 in a
// result means the event kept its own colour.
Event titled(const QString& title, const QString& color = QStringLiteral("33B679"))
{
    return {.id = title, .title = title, .allDay = true, .color = color};
}

TEST(AllDayBlockerBanner, TitlesChooseTheDecoration)
{
    struct Case {
        const char* title;
        const char* symbol;
        const char* color;
    };
    // Near misses matter as much as matches here. "HOLIDAY" matches whatever its case, while
    // "Holidays" and "Sickness" keep the event's own colour because a keyword inside a longer word
    // does not count.
    const Case cases[] = {
        {"Sick day", "cross.case", "95A6BB"},
        {"Public Holiday", "calendar", "95A6BB"},
        {"Café Holiday", "calendar", "95A6BB"},
        {"HOLIDAY", "calendar", "95A6BB"},
        {"Holidays", "calendar", "33B679"},
        {"PTO - Anna", "sun.max", "95A6BB"},
        {"Out of office", "sun.max", "95A6BB"},
        {"Vacation", "sun.max", "95A6BB"},
        {"Team Offsite", "person.3.fill", "A76BE7"},
        {"Conference travel", "person.3.fill", "A76BE7"},
        {"Off site", "person.3.fill", "A76BE7"},
        {"Off-site", "person.3.fill", "A76BE7"},
        {"Security training", "book", "4A94EB"},
        {"Moving day", "calendar", "33B679"},
        {"Sickness", "calendar", "33B679"},
    };
    for (const auto& c : cases) {
        // Titles are decoded as UTF-8 because "Café Holiday" has a letter outside ASCII; the
        // symbols and colours are plain ASCII, so Latin-1 is enough for them.
        const auto d = AllDayBlockerBanner::decoration(titled(QString::fromUtf8(c.title)));
        EXPECT_EQ(d.symbol, QString::fromLatin1(c.symbol)) << c.title;
        EXPECT_EQ(d.color, QString::fromLatin1(c.color)) << c.title;
    }
}

TEST(AllDayBlockerBanner, LabelAndFirstEventRule)
{
    EXPECT_EQ(AllDayBlockerBanner{}.label(), QStringLiteral("All day"));
    EXPECT_EQ(AllDayBlockerBanner{}.decoration(), (AllDayBlockerBanner::Decoration{"95A6BB", "calendar"}));
    const AllDayBlockerBanner one{.events = {titled("Vacation")}};
    EXPECT_EQ(one.label(), QStringLiteral("Vacation · All day"));
    // With several events the first one sets both title and symbol and the rest shrink to a count:
    // two events give "+1".
    const AllDayBlockerBanner two{.events = {titled("Offsite"), titled("Sick")}};
    EXPECT_EQ(two.label(), QStringLiteral("Offsite · +1 · All day"));
    EXPECT_EQ(two.decoration().symbol, QStringLiteral("person.3.fill"));
}

TEST(AllDayBlockerBanner, ContentAndIconThresholds)
{
    struct Case {
        double width;
        bool content;
        bool icon;
    };
    // Each threshold is tested from both sides: content starts between 25 and 26, the icon between
    // 53 and 54.
    const Case cases[] = {{25, false, false}, {26, true, false}, {53, true, false}, {54, true, true}};
    for (const auto& c : cases) {
        const AllDayBlockerBanner banner{.events = {titled("Vacation")}, .width = c.width, .height = 30};
        EXPECT_EQ(banner.showsContent(), c.content) << c.width;
        EXPECT_EQ(banner.showsIcon(), c.icon) << c.width;
    }
    // The width is ample here, so the height of 6 alone must hide the content.
    EXPECT_FALSE((AllDayBlockerBanner{.events = {titled("Vacation")}, .width = 200, .height = 6}.showsContent()));
}

TEST(AllDayBlockerBanner, HighContrastVeilsAndWhitensOnlyNonLuminousTiles)
{
    EXPECT_EQ((AllDayBlockerBanner{.style = MeetingBlockStyle::modernPastel, .highContrast = true}.inkColor()),
              QStringLiteral("FFFFFF"));
    EXPECT_EQ((AllDayBlockerBanner{.style = MeetingBlockStyle::luminous, .highContrast = true}.inkColor()),
              QStringLiteral("F6FAFF"));

    const auto render = [](bool highContrast) {
        // At 20 wide the banner is under the 26 needed for content, so no label or icon can fall
        // on the sampled pixel. That pixel, (14, 19), is the tile's centre: 4 + 20 / 2 and 4 + 30
        // / 2.
        const AllDayBlockerBanner banner{.events = {titled("Sick")}, .width = 20, .height = 30,
                                         .highContrast = highContrast};
        QImage image = testing::clearImage(28, 38);
        QPainter painter(&image);
        painter.translate(4, 4);
        banner.paint(painter);
        painter.end();
        return image.convertToFormat(QImage::Format_ARGB32).pixel(14, 19);
    };
    const QRgb plain = render(false);
    const QRgb veiled = render(true);
    // The veil leaves 0.4 of each channel, so a plain value of 150 would have to come out near 60.
    EXPECT_NEAR(qRed(veiled), qRed(plain) * 0.4, 3);
    EXPECT_NEAR(qBlue(veiled), qBlue(plain) * 0.4, 3);
    // Sick takes the interview palette: a slate blue fill.
    const auto interview = LuminousPalette::luminousColors("95A6BB");
    EXPECT_EQ(interview.highlight, QStringLiteral("CDE6FF"));
    EXPECT_GT(qBlue(plain), qRed(plain));
}

TEST(AllDayBlockerBanner, LabelIsDrawnInTheInk)
{
    // Solid block characters give wide runs of pure ink, which thin letter strokes would not. The
    // style and contrast are the pair shown above to give FFFFFF ink.
    const AllDayBlockerBanner banner{.events = {titled(QString(30, QChar(0x2588)))}, .width = 240, .height = 30,
                                     .style = MeetingBlockStyle::modernPastel, .highContrast = true};
    QImage image = testing::clearImage(240, 30);
    QPainter painter(&image);
    banner.paint(painter);
    painter.end();
    // Somewhere along the middle row the label's white ink shows.
    int white = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < 240; ++x)
        white += testing::near(argb.pixel(x, 15), Qt::white, 10) ? 1 : 0;
    EXPECT_GT(white, 40);
}

} // namespace
} // namespace tarnwick
