#include "TitleColorPolicy/MemoryTitleKindClassifier.h"
#include "TitleColorPolicy/TitleColorPolicy.h"
#include "TitleColorPolicy/TitleColorRefiner.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// The classifier is declared before the refiner so that the refiner goes
// first and any held call is then released into a run that sees it gone.
struct RefinerFixture : ::testing::Test {
    MemoryTitleKindClassifier model;
    TitleColorRefiner refiner;
    int changes = 0;

    void schedule(const QStringList& titles, bool enabled = true, const std::map<QString, TitleColorKind>& known = {})
    {
        refiner.schedule(titles, enabled, known, [this](QString key) { return model.classify(std::move(key)); },
            [this] { ++changes; });
    }
};

QStringList numberedTitles(int count)
{
    QStringList titles;
    for (int i = 0; i < count; ++i)
        titles.append(QStringLiteral("Topic %1").arg(i, 2, 10, QLatin1Char('0')));
    return titles;
}

} // namespace

TEST_F(RefinerFixture, RefinesOpenTitlesAndAnswersColoursByKey)
{
    model.answers = {{QStringLiteral("board meeting"), TitleColorKind::leadership}};
    schedule({QStringLiteral("Board  Meeting"), QStringLiteral("Team sync"), QStringLiteral("Garden chat")});

    // Only the titles the table leaves open are asked about, in sorted order;
    // the run ends by itself, and a refusal is skipped.
    EXPECT_EQ(model.requests, (QStringList{QStringLiteral("board meeting"), QStringLiteral("garden chat")}));
    EXPECT_EQ(refiner.task(), nullptr);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(refiner.color(QStringLiteral("BOARD meeting")), QStringLiteral("E17C60"));
    EXPECT_EQ(refiner.color(QStringLiteral("Team sync")), QStringLiteral("4A94EB"));
    EXPECT_EQ(refiner.color(QStringLiteral("Garden chat")), QStringLiteral("4A94EB"));
    EXPECT_EQ(refiner.color(QStringLiteral("Lunch")), QStringLiteral("A3B840"));
}

TEST_F(RefinerFixture, SameTitleSetStartsNoNewRun)
{
    model.holdAnswers = true;
    schedule({QStringLiteral("Beta"), QStringLiteral("Alpha")});
    const auto run = refiner.task();
    ASSERT_NE(run, nullptr);

    schedule({QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("BETA")});
    EXPECT_EQ(refiner.task(), run);
    EXPECT_FALSE(run->isCancelled());
    model.releaseAll();
    EXPECT_EQ(model.requests, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    EXPECT_TRUE(run->hasEnded());
}

TEST_F(RefinerFixture, RunClassifiesAtMostTwentyFourKeys)
{
    model.answers = {{QStringLiteral("topic 00"), TitleColorKind::focus}};
    schedule(numberedTitles(30));
    ASSERT_EQ(model.requests.size(), 24);
    EXPECT_EQ(model.requests.front(), QStringLiteral("topic 00"));
    EXPECT_EQ(model.requests.back(), QStringLiteral("topic 23"));

    // The same set waits; after a pause the six untried and the failed ones
    // are eligible again, but the answered one is not.
    schedule(numberedTitles(30));
    EXPECT_EQ(model.requests.size(), 24);
    QCoro::waitFor(refiner.pauseAndDrain());
    model.requests.clear();
    schedule(numberedTitles(30));
    ASSERT_EQ(model.requests.size(), 24);
    EXPECT_EQ(model.requests.front(), QStringLiteral("topic 01"));
    EXPECT_EQ(refiner.values().at(QStringLiteral("topic 00")), TitleColorKind::focus);
}

TEST_F(RefinerFixture, NewTitleSetSupersedesTheRunInFlight)
{
    model.holdAnswers = true;
    model.answers = {{QStringLiteral("alpha"), TitleColorKind::people}, {QStringLiteral("beta"), TitleColorKind::focus}};
    schedule({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    const auto first = refiner.task();
    ASSERT_EQ(model.heldCount(), 1);

    // Superseded while "alpha" is in flight; the new run waits for the old one.
    schedule({QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")});
    const auto second = refiner.task();
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(model.heldCount(), 1);

    // The late answer is dropped; only then does the new run ask anything.
    model.releaseNext();
    EXPECT_TRUE(first->hasEnded());
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(refiner.values().contains(QStringLiteral("alpha")));
    EXPECT_EQ(model.heldCount(), 1);

    model.releaseAll();
    EXPECT_EQ(model.requests, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));
    EXPECT_EQ(refiner.values().at(QStringLiteral("beta")), TitleColorKind::focus);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(refiner.task(), nullptr);
    EXPECT_TRUE(second->hasEnded());

    // A dropped answer leaves its key tried; a failure of the current run too.
    schedule({QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma"), QStringLiteral("Delta")});
    model.releaseAll();
    EXPECT_EQ(model.requests.mid(3), QStringList{QStringLiteral("delta")});
}

TEST_F(RefinerFixture, FailureOfASupersededRunReturnsTheKeyToTheUntriedPool)
{
    model.holdAnswers = true;
    schedule({QStringLiteral("Alpha")});
    schedule({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    model.releaseAll(); // both fail; "alpha" after its run was superseded
    EXPECT_EQ(model.requests, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));

    model.answers = {{QStringLiteral("alpha"), TitleColorKind::daily}};
    schedule({QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")});
    model.releaseAll();
    EXPECT_EQ(model.requests.mid(2), (QStringList{QStringLiteral("alpha"), QStringLiteral("gamma")}));
    EXPECT_EQ(refiner.color(QStringLiteral("alpha")), QStringLiteral("39B77D"));
}

TEST_F(RefinerFixture, DisabledScheduleCancelsAndSameTitlesEnabledRestarts)
{
    model.holdAnswers = true;
    schedule({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    const auto run = refiner.task();
    schedule({QStringLiteral("Alpha"), QStringLiteral("Beta")}, false);
    EXPECT_EQ(refiner.task(), nullptr);
    EXPECT_TRUE(run->isCancelled());
    EXPECT_FALSE(run->hasEnded()); // still waiting for its call
    EXPECT_EQ(model.heldCount(), 1);

    schedule({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    const auto restarted = refiner.task();
    ASSERT_NE(restarted, nullptr);
    EXPECT_NE(restarted, run);
    model.releaseAll();
    EXPECT_EQ(model.requests, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    EXPECT_TRUE(restarted->hasEnded());
    EXPECT_EQ(refiner.task(), nullptr);
}

TEST_F(RefinerFixture, KnownKindsAreStoredAndNeverAsked)
{
    model.holdAnswers = true;
    schedule({QStringLiteral("Alpha"), QStringLiteral("Beta")}, true, {{QStringLiteral("alpha"), TitleColorKind::lunch}});
    EXPECT_EQ(refiner.color(QStringLiteral("ALPHA")), QStringLiteral("A3B840"));
    model.releaseAll();
    EXPECT_EQ(model.requests, QStringList{QStringLiteral("beta")});

    // Known kinds merge on every call, even when the set is unchanged, and
    // keys outside a new set are forgotten.
    schedule({QStringLiteral("Alpha"), QStringLiteral("Beta")}, true, {{QStringLiteral("alpha"), TitleColorKind::focus}});
    EXPECT_EQ(refiner.values().at(QStringLiteral("alpha")), TitleColorKind::focus);
    schedule({QStringLiteral("Beta")});
    EXPECT_FALSE(refiner.values().contains(QStringLiteral("alpha")));
}

TEST_F(RefinerFixture, PauseAndDrainWaitsForTheRunInFlight)
{
    model.holdAnswers = true;
    model.answers = {{QStringLiteral("alpha"), TitleColorKind::people}};
    schedule({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    auto drained = refiner.pauseAndDrain();
    EXPECT_FALSE(drained.isReady());
    EXPECT_EQ(refiner.task(), nullptr);

    model.releaseNext();
    EXPECT_TRUE(drained.isReady());
    EXPECT_EQ(model.heldCount(), 0); // no further call after the pause
    EXPECT_TRUE(refiner.values().empty());

    // The next schedule of the same titles starts a fresh run.
    model.holdAnswers = false;
    schedule({QStringLiteral("Alpha"), QStringLiteral("Beta")});
    EXPECT_EQ(refiner.values().at(QStringLiteral("alpha")), TitleColorKind::people);
    QCoro::waitFor(refiner.pauseAndDrain());
    EXPECT_EQ(refiner.task(), nullptr);
}

TEST_F(RefinerFixture, StopForgetsAnswers)
{
    model.answers = {{QStringLiteral("garden chat"), TitleColorKind::people}};
    schedule({QStringLiteral("Garden chat")});
    EXPECT_EQ(refiner.color(QStringLiteral("Garden chat")), QStringLiteral("A76BE7"));
    refiner.stop();
    EXPECT_TRUE(refiner.values().empty());
    EXPECT_EQ(refiner.color(QStringLiteral("Garden chat")), QStringLiteral("4A94EB"));
    EXPECT_EQ(refiner.color(QStringLiteral("Daily")), QStringLiteral("39B77D"));
}

TEST(TitleColorRefiner, RunOutlivingItsRefinerEndsQuietly)
{
    MemoryTitleKindClassifier model({{QStringLiteral("alpha"), TitleColorKind::people}});
    model.holdAnswers = true;
    int changes = 0;
    std::shared_ptr<RefinementRun> run;
    {
        TitleColorRefiner refiner;
        refiner.schedule({QStringLiteral("Alpha"), QStringLiteral("Beta")}, true, {},
            [&](QString key) { return model.classify(std::move(key)); }, [&] { ++changes; });
        run = refiner.task();
    }
    model.releaseNext();
    EXPECT_TRUE(run->hasEnded());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(model.requests, QStringList{QStringLiteral("alpha")});
}
