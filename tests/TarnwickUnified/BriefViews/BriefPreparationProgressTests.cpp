/*
 * Tests the row that tells how far the brief of one meeting has come: waiting in the queue, being
 * prepared, or nothing to show. Changes are made on the feature, through its queue, running
 * meeting, steps and start time, and the row must follow without being told. The wording is also
 * checked directly through functions that need no row. The last test renders the running row and
 * counts its light pixels.
 */
#include "BriefViews/BriefPreparationProgress.h"

#include "TarnwickUnified/BriefViews/BriefChromeRendering.h"
#include "TarnwickUnified/Briefs/BriefFeatureHostFake.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefRemainingTime.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A brief feature over the fake host, the app model the row reads its clock
// from, and the row of meeting "b".
struct ProgressRig {
    // Members are destroyed in reverse order, so the window and its row go before the feature and
    // the clock that the row was given.
    TimelineModel timeline{{}};
    BriefFeatureRig briefs;
    BriefFeature& feature = briefs.make();
    QWidget window;
    // The window is the parent and deletes the row, so the rig holds only a bare pointer.
    BriefPreparationProgress* row = new BriefPreparationProgress(feature, timeline.model->clock(), QStringLiteral("b"), &window);

    ProgressRig()
    {
        window.setPalette(darkReaderPalette());
        window.resize(360, 200);
    }
    // Runs while the members still exist, since a destructor's body comes before their
    // destruction.
    ~ProgressRig() { briefs.settle(); }

    // Gives the feature a whole new queue in the order of the ids; an empty list clears it.
    void queue(std::initializer_list<const char*> ids)
    {
        std::vector<PreparationRequest> requests;
        for (const char* id : ids)
            requests.push_back({.event = budgetReview(QString::fromLatin1(id)), .reason = QStringLiteral("Automatic")});
        feature.setQueue(std::move(requests));
    }
    // Searches by the visible label and also finds hidden buttons, so a result does not prove that
    // the button is on show. Null when no label matches.
    BriefChromeButton* button(const QString& label) const
    {
        for (auto* found : row->findChildren<BriefChromeButton*>())
            if (found->label() == label)
                return found;
        return nullptr;
    }
};

// A fixed start in seconds, so that the elapsed times in the texts do not depend on the real
// clock.
const Instant progressStart{800'000'000};

} // namespace

TEST(BriefPreparationProgress, AQueuedMeetingSaysWhyItWaits)
{
    // Positions count from 1. A storage pause outranks everything else, even the first place.
    // "Yours is next." needs both the first place and another meeting running; without the latter
    // the general line is used.
    struct Case {
        const char* name;
        bool diskPaused;
        int position;
        bool anotherRunning;
        QString line;
    } cases[] = {
        {"next after the running one", false, 1, true, QStringLiteral("Yours is next.")},
        {"first with nothing running", false, 1, false, QStringLiteral("Waiting to prepare your brief.")},
        {"second", false, 2, true, QStringLiteral("Waiting to prepare your brief.")},
        {"storage paused, first", true, 1, true, QStringLiteral("Waiting for storage recovery.")},
        {"storage paused, third", true, 3, false, QStringLiteral("Waiting for storage recovery.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BriefPreparationProgress::queuedLine(c.diskPaused, c.position, c.anotherRunning), c.line) << c.name;
}

TEST(BriefPreparationProgress, StepLinesCarryTheTimeEachStepEndedAndNoneWithoutAStart)
{
    // 65 seconds after the start reads "1m 5s". The second step is dated 3 seconds before the
    // start and must read "0s", not a negative time.
    const std::vector<BriefProgressStep> steps{
        {.label = QStringLiteral("Reading the calendar"), .date = progressStart + 65},
        {.label = QStringLiteral("Early"), .date = progressStart - 3},
    };
    EXPECT_EQ(BriefPreparationProgress::stepLines(progressStart, steps),
        (QStringList{QStringLiteral("1m 5s · Reading the calendar"), QStringLiteral("0s · Early")}));
    EXPECT_TRUE(BriefPreparationProgress::stepLines(std::nullopt, steps).isEmpty());
    // With no steps so far there is still a line to show.
    EXPECT_EQ(BriefPreparationProgress::currentStep({}), QStringLiteral("Checking providers…"));
}

TEST(BriefPreparationProgress, FollowsTheFeatureFromQueuedToRunningToGone)
{
    ProgressRig rig;
    rig.window.show();
    EXPECT_EQ(rig.row->state(), BriefPreparationProgress::State::none);
    EXPECT_TRUE(rig.row->isHidden()) << "no row, no space";

    // Another meeting runs and "b" is first in the queue, which together give "Yours is next."
    rig.feature.setRunning(QStringLiteral("a"));
    rig.queue({"b"});
    EXPECT_EQ(rig.row->state(), BriefPreparationProgress::State::queued);
    EXPECT_FALSE(rig.row->isHidden());
    EXPECT_EQ(rig.row->queuedText(), QStringLiteral("Yours is next."));
    EXPECT_FALSE(rig.row->findChild<QWidget*>(BriefPreparationProgress::queuedRowName)->isHidden());
    EXPECT_TRUE(rig.row->findChild<QWidget*>(BriefPreparationProgress::preparingRowName)->isHidden());
    // The pause changes only the wording; the row stays queued, and the old line is free to return
    // once it ends.
    rig.feature.setDiskPaused(true);
    EXPECT_EQ(rig.row->queuedText(), QStringLiteral("Waiting for storage recovery."));
    rig.feature.setDiskPaused(false);

    // The meeting leaves the queue before it runs, so the two states do not overlap.
    rig.queue({});
    rig.feature.setRunning(QStringLiteral("b"));
    EXPECT_EQ(rig.row->state(), BriefPreparationProgress::State::running);
    EXPECT_EQ(rig.row->currentStepText(), QStringLiteral("Checking providers…"));
    EXPECT_TRUE(rig.row->findChild<QWidget*>(BriefPreparationProgress::queuedRowName)->isHidden());
    rig.feature.setProgressSteps({{.label = QStringLiteral("Reading the calendar"), .date = progressStart + 65}});
    EXPECT_TRUE(rig.row->stepLinesShown().isEmpty()) << "no start yet";
    EXPECT_TRUE(rig.row->remainingTime().isHidden());
    // The step was set before the start was known. Setting the start must bring up its line and
    // the remaining time without the steps being sent again.
    rig.feature.setGenerationStartedAt(progressStart);
    EXPECT_EQ(rig.row->stepLinesShown(), QStringList{QStringLiteral("1m 5s · Reading the calendar")});
    EXPECT_FALSE(rig.row->remainingTime().isHidden());

    rig.feature.setRunning(std::nullopt);
    EXPECT_EQ(rig.row->state(), BriefPreparationProgress::State::none);
    EXPECT_TRUE(rig.row->isHidden());
}

TEST(BriefPreparationProgress, CancelQueuedCancelsOnlyTheRowsOwnMeeting)
{
    ProgressRig rig;
    rig.queue({"a", "b", "c"});
    // The button is looked up again and dereferenced on the next line, so a missing one must stop
    // the test here.
    ASSERT_NE(rig.button(QStringLiteral("Cancel queued")), nullptr);
    rig.button(QStringLiteral("Cancel queued"))->click();
    EXPECT_EQ(rig.feature.queuePosition(QStringLiteral("a")), 1);
    EXPECT_EQ(rig.feature.queuePosition(QStringLiteral("b")), std::nullopt);
    // "c" moves up from 3 to 2, while "a" keeps its place.
    EXPECT_EQ(rig.feature.queuePosition(QStringLiteral("c")), 2);
    EXPECT_EQ(rig.row->state(), BriefPreparationProgress::State::none);
}

TEST(BriefPreparationProgress, TheRunningRowWithItsStepsRendersOffScreen)
{
    ProgressRig rig;
    rig.feature.setGenerationWriter(BriefWriter::claude);
    rig.feature.setRunning(QStringLiteral("b"));
    rig.feature.setGenerationStartedAt(progressStart);
    rig.feature.setProgress(QStringLiteral("Reading the calendar"));
    // The later text replaces the earlier as the current step. It is separate from the list of
    // steps set next, whose last entry is "Checking sources".
    rig.feature.setProgress(QStringLiteral("Writing the brief"));
    rig.feature.setProgressSteps({{.label = QStringLiteral("Reading the calendar"), .date = progressStart + 65},
        {.label = QStringLiteral("Checking sources"), .date = progressStart + 80}});
    rig.window.show();
    rig.window.layout();
    // Takes the hinted height but at least 360 in width, since expandedTo keeps the larger value
    // in each direction.
    rig.row->resize(rig.row->sizeHint().expandedTo(QSize(360, 0)));

    EXPECT_EQ(rig.row->currentStepText(), QStringLiteral("Writing the brief"));
    EXPECT_EQ(rig.row->stepLinesShown().size(), 2);
    QWidget* running = rig.row->findChild<QWidget*>(BriefPreparationProgress::preparingRowName);
    ASSERT_NE(running, nullptr);
    EXPECT_FALSE(running->isHidden());

    const QImage image = renderOver(*rig.row, QColor(20, 22, 28));
    QTemporaryDir folder;
    ASSERT_TRUE(saveRender(image, folder.path(), QStringLiteral("brief-preparing-status.png")));
    // The backdrop has a lightness of 24, far below the limit of 90, so only drawn content counts.
    const auto light = [](const QColor& c) { return c.lightness() > 90; };
    // The image is split at 40 pixels from the top, so that a full header cannot make up for
    // missing step lines below it.
    const int headerInk = countPixels(image, QRect(0, 0, image.width(), 40), light);
    const int stepInk = countPixels(image, QRect(0, 40, image.width(), image.height() - 40), light);
    EXPECT_GT(headerInk, 40) << "indicator, title and Cancel";
    EXPECT_GT(stepInk, 80) << "the current step and two step lines";
    // The least height is 3 × 14 + 20 = 62 pixels.
    EXPECT_GE(image.height(), 3 * 14 + 20) << "three text lines and the padding";
}
