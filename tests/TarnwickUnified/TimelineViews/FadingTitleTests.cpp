/*
 * Checks how a title is shortened for display: its whitespace is collapsed, its length is capped,
 * and its trailing end fades out when it does not fit. The first three tests query the title's
 * computed values, while the last paints it into an image and reads the alpha along one row.
 * Measurements and titles share one font, so the widths are comparable.
 */
#include "TimelineViews/TimelineFadingTitle.h"
#include "TimelineViews/TimelineTypeface.h"

#include "ImageStatistics.h"

#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

QFont titleFont() { return TimelineTypeface::systemFont(12, FontWeight::semibold); }

TEST(TimelineFadingTitle, NormalisesWhitespaceButSpeaksTheStoredTitle)
{
    const TimelineFadingTitle title{.text = QStringLiteral("  Design\t review \n\n with  Ana "), .width = 500,
                                    .font = titleFont()};
    EXPECT_EQ(title.displayedText(), QStringLiteral("Design review with Ana"));
    EXPECT_EQ(title.accessibilityLabel(), title.text);
}

TEST(TimelineFadingTitle, FadesOnlyWhenWiderThanItsWidth)
{
    const QString text = QStringLiteral("Quarterly planning");
    const double natural = QFontMetricsF(titleFont()).horizontalAdvance(text);
    struct Case {
        double width;
        double scale;
        double fade;
    };
    // The fade is the smaller of 12 × scale and 0.3 × width. At width 40 and scale 2 that is
    // min(24, 12) = 12. A negative width gives no fade.
    const Case cases[] = {
        {natural, 1, 0},                       // exactly as wide: no fade
        {natural - 1, 1, 12},                  // one point short
        {20, 1, 6},                            // 0.3 × width wins
        {40, 2, 12},
        {natural + 50, 1, 0},
        {-5, 1, 0},
    };
    for (const auto& c : cases) {
        const TimelineFadingTitle title{.text = text, .width = c.width, .font = titleFont(), .scale = c.scale};
        EXPECT_DOUBLE_EQ(title.fadeWidth(), c.fade) << c.width;
    }
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_FALSE((TimelineFadingTitle{.text = QString(), .width = 0, .font = titleFont()}.overflows()));
}

TEST(TimelineFadingTitle, CutsAt512CharactersAndAlwaysFades)
{
    struct Case {
        QString text;
        // Counted in UTF-16 units, as QString::size() does, whereas the cap counts whole
        // characters. 600 flags are therefore cut to 512 × 4 = 2048 units, without splitting a
        // flag.
        int displayedUnits;
        bool overflows;
    };
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7"); // one character, four UTF-16 units
    const Case cases[] = {
        {QString(600, u'a'), 512, true},
        {QString(512, u'i'), 512, false},   // at the cap and narrow enough
        {flag.repeated(600), 512 * 4, true},
        {flag.repeated(200), 200 * 4, false}, // 800 units, yet 200 characters
    };
    for (const auto& c : cases) {
        // The width is so large that the text itself fits, which leaves the cut as the reason for
        // an overflow.
        const TimelineFadingTitle title{.text = c.text, .width = 1e6, .font = titleFont()};
        EXPECT_EQ(title.displayedText().size(), c.displayedUnits);
        EXPECT_EQ(title.overflows(), c.overflows);
    }
}

TEST(TimelineFadingTitle, TrailingPointsFadeToClear)
{
    // A row of solid blocks, so every column carries ink.
    const QString text = QString(80, QChar(0x2588));
    const TimelineFadingTitle title{.text = text, .width = 100, .font = titleFont(), .scale = 1};
    QImage image = testing::clearImage(120, 30);
    QPainter painter(&image);
    painter.setPen(QColor(0xEF, 0xF5, 0xFA));
    title.paint(painter, QPointF(0, 0));
    painter.end();
    // A row just above the baseline, where the blocks have ink.
    const int y = int(QFontMetricsF(titleFont()).ascent()) - 3;
    EXPECT_GT(qAlpha(image.pixel(50, y)), 240);
    // ARGB32 stores colour that is not multiplied by alpha, so the pen's colour can be compared
    // directly.
    EXPECT_TRUE(testing::near(image.convertToFormat(QImage::Format_ARGB32).pixel(50, y), QColor(0xEF, 0xF5, 0xFA), 4));
    EXPECT_GT(qAlpha(image.pixel(87, y)), 200);       // before the 12-point fade
    // The fade runs from 88 to 100. The centre of this pixel is at 94.5, which leaves 5.5 / 12 of
    // full alpha, about 117, and that lies within the tolerance.
    EXPECT_NEAR(qAlpha(image.pixel(94, y)), 128, 40); // halfway through it
    EXPECT_LT(qAlpha(image.pixel(99, y)), 30);
    EXPECT_EQ(qAlpha(image.pixel(105, y)), 0);        // clipped to the width
}

} // namespace
} // namespace tarnwick
