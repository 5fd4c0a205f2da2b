#include "TimelinePresentation/ShortMeetingHints.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::ShortMeetingHints;

namespace {

// Five points per UTF-16 unit: widths follow the text without a font.
double fivePerUnit(const QString& text) { return 5.0 * double(text.size()); }

} // namespace

TEST(ShortMeetingHints, PlacementTriesTheRightThenTheLeftAndGivesUpWithoutRoom)
{
    // Plot 300 wide at scale 1; a 6 point block on the lane at y 10...40.
    const QRectF block(150, 10, 6, 30);
    struct Case {
        const char* name;
        QRectF block;
        std::vector<QRectF> obstacles;
        std::optional<bool> right; // none: no hint
    };
    const std::vector<Case> cases{
        {"free on both sides: right", block, {}, true},
        {"its own block is no obstacle", block, {block}, true},
        {"a block to the right: left", block, {QRectF(170, 10, 40, 30)}, false},
        {"blocks on both sides: none", block, {QRectF(170, 10, 40, 30), QRectF(100, 10, 30, 30)}, std::nullopt},
        // The obstacle is 2 points off the hint: within the 3 point clearance.
        {"clearance to the side counts", block, {QRectF(156 + 2 + 44 + 2, 0, 10, 60)}, false},
        {"clearance above counts", block, {QRectF(160, 10 + 15 + 13 + 1, 80, 4)}, false},
        {"an obstacle past the clearance does not", block, {QRectF(154 + 48 + 4, 0, 10, 60)}, true},
        {"the now strip blocks like a block", block, {QRectF(175 - 5, 0, 10, 100)}, false},
        {"right edge of the plot: left", QRectF(280, 10, 6, 30), {}, false},
        {"both edges of a narrow plot: none", QRectF(20, 10, 6, 30), {QRectF(60, 0, 1, 100)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Placer placer(300, 1, c.obstacles);
        // "Standup" is 7 units: 35 points of text, so the hint is 48 wide.
        const auto hint = placer.place(QStringLiteral("m"), QStringLiteral("Standup"), c.block, fivePerUnit);
        ASSERT_EQ(hint.has_value(), c.right.has_value());
        if (!hint)
            continue;
        EXPECT_EQ(hint->right, *c.right);
        EXPECT_DOUBLE_EQ(hint->rect.width(), 35 + 13);
        EXPECT_DOUBLE_EQ(hint->rect.height(), 26);
        EXPECT_DOUBLE_EQ(hint->rect.center().y(), c.block.center().y());
        // It overlaps its block by 2 points on the chosen side.
        EXPECT_DOUBLE_EQ(hint->right ? hint->rect.left() : hint->rect.right(),
            hint->right ? c.block.right() - 2 : c.block.left() + 2);
        EXPECT_GE(hint->rect.left(), 0);
        EXPECT_LE(hint->rect.right(), 300);
    }
}

TEST(ShortMeetingHints, AnEarlierHintIsAnObstacleForTheNext)
{
    Placer placer(400, 2, {});
    const auto a = placer.place("a", "One", QRectF(100, 20, 8, 40), fivePerUnit);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->right);
    // A block under the first hint finds both its sides taken.
    EXPECT_FALSE(placer.place("b", "Two", QRectF(130, 20, 8, 40), fivePerUnit));
    // The text is capped at 64 × scale before the 13 × scale of connector; too
    // wide for the right side here, it goes left, clear of the first hint.
    const auto c = placer.place("c", QString(40, QLatin1Char('x')), QRectF(330, 20, 8, 40),
        [](const QString& text) { return 10.0 * double(text.size()); });
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->right);
    EXPECT_DOUBLE_EQ(c->rect.width(), (64 + 13) * 2);
    EXPECT_FALSE(c->rect.intersects(a->rect));
    EXPECT_EQ(placer.obstacles().size(), 2u);
}

TEST(ShortMeetingHints, LongTitlesAreCutBetweenCharactersNeverInsideOne)
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character, 8 units
    const QString accented = QStringLiteral("e\u0301");                                    // one character, 2 units
    struct Case {
        const char* name;
        QString title;
        QString expected;
    };
    const std::vector<Case> cases{
        {"18 characters stay whole", QStringLiteral("Quarterly planning"), QStringLiteral("Quarterly planning")},
        {"19 keep 17 and an ellipsis", QStringLiteral("Quarterly planning!"), QStringLiteral("Quarterly plannin\u2026")},
        {"an emoji at the cut stays whole", QString(16, 'a') + family + QStringLiteral("bc"),
            QString(16, 'a') + family + QStringLiteral("\u2026")},
        {"an accent stays on its letter", QString(16, 'a') + accented + QStringLiteral("bc"),
            QString(16, 'a') + accented + QStringLiteral("\u2026")},
        {"18 emoji count as 18, not 144 units", QString(family).repeated(18), QString(family).repeated(18)},
        {"empty", QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hintTitle(c.title), c.expected);
    }

    EXPECT_EQ(titleSample(QStringLiteral("  Weekly \t sync")), QStringLiteral("We"));
    EXPECT_EQ(titleSample(QStringLiteral(" a  b")), QStringLiteral("a "));
    EXPECT_EQ(titleSample(family + QStringLiteral("x")), family + QStringLiteral("x"));
    EXPECT_EQ(titleSample(QStringLiteral("   ")), QString());
}

TEST(ShortMeetingHints, WhetherABlockShowsItsOwnTitle)
{
    // Native tile at scale 1: 12 of margins, 9 per clipped edge, 14 of text.
    EXPECT_TRUE(nativeTitleFits(QRectF(0, 0, 26, 20), 0, 15, 1));
    EXPECT_FALSE(nativeTitleFits(QRectF(0, 0, 25.9, 20), 0, 15, 1));
    EXPECT_FALSE(nativeTitleFits(QRectF(0, 0, 30, 20), 1, 15, 1));
    EXPECT_FALSE(nativeTitleFits(QRectF(0, 0, 60, 16.9), 0, 15, 1));
    EXPECT_TRUE(nativeTitleFits(QRectF(0, 0, 52, 34), 0, 15, 2));

    // Layered face: below 10 × scale high never; the sample must fit the
    // width less its fade.
    EXPECT_FALSE(layeredTitleFits(QRectF(0, 0, 80, 9.9), 60, 10, false, 1));
    EXPECT_TRUE(layeredTitleFits(QRectF(0, 0, 80, 20), 60, 48, false, 1));
    EXPECT_FALSE(layeredTitleFits(QRectF(0, 0, 80, 20), 60, 48.1, false, 1));
    EXPECT_TRUE(layeredTitleFits(QRectF(0, 0, 20, 20), 20, 14, false, 1)); // fade 0.3 × 20 = 6
    EXPECT_FALSE(layeredTitleFits(QRectF(0, 0, 80, 20), 60, 0, true, 1));
    EXPECT_FALSE(layeredTitleFits(QRectF(0, 0, 80, 20), 0, 0, false, 1));
}
