/*
 * Checks a countdown label against a clock injected as a lambda, so that no case waits for real
 * time. The first test gives a new label per case a start and an estimate, then compares its text,
 * tool tip and accessible name; the second follows one label inside a parent row as its start
 * comes and goes and the row is hidden. Both call setClock before setRun, so that the text is
 * worked out from the fake time.
 */
#include "BriefViews/BriefRemainingTime.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const BriefRunEstimate remainingNinetySeconds{.writer = BriefWriter::claude, .sampleCount = 5, .averageSeconds = 90};
const BriefRunEstimate remainingLearning{.writer = BriefWriter::claude, .sampleCount = 2};

} // namespace

TEST(BriefRemainingTime, CountsDownFromTheAverageOnEachTickOfTheClock)
{
    const Instant start{1000};
    struct Case {
        BriefRunEstimate estimate;
        double secondsOnClock; // after the start
        QString text;
    } cases[] = {
        {remainingNinetySeconds, 0, QStringLiteral("~1m 30s left")},
        {remainingNinetySeconds, 29.5, QStringLiteral("~1m 1s left")}, // 60.5 rounded up
        {remainingNinetySeconds, 90, QStringLiteral("A little longer…")},
        {remainingNinetySeconds, -30, QStringLiteral("~1m 30s left")}, // a start ahead of the clock counts as 0
        {remainingLearning, 0, QStringLiteral("Learning the timing…")},
        {remainingLearning, 500, QStringLiteral("Learning the timing…")},
    };
    for (const Case& c : cases) {
        Instant now = start + c.secondsOnClock;
        BriefRemainingTime label;
        label.setClock([&now] { return now; });
        label.setRun(start, c.estimate);
        EXPECT_EQ(label.text(), c.text) << c.secondsOnClock;
        // A clock 30 s before the start has to give the description for 0 s elapsed.
        EXPECT_EQ(label.toolTip(), c.estimate.description(std::max(c.secondsOnClock, 0.0)));
        EXPECT_EQ(label.accessibleName(), label.toolTip());
    }
}

TEST(BriefRemainingTime, TheTimerTicksEverySecondOnlyWhileShownWithAStart)
{
    QWidget row;
    auto* label = new BriefRemainingTime(&row);
    Instant now{100};
    label->setClock([&now] { return now; });
    row.show();
    EXPECT_TRUE(label->isHidden()) << "no start: no space";
    EXPECT_EQ(label->sizeHint(), QSize(0, 0));
    EXPECT_FALSE(label->ticking());

    label->setRun(Instant{100}, remainingNinetySeconds);
    EXPECT_FALSE(label->isHidden());
    EXPECT_TRUE(label->ticking());
    EXPECT_GT(label->sizeHint().width(), 0);

    // The lambda holds now by reference, so this reaches the label: 60 of the 90 s are gone and 30
    // remain.
    now = Instant{160};
    label->tick();
    EXPECT_EQ(label->text(), QStringLiteral("~30s left"));

    row.hide();
    EXPECT_FALSE(label->ticking());
    row.show();
    label->setRun(std::nullopt, remainingNinetySeconds);
    EXPECT_TRUE(label->isHidden());
    EXPECT_FALSE(label->ticking());
}
