#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineTypeface.h"

#include "TimelinePresentation/TimelineInk.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(ColorFromHex, ReadsTheWholeTextAsOneUnsigned64BitNumber)
{
    struct Case {
        const char* text;
        quint32 rgb;
    };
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
        EXPECT_EQ(color.alpha(), 255) << c.text;
    }
    EXPECT_EQ(Color::fromHex(u"7B9FC2"), Color::fromHex(u"x"));
}

TEST(ColorFromHex, InkCarriesItsOpacity)
{
    const QColor dark = Color::fromInk(timelineInk(Appearance::darkText));
    EXPECT_EQ(dark.rgb() & 0xFFFFFF, 0x000000u);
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
    const Case cases[] = {
        {TextStyle::headline, std::nullopt, 13, QFont::DemiBold},
        {TextStyle::body, std::nullopt, 13, QFont::Normal},
        {TextStyle::headline, FontWeight::light, 13, QFont::Light},
        {TextStyle::largeTitle, std::nullopt, 26, QFont::Normal},
        {TextStyle::caption2, FontWeight::bold, 10, QFont::Bold},
    };
    for (const auto& c : cases) {
        const QFont font = TimelineTypeface::systemFont(c.style, c.weight);
        EXPECT_DOUBLE_EQ(font.pointSizeF(), c.size);
        EXPECT_EQ(font.weight(), c.expected);
    }
}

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
