/*
 * Pins the small conversions beneath the timeline's drawing: text to colour, ink to colour with
 * opacity, seconds to an offset suffix, and text style to font. The colour and offset tests are
 * tables of inputs and exact results. The font tests compare measured widths and heights, and one
 * draws a letter and measures its pixels, because a font's nominal size does not show how large it
 * comes out.
 */
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineTypeface.h"

#include "TimelinePresentation/TimelineInk.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick {
namespace {

TEST(ColorFromHex, ReadsTheWholeTextAsOneUnsigned64BitNumber)
{
    struct Case {
        const char* text;
        quint32 rgb;
    };
    // Text that does not parse gives 7B9FC2. Otherwise the low 24 bits count: "FF112233" loses its
    // leading FF, and "FFF" is the number 0x000FFF, not a shorthand for white. A minus sign passes
    // with zero alone, so "-0" is black while "-1" falls back.
    const Case cases[] = {
        {"", 0x7B9FC2},
        {"FF625B", 0xFF625B},
        {"ff625b", 0xFF625B},
        {"+FF625B", 0xFF625B},
        {"#FF625B", 0x7B9FC2},
        {"0xFF625B", 0x7B9FC2},
        {" FF625B", 0x7B9FC2},
        {"FF625B ", 0x7B9FC2},
        {"FF625B\n", 0x7B9FC2},
        {"-0", 0x000000},
        {"-000", 0x000000},
        {"-1", 0x7B9FC2},
        {"+", 0x7B9FC2},
        {"-", 0x7B9FC2},
        {"+-1", 0x7B9FC2},
        {"FF112233", 0x112233},
        {"FFF", 0x000FFF},
        {"FFFFFFFFFFFFFFFF", 0xFFFFFF},
        {"00000000000000000000EFF5FA", 0xEFF5FA}, // leading zeros are not significant
        {"10000000000000000", 0x7B9FC2},          // seventeen significant digits
    };
    for (const auto& c : cases) {
        const QColor color = Color::fromHex(QString::fromLatin1(c.text));
        EXPECT_EQ(color.rgb() & 0xFFFFFF, c.rgb) << c.text;
        // Eight-digit text does not set the opacity: the alpha must be 255 for every row, fallback
        // included.
        EXPECT_EQ(color.alpha(), 255) << c.text;
    }
    EXPECT_EQ(Color::fromHex(u"7B9FC2"), Color::fromHex(u"x"));
}

TEST(ColorFromHex, InkCarriesItsOpacity)
{
    const QColor dark = Color::fromInk(timelineInk(Appearance::darkText));
    EXPECT_EQ(dark.rgb() & 0xFFFFFF, 0x000000u);
    // The narrow tolerance demands more than 8-bit alpha: 0.88 rounded to 224 / 255 would be
    // 0.8784, off by 0.0016.
    EXPECT_NEAR(dark.alphaF(), 0.88, 1e-4);
    const QColor light = Color::fromInk(timelineInk(Appearance::lightText));
    EXPECT_EQ(light.rgb() & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NEAR(light.alphaF(), 0.94, 1e-4);
}

TEST(UtcOffsetSuffix, KeepsMinutesOfHalfHourZones)
{
    struct Case {
        int seconds;
        const char* text;
    };
    // Minutes appear only when they are not zero. The sign must be worked out apart from the
    // hours: -1800 seconds has 0 whole hours yet must read "-00:30".
    const Case cases[] = {
        {0, "+00"},          {3600, "+01"},       {-5 * 3600, "-05"},       {-(3 * 3600 + 1800), "-03:30"},
        {19800, "+05:30"},   {20700, "+05:45"},   {-1800, "-00:30"},        {14 * 3600, "+14"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utcOffsetSuffix(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(TimelineTypeface, UsesTheBundledFontWithTabularDigits)
{
    EXPECT_EQ(TimelineTypeface::family(), QStringLiteral("DejaVu Sans"));
    const QFont font = TimelineTypeface::systemFont(12, FontWeight::regular, true);
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
    const QFontMetricsF metrics(font);
    // In a font with proportional digits "1111" could be narrower than "0000"; equal widths keep
    // changing times from shifting.
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("1111")),
                     metrics.horizontalAdvance(QStringLiteral("0000")));
}

TEST(TimelineTypeface, TextStylesTakeTheirSizeAndDefaultWeight)
{
    struct Case {
        TextStyle style;
        std::optional<FontWeight> weight;
        double size;
        QFont::Weight expected;
    };
    // Without a weight the style's own applies, so a headline is DemiBold; a given weight replaces
    // it and leaves the size at 13.
    const Case cases[] = {
        {TextStyle::headline, std::nullopt, 13, QFont::DemiBold},
        {TextStyle::body, std::nullopt, 13, QFont::Normal},
        {TextStyle::headline, FontWeight::light, 13, QFont::Light},
        {TextStyle::largeTitle, std::nullopt, 26, QFont::Normal},
        {TextStyle::caption2, FontWeight::bold, 10, QFont::Bold},
    };
    for (const auto& c : cases) {
        const QFont font = TimelineTypeface::systemFont(c.style, c.weight);
        // Font sizes are stored in points, so they are turned back to pixels at 96 dpi: 13 pixels
        // are 9.75 points, and 9.75 * 96 / 72 = 13.
        EXPECT_DOUBLE_EQ(font.pointSizeF() * 96 / 72, c.size);
        EXPECT_EQ(font.weight(), c.expected);
    }
}

// Sizes are logical pixels: a 13 text style measures and draws as a 13-pixel
// font, not as 13 points at 96 dpi (a third larger).
TEST(TimelineTypeface, TextStyleSizesAreLogicalPixels)
{
    QFont pixelFont(TimelineTypeface::family());
    pixelFont.setPixelSize(13);
    const QFontMetricsF expected(pixelFont);
    const QFontMetricsF measured(TimelineTypeface::systemFont(TextStyle::body));
    EXPECT_DOUBLE_EQ(measured.height(), expected.height());
    EXPECT_DOUBLE_EQ(measured.horizontalAdvance(QStringLiteral("Standup")),
                     expected.horizontalAdvance(QStringLiteral("Standup")));

    QImage image(120, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(TimelineTypeface::systemFont(TextStyle::body));
        painter.setPen(Qt::black);
        painter.drawText(QPointF(2, 30), QStringLiteral("H"));
    }
    // Start values cross over, so if nothing is drawn the height comes out as -1 - 40 + 1 = -40
    // and the check fails.
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // DejaVu's cap height is 0.73 em: about 9.5 pixels at 13, 12.7 at 13 points.
    EXPECT_NEAR(bottom - top + 1, 0.73 * 13, 1.0);
}

// Asking for italics must not cost the equal digit widths: both times have four digits and a
// colon, so they must measure the same.
TEST(TimelineTypeface, ItalicAndMonospacedDigitsTogether)
{
    const QFont font = TimelineTypeface::systemFont(11, FontWeight::semibold, true, true);
    EXPECT_TRUE(font.italic());
    EXPECT_TRUE(QFontInfo(font).italic());
    const QFontMetricsF metrics(font);
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("18:45")),
                     metrics.horizontalAdvance(QStringLiteral("00:00")));
}

} // namespace
} // namespace tarnwick
