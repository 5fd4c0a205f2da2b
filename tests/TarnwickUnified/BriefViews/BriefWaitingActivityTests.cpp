/*
 * Covers a card that shows one conversation starter from a list, from its index arithmetic to a
 * render. The card holds an index and asks for another through its refresh button: in the deck
 * test the feature answers and moves the card on, while in the button test the callback is a bare
 * counter and the index stays put.
 */
#include "BriefViews/BriefWaitingActivity.h"

#include "TarnwickUnified/BriefViews/BriefChromeRendering.h"
#include "TarnwickUnified/Briefs/BriefFeatureHostFake.h"

#include "Briefs/BriefFeature.h"
#include "DomainModel/ConversationStarters.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(BriefWaitingActivity, TheIndexWrapsAroundAndANegativeOneShowsTheFirstPrompt)
{
    const std::vector<QString> prompts{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    struct Case {
        int index;
        QString prompt;
    } cases[] = {{0, QStringLiteral("a")}, {2, QStringLiteral("c")}, {3, QStringLiteral("a")}, {4, QStringLiteral("b")},
        {-1, QStringLiteral("a")}, {-7, QStringLiteral("a")}};
    for (const Case& c : cases)
        EXPECT_EQ(BriefWaitingActivity::promptAt(c.index, prompts), c.prompt) << c.index;

    const auto& starters = ConversationStarters::prompts();
    // The wrap at index 64 and the passes of the deck test below both count on this size.
    ASSERT_EQ(starters.size(), 64u);
    EXPECT_EQ(BriefWaitingActivity::promptAt(64, starters), starters.front());
}

TEST(BriefWaitingActivity, EveryPassOfTheFeaturesDeckShowsAllSixtyFourPromptsAndNeverRepeatsAcrossARefill)
{
    BriefFeatureRig rig;
    BriefFeature& feature = rig.make();
    auto card = std::unique_ptr<BriefWaitingActivity>(BriefWaitingActivity::forFeature(feature));

    // The feature drew once when it was made: that draw opened the first pass.
    std::vector<int> shown{card->index()};
    // The first draw is already in the list, so 319 presses make 320 draws, five passes of 64.
    for (int press = 1; press < 64 * 5; ++press) {
        card->refreshButton().click();
        shown.push_back(card->index());
        EXPECT_EQ(card->prompt(), ConversationStarters::prompts()[std::size_t(feature.waitingQuestionIndex())]);
    }
    for (std::size_t pass = 0; pass < 5; ++pass) {
        // Pass 1, for instance, takes draws 64 to 127. A set drops duplicates, so 64 entries
        // between 0 and 63 mean that each prompt came up exactly once.
        const std::set<int> drawn(shown.begin() + std::ptrdiff_t(pass * 64), shown.begin() + std::ptrdiff_t(pass * 64 + 64));
        EXPECT_EQ(drawn.size(), 64u) << "pass " << pass;
        EXPECT_EQ(*drawn.begin(), 0);
        EXPECT_EQ(*drawn.rbegin(), 63);
    }
    // Runs over the pass borders as well, where draw 64 could repeat draw 63 without breaking
    // either pass.
    for (std::size_t draw = 1; draw < shown.size(); ++draw)
        EXPECT_NE(shown[draw], shown[draw - 1]) << "draw " << draw;
}

TEST(BriefWaitingActivity, TheRefreshButtonIsNamedAndShowsItsTooltip)
{
    int asked = 0;
    // Index 5 over two prompts is 5 mod 2 = 1, hence "b".
    BriefWaitingActivity card(5, [&asked] { ++asked; }, {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(card.prompt(), QStringLiteral("b"));
    EXPECT_EQ(card.refreshButton().accessibleName(), QStringLiteral("Another conversation starter"));
    EXPECT_EQ(card.refreshButton().toolTip(), QStringLiteral("Another conversation starter"));
    EXPECT_EQ(card.refreshButton().size(), QSize(28, 28));
    card.refreshButton().click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(card.index(), 5) << "the card itself draws nothing";

    card.setPalette(darkReaderPalette());
    card.setIndex(0);
    card.resize(320, card.sizeHint().height());
    const QImage image = renderOver(card, QColor(20, 22, 28));
    QTemporaryDir folder;
    ASSERT_TRUE(saveRender(image, folder.path(), QStringLiteral("brief-waiting-activity.png")));
    EXPECT_GT(countPixels(image, image.rect(), [](const QColor& c) { return c.lightness() > 150; }), 30);
}
