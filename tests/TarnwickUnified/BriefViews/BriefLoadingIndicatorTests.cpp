/*
 * Tests the small busy mark for a brief's writer and the assistant's title while the morning brief
 * is prepared. The writer and the compact flag together choose the kind of mark and its size;
 * visibility and the motion setting decide whether it turns. The title reads the feature's busy
 * flag when it is told of a change.
 */
#include "BriefViews/AssistantReadinessTitle.h"
#include "BriefViews/BriefLoadingIndicator.h"
#include "BriefViews/CodexLoadingIcon.h"

#include "Briefs/MemoryMorningBriefFeature.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(BriefLoadingIndicator, TheWriterChoosesTheMarkAndItsFrame)
{
    using Content = BriefLoadingIndicator::Content;
    // A writer of none and no writer at all both give the spinner. Mascot and spinner share a
    // frame at full size but differ when compact, 22 against 18 wide.
    struct Case {
        std::optional<BriefWriter> writer;
        bool compact;
        Content content;
        QSize frame;
    } cases[] = {
        {BriefWriter::claude, false, Content::mascot, {32, 24}},
        {BriefWriter::claude, true, Content::mascot, {22, 16}},
        {BriefWriter::codex, false, Content::codexIcon, {16, 16}},
        {BriefWriter::codex, true, Content::codexIcon, {12, 12}},
        {BriefWriter::apple, false, Content::spinner, {32, 24}},
        {BriefWriter::none, true, Content::spinner, {18, 16}},
        {std::nullopt, true, Content::spinner, {18, 16}},
    };
    for (const Case& c : cases) {
        BriefLoadingIndicator indicator(c.writer, c.compact);
        EXPECT_EQ(indicator.content(), c.content);
        EXPECT_EQ(indicator.size(), c.frame);
        EXPECT_TRUE(indicator.accessibleName().isEmpty());
    }
}

TEST(BriefLoadingIndicator, SpinsOnlyWhileShownAndStillUnderReduceMotion)
{
    BriefLoadingIndicator indicator(BriefWriter::none, false);
    indicator.show();
    EXPECT_TRUE(indicator.spinning());
    indicator.setDisplayOptions({.reduceMotion = true});
    EXPECT_FALSE(indicator.spinning());
    indicator.setDisplayOptions({});
    // Reduce motion is lifted just before, so the glyph's stillness comes from the writer alone.
    // Changing the writer must also resize the mark at once.
    indicator.setWriter(BriefWriter::codex);
    EXPECT_FALSE(indicator.spinning()) << "the glyph does not move";
    EXPECT_EQ(indicator.size(), QSize(16, 16));
    indicator.hide();
}

TEST(BriefLoadingIndicator, TheCodexGlyphComesFromTheCoreBundle)
{
    EXPECT_TRUE(CodexLoadingIcon::loaded()) << "the core bundle beside the test carries Icons/codex.svg";
}

TEST(AssistantReadinessTitle, ReadsThatTheMorningBriefIsPreparedWhileItIsBusy)
{
    MemoryMorningBriefFeature morning;
    AssistantReadinessTitle title(morning, QStringLiteral("Assistant"));
    EXPECT_EQ(title.text(), QStringLiteral("Assistant"));
    // The flag is set directly, so the test itself calls morningChanged to make the title read it
    // again.
    morning.isBusy = true;
    title.morningChanged();
    EXPECT_EQ(title.text(), QStringLiteral("Preparing your morning brief"));
    morning.isBusy = false;
    title.morningChanged();
    EXPECT_EQ(title.text(), QStringLiteral("Assistant"));
}
