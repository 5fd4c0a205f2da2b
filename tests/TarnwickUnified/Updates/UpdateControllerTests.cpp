/*
 * Drives an UpdateController over an update framework held in memory. The tests check when it
 * starts, how it mirrors the framework's switches, and how it keeps a relaunch waiting until the
 * program's edits are saved. make() builds a controller and remembers the framework handed to it,
 * running() also starts it, and FakeSaving decides whether a requested installation resumes,
 * pauses or waits. Where an outcome may need the event loop, settle() runs between the action and
 * the check. The last two tests read the same states through the settings view.
 */
#include "Updates/UpdateController.h"
#include "Updates/UpdateSettingsView.h"

#include "MemoryUpdateFramework.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Keys = UpdateConfiguration::Keys;

// Several passes, because handling one event can queue another. It does not wait for time to pass,
// so a timer that is not yet due may still be outstanding afterwards.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The relaunch preparation with an answer the test sets, and an optional
// hold until the test releases it.
struct FakeSaving {
    // Read when the hold is over, so the value at the release is the answer given.
    bool saves = true;
    int runs = 0;
    // May be changed while a run is under way; the loop in run() looks at it again about every
    // millisecond.
    bool held = false;

    // Counts the run before anything else, so a save still on hold is already visible in runs.
    // Without a hold it finishes without waiting at all.
    QCoro::Task<bool> run()
    {
        ++runs;
        while (held)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return saves;
    }
    // The callable points back at this object, which therefore has to outlive the controller that
    // receives it.
    UpdateController::Preparation preparation()
    {
        return [this] { return run(); };
    }
};

class UpdateControllerTest : public ::testing::Test {
protected:
    // A second call in the same test destroys the controller made before, so references to the
    // earlier one end there and m_framework speaks of the newer framework.
    UpdateController& make(QVariantMap info = publicBuild())
    {
        auto framework = std::make_unique<MemoryUpdateFramework>();
        // Taken before ownership moves into the options; it is the test's only way to play the
        // framework's side.
        m_framework = framework.get();
        m_controller = std::make_unique<UpdateController>(UpdateController::Options{
            .framework = std::move(framework),
            .bundleInfo = [info] { return info; },
            .showPausedAlert = [this] { ++m_alerts; },
        });
        return *m_controller;
    }
    // Later changes to m_saving still count, because its fields are read when an installation asks
    // for the save and not at the start.
    UpdateController& running()
    {
        UpdateController& controller = make();
        controller.start(true, m_saving.preparation());
        settle();
        return controller;
    }

    // Declared ahead of m_controller and so destroyed after it, which keeps the preparation's
    // pointer valid for the controller's whole life.
    FakeSaving m_saving;
    MemoryUpdateFramework* m_framework = nullptr;
    std::unique_ptr<UpdateController> m_controller;
    int m_alerts = 0;
};

} // namespace

TEST_F(UpdateControllerTest, StartsOnlyEnabledWithAValidConfiguration)
{
    // A build left to the package manager: the local preview, and no updater.
    QVariantMap packaged = publicBuild();
    // The only difference from a build that may update itself, so this one value is what keeps the
    // updater from being made.
    packaged[Keys::distribution] = QStringLiteral("system");
    UpdateController& preview = make(packaged);
    preview.start(true, m_saving.preparation());
    settle();
    EXPECT_FALSE(preview.available());
    EXPECT_EQ(preview.status(), UpdateController::localPreviewStatus);
    EXPECT_EQ(m_framework->delegate, nullptr) << "no updater is made";
    EXPECT_EQ(preview.feedURLString(), std::nullopt);
    // Without an updater the request is dropped: the framework's counter stays at 0.
    preview.checkForUpdates();
    EXPECT_EQ(m_framework->checksForUpdates, 0);

    // Not enabled (a demo or check run) records nothing: a later start runs.
    UpdateController& later = make();
    later.start(false, m_saving.preparation());
    EXPECT_FALSE(later.available());
    later.start(true, m_saving.preparation());
    // Checked without settle(), so the controller has to be available by the time start() returns.
    EXPECT_TRUE(later.available());
    EXPECT_EQ(later.status(), UpdateController::runningStatus);
    EXPECT_EQ(m_framework->starts, 1);
    EXPECT_EQ(later.feedURLString(), QString::fromLatin1(UpdateConfiguration::standardFeedAddress));
    later.start(true, m_saving.preparation());
    EXPECT_EQ(m_framework->starts, 1) << "started once";
}

TEST_F(UpdateControllerTest, TheDefaultFrameworkOfThisSystemLeavesUpdatesUnavailable)
{
    // No framework is passed in. The same build information starts an updater in the test above,
    // so the default framework makes the difference.
    UpdateController controller({.bundleInfo = [] { return publicBuild(); }});
    controller.start(true, m_saving.preparation());
    EXPECT_FALSE(controller.available());
    EXPECT_EQ(controller.status(), UpdateController::localPreviewStatus);
}

TEST_F(UpdateControllerTest, MirrorsTheFrameworkAndWritesSwitchesBack)
{
    UpdateController& controller = running();
    EXPECT_TRUE(controller.canCheck());
    EXPECT_TRUE(controller.automaticallyChecks());
    EXPECT_FALSE(controller.automaticallyDownloads());
    EXPECT_EQ(m_framework->checksWrites, 0) << "the values read at start are not written back";

    // Goes straight through to the framework and accounts for the single write counted in
    // downloadsWrites further down.
    controller.setAutomaticallyDownloads(true);
    EXPECT_TRUE(m_framework->downloads);
    Q_EMIT m_framework->canCheckForUpdatesChanged(false);
    // The signal's argument is what counts here: the fake's own field still says true when it is
    // sent. Taking over the new value makes the controller write it back once, hence one entry in
    // checksWrites.
    Q_EMIT m_framework->automaticallyChecksForUpdatesChanged(false);
    Q_EMIT m_framework->automaticallyDownloadsUpdatesChanged(true); // equal: ignored
    settle();
    EXPECT_FALSE(controller.canCheck());
    EXPECT_FALSE(controller.automaticallyChecks());
    EXPECT_EQ(m_framework->checksWrites, 1);
    EXPECT_EQ(m_framework->downloadsWrites, 1);

    controller.checkForUpdates();
    EXPECT_EQ(m_framework->checksForUpdates, 0) << "the framework cannot check now";
    // The refused request is not kept for later: after this signal a new call is needed, and the
    // count goes to 1 and not 2.
    Q_EMIT m_framework->canCheckForUpdatesChanged(true);
    settle();
    controller.checkForUpdates();
    EXPECT_EQ(m_framework->checksForUpdates, 1);
}

TEST_F(UpdateControllerTest, TheRelaunchWaitsUntilEditsAreSaved)
{
    UpdateController& controller = running();
    // Set before the installation is asked for, so the save is still open at each check up to the
    // release.
    m_saving.held = true;
    EXPECT_TRUE(m_framework->installUpdate()) << "every relaunch is postponed";
    EXPECT_EQ(m_framework->installations, 0) << "nothing resumes within the framework's question";
    EXPECT_TRUE(controller.preparingInstallation());
    settle();
    EXPECT_EQ(m_saving.runs, 1);
    EXPECT_EQ(m_framework->installations, 0) << "still saving";

    // A second installation meanwhile replaces the first and joins the save.
    m_framework->installUpdate();
    m_saving.held = false;
    // Waits for events instead of calling settle(), because the held save polls with a timer of
    // one millisecond that five quick passes could miss.
    while (controller.preparingInstallation())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(m_saving.runs, 1);
    // Two installations were asked for and one save was run; the callback of the first is dropped
    // without being called.
    EXPECT_EQ(m_framework->installations, 1) << "only the newest installation resumes";
    EXPECT_FALSE(controller.installationPending());
    EXPECT_FALSE(controller.installationPaused());
    EXPECT_EQ(controller.status(), UpdateController::runningStatus);
    EXPECT_EQ(m_alerts, 0);
}

TEST_F(UpdateControllerTest, AFailedSavePausesAndTheCheckRetries)
{
    UpdateController& controller = running();
    // The save runs to its end but answers no, which is a different case from a save that is still
    // on hold.
    m_saving.saves = false;
    m_framework->installUpdate();
    settle();
    EXPECT_TRUE(controller.installationPaused());
    // Paused does not mean given up: the installation stays pending, and that is what a retry
    // picks up.
    EXPECT_TRUE(controller.installationPending());
    EXPECT_EQ(controller.status(), UpdateController::pausedStatus);
    EXPECT_EQ(m_alerts, 1);
    EXPECT_EQ(m_framework->installations, 0);

    // Retrying fails again: the alert again, still pending.
    controller.checkForUpdates();
    settle();
    EXPECT_EQ(m_saving.runs, 2);
    EXPECT_EQ(m_alerts, 2);
    EXPECT_EQ(m_framework->checksForUpdates, 0) << "the check retries instead of checking";

    // The save error dealt with, the retry installs.
    m_saving.saves = true;
    controller.checkForUpdates();
    settle();
    EXPECT_FALSE(controller.installationPaused());
    EXPECT_EQ(m_framework->installations, 1);
    // A successful retry raises no alert, so the count stays where the second failure left it.
    EXPECT_EQ(m_alerts, 2);

    controller.checkForUpdates();
    EXPECT_EQ(m_framework->checksForUpdates, 1) << "checking again is a check";
}

TEST_F(UpdateControllerTest, WithoutAPreparationNothingIsSaidToBeSaved)
{
    UpdateController& controller = make();
    // An empty preparation counts as a save that did not succeed: the installation pauses and does
    // not go ahead with edits in an unknown state.
    controller.start(true, {});
    m_framework->installUpdate();
    settle();
    EXPECT_TRUE(controller.installationPaused());
    EXPECT_EQ(m_framework->installations, 0);
}

TEST_F(UpdateControllerTest, TheSettingsSectionShowsOnlyTheCaptionInALocalPreview)
{
    // An empty map lacks every key of a build that may update itself, which leads to the same
    // preview as a packaged build.
    UpdateController& preview = make({});
    preview.start(true, m_saving.preparation());
    UpdateSettingsView view(preview);
    EXPECT_EQ(view.statusLabel()->text(), UpdateController::localPreviewStatus);
    // Asks isHidden() and not isVisible(), because the view itself is never shown and isVisible()
    // would be false for each child whatever the view decided.
    EXPECT_TRUE(view.automaticChecksToggle()->isHidden());
    EXPECT_TRUE(view.automaticDownloadsToggle()->isHidden());
    EXPECT_TRUE(view.checkButton()->isHidden());

    // In a column wider than the caption's text the caption takes the whole
    // width, and as many lines as it needs there: none is cut off.
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    // Without this the layout's default margins would make the caption narrower than the column,
    // and the widths compared below would differ.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* placed = new UpdateSettingsView(preview, &column);
    layout->addWidget(placed);
    for (const int width : {468, 200, 120}) {
        SCOPED_TRACE(width);
        // As the settings group's column places it.
        column.resize(width, column.heightForWidth(width));
        // Showing the column and handling events lets the layout place the caption before its size
        // is read.
        column.show();
        QCoreApplication::processEvents();
        const QLabel* caption = placed->statusLabel();
        EXPECT_EQ(caption->width(), width);
        // At 120 the text wraps into more lines than at 468, so the height needed is worked out
        // anew from the width the caption really has.
        EXPECT_GE(caption->height(), caption->heightForWidth(caption->width()));
    }
}

TEST_F(UpdateControllerTest, TheSettingsSectionFollowsTheControllerAndRetriesAPausedInstallation)
{
    UpdateController& controller = running();
    UpdateSettingsView view(controller);
    EXPECT_EQ(view.statusLabel()->text(), UpdateController::runningStatus);
    EXPECT_FALSE(view.checkButton()->isHidden());
    EXPECT_TRUE(view.automaticChecksToggle()->isChecked());
    EXPECT_EQ(view.checkButton()->text(), QStringLiteral("Check for Updates…"));

    // Clicking runs the same path as a user's click, from the toggle through the controller to the
    // framework.
    view.automaticDownloadsToggle()->click();
    EXPECT_TRUE(m_framework->downloads) << "a toggle writes the switch through";
    // Stays in force to the end of the test, so the button's being enabled later on can only come
    // from the paused installation.
    Q_EMIT m_framework->canCheckForUpdatesChanged(false);
    settle();
    EXPECT_FALSE(view.checkButton()->isEnabled());

    m_saving.saves = false;
    m_framework->installUpdate();
    settle();
    EXPECT_EQ(view.checkButton()->text(), QStringLiteral("Retry Update Installation…"));
    EXPECT_TRUE(view.checkButton()->isEnabled()) << "a paused installation can be retried although no check can run";
    EXPECT_EQ(view.statusLabel()->text(), UpdateController::pausedStatus);
    m_saving.saves = true;
    // The same button now starts the save again; once that succeeds nothing is pending and the
    // ordinary caption returns.
    view.checkButton()->click();
    settle();
    EXPECT_EQ(m_framework->installations, 1);
    EXPECT_EQ(view.checkButton()->text(), QStringLiteral("Check for Updates…"));
}
