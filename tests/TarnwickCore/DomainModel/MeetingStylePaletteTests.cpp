#include "DomainModel/HexColor.h"
#include "DomainModel/MeetingStylePalette.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

QString q(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

TEST(HexColor, ParsesWholeTextAsThirtyTwoBitHex)
{
    struct Case {
        const char* text;
        std::optional<quint32> value;
    } cases[] = {
        {"4A94EB", 0x4A94EB},
        {"4a94eb", 0x4A94EB},
        {"+4a94eb", 0x4A94EB},
        {"123", 0x123},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"00000000FFFFFF", 0xFFFFFF},
        {"1FFFFFFFF", std::nullopt},
        {"#4A94EB", std::nullopt},
        {" 4A94EB", std::nullopt},
        {"++1", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"4A94EG", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexColor::parse(q(c.text)), c.value) << c.text;

    EXPECT_EQ(HexColor::text(HexColor::channels(q("#4A94EB"))), q("4A94EB"));
    EXPECT_EQ(HexColor::text(HexColor::channels(q("AB123456"))), q("123456"));
    EXPECT_EQ(HexColor::text({.red = 1.5, .green = -0.2, .blue = 0.5}), q("FF0080"));
}

TEST(HexColor, MixStepAndContrast)
{
    EXPECT_EQ(HexColor::mix(q("5CAAF4"), q("FFFFFF"), 0.13), q("71B5F5"));
    EXPECT_EQ(HexColor::mix(q("a76be7"), q("a76be7"), 0.4), q("A76BE7"));
    EXPECT_EQ(HexColor::contrastStep(q("4A94EB"), q("FFFFFF")), q("5399EC"));
    EXPECT_EQ(HexColor::contrastStep(q("4A94EB"), q("000000")), q("468DDF"));

    EXPECT_DOUBLE_EQ(MeetingStylePalette::contrast(q("FFFFFF"), q("000000")), 21);
    EXPECT_DOUBLE_EQ(MeetingStylePalette::contrast(q("4A94EB"), q("4a94eb")), 1);
    EXPECT_DOUBLE_EQ(MeetingStylePalette::contrast(q("4A94EB"), q("10243A")), MeetingStylePalette::contrast(q("10243A"), q("4A94EB")));
    EXPECT_NEAR(MeetingStylePalette::contrast(q("4A94EB"), q("10243A")), 5.03696, 1e-5);
    // Unreadable text is the fallback colour.
    EXPECT_DOUBLE_EQ(MeetingStylePalette::contrast(q("not a colour"), q("4A94EB")), 1);
}

TEST(MeetingStylePalette, ResolvesStylesAndRepairsContrast)
{
    struct Case {
        MeetingBlockStyle style;
        const char* color;
        bool preserve;
        QStringList fill;
        const char* ink;
        const char* highlight;
    } cases[] = {
        // Bucket path.
        // softGradient starts from the blue bucket's 6C9FF8 ... B5DDFC; dark ink already reads.
        {MeetingBlockStyle::softGradient, "4A94EB", false, {"6C9FF8", "86B5F9", "A1CCFB", "B5DDFC"}, "10243A", "C1D7FC"},
        {MeetingBlockStyle::modernPastel, "4A94EB", false, {"71B5F5", "6AB1F5", "62ADF4", "5CAAF4"}, "10243A", "C3E0FB"},
        // 4A94EB reaches only 5.04 against the dark ink: every stop steps toward white.
        {MeetingBlockStyle::smooth, "4A94EB", false, {"64A3EE", "64A3EE", "64A3EE", "64A3EE"}, "10243A", "B3D2F7"},
        // White ink on pure red: the stops step toward black.
        {MeetingBlockStyle::grain, "FF0000", false, {"C60000", "C60000", "C60000", "C60000"}, "FFFFFF", "FF9494"},
        // Readable as it is: the received text stays, lower case included.
        {MeetingBlockStyle::luminous, "39b77d", false, {"39b77d", "39B77D", "39B77D", "39b77d"}, "10243A", "ACE1C8"},
        {MeetingBlockStyle::monochromeBlue, "FF0000", false, {"14588C", "1B5E8F", "236492", "296795"}, "FFFFFF", "9DBDD5"},
        {MeetingBlockStyle::monochromeBlue, "808080", true, {"D4E1EC", "D5E2ED", "D7E3ED", "D8E4EE"}, "10243A", "EDF2F7"},
        // A kind colour in any case picks its category colour (6051EB), then the repair darkens it.
        {MeetingBlockStyle::categoryInspired, "a76be7", false, {"5245C9", "564ACA", "5A4ECA", "5E52CB"}, "FFFFFF", "BCB6F7"},
        {MeetingBlockStyle::categoryInspired, "95a6bb", false, {"59B8EB", "5EBAEC", "62BCEC", "66BEED"}, "10243A", "B9E1F7"},
        {MeetingBlockStyle::categoryInspired, "FF0000", false, {"EEA58C", "EEA78F", "EFAA92", "EFAC95"}, "10243A", "F8D9CF"},
        // Unreadable text is the fallback's blue bucket.
        {MeetingBlockStyle::softGradient, "#4A94EB", false, {"6C9FF8", "86B5F9", "A1CCFB", "B5DDFC"}, "10243A", "C1D7FC"},
        {MeetingBlockStyle::luminous, "#4A94EB", false, {"64A3EE", "64A3EE", "64A3EE", "64A3EE"}, "10243A", "B3D2F7"},

        // Source path: hue-shifted neighbours around the normalised source.
        {MeetingBlockStyle::smooth, "4A94EB", true, {"65D5FF", "4A94EB", "6373C7"}, "000000", "A3E6FF"},
        {MeetingBlockStyle::modernPastel, "a76be7", true, {"A485FD", "A76BE7", "A55BBE"}, "000000", "C8B6FE"},
        {MeetingBlockStyle::softGradient, "FF0000", true, {"F01D45", "FF0000", "D9380D"}, "000000", "F6778F"},
        {MeetingBlockStyle::categoryInspired, "0B0B45", true, {"192B5F", "0B0B45", "04010D"}, "FFFFFF", "75809F"},
        // Greys keep their saturation; very light sources darken the first stop.
        {MeetingBlockStyle::grain, "FFFFFF", true, {"EBEBEB", "FFFFFF", "C7C7C7"}, "000000", "F3F3F3"},
        {MeetingBlockStyle::smooth, "000000", true, {"1A1A1A", "000000", "383838"}, "FFFFFF", "767676"},
        // The far stop of a mid grey falls to black: the 4.5 repair against white ink.
        {MeetingBlockStyle::smooth, "383838", true, {"525252", "383838", "000000"}, "FFFFFF", "979797"},
        {MeetingBlockStyle::luminous, "+4a94eb", true, {"65D5FF", "4A94EB", "6373C7"}, "000000", "A3E6FF"},
        {MeetingBlockStyle::smooth, "zz", true, {"65D5FF", "4A94EB", "6373C7"}, "000000", "A3E6FF"},
    };
    for (const auto& c : cases) {
        const MeetingStylePalette expected{.fill = c.fill, .ink = q(c.ink), .highlight = q(c.highlight)};
        EXPECT_EQ(MeetingStylePalette::resolve(c.style, q(c.color), c.preserve), expected)
            << rawValue(c.style) << " " << c.color << " " << c.preserve;
    }
}

TEST(MeetingStylePalette, RepairedStopsMeetTheThreshold)
{
    // Over a grid of colours the bucket path reaches 5.8 and the source
    // path's outer stops 4.5, with three or four stops as the path demands.
    for (int r = 0; r < 256; r += 51) {
        for (int g = 0; g < 256; g += 51) {
            for (int b = 0; b < 256; b += 51) {
                const QString color = HexColor::text({.red = r / 255.0, .green = g / 255.0, .blue = b / 255.0});
                for (const auto style : allCases<MeetingBlockStyle>()) {
                    const auto blocks = MeetingStylePalette::resolve(style, color, false);
                    ASSERT_EQ(blocks.fill.size(), 4);
                    for (const auto& stop : blocks.fill)
                        EXPECT_GE(MeetingStylePalette::contrast(stop, blocks.ink), 5.8) << color.toStdString();

                    const auto source = MeetingStylePalette::resolve(style, color, true);
                    if (style == MeetingBlockStyle::monochromeBlue) {
                        EXPECT_EQ(source, blocks);
                        continue;
                    }
                    ASSERT_EQ(source.fill.size(), 3);
                    EXPECT_EQ(source.fill[1], color);
                    EXPECT_GE(MeetingStylePalette::contrast(source.fill[0], source.ink), 4.5) << color.toStdString();
                    EXPECT_GE(MeetingStylePalette::contrast(source.fill[2], source.ink), 4.5) << color.toStdString();
                }
            }
        }
    }
}
