/*
 * Drives the model's lifecycle through start, system signals, update preparation and stop, and
 * checks when calendars are read, when the brief features pause and resume, and whether edits are
 * saved. started() builds a model with one readable calendar and starts it, so its tests begin
 * after the first read. Signals come in through m_system, and timers run when a test advances
 * m_scheduler, which lets the tests pin delays down to hundredths of a second. The later tests
 * follow the save path: prepareForUpdate drains what is queued and answers whether all of it was
 * saved, and stop flushes the settings.
 */
#include "AppModel/ModelLifecycle.h"
#include "AppModel/AdaptiveFeatures.h"
#include "AppModel/SettingsPersistence.h"
#include "AdaptiveStorage/AdaptiveEdits.h"
#include "AdaptiveStorage/PrepHistoryStore.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/PreferencesStore.h"
#include "TestSupport/RecordingBriefFeature.h"
#include "Briefs/MemoryMorningBriefFeature.h"

#include "AppModelFixture.h"
#include "AppModel/PreparationLifecycle.h"
#include "TestSupport/AwaitTask.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/ModelMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

CalendarReadResult oneCalendar()
{
    CalendarReadResult result;
    result.calendars = {CalendarInfo{.id = "work", .title = "Work", .account = "Work", .color = "AA0000"}};
    return result;
}

} // namespace

class ModelLifecycleTest : public AppModelTest {
protected:
    // The source gets its permission and result before start(), because start() reads at once:
    // m_source->reads is already 1 when this returns.
    AppModel& started(ModelParts parts = {})
    {
        AppModel& model = make(std::move(parts));
        m_source->permissionState = CalendarPermission::fullAccess;
        m_source->result = oneCalendar();
        model.lifecycle().start();
        return model;
    }
    // Throws std::bad_cast if the model was built with another brief feature. The reference ends
    // with m_model, so each use asks for it again.
    RecordingBriefFeature& brief() { return dynamic_cast<RecordingBriefFeature&>(m_model->briefFeature()); }
    MemoryMorningBriefFeature& morning()
    {
        return dynamic_cast<MemoryMorningBriefFeature&>(m_model->morning().feature());
    }
};

// Starting works once in a model's life. A second start() while running adds neither a read nor an
// observer, and a start() after stop() leaves everything off.
TEST_F(ModelLifecycleTest, StartsOnceAndNeverAfterStop)
{
    AppModel& model = started();
    EXPECT_EQ(m_source->reads, 1);
    EXPECT_TRUE(model.backgroundStarted());
    EXPECT_TRUE(model.lifecycle().tickArmed());
    EXPECT_EQ(model.lifecycle().observationCount(), 5u);
    EXPECT_TRUE(model.lifecycle().networkObserved());

    model.lifecycle().start();
    EXPECT_EQ(m_source->reads, 1);
    // Still one observer each after the second start(), so no signal would be handled twice.
    EXPECT_EQ(m_system.calendarStore.observationCount(), 1);
    EXPECT_EQ(m_system.sleepWake.observationCount(), 1);

    model.lifecycle().stop();
    EXPECT_FALSE(model.backgroundStarted());
    EXPECT_FALSE(model.lifecycle().tickArmed());
    EXPECT_EQ(m_system.calendarStore.observationCount(), 0);
    EXPECT_EQ(m_system.network.observationCount(), 0);
    model.lifecycle().start();
    EXPECT_EQ(m_source->reads, 1);
    EXPECT_EQ(m_system.calendarStore.observationCount(), 0);
    EXPECT_EQ(m_scheduler->pendingCount(), 0) << "no timer is left after stop";
}

TEST_F(ModelLifecycleTest, ACheckRunStartsWithoutPreparationOrNetworkWatch)
{
    AppModel& model = started({.checkRun = true});
    EXPECT_TRUE(model.backgroundStarted());
    // The first check asks the lifecycle and the next asks the network source itself, so a watch
    // that one of them failed to report would still show.
    EXPECT_FALSE(model.lifecycle().networkObserved());
    EXPECT_EQ(m_system.network.observationCount(), 0);
}

TEST_F(ModelLifecycleTest, NotificationsInQuickSuccessionCauseOneRead)
{
    started();
    // The read made by start() is already in this count.
    const int before = m_source->reads;
    m_system.calendarStore.notify();
    m_scheduler->advance(0.1);
    m_system.timeZone.notify();
    m_scheduler->advance(0.1);
    m_system.activation.notify();
    m_system.clockSet.notify();
    // Counted from the first notice, the others come at 0.1, 0.2 and 0.2 s. There is no read at
    // 0.54 s and one at 0.56 s, so the wait starts again with each notice and lasts between 0.34
    // and 0.36 s after the last. Counted from the first notice, the read would have come by 0.36
    // s.
    m_scheduler->advance(0.34);
    EXPECT_EQ(m_source->reads, before);
    m_scheduler->advance(0.02);
    EXPECT_EQ(m_source->reads, before + 1);
}

TEST_F(ModelLifecycleTest, EachClockSetAndEachSleepWakePairCausesOneRead)
{
    AppModel& model = started();
    int before = m_source->reads;
    m_system.clockSet.notify();
    // A full second is well past the quiet time, so this read is finished before the next signal
    // and the two are not merged.
    m_scheduler->advance(1);
    EXPECT_EQ(m_source->reads, before + 1);

    before = m_source->reads;
    // The clock moves on without the model being told. currentDate() is checked before the
    // scheduler advances, so the new time must come from the handling of the sleep and wake and
    // not from the delayed read.
    m_clock->date = start + 3600;
    m_system.sleepWake.sleep();
    EXPECT_TRUE(model.lifecycle().preparationSleeping());
    m_system.sleepWake.wake();
    EXPECT_FALSE(model.lifecycle().preparationSleeping());
    EXPECT_EQ(model.currentDate(), start + 3600) << "the presented time jumped to now before the read";
    m_scheduler->advance(1);
    EXPECT_EQ(m_source->reads, before + 1);
}

TEST_F(ModelLifecycleTest, NetworkLossPausesAndOneGoodReportResumesOnce)
{
    AppModel& model = started();
    m_system.network.setOnline(false);
    EXPECT_EQ(brief().environmentPauses, 1);
    EXPECT_FALSE(model.lifecycle().preparationOnline());

    // Waking while still offline keeps everything paused.
    m_system.sleepWake.sleep();
    m_system.sleepWake.wake();
    EXPECT_EQ(brief().environmentResumes, 0);
    EXPECT_FALSE(model.lifecycle().recoveryPending());

    // Lets any read asked for by the wake run before the count is taken, so the one extra read
    // below belongs to the good network report.
    m_scheduler->advance(1);
    const int reads = m_source->reads;
    m_system.network.setOnline(true);
    EXPECT_EQ(brief().environmentResumes, 1);
    EXPECT_TRUE(model.lifecycle().recoveryPending());
    m_system.network.setOnline(true);
    EXPECT_EQ(brief().environmentResumes, 1) << "nothing was paused any more";
    m_scheduler->advance(1);
    EXPECT_EQ(m_source->reads, reads + 1);

    // The good report came at 0 s and one second has passed. At 1 + 58 = 59 s the interrupted work
    // still rests, and at 60 s it resumes, so the recovery lasts a full minute from the report.
    m_scheduler->advance(58);
    EXPECT_EQ(brief().interruptedResumes, 0);
    m_scheduler->advance(1);
    EXPECT_EQ(brief().interruptedResumes, 1);
    EXPECT_FALSE(model.lifecycle().recoveryPending());
}

TEST_F(ModelLifecycleTest, TheRecoveryWaitsForOtherWorkBeforeResumingTheMorningBrief)
{
    AppModel& model = started();
    // The morning brief must be busy when the network goes; that is what gives the recovery
    // something to resume.
    morning().isBusy = true;
    m_system.network.setOnline(false);
    EXPECT_EQ(morning().interruptions, 1);
    EXPECT_TRUE(morning().resumeAfterInterruption);
    m_system.network.setOnline(true);

    brief().isRunning = true;
    // The minute is over here, but the other brief is still running. The checks at 65 and 70 s
    // find it so and resume nothing; it ends after that, and the step to 75 s resumes both
    // features. The lifecycle therefore keeps looking again after the minute instead of giving up.
    m_scheduler->advance(60);
    m_scheduler->advance(5);
    m_scheduler->advance(5);
    EXPECT_EQ(morning().manualRefreshes, 0);
    EXPECT_EQ(brief().interruptedResumes, 0);
    brief().isRunning = false;
    m_scheduler->advance(5);
    EXPECT_EQ(morning().manualRefreshes, 1);
    EXPECT_EQ(brief().interruptedResumes, 1);
    EXPECT_FALSE(model.lifecycle().recoveryPending());
    // A further minute shows that the resume happens once and that no timer repeats it.
    m_scheduler->advance(60);
    EXPECT_EQ(morning().manualRefreshes, 1);
}

TEST_F(ModelLifecycleTest, ARecoveryEndingWhileAsleepDoesNothingAndStopCancelsIt)
{
    AppModel& model = started();
    m_system.network.setOnline(false);
    m_system.network.setOnline(true);
    m_system.sleepWake.sleep(); // cancels the recovery
    // Twice the length of a recovery, so one that had only been delayed would show up as well.
    m_scheduler->advance(120);
    EXPECT_EQ(brief().interruptedResumes, 0);

    m_system.sleepWake.wake();
    // Waking with the network up begins a new recovery. It gives stop() something to cancel;
    // without it the check after stop would prove nothing.
    EXPECT_TRUE(model.lifecycle().recoveryPending());
    model.lifecycle().stop();
    m_scheduler->advance(120);
    EXPECT_EQ(brief().interruptedResumes, 0);
    m_system.network.setOnline(false);
    EXPECT_TRUE(model.lifecycle().preparationOnline()) << "after stop nothing changes";
}

TEST_F(ModelLifecycleTest, ASecondStopRepeatsOnlyTheFlush)
{
    AppModel& model = started();
    // Both revisions are compared with their values from before the stop, since starting may
    // already have moved them.
    const qint64 sourceRevision = model.sourceRevision();
    const qint64 prepRevision = model.preparationLifecycle().revision();
    EXPECT_TRUE(model.lifecycle().stop());
    EXPECT_EQ(model.sourceRevision(), sourceRevision + 1);
    EXPECT_EQ(model.preparationLifecycle().revision(), prepRevision + 1);
    EXPECT_EQ(brief().stops, 1);
    // The answer is still true, because no save has failed, while the revisions and the brief's
    // stop count stay as the first stop left them.
    EXPECT_TRUE(model.lifecycle().stop());
    EXPECT_EQ(model.sourceRevision(), sourceRevision + 1);
    EXPECT_EQ(model.preparationLifecycle().revision(), prepRevision + 1);
    EXPECT_EQ(brief().stops, 1);
}

TEST_F(ModelLifecycleTest, AnEditMadeJustBeforeStopIsOnDiskAfterIt)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("settings.json");
    AppModel& model = started({.store = std::make_unique<PreferencesStore>(PreferenceDomain(path))});
    // A drawing change is saved 0.25 s after the last one.
    model.modifySettings([](Settings& s) { s.eventFontSize = 15; });
    // 0.1 s is short of the 0.25 s delay, so the edit is still unsaved. The assert guards this:
    // had the timer already written it, the test would say nothing about stop().
    m_scheduler->advance(0.1);
    ASSERT_TRUE(model.settingsPersistence().pending());
    EXPECT_TRUE(model.lifecycle().stop());
    // A new store on the same path reads the file, so the value cannot come from the model's
    // memory.
    EXPECT_EQ(PreferencesStore(PreferenceDomain(path)).load().settings.eventFontSize, 15);

    // Destroying a model also writes what it still owes.
    AppModel& second = make({.store = std::make_unique<PreferencesStore>(PreferenceDomain(path))});
    second.modifySettings([](Settings& s) { s.eventFontSize = 17; });
    ASSERT_TRUE(second.settingsPersistence().pending());
    // This model was neither started nor stopped, so the write can only come from its destruction.
    // From here on `second` refers to a model that is gone.
    m_model.reset();
    EXPECT_EQ(PreferencesStore(PreferenceDomain(path)).load().settings.eventFontSize, 17);
}

TEST_F(ModelLifecycleTest, AStopWhoseSaveFailsSaysSo)
{
    AppModel& model = started();
    // Set before the edit, so the save fails whether it is tried at once or by the flush in
    // stop().
    m_store->failure = SettingsSaveError{.detail = "disk full"};
    model.modifySettings([](Settings& s) { s.horizon = 600; });
    EXPECT_FALSE(model.lifecycle().stop());
    EXPECT_TRUE(model.settingsPersistence().saveFailure().has_value());
}

TEST_F(ModelLifecycleTest, UpdatePreparationDrainsTheBarrierAndRefusesEditsMeanwhile)
{
    AppModel& model = started();
    // A save that is still running when the preparation starts.
    std::vector<std::coroutine_handle<>> held;
    // HeldResume puts the coroutine's handle into `held` and leaves the save suspended until the
    // test resumes it, so the barrier cannot drain before then.
    model.submitEdit("morning.prompt", [&held]() -> QCoro::Task<PersistenceOutcome> {
        co_await HeldResume{&held};
        co_return Success{};
    });
    settle();

    bool first = false;
    bool second = false;
    // Both answers start as false and are expected to be false, so this count is what tells a
    // preparation that answered from one that has not.
    int finished = 0;
    QCoro::connect(model.lifecycle().prepareForUpdate(), &model, [&](bool ok) { first = ok, ++finished; });
    QCoro::connect(model.lifecycle().prepareForUpdate(), &model, [&](bool ok) { second = ok, ++finished; });
    settle();
    EXPECT_TRUE(model.isPreparingForUpdate());
    EXPECT_EQ(finished, 0);

    bool refused = false;
    bool ran = false;
    // The last argument is called when the edit is not admitted. It is checked without settling,
    // so the refusal must happen inside submitEdit. The operation is dropped and not kept for
    // later, which is why `ran` is still false at the end.
    model.submitEdit("morning.readiness", [&ran]() -> QCoro::Task<PersistenceOutcome> {
        ran = true;
        co_return Success{};
    }, [&refused] { refused = true; });
    EXPECT_TRUE(refused);
    EXPECT_EQ(model.messages().action(),
        "An update or quit is being prepared. Your edit was not submitted; retry when it finishes.");

    ASSERT_EQ(held.size(), 1u);
    // Lets the held save end with Success. That drains the barrier, and both callers get their
    // answer.
    held.front().resume();
    settle();
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(first) << "the refused edit fails the preparation";
    EXPECT_FALSE(second);
    EXPECT_FALSE(ran);
    EXPECT_EQ(model.messages().action(), "A recent edit could not be saved. Retry the edit before updating or quitting.");
    EXPECT_FALSE(model.isPreparingForUpdate());
    EXPECT_EQ(brief().configurationWaits, 1) << "one preparation for both callers";
    EXPECT_EQ(morning().suspensions, 1);

    // Admission is open again.
    bool admitted = false;
    model.submitEdit("morning.readiness", [&admitted]() -> QCoro::Task<PersistenceOutcome> {
        admitted = true;
        co_return Success{};
    }, [] {});
    settle();
    EXPECT_TRUE(admitted);
}

TEST_F(ModelLifecycleTest, AQuitWaitsForQueuedAdaptiveEditsAndAnEditRefusedMeanwhileWritesNothing)
{
    AppModel& model = started();
    const auto made = await(model.adaptiveFeatures().store().workspace(QStringLiteral("work:acct-1")));
    ASSERT_TRUE(made);
    model.adaptiveLifecycle().setAdaptiveWorkspace(*made);

    // Two edits queued one behind the other, then the quit, then a third.
    AdaptiveWorkspace first = *made;
    first.workspaceInstructions = QStringLiteral("First.");
    // Copied from the stored workspace and not from `first`, so finding this text together with 30
    // days shows that the second edit was the last one written.
    AdaptiveWorkspace second = *made;
    second.retentionDays = 30;
    second.workspaceInstructions = QStringLiteral("Second.");
    // Filled in the order in which the edits finish, not in which they were made: the third edit's
    // false comes first.
    std::vector<bool> saved;
    model.adaptiveFeatures().edits().saveWorkspace(first, [&](bool ok) { saved.push_back(ok); });
    model.adaptiveFeatures().edits().saveWorkspace(second, [&](bool ok) { saved.push_back(ok); });
    std::optional<AdaptiveWorkspace> storedAtQuit;
    std::optional<bool> quit;
    QCoro::connect(model.lifecycle().prepareForUpdate(), &model, [&](bool ok) {
        quit = ok;
        // Read inside the callback, so this is what the store held at the moment the quit could go
        // on. A read after the loop could also see later writes.
        storedAtQuit = await(model.adaptiveFeatures().store().workspace(made->id)).value();
    });
    AdaptiveWorkspace refused = *made;
    refused.workspaceInstructions = QStringLiteral("Refused.");
    // prepareForUpdate has been called but not finished, and admission is already closed. The
    // message is checked without settling, so the refusal is immediate.
    model.adaptiveFeatures().edits().saveWorkspace(refused, [&](bool ok) { saved.push_back(ok); });
    EXPECT_EQ(model.messages().action(), AdaptiveEdits::refusedMessage);

    QElapsedTimer clock;
    clock.start();
    // One settle() may not be enough to drain the queue, so it is repeated until the quit answers.
    // The limit is ten seconds of real time, after which the assert fails instead of the test
    // hanging.
    while (!quit && clock.elapsed() < 10000)
        settle();
    ASSERT_TRUE(quit);
    EXPECT_EQ(saved, (std::vector<bool>{false, true, true})) << "refused at once, the queued ones in order";
    ASSERT_TRUE(storedAtQuit);
    EXPECT_EQ(storedAtQuit->workspaceInstructions, "Second.") << "both queued edits were written before the quit went on";
    EXPECT_EQ(storedAtQuit->retentionDays, 30);
    EXPECT_FALSE(*quit) << "the refused edit is unsaved, so the quit asks";
}

TEST_F(ModelLifecycleTest, UpdatePreparationSucceedsWhenEverythingSavedAndAtOnceWhenStopped)
{
    AppModel& model = started();
    model.modifySettings([](Settings& s) { s.eventFontSize = 15; });
    // The scheduler is not advanced after the edit, so its delayed save has not run; the
    // preparation itself has to write the settings.
    EXPECT_TRUE(await(model.lifecycle().prepareForUpdate()));
    EXPECT_FALSE(model.settingsPersistence().pending());
    EXPECT_EQ(m_store->value().eventFontSize, 15);

    m_store->failure = SettingsSaveError{.detail = "disk full"};
    model.modifySettings([](Settings& s) { s.eventFontSize = 16; });
    EXPECT_FALSE(await(model.lifecycle().prepareForUpdate())) << "a settings save that fails fails the preparation";

    model.lifecycle().stop();
    const int waits = brief().configurationWaits;
    // The store is still set to fail, yet the answer is true: once the model has stopped, the
    // preparation no longer depends on a save. The unchanged count shows that the brief was not
    // waited for either.
    EXPECT_TRUE(await(model.lifecycle().prepareForUpdate()));
    EXPECT_EQ(brief().configurationWaits, waits);
}
