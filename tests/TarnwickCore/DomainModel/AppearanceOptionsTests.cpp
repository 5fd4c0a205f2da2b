#include "DomainModel/AppearanceOptions.h"
#include "DomainModel/CurrentTimeAppearance.h"

#include "TestSupport/NotANumber.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnwick;
using tarnwick::testing::kNaN;

TEST(AppearanceOptions, HorizonTitles)
{
    const std::pair<int, const char*> cases[] = {
        {30, "30 minutes"}, {60, "1 hour"}, {90, "1h 30m"}, {120, "2 hours"}, {255, "4h 15m"}, {725, "12h 5m"}, {1440, "24 hours"}};
    for (const auto& [minutes, title] : cases)
        EXPECT_EQ(TimelineHorizon::title(minutes), QString::fromLatin1(title)) << minutes;
}

TEST(AppearanceOptions, TextInsets)
{
    EXPECT_DOUBLE_EQ(verticalInset(EventTextSpacing::adaptive, 12, 1), 2.0);
    EXPECT_DOUBLE_EQ(verticalInset(EventTextSpacing::adaptive, 30, 1), 4.0);
    EXPECT_DOUBLE_EQ(verticalInset(EventTextSpacing::roomy, 12, 2), 8.0);
    EXPECT_DOUBLE_EQ(horizontalInset(EventTextSpacing::adaptive, 12, 100, 1), 3.96);
    EXPECT_DOUBLE_EQ(horizontalInset(EventTextSpacing::roomy, 12, 50, 1), 3.0);
    EXPECT_DOUBLE_EQ(horizontalInset(EventTextSpacing::tight, 12, -20, 1), 0.0);
}

TEST(AppearanceOptions, RawValuesAreExactAndTitlesAreSeparate)
{
    EXPECT_EQ(enumFromRaw<MeetingBlockStyle>("Luminous"), std::nullopt);
    EXPECT_EQ(enumFromRaw<Appearance>("Light Text"), Appearance::lightText);
    EXPECT_EQ(enumFromRaw<Appearance>("lightText"), std::nullopt);
    EXPECT_EQ(enumTitle(MeetingBlockStyle::modernPastel), QStringLiteral("Modern Pastel"));
    EXPECT_TRUE(summary(MeetingBlockStyle::softGradient).contains(QChar(0x2019)));
    for (const auto style : allCases<MeetingBlockStyle>())
        EXPECT_EQ(usesNativeTile(style), style != MeetingBlockStyle::smooth && style != MeetingBlockStyle::grain);

    EXPECT_EQ(*json::decode<TimelineFont>(R"("inter")"), TimelineFont::system);
    const auto unknown = json::decode<TimelineFont>(R"("Helvetica")");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().detail, "Unknown timeline font");
}

TEST(AppearanceOptions, HoverAppearanceBounded)
{
    HoverAppearance hover;
    hover.shadowOffset = -9;
    hover.borderWidth = kNaN;
    hover.glowOpacity = 2;
    hover.glowTint = "7e68d9";
    auto bounded = hover.bounded();
    EXPECT_EQ(bounded.shadowOffset, -6);
    EXPECT_EQ(bounded.borderWidth, 1.0);
    EXPECT_EQ(bounded.glowOpacity, 1.0);
    EXPECT_EQ(bounded.glowTint, QStringLiteral("7e68d9"));
    for (const char* bad : {"7E68D", "7E68DG", "#E68D9", ""}) {
        hover.glowTint = bad;
        EXPECT_EQ(hover.bounded().glowTint, QStringLiteral("7E68D9")) << bad;
    }
}

TEST(CurrentTimeAppearance, ControlsClampAndRememberExplicitEntries)
{
    using C = CurrentTimeAppearance::Control;
    CurrentTimeAppearance appearance;
    EXPECT_EQ(appearance.value(C::dotSize), 6.75);
    EXPECT_EQ(appearance.value(C::verticalSoftness), 5.5);
    EXPECT_EQ(*json::encode(appearance), R"({"values":{}})");

    appearance.set(C::dotSize, 100);
    appearance.set(C::shadeOffset, -9);
    EXPECT_EQ(appearance.value(C::dotSize), 12);
    EXPECT_EQ(appearance.value(C::shadeOffset), -5);

    CurrentTimeAppearance explicitDefault;
    explicitDefault.set(C::dotSize, kNaN);
    EXPECT_EQ(explicitDefault.value(C::dotSize), 6.75);
    EXPECT_NE(explicitDefault, CurrentTimeAppearance());

    const auto decoded = json::decode<CurrentTimeAppearance>(R"({"values":{"dotSize":50,"redSweep":0.2,"bogus":1}})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->value(C::dotSize), 12);
    EXPECT_EQ(decoded->value(C::redSweep), 0.2);
    EXPECT_EQ(decoded->storedValues().size(), 2u);
    EXPECT_EQ(*json::decode<CurrentTimeAppearance>("{}"), CurrentTimeAppearance());
    EXPECT_FALSE(json::decode<CurrentTimeAppearance>(R"({"values":3})"));
    EXPECT_EQ(enumFromRaw<C>("DotSize"), std::nullopt);
}

TEST(CurrentTimeReadability, Clamps)
{
    EXPECT_EQ(CurrentTimeReadability::thickness(kNaN), 1);
    EXPECT_EQ(CurrentTimeReadability::thickness(0), 1);
    EXPECT_EQ(CurrentTimeReadability::thickness(2.5), 2.5);
    EXPECT_EQ(CurrentTimeReadability::thickness(9), 4);
    EXPECT_EQ(CurrentTimeReadability::blur(INFINITY), 10);
    EXPECT_EQ(CurrentTimeReadability::blur(1), 2);
    EXPECT_EQ(CurrentTimeReadability::blur(30), 24);
    EXPECT_EQ(CurrentTimeReadability::spread(0.1), 0.5);
    EXPECT_EQ(CurrentTimeReadability::spread(3), 2);
    EXPECT_EQ(CurrentTimeReadability::spread(kNaN), 1);
}

TEST(CurrentTimeReadability, OutlineOnlyOverLowContrastWarmRed)
{
    const QString marker = "FF625B";
    EXPECT_EQ(CurrentTimeReadability::outlineColor({"3366CC"}, marker), std::nullopt);
    EXPECT_EQ(CurrentTimeReadability::outlineColor({"#FF625B", "#E0503F"}, marker), std::nullopt);
    // Dark red stands out from the marker on its own.
    EXPECT_EQ(CurrentTimeReadability::outlineColor({"5A0A08"}, marker), std::nullopt);
    // Close to the marker: the outline with the better worst case, black on a tie.
    EXPECT_EQ(CurrentTimeReadability::outlineColor({"F0604F"}, marker), QStringLiteral("000000"));
    EXPECT_EQ(CurrentTimeReadability::outlineColor({"F0604F", "202020"}, marker), QStringLiteral("FFFFFF"));
}

TEST(CurrentTimeReadability, AccentsFollowTheTopmostCoveringLayer)
{
    using CurrentTimeReadability::Accent;
    using CurrentTimeReadability::Backdrop;
    const QString marker = "FF625B";
    const Backdrop lower{QRectF(0, 0, 100, 30), {"F0604F"}};
    const Backdrop upperBlue{QRectF(10, 10, 50, 10), {"3366CC"}};

    // The blue layer decides the middle band alone, though it needs no outline.
    EXPECT_EQ(CurrentTimeReadability::accents({lower, upperBlue}, 20, marker),
        (std::vector<Accent>{{QRectF(0, 0, 100, 10), "000000"}, {QRectF(0, 20, 100, 10), "000000"}}));
    EXPECT_EQ(CurrentTimeReadability::accents({lower}, 100, marker), std::vector<Accent>{});
    EXPECT_EQ(CurrentTimeReadability::accents({lower}, 0, marker).size(), 1u);
    EXPECT_EQ(CurrentTimeReadability::accents({Backdrop{QRectF(0, 0, 0, 30), {"F0604F"}}}, 0, marker), std::vector<Accent>{});
    EXPECT_EQ(CurrentTimeReadability::accents({lower}, INFINITY, marker), std::vector<Accent>{});
}
