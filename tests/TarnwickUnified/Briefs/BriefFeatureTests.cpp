/*
 * Drives a BriefFeature over a fake host through its life: creation, start and stop, configuration
 * changes, the restart of its queue, the state it reports and its role suggestions. Work in
 * progress is played by tasks from a TaskGate, which stay unfinished until the test opens the
 * gate, so a change can be made at a known point in the middle of a run. After opening a gate a
 * test serves Qt events, because the waiting coroutines resume through them. Most tests are tables
 * whose rows each get a fresh rig, so that no row sees state left by another.
 */
#include "BriefFeatureHostFake.h"
#include "TaskGate.h"

#include "MeetingBriefs/BriefRules.h"
#include "OnDevice/NativeMeetingIntelligence.h"
#include "Support/AppStorageNamespace.h"
#include "TestSupport/AwaitTask.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/ScaledOnDeviceAlarms.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/SyntheticLanguageModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <coroutine>
#include <functional>
#include <utility>

namespace tarnwick {

// Reaches the feature's task bookkeeping, which only the queue sets in the
// program.
struct BriefFeatureLifecycleProbe {
    // Puts a task into the slot without starting a queue run, so a test decides when the work that
    // seems to be running ends.
    static void setTask(BriefFeature& feature, FeatureTask task) { feature.m_task = std::move(task); }
    // This and the next two return references to the feature's own containers, so tests both fill
    // them and read them back.
    static std::set<QString>& scheduled(BriefFeature& feature) { return feature.m_scheduled; }
    static std::vector<PreparationRequest>& interrupted(BriefFeature& feature) { return feature.m_interruptedEvents; }
    static std::map<BriefWriter, std::int64_t>& probeRevisions(BriefFeature& feature) { return feature.m_probeRevisions; }
    // Sets the flag alone; no stored configuration has to be prepared for it.
    static void pauseRestore(BriefFeature& feature) { feature.m_configurationRestorePaused = true; }
    static void setLoadTask(BriefFeature& feature, FeatureTask task) { feature.m_loadTask = std::move(task); }
    static void setConfigurationTask(BriefFeature& feature, FeatureTask task) { feature.m_configurationTask = std::move(task); }
};

} // namespace tarnwick

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using LifecycleProbe = BriefFeatureLifecycleProbe;

// A resumed coroutine may post the event that resumes the next one, so a single pass may not reach
// the end of a chain. It does not wait for anything: work on other threads needs
// lifecycleServeUntil.
void lifecycleDrainEvents()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

// Serves events until `done`, for up to 10 s: what the run awaits may finish
// on another thread a while later on a loaded machine.
template <class Done>
void lifecycleServeUntil(Done done)
{
    // Running out of time is not reported, so a caller has to check its condition again
    // afterwards.
    const QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Every folder the feature may name lies in a temporary home.
struct LifecycleHome {
    // Declared before the environment scope, so the folder is removed after that scope has ended.
    QTemporaryDir dir;
    ScopedEnvironment environment;
    // Has to run before a rig makes its feature, since the feature takes its folders from these
    // variables. The tests therefore declare the home first, which also makes it outlive the rig.
    LifecycleHome()
    {
        environment.set("HOME", dir.path().toUtf8());
        environment.set("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
        environment.set("XDG_STATE_HOME", (dir.path() + "/state").toUtf8());
        environment.set("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    }
};

// Events made here share calendar, time and attendee and differ by id, title and, where given,
// detail. The one attendee is the current user and is named in the default detail, which gives the
// role suggestions a sentence about the user to work with.
Event lifecycleEvent(const QString& id, const QString& detail = QStringLiteral("Ana presents the budget."))
{
    Event event;
    event.id = id;
    event.calendarID = QStringLiteral("work");
    event.title = QStringLiteral("Budget review ") + id;
    event.start = Instant{1'800'003'600};
    event.end = Instant{1'800'007'200};
    event.detail = detail;
    event.attendees = QList<Attendee>{
        Attendee{.id = QStringLiteral("a"), .name = QStringLiteral("Ana Silva"), .email = QStringLiteral("ana@example.com"),
            .isCurrentUser = true},
    };
    return event;
}

BriefReadiness lifecycleReadiness()
{
    return BriefReadiness{.ready = true, .reason = QStringLiteral("Ready"), .checked = Instant{1'799'999'000}};
}

} // namespace

// ---- Creation -----------------------------------------------------------------------------

TEST(BriefFeatureCreation, PreviewsAndChecksReadNothingAndKeepAssistantsOff)
{
    // The last three columns are independent of each other. A check run knows its storage folder
    // but, like the demo, has no log folder and does not load saved state.
    struct Case {
        const char* name;
        bool demo;
        bool check;
        bool logHasFolder;
        bool storageHasFolder;
        bool savedStateLoaded;
    };
    const Case cases[] = {
        {"normal", false, false, true, true, true},
        {"demo", true, false, false, false, false},
        {"check run", false, true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LifecycleHome home;
        BriefFeatureRig rig;
        rig.host->demoMode = c.demo;
        rig.host->check = c.check;
        auto& feature = rig.make();

        // Built from the same defaults as the feature, with the storage folder added where one can
        // be resolved, so the comparison covers the whole configuration and not a few chosen
        // fields.
        BriefConfiguration expected = BriefConfiguration::initialDefaults();
        if (const auto path = AppStorageNamespace::meetingBriefsPath())
            expected.root = *path;
        if (c.demo || c.check) {
            // Takes the disabled writers of a plainly constructed configuration in place of those
            // in the initial defaults.
            expected.disabled = BriefConfiguration{}.disabled;
            expected.allowCLI = false;
            expected.automatic = false;
        }
        EXPECT_EQ(feature.configuration(), expected);

        // The log exists in each mode; without a folder its root is empty, and its limits stay the
        // same.
        EXPECT_EQ(feature.diagnosticLog().root(),
            c.logHasFolder ? std::optional(AppStorageNamespace::logsPath()) : std::optional<QString>());
        EXPECT_EQ(feature.diagnosticLog().byteLimit(), 262144);
        EXPECT_EQ(feature.diagnosticLog().retention(), 2592000);
        EXPECT_EQ(feature.storage()->root().has_value(), c.storageHasFolder);
        if (c.storageHasFolder) {
            // rootPath() ends with a slash and the storage root does not, so one is added before
            // the two are compared.
            EXPECT_EQ(*feature.storage()->root() + "/", expected.rootPath());
        }

        EXPECT_EQ(feature.savedStateLoaded(), c.savedStateLoaded);
        EXPECT_FALSE(feature.hasSavedAssistantConfiguration());
        EXPECT_FALSE(feature.configurationRestorePaused());
        EXPECT_FALSE(feature.diskPaused());
        EXPECT_TRUE(feature.message().isEmpty());
        EXPECT_FALSE(feature.started());
        // The index may be any valid one. The range check makes sure that it can be used with
        // prompts() directly.
        EXPECT_GE(feature.waitingQuestionIndex(), 0);
        EXPECT_LT(feature.waitingQuestionIndex(), int(ConversationStarters::prompts().size()));
    }
}

TEST(BriefFeatureCreation, AGivenLogIsKept)
{
    LifecycleHome home;
    BriefFeatureRig rig;
    auto log = std::make_unique<BriefDiagnosticLog>(std::nullopt, 1024, 60);
    // The address is noted before the move, since `log` is empty after it. Comparing addresses
    // shows that the feature keeps this very object and does not build a log of its own.
    const BriefDiagnosticLog* given = log.get();
    auto& feature = rig.make({}, std::move(log));
    EXPECT_EQ(&feature.diagnosticLog(), given);
}

// ---- Start and stop ---------------------------------------------------------------------------

TEST(BriefFeatureStart, StartsOnlyWithAModelThatAllowsAssistantPreparation)
{
    // Starting needs the assistant itself and at least one of its two uses: either use alone is
    // enough, and neither helps while the assistant is off.
    struct Case {
        const char* name;
        bool assistant;
        bool meetingPrep;
        bool morning;
        bool started;
    };
    const Case cases[] = {
        {"meeting prep", true, true, false, true},
        {"morning brief only", true, false, true, true},
        {"assistant off", false, true, true, false},
        {"both uses off", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LifecycleHome home;
        BriefFeatureRig rig;
        rig.host->demoMode = true;
        rig.host->currentSettings.assistantEnabled = c.assistant;
        rig.host->currentSettings.meetingPrepEnabled = c.meetingPrep;
        rig.host->currentSettings.morningBriefEnabled = c.morning;
        auto& feature = rig.make();
        feature.start();
        EXPECT_EQ(feature.started(), c.started);
    }
}

// The model ends after the feature is made, so start() runs on a live feature that no longer has a
// model to ask for settings.
TEST(BriefFeatureStart, AFeatureWhoseModelHasEndedStartsNothing)
{
    LifecycleHome home;
    BriefFeatureRig rig;
    auto& feature = rig.make();
    rig.end();
    feature.start();
    EXPECT_FALSE(feature.started());
}

// The paused restore is enough to keep start() from taking effect, although the model is still
// there.
TEST(BriefFeatureStart, APendingRecoveryKeepsTheFeatureStopped)
{
    LifecycleHome home;
    BriefFeatureRig rig;
    auto& feature = rig.make();
    LifecycleProbe::pauseRestore(feature);
    feature.start();
    EXPECT_FALSE(feature.started());
}

TEST(BriefFeatureStop, StopClearsTheRunAndTheLoadedBriefsAndKeepsTheSettings)
{
    LifecycleHome home;
    BriefFeatureRig rig;
    rig.host->demoMode = true;
    auto& feature = rig.make();
    feature.start();
    ASSERT_TRUE(feature.started());

    // Tasks of a closed gate do not end by themselves, so a cancelled() that turns true below
    // comes from stop().
    TaskGate gate;
    const FeatureTask running = gate.task();
    LifecycleProbe::setTask(feature, running);
    const FeatureTask loading = gate.task();
    LifecycleProbe::setLoadTask(feature, loading);
    // Two different numbers, so the check can tell that each writer's revision is raised and not
    // reset: 3 becomes 5 and 7 becomes 9 after two stops.
    LifecycleProbe::probeRevisions(feature) = {{BriefWriter::claude, 3}, {BriefWriter::codex, 7}};
    feature.setRunning(QStringLiteral("e1"));
    feature.setGenerationStartedAt(Instant{1'800'000'000});
    feature.setGenerationWriter(BriefWriter::codex);
    feature.setQueue({{.event = lifecycleEvent("e2"), .reason = PreparationRequest::manualReason}});
    feature.setMessage(QStringLiteral("Kept"));
    feature.contentState().setAgendaFailures({{QStringLiteral("e1"), QStringLiteral("Failed")}});
    feature.contentState().setRawFiles({{QStringLiteral("e1"), QStringLiteral("raw")}});
    feature.assistantState().setChecking({BriefWriter::claude});
    const BriefConfiguration configuration = feature.configuration();
    const auto storage = feature.storage();

    // Connected after setRunning above, so the count holds just the signals sent by the stops.
    int runningSignals = 0;
    QObject::connect(&feature, &BriefFeature::runningChanged, [&] { ++runningSignals; });

    const auto revision = feature.revision();
    const auto discoveryRevision = feature.discovery().revision();
    // Two calls in a row show which effects repeat. Each call raises the revisions and resets the
    // morning brief, but runningChanged comes once, because the second call finds nothing running.
    feature.stop();
    feature.stop();

    EXPECT_FALSE(feature.started());
    EXPECT_TRUE(running.cancelled());
    EXPECT_FALSE(feature.task().has_value());
    EXPECT_TRUE(loading.cancelled());
    EXPECT_EQ(feature.revision(), revision + 2);
    EXPECT_EQ(feature.discovery().revision(), discoveryRevision + 2);
    // Raising these revisions lets a check that was begun before the stop be recognised as
    // outdated when it comes back.
    EXPECT_EQ(LifecycleProbe::probeRevisions(feature), (std::map<BriefWriter, std::int64_t>{{BriefWriter::claude, 5}, {BriefWriter::codex, 9}}));
    EXPECT_EQ(rig.host->morning.resets, 2);
    EXPECT_EQ(runningSignals, 1);
    EXPECT_FALSE(feature.runningEvent());
    EXPECT_FALSE(feature.generationStartedAt());
    EXPECT_FALSE(feature.generationWriter());
    EXPECT_TRUE(feature.queue().empty());
    EXPECT_TRUE(feature.contentState().agendaFailures().empty());
    EXPECT_TRUE(feature.contentState().rawFiles().empty());
    EXPECT_TRUE(feature.assistantState().checking().empty());

    // Configuration, storage object and message survive a stop, which is why the feature can be
    // started again without loading them.
    EXPECT_EQ(feature.configuration(), configuration);
    EXPECT_EQ(feature.storage(), storage);
    EXPECT_EQ(feature.message(), QStringLiteral("Kept"));

    // Started again, from the state it kept.
    feature.start();
    EXPECT_TRUE(feature.started());
    // The held tasks are let go and their events served while the gate still exists.
    gate.open();
    lifecycleDrainEvents();
}

// stop() has to clear the feature's own state without the help of a model, since the feature may
// be stopped after its model is gone.
TEST(BriefFeatureStop, StopAfterTheModelEndedStillStopsTheFeature)
{
    LifecycleHome home;
    BriefFeatureRig rig;
    rig.host->demoMode = true;
    auto& feature = rig.make();
    feature.start();
    feature.setRunning(QStringLiteral("e1"));
    rig.end();
    feature.stop();
    EXPECT_FALSE(feature.started());
    EXPECT_FALSE(feature.runningEvent());
}

// ---- Configuration changes -----------------------------------------------------------------

namespace {

// A running preparation of e1, a queue of every kind of request, and the
// readiness of every writer.
struct LifecycleChangeRig {
    // The members are destroyed in reverse order: the gate goes before the feature's rig, and the
    // home goes last. The destructor lets the held work finish before any of that begins.
    LifecycleHome home;
    BriefFeatureRig rig;
    BriefFeature* feature = nullptr;
    TaskGate gate;
    std::optional<FeatureTask> running;

    // The three kinds differ in what a change of schedule does to them. This one has a scheduled
    // reason and no writer of its own, and is dropped by such a change.
    static PreparationRequest automatic(const QString& id) { return {.event = lifecycleEvent(id), .reason = BriefSchedule::morningBatch}; }
    // Asked for by the user, so it stays when the schedule changes.
    static PreparationRequest manual(const QString& id) { return {.event = lifecycleEvent(id), .reason = PreparationRequest::manualReason}; }
    static PreparationRequest pinned(const QString& id)
    {
        // Has the same scheduled reason as an automatic request but names its writer, and for that
        // it is kept as a manual one is.
        return {.event = lifecycleEvent(id), .reason = BriefSchedule::morningBatch, .writer = BriefWriter::codex};
    }

    // With `started` false the task, the queue and the readiness are filled in all the same, so a
    // test can look at a change made to a stopped feature that still holds work.
    explicit LifecycleChangeRig(bool started = true)
    {
        // The calendar holds every meeting of the rig, so a reconcile keeps them.
        for (const char* id : {"e1", "e2", "e3", "e4", "e5", "e6"})
            rig.host->loaded.push_back(lifecycleEvent(QString::fromLatin1(id)));
        feature = &rig.make();
        if (started) {
            feature->start();
            EXPECT_TRUE(feature->started());
        }
        // Placed after start(), so the slot holds the rig's own task when the test begins.
        running = gate.task();
        LifecycleProbe::setTask(*feature, *running);
        feature->setRunning(QStringLiteral("e1"));
        feature->setGenerationStartedAt(Instant{1'800'000'000});
        // e1 is both running and queued, so a test can see its queued request go while its run
        // continues.
        feature->setQueue({automatic("e1"), automatic("e2"), manual("e3"), pinned("e4")});
        LifecycleProbe::scheduled(*feature) = {"e1", "e2", "e3", "e4"};
        // One automatic and one manual request wait here, since this list is filtered by other
        // rules than the queue.
        LifecycleProbe::interrupted(*feature) = {automatic("e5"), manual("e6")};
        feature->setReadiness({{BriefWriter::claude, lifecycleReadiness()}, {BriefWriter::codex, lifecycleReadiness()},
            {BriefWriter::apple, lifecycleReadiness()}});
        // The apple writer gets readiness but no path, as it is not a command-line program;
        // expected sets of resolved paths therefore never contain it.
        feature->setResolvedPath(BriefWriter::claude, QStringLiteral("/usr/bin/claude"));
        feature->setResolvedPath(BriefWriter::codex, QStringLiteral("/usr/bin/codex"));
    }
    // Runs also after tests that have opened the gate themselves, so open() must bear being called
    // twice. Serving events here lets waiting coroutines resume while the members they use are
    // still alive.
    ~LifecycleChangeRig()
    {
        gate.open();
        lifecycleDrainEvents();
    }

    // A list and not a set, so that the order of the queue and any repeated request are compared
    // too.
    std::vector<QString> queued() const
    {
        std::vector<QString> ids;
        for (const auto& request : feature->queue())
            ids.push_back(request.event.id);
        return ids;
    }
    // Tells which writers still have an entry. Dropped readiness is a missing entry, not one
    // marked as not ready.
    std::set<BriefWriter> ready() const
    {
        std::set<BriefWriter> writers;
        for (const auto& [writer, readiness] : feature->readiness())
            writers.insert(writer);
        return writers;
    }
    std::set<BriefWriter> resolved() const
    {
        std::set<BriefWriter> writers;
        for (const auto& [writer, path] : feature->resolvedPaths())
            writers.insert(writer);
        return writers;
    }
};

// The reason handed to the morning brief when work is stopped by a change that still leaves
// preparation allowed. The text below it is for changes that turn preparation or external access
// off.
const QString lifecycleSettingsChanged = QStringLiteral(
    "Preparation stopped because assistant settings changed. Refresh to use the current settings.");
const QString lifecycleAccessDisabled = QStringLiteral("Preparation stopped because meeting preparation or external "
                                                       "assistant access was disabled. Enable it in Meeting prep settings "
                                                       "before retrying.");

} // namespace

TEST(BriefFeatureConfigurationChange, EachSettingDropsOnlyTheWorkItTouches)
{
    using Writers = std::set<BriefWriter>;
    using Cancellation = MemoryMorningBriefFeature::Cancellation;
    // Each row holds one edit and the complete state expected after it. `morningBusy` is part of
    // the arrangement; the columns after it are results.
    struct Case {
        const char* name;
        std::function<void(BriefConfiguration&)> edit;
        bool morningBusy;
        bool runDropped;
        std::vector<QString> queue;
        std::set<QString> scheduled;
        std::vector<QString> interrupted;
        Writers ready;
        Writers resolved;
        std::vector<Cancellation> morning;
    };
    // Readiness covers three writers and paths cover two, so "nothing dropped" reads as `all` in
    // one column and `commandLine` in the other.
    const Writers all{BriefWriter::claude, BriefWriter::codex, BriefWriter::apple};
    const Writers commandLine{BriefWriter::claude, BriefWriter::codex};
    // Lead minutes touch no work. Preview minutes drop the automatic requests e1, e2 and e5 and
    // keep the manual and pinned ones; e1 stays scheduled because its run goes on. The rows that
    // affect generation cancel the run and empty the queue and the schedule, but keep the
    // interrupted requests. A changed path removes that writer's readiness and resolved path.
    // Sharing off removes the readiness of both command-line writers yet keeps their paths, and a
    // new order keeps both.
    const Case cases[] = {
        {"lead minutes only", [](auto& c) { c.notificationLeadMinutes = 10; }, true, false, {"e1", "e2", "e3", "e4"},
            {"e1", "e2", "e3", "e4"}, {"e5", "e6"}, all, commandLine, {}},
        {"preview minutes only", [](auto& c) { c.previewMinutes = 1000; }, true, false, {"e3", "e4"}, {"e1", "e3", "e4"},
            {"e6"}, all, commandLine, {}},
        {"claude path", [](auto& c) { c.claudePath = QStringLiteral("/opt/claude"); }, false, true, {}, {}, {"e5", "e6"},
            {BriefWriter::codex, BriefWriter::apple}, {BriefWriter::codex}, {}},
        {"sharing off while the morning brief refreshes", [](auto& c) { c.allowCLI = false; }, true, true, {}, {},
            {"e5", "e6"}, {BriefWriter::apple}, commandLine, {{false, lifecycleAccessDisabled, false}}},
        {"writer order while the morning brief refreshes",
            [](auto& c) { c.order = {BriefWriter::codex, BriefWriter::claude, BriefWriter::apple}; }, true, true, {}, {},
            {"e5", "e6"}, all, commandLine, {{false, lifecycleSettingsChanged, true}}},
        {"briefs off while the morning brief refreshes", [](auto& c) { c.enabled = false; }, true, true, {}, {},
            {"e5", "e6"}, all, commandLine, {{false, lifecycleAccessDisabled, false}}},
        {"generation and schedule at once",
            [](auto& c) {
                // Combines both kinds of change: the path ends the run and empties the queue, and
                // the schedule change also removes the automatic e5 from the interrupted requests,
                // which leaves e6.
                c.codexPath = QStringLiteral("/opt/codex");
                c.automatic = false;
            },
            false, true, {}, {}, {"e6"}, {BriefWriter::claude, BriefWriter::apple}, {BriefWriter::claude}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LifecycleChangeRig change;
        BriefFeature& feature = *change.feature;
        // A cancellation is expected where the morning brief is busy and the edit also drops the
        // run. The first two rows are busy without dropping it and record none.
        change.rig.host->morning.isBusy = c.morningBusy;
        // The revisions are read after the rig is complete, since starting and filling the feature
        // may already have moved them.
        const auto revision = feature.revision();
        const auto configurationRevision = feature.configurationRevision();
        const auto morningRevision = feature.morningConfigurationRevision();

        BriefConfiguration edited = feature.configuration();
        c.edit(edited);
        feature.setConfiguration(edited);

        EXPECT_EQ(feature.configurationRevision(), configurationRevision + 1);
        // With briefs off, the reconcile that follows tears down once more.
        EXPECT_EQ(feature.revision(), revision + (c.runDropped ? 1 : 0) + (edited.enabled ? 0 : 1));
        EXPECT_EQ(feature.morningConfigurationRevision(), morningRevision + (c.runDropped ? 1 : 0));
        // The gate is still closed, so the run has been told to stop but has not ended yet.
        EXPECT_EQ(change.running->cancelled(), c.runDropped);
        EXPECT_EQ(feature.runningEvent().has_value(), !c.runDropped);
        EXPECT_EQ(feature.generationStartedAt().has_value(), !c.runDropped);
        EXPECT_EQ(change.queued(), c.queue);
        EXPECT_EQ(LifecycleProbe::scheduled(feature), c.scheduled);
        std::vector<QString> interrupted;
        for (const auto& request : LifecycleProbe::interrupted(feature))
            interrupted.push_back(request.event.id);
        EXPECT_EQ(interrupted, c.interrupted);
        EXPECT_EQ(change.ready(), c.ready);
        EXPECT_EQ(change.resolved(), c.resolved);
        EXPECT_EQ(change.rig.host->morning.cancellations, c.morning);
        EXPECT_TRUE(feature.started());
    }
}

TEST(BriefFeatureConfigurationChange, AnEqualConfigurationChangesNothing)
{
    LifecycleChangeRig change;
    BriefFeature& feature = *change.feature;
    const auto revision = feature.revision();
    const auto configurationRevision = feature.configurationRevision();
    const auto queue = feature.queue();

    // Hands back an equal copy. Without the early return a settings page that writes back
    // unchanged values would cancel a running preparation.
    feature.setConfiguration(feature.configuration());

    EXPECT_EQ(feature.revision(), revision);
    EXPECT_EQ(feature.configurationRevision(), configurationRevision);
    EXPECT_EQ(feature.queue(), queue);
    EXPECT_FALSE(change.running->cancelled());
    // Nothing is written to the preferences either.
    EXPECT_TRUE(change.rig.host->preferenceStore.values.empty());
}

// The run is cancelled although the feature was never started: the change acts on whatever holds
// the task slot, and it does not start the feature on the way.
TEST(BriefFeatureConfigurationChange, AChangeWhileStoppedIsStillTakenAndLeavesTheFeatureStopped)
{
    LifecycleChangeRig change(false);
    BriefFeature& feature = *change.feature;
    const auto configurationRevision = feature.configurationRevision();
    BriefConfiguration edited = feature.configuration();
    edited.claudePath = QStringLiteral("/opt/claude");
    feature.setConfiguration(edited);

    EXPECT_EQ(feature.configurationRevision(), configurationRevision + 1);
    EXPECT_TRUE(change.running->cancelled());
    EXPECT_FALSE(feature.started());
}

// ---- Queue restart -------------------------------------------------------------------------

TEST(BriefFeatureQueueRestart, TheRestartWaitsForTheCancelledRunAndThenClearsTheTask)
{
    LifecycleChangeRig change;
    BriefFeature& feature = *change.feature;
    BriefConfiguration edited = feature.configuration();
    edited.claudePath = QStringLiteral("/opt/claude");
    feature.setConfiguration(edited);

    // The restart holds the task slot while the cancelled run finishes.
    ASSERT_TRUE(feature.task().has_value());
    // The slot no longer holds the cancelled run but a new task that waits for it. While it is
    // taken, no other run can begin beside the one that is still ending.
    EXPECT_NE(*feature.task(), *change.running);
    EXPECT_FALSE(feature.task()->finished());

    change.gate.open();
    // Served until the slot is empty and then checked again, because the wait gives no sign when
    // its time runs out.
    lifecycleServeUntil([&] { return !feature.task().has_value(); });
    EXPECT_FALSE(feature.task().has_value());
}

TEST(BriefFeatureQueueRestart, AnOverriddenRestartLeavesTheNewerTaskInPlace)
{
    LifecycleChangeRig change;
    BriefFeature& feature = *change.feature;
    BriefConfiguration edited = feature.configuration();
    edited.claudePath = QStringLiteral("/opt/claude");
    feature.setConfiguration(edited);
    // A copied handle still refers to the same task after the slot has moved on, which lets the
    // test follow the first restart to its end.
    const FeatureTask first = *feature.task();

    // A second change cancels the first restart and waits for it in turn.
    edited.codexPath = QStringLiteral("/opt/codex");
    // The gate is still closed, so this change meets a restart that is waiting and not the
    // original run.
    feature.setConfiguration(edited);
    ASSERT_TRUE(feature.task().has_value());
    const FeatureTask second = *feature.task();
    EXPECT_NE(second, first);

    // A restart of an older revision leaves the slot alone.
    TaskGate otherGate;
    const FeatureTask other = otherGate.task();
    LifecycleProbe::setTask(feature, other);
    // Calls the restart directly with a revision one below the current one. It has finished before
    // any event is served, so it returned at once and neither waited nor cleared the slot.
    const auto stale = FeatureTask::start(
        [&feature, revision = feature.revision() - 1](std::stop_token) { return feature.restartQueue(std::nullopt, revision); });
    EXPECT_TRUE(stale.finished());
    EXPECT_EQ(feature.task(), std::optional(other));
    otherGate.open();
    // Puts the real restart back, so that the last checks show it clearing the slot by itself.
    LifecycleProbe::setTask(feature, second);

    change.gate.open();
    lifecycleDrainEvents();
    // The first restart ends as well, although it was cancelled and replaced; just the newer one
    // may clear the slot.
    EXPECT_TRUE(first.finished());
    EXPECT_TRUE(second.finished());
    EXPECT_FALSE(feature.task().has_value());
}

TEST(BriefFeatureQueueRestart, WorkThatTakesOverWhileTheChangePublishesKeepsTheTaskSlot)
{
    // A listener can call back into the feature while setConfiguration() is still at work. Each
    // row is something such a listener might do.
    struct Case {
        const char* name;
        // Run once by a listener of the published `running`.
        std::function<void(BriefFeature&)> takeOver;
        bool started;
    };
    const Case cases[] = {
        {"a stop", [](BriefFeature& f) { f.stop(); }, false},
        {"a newer change",
            [](BriefFeature& f) {
                auto c = f.configuration();
                c.codexPath = QStringLiteral("/opt/codex");
                f.setConfiguration(c);
            },
            true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LifecycleChangeRig change;
        BriefFeature& feature = *change.feature;
        // The outer optional tells whether the listener has run, the inner one what the slot held
        // then. Both are needed, since a stop leaves the slot empty and that is a valid result.
        std::optional<std::optional<FeatureTask>> slotAfterTakeOver;
        QObject::connect(&feature, &BriefFeature::runningChanged, [&] {
            if (slotAfterTakeOver)
                return;
            // Set before takeOver, which may itself send runningChanged; the nested call then
            // finds the mark and returns, so the action happens once.
            slotAfterTakeOver.emplace();
            c.takeOver(feature);
            *slotAfterTakeOver = feature.task();
        });

        BriefConfiguration edited = feature.configuration();
        edited.claudePath = QStringLiteral("/opt/claude");
        feature.setConfiguration(edited);

        ASSERT_TRUE(slotAfterTakeOver);
        // When the outer change resumes after its signal, it must see that newer work has taken
        // over and not put a restart of its own in the slot.
        EXPECT_EQ(feature.task(), *slotAfterTakeOver);
        EXPECT_EQ(feature.started(), c.started);
        change.gate.open();
        lifecycleDrainEvents();
        EXPECT_FALSE(feature.task().has_value());
    }
}

TEST(BriefFeatureQueueRestart, ARunThatHadAlreadyEndedLeavesNoTask)
{
    LifecycleChangeRig change;
    BriefFeature& feature = *change.feature;
    // The run ends before the change is made, while its task still sits in the slot.
    change.gate.open();
    lifecycleDrainEvents();
    ASSERT_TRUE(change.running->finished());

    BriefConfiguration edited = feature.configuration();
    edited.claudePath = QStringLiteral("/opt/claude");
    feature.setConfiguration(edited);
    // No events are served after the change: with nothing to wait for, the slot is cleared within
    // the call.
    EXPECT_FALSE(feature.task().has_value());
}

TEST(BriefFeatureQueueRestart, ARestartOutlivingTheFeatureTouchesNothing)
{
    auto change = std::make_unique<LifecycleChangeRig>();
    BriefConfiguration edited = change->feature->configuration();
    edited.claudePath = QStringLiteral("/opt/claude");
    change->feature->setConfiguration(edited);
    // Destroys the feature while its restart is suspended on the cancelled run. The plain pointer
    // is cleared next, so that nothing can use it by accident.
    change->rig.feature.reset();
    change->feature = nullptr;
    // The cancelled run ends after the feature; the restart must not reach it.
    change->gate.open();
    lifecycleDrainEvents();
    // With the feature gone there is no state left to compare. The test passes if the resumed
    // restart gets here without touching the destroyed object.
    SUCCEED();
}

TEST(BriefFeatureConfigurationWait, WaitingReturnsOnceTheSaveInFlightHasEnded)
{
    LifecycleHome home;
    BriefFeatureRig rig;
    auto& feature = rig.make();
    // With no save in flight the wait must end by itself; if it did not, the test would hang here.
    runTask(feature.waitForConfiguration());

    TaskGate gate;
    LifecycleProbe::setConfigurationTask(feature, gate.task());
    bool waited = false;
    // Starts the wait without blocking the test, which needs to go on and open the gate.
    QCoro::connect(feature.waitForConfiguration(), &feature, [&] { waited = true; });
    // Events are served before the check, so a wait that returned too early would have had its
    // chance to set the flag.
    lifecycleDrainEvents();
    EXPECT_FALSE(waited);
    gate.open();
    lifecycleDrainEvents();
    EXPECT_TRUE(waited);
}

// ---- Reading the state -----------------------------------------------------------------------

TEST(BriefFeatureProgress, OnlyNewNonEmptyLinesOfARunningPreparationAreSteps)
{
    struct Case {
        const char* name;
        bool running;
        std::vector<QString> lines;
        std::vector<QString> steps;
    };
    // A line equal to the one before it and an empty line add no step, and without a running
    // preparation none is kept. Of nine lines the last eight stay, so "1" is the one that goes.
    const Case cases[] = {
        {"a repeated line", true, {"Reading calendar", "Reading calendar"}, {"Reading calendar"}},
        {"an empty line", true, {"Reading calendar", "", "Writing"}, {"Reading calendar", "Writing"}},
        {"nothing running", false, {"Reading calendar"}, {}},
        {"nine lines", true, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, {"2", "3", "4", "5", "6", "7", "8", "9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LifecycleHome home;
        BriefFeatureRig rig;
        auto& feature = rig.make();
        if (c.running)
            feature.setRunning(QStringLiteral("e1"));
        for (const auto& line : c.lines)
            feature.setProgress(line);

        std::vector<QString> labels;
        // Labels may look alike but ids may not; collecting the ids in a set makes a repeated one
        // show up as a smaller count.
        std::set<QUuid> ids;
        for (const auto& step : feature.progressSteps()) {
            labels.push_back(step.label);
            ids.insert(step.id);
            EXPECT_EQ(step.date, rig.host->now);
        }
        EXPECT_EQ(labels, c.steps);
        EXPECT_EQ(ids.size(), labels.size());
    }
}

TEST(BriefFeatureActivity, AnEventsRunsAreItsFirstTwentyInActivityOrder)
{
    LifecycleHome home;
    BriefFeatureRig rig;
    auto& feature = rig.make();
    std::vector<BriefRun> runs;
    // Runs of the two events alternate, so run i of e1 sits at index 2 * i. The reason carries i,
    // which makes the runs distinguishable. Of the 25 runs of e1 the first 20 are returned, and
    // those numbered 20 to 24 are left out.
    for (int i = 0; i < 25; ++i) {
        runs.push_back(BriefRun{.eventID = QStringLiteral("e1"), .reason = QString::number(i)});
        runs.push_back(BriefRun{.eventID = QStringLiteral("e2")});
    }
    feature.setActivity(runs);

    EXPECT_TRUE(feature.activity(std::nullopt).empty());
    EXPECT_TRUE(feature.activity(QStringLiteral("e3")).empty());
    const auto own = feature.activity(QStringLiteral("e1"));
    ASSERT_EQ(own.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(own[std::size_t(i)], runs[std::size_t(2 * i)]);
}

// When the model has ended no binding can be looked up. The separator still stands in front of the
// content key, so the key keeps its two-part form.
TEST(BriefFeatureIdentity, TheKeyJoinsThePreparationBindingAndTheContentKey)
{
    LifecycleHome home;
    BriefFeatureRig rig;
    rig.host->bindings = {{QStringLiteral("work"), QStringLiteral("google:work@example.com")}};
    auto& feature = rig.make();
    const Event event = lifecycleEvent("e1");
    const QString content = BriefRules::contentKey(event);

    EXPECT_EQ(feature.identityKey(event), QStringLiteral("google:work@example.com|") + content);
    rig.end();
    EXPECT_EQ(feature.identityKey(event), QStringLiteral("|") + content);
}

TEST(BriefFeatureEstimate, TheEstimateUsesTheGeneratingWriterOrClaudeAndTheModelsDate)
{
    LifecycleHome home;
    BriefFeatureRig rig;
    auto& feature = rig.make();
    // The run by codex took 90 seconds and the one by claude 30, so the writer chosen for the
    // estimate can matter to its result.
    std::vector<BriefRun> runs{
        BriefRun{.eventID = "e1", .provider = BriefWriter::codex, .start = Instant{1'799'990'000}, .end = Instant{1'799'990'090},
            .status = "complete"},
        BriefRun{.eventID = "e2", .provider = BriefWriter::claude, .start = Instant{1'799'980'000},
            .end = Instant{1'799'980'030}, .status = "complete"},
    };
    feature.setActivity(runs);

    // No writer is generating yet, so claude stands in. Both expectations use the host's clock,
    // since the feature must not read the system time.
    EXPECT_EQ(feature.runEstimate(), BriefRunEstimate::of(runs, BriefWriter::claude, rig.host->now));
    feature.setGenerationWriter(BriefWriter::codex);
    EXPECT_EQ(feature.runEstimate(), BriefRunEstimate::of(runs, BriefWriter::codex, rig.host->now));
}

// ---- Role suggestions -------------------------------------------------------------------------

namespace {

// An on-device model that is ready and answers from a script, each answer
// optionally held until the test opens its gate.
class LifecycleIntelligence final : public ReadyMeetingIntelligence {
public:
    explicit LifecycleIntelligence(int& asked) : asked(asked) {}

    // The default is a successful answer without a role, which is not the same as a failure.
    IntelligenceResult<std::optional<ParticipationSuggestion>> answer = std::optional<ParticipationSuggestion>{};
    // Not owned. With null the answer comes at once; otherwise the gate has to outlive the
    // question.
    TaskGate* hold = nullptr;
    int& asked; // kept by the test, which outlives a model that ended

    QCoro::Task<IntelligenceResult<std::optional<ParticipationSuggestion>>> participation(ParticipationSuggestionInput,
        std::stop_token) override
    {
        // Counted before any suspension, so a question that is still held counts as asked.
        ++asked;
        // Copies: the model may end while the answer is held.
        auto result = answer;
        if (auto* gate = hold)
            co_await gate->wait();
        // After the wait only the local copy is used, so the coroutine can finish even if this
        // object was destroyed in the meantime.
        co_return result;
    }
};

// The quote is the default detail of lifecycleEvent word for word, so it matches the invitation it
// is said to come from.
const ParticipationSuggestion lifecyclePresenter{
    .role = MeetingBriefReaderDocument::Participation::owner, .quote = QStringLiteral("Ana presents the budget.")};

// A model whose settings allow suggestions and whose work calendar is bound.
struct LifecycleSuggestionRig {
    LifecycleHome home;
    // Declared before `rig`, whose host owns the model that holds a reference to this counter.
    int asked = 0;
    BriefFeatureRig rig;
    LifecycleIntelligence* intelligence = nullptr;
    // The event the tests ask about. The host has a copy of its own in `loaded`, so a test that
    // edits this one and wants an answer must update the host as well.
    Event event = lifecycleEvent("e1");

    LifecycleSuggestionRig()
    {
        auto model = std::make_unique<LifecycleIntelligence>(asked);
        // Taken before the model moves into the host. It no longer points to a live object once a
        // test replaces or ends that model.
        intelligence = model.get();
        rig.host->onDevice = std::move(model);
        rig.host->currentSettings.localMeetingContextEnabled = true;
        rig.host->bindings = {{QStringLiteral("work"), QStringLiteral("google:work@example.com")}};
        rig.host->loaded = {event};
        rig.make();
    }
    BriefFeature& feature() { return *rig.feature; }
    // Serves until the answer is there, so it cannot be used while the gate is closed; the tests
    // that hold an answer connect to the coroutine instead.
    SuggestedParticipation ask(std::stop_token stop = {}) { return await(feature().suggestParticipation(event, stop)); }
};

} // namespace

TEST(BriefFeatureSuggestion, EachRefusalExplainsWhatIsMissing)
{
    struct Case {
        const char* name;
        std::function<void(LifecycleSuggestionRig&)> arrange;
        QString explanation;
    };
    const QString localContext = QStringLiteral("Enable Local context to suggest and save a role.");
    // Each row takes away one condition from a rig that would otherwise get an answer. Several
    // conditions share one explanation, and an invitation of nothing but white space counts as no
    // description.
    const Case cases[] = {
        {"model ended", [](auto& r) { r.rig.end(); }, localContext},
        {"preparation off", [](auto& r) { r.rig.host->currentSettings.meetingPrepEnabled = false; }, localContext},
        {"local context off", [](auto& r) { r.rig.host->currentSettings.localMeetingContextEnabled = false; }, localContext},
        {"no verified binding", [](auto& r) { r.rig.host->bindings.clear(); }, localContext},
        {"blank invitation", [](auto& r) { r.event.detail = QStringLiteral(" \n\t \r\n"); },
            QStringLiteral("No role suggested: the invitation has no description.")},
        {"no invitation", [](auto& r) { r.event.detail.reset(); },
            QStringLiteral("No role suggested: the invitation has no description.")},
        {"on device switched off",
            [](auto& r) {
                // This row goes through setConfiguration, since the set of disabled writers
                // belongs to the feature and not to the host.
                auto c = r.feature().configuration();
                c.disabled.insert(BriefWriter::apple);
                r.feature().setConfiguration(c);
            },
            QStringLiteral("Enable On device in Meeting prep settings for role suggestions.")},
        {"desktop model unavailable", [](auto& r) { r.rig.host->onDevice = std::make_unique<SyntheticMeetingIntelligence>(); },
            QStringLiteral("No role suggested: Synthetic demo · no model calls.")},
        {"demo", [](auto& r) { r.rig.host->demoMode = true; },
            QStringLiteral("Role suggestions are not generated in synthetic previews.")},
        {"check run", [](auto& r) { r.rig.host->check = true; },
            QStringLiteral("Role suggestions are not generated in synthetic previews.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LifecycleSuggestionRig r;
        // A ready role makes a missed refusal show up as a suggestion. It must be set before
        // `arrange`, because one row replaces the model that `intelligence` points to.
        r.intelligence->answer = std::optional(lifecyclePresenter);
        c.arrange(r);
        const auto result = r.ask();
        EXPECT_EQ(result, (SuggestedParticipation{.explanation = c.explanation}));
        // The refusal comes before the model is asked, and it is not cached, so the next question
        // is judged afresh.
        EXPECT_EQ(r.asked, 0);
        EXPECT_TRUE(r.feature().participationSuggestions().empty());
    }
}

TEST(BriefFeatureSuggestion, TheModelsAnswerBecomesTheExplanation)
{
    struct Case {
        const char* name;
        IntelligenceResult<std::optional<ParticipationSuggestion>> answer;
        bool cancelled;
        SuggestedParticipation expected;
        bool cached;
    };
    // Completed answers are cached whether or not they name a role. A failure is not, so a later
    // question can try again. When the caller has stopped, the result is empty even if a role
    // arrived.
    const Case cases[] = {
        {"a role", std::optional(lifecyclePresenter), false,
            {lifecyclePresenter, lifecyclePresenter.reason() + QStringLiteral(" Choose this role to apply.")}, true},
        {"no clear role", std::optional<ParticipationSuggestion>{}, false,
            {std::nullopt, QStringLiteral("No role suggested: the invitation doesn’t clearly describe your part.")}, true},
        {"a failure", Failure{IntelligenceError{IntelligenceFailure::invalidOutput}}, false,
            {std::nullopt, QStringLiteral("Role suggestion unavailable. You can choose your role.")}, false},
        {"a failure after the caller stopped", Failure{IntelligenceError{IntelligenceFailure::invalidOutput}}, true,
            {std::nullopt, QString()}, false},
        {"a role after the caller stopped", std::optional(lifecyclePresenter), true, {std::nullopt, QString()}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LifecycleSuggestionRig r;
        r.intelligence->answer = c.answer;
        std::stop_source stop;
        // Stopped before the question is put. The scripted model ignores the token and is still
        // asked once, so it is the feature that discards the answer.
        if (c.cancelled)
            stop.request_stop();
        EXPECT_EQ(r.ask(stop.get_token()), c.expected);
        EXPECT_EQ(r.asked, 1);
        EXPECT_EQ(r.feature().participationSuggestions().size(), c.cached ? 1u : 0u);
    }
}

TEST(BriefFeatureSuggestion, ACompletedAnswerIsReusedWhileTheOnDeviceWriterStaysOn)
{
    LifecycleSuggestionRig r;
    r.intelligence->answer = std::optional(lifecyclePresenter);
    const auto first = r.ask();
    // The script now answers without a role, so a second question to the model would give a
    // different result and not just a higher count.
    r.intelligence->answer = std::optional<ParticipationSuggestion>{};
    // Every reuse hands out a copy, leaving the kept answer whole.
    EXPECT_EQ(r.ask(), first);
    EXPECT_EQ(r.ask(), first);
    EXPECT_EQ(r.asked, 1);
    ASSERT_EQ(r.feature().participationSuggestions().size(), 1u);
    EXPECT_EQ(r.feature().participationSuggestions().front().second, first);

    auto configuration = r.feature().configuration();
    // Switching the writer off counts for more than the kept answer: the same question now gets
    // the refusal, although it was answered before.
    configuration.disabled.insert(BriefWriter::apple);
    r.feature().setConfiguration(configuration);
    EXPECT_EQ(r.ask().explanation, QStringLiteral("Enable On device in Meeting prep settings for role suggestions."));
}

TEST(BriefFeatureSuggestion, TheThirtyThirdAnswerStartsTheCacheAfresh)
{
    LifecycleSuggestionRig r;
    // A new id makes a new input each time. The count goes from 1 to 32 and then, with i = 32,
    // back to 1: the full cache is emptied and the newest answer is the first in it.
    for (int i = 0; i < 33; ++i) {
        r.event = lifecycleEvent(QStringLiteral("e%1").arg(i));
        // The host must hold the same meeting, or the answer would be dropped as belonging to one
        // that has gone.
        r.rig.host->loaded = {r.event};
        r.ask();
        EXPECT_EQ(r.feature().participationSuggestions().size(), i < 32 ? std::size_t(i + 1) : 1u);
    }
    EXPECT_EQ(r.feature().participationSuggestions().front().first.occurrence, QStringLiteral("e32"));
}

TEST(BriefFeatureSuggestion, TwoQuestionsAnsweredTogetherKeepOneAnswerForTheirInput)
{
    LifecycleSuggestionRig r;
    TaskGate gate;
    r.intelligence->answer = std::optional(lifecyclePresenter);
    r.intelligence->hold = &gate;
    int answered = 0;
    // Both questions are put before either is answered, so the cache cannot serve the second. The
    // model is asked twice, yet the equal inputs end up as one entry.
    for (int i = 0; i < 2; ++i)
        QCoro::connect(r.feature().suggestParticipation(r.event), &r.feature(), [&](SuggestedParticipation) { ++answered; });
    gate.open();
    lifecycleDrainEvents();
    ASSERT_EQ(answered, 2);
    EXPECT_EQ(r.asked, 2);
    EXPECT_EQ(r.feature().participationSuggestions().size(), 1u);
}

TEST(BriefFeatureSuggestion, AnAnswerForAMeetingThatChangedMeanwhileIsDropped)
{
    struct Case {
        const char* name;
        std::function<void(LifecycleSuggestionRig&)> change;
    };
    // Each row changes something the question depended on while the answer is held. The feature
    // has to compare again after the wait, as its checks before the question no longer hold.
    const Case cases[] = {
        {"invitation edited",
            [](auto& r) { r.rig.host->loaded = {lifecycleEvent("e1", QStringLiteral("Ben presents the budget."))}; }},
        {"meeting removed", [](auto& r) { r.rig.host->loaded.clear(); }},
        {"binding moved", [](auto& r) { r.rig.host->bindings = {{QStringLiteral("work"), QStringLiteral("google:other")}}; }},
        {"local context off", [](auto& r) { r.rig.host->currentSettings.localMeetingContextEnabled = false; }},
        {"model stopped", [](auto& r) { r.rig.host->stopped = true; }},
        {"model ended", [](auto& r) { r.rig.end(); }},
        {"on device switched off",
            [](auto& r) {
                auto c = r.feature().configuration();
                // Taking the writer out of the order switches it off just as disabling it does.
                c.order = {BriefWriter::claude};
                r.feature().setConfiguration(c);
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LifecycleSuggestionRig r;
        TaskGate gate;
        r.intelligence->answer = std::optional(lifecyclePresenter);
        r.intelligence->hold = &gate;
        std::optional<SuggestedParticipation> result;
        QCoro::connect(r.feature().suggestParticipation(r.event), &r.feature(),
            [&](SuggestedParticipation value) { result = std::move(value); });
        // Shows that the question is really suspended, so the change below falls between question
        // and answer.
        ASSERT_FALSE(result);

        c.change(r);
        gate.open();
        lifecycleDrainEvents();
        ASSERT_TRUE(result);
        // Role and explanation are both empty: an outdated answer is dropped without a message,
        // unlike a refusal or a failure.
        EXPECT_EQ(*result, SuggestedParticipation{});
        EXPECT_TRUE(r.feature().participationSuggestions().empty());
    }
}

TEST(BriefFeatureSuggestion, TheDesktopFacadeOverTheSyntheticModelAnswersTheParticipationRow)
{
    struct Case {
        const char* name;
        // Without a value here the model is available; with one, the facade must refuse before it
        // sends a request.
        std::optional<LanguageModelUnavailability> unavailable;
        const char* answer;
        std::optional<ParticipationSuggestion> suggestion;
        QString explanation; // empty: the status sentence of the facade
    };
    // The quote occurs word for word in the detail set below, as the suggestion has to rest on the
    // invitation's own text.
    const ParticipationSuggestion contributor{
        .role = MeetingBriefReaderDocument::Participation::contributor, .quote = QStringLiteral("Ana Silva presents the budget.")};
    const Case cases[] = {
        {"model not ready", LanguageModelUnavailability::modelNotReady, nullptr, std::nullopt, {}},
        {"a proven duty", std::nullopt, R"({"role":"contributor","quote":"Ana Silva presents the budget.","confidence":0.95})",
            contributor, contributor.reason() + QStringLiteral(" Choose this role to apply.")},
        {"no explicit duty", std::nullopt, R"({"role":"unknown","quote":"","confidence":0})", std::nullopt,
            QStringLiteral("No role suggested: the invitation doesn’t clearly describe your part.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LifecycleSuggestionRig r;
        auto model = std::make_shared<SyntheticLanguageModel>();
        model->modelAvailability = {.unavailable = c.unavailable};
        // A row without an answer leaves the script empty, and the last check then expects no
        // request to reach the model.
        if (c.answer)
            model->script.push_back({.result = json::Value::parse(c.answer)});
        // The guard's file lies in the temporary home, so runs do not share a record with each
        // other or with the user's own data.
        auto guard = LiveAssistantCallGuard::make({QStringLiteral("pellmoor-calendar")},
            {.path = r.home.dir.filePath(QStringLiteral("assistant-call-guard.json"))});
        ASSERT_TRUE(guard);
        auto facade = std::make_unique<NativeMeetingIntelligence>(OnDeviceAccess{.model = model,
            .guard = std::shared_ptr<LiveAssistantCallGuard>(std::move(*guard)),
            .alarms = std::make_shared<ScaledOnDeviceAlarms>()});
        // Read before the facade moves into the host, since the local pointer is empty afterwards.
        const QString status = facade->statusText();
        r.rig.host->onDevice = std::move(facade);
        // The new detail goes into the host's copy too, because an answer for a meeting that
        // differs from the loaded one is dropped.
        r.event.detail = QStringLiteral("Agenda: Ana Silva presents the budget.");
        r.rig.host->loaded = {r.event};

        const auto result = r.ask();
        EXPECT_EQ(result.suggestion, c.suggestion);
        // A row without an explanation of its own expects the facade's status inside the refusal,
        // so the wording is kept in one place.
        EXPECT_EQ(result.explanation,
            c.explanation.isEmpty() ? QStringLiteral("No role suggested: ") + status + QStringLiteral(".") : c.explanation);
        EXPECT_EQ(model->requests.size(), c.answer ? 1u : 0u);
    }
}
