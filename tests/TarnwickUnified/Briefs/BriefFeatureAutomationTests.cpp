/*
 * Checks when automatic preparation wakes, reloads, queues meetings and stays quiet. The rig
 * builds a feature over a fake host and a temporary home, and the probe writes private state so
 * that a test can start from an exact moment. A test then calls a tick, a pass or a pause and
 * resume, and reads the queue, status line and saved requests. Two clocks are in play: the host's
 * now, and a separate wall clock injected into the feature. The run slot is held before a pass, so
 * that what the pass queues stays visible in the queue.
 */
#include "BriefFeatureHostFake.h"
#include "TaskGate.h"

#include "Support/DateTimeText.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

namespace tarnwick {

// Reaches the bookkeeping the automation reads: the last reconciliation, the
// start flag and a run held in flight by a test's own task.
struct BriefFeatureAutomationProbe {
    // Sets just the flag, so a test can drive a tick without going through start().
    static void setStarted(BriefFeature& feature, bool started) { feature.m_started = started; }
    static void setLastReconciliation(BriefFeature& feature, std::optional<Instant> at) { feature.m_lastReconciliation = at; }
    static std::int64_t loadRevision(const BriefFeature& feature) { return feature.m_loadRevision; }
    static void holdTask(BriefFeature& feature, std::optional<FeatureTask> task) { feature.m_task = std::move(task); }
    // Fills the id, the full request, the scheduled set and the task together, so the feature sees
    // one consistent run in flight. Setting the task alone, as holdTask does, occupies the slot
    // without naming a meeting.
    static void setRunning(BriefFeature& feature, const PreparationRequest& request, FeatureTask task)
    {
        feature.m_running = request.event.id;
        feature.m_runningRequest = request;
        feature.m_scheduled.insert(request.event.id);
        feature.m_task = std::move(task);
    }
    static void setQueue(BriefFeature& feature, std::vector<PreparationRequest> queue)
    {
        // The ids are recorded before the move below, which gives the vector's contents away. Ids
        // scheduled earlier stay in the set, so a run placed by setRunning keeps its entry.
        for (const auto& request : queue)
            feature.m_scheduled.insert(request.event.id);
        feature.m_queue = std::move(queue);
    }
};

} // namespace tarnwick

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using AutomationProbe = BriefFeatureAutomationProbe;

const QString automationPreMeeting = QStringLiteral("Pre-meeting check");
const QString automationSleepMessage
    = QStringLiteral("Preparation paused while asleep or offline. It will retry when connected.");

// A meeting `minutes` after the host's now, lasting half an hour.
Event automationMeeting(const QString& id, double minutes)
{
    Event event = budgetReview(id, QStringLiteral("Planning ") + id);
    // Instants count in seconds: 10 minutes gives a start of now + 600 and an end of now + 2400.
    // The base is a fresh fake's now, so moving a rig's own clock does not move the meeting.
    event.start = BriefFeatureHostFake{}.now + minutes * 60;
    event.end = event.start + 1800;
    return event;
}

// A feature over a temporary home with automatic preparation on, a wall clock
// the test moves, and its run slot held by the test's own task when `hold`.
struct AutomationRig {
    // Declaration order matters because members are destroyed in reverse: the feature's rig goes
    // before the environment, and the temporary directory goes last, so the folder still exists
    // while the feature is torn down.
    QTemporaryDir home;
    ScopedEnvironment environment;
    BriefFeatureRig rig;
    TaskGate gate;
    // Shared with the injected clock: writing through this pointer changes the time the feature
    // reads, with no need to build it again.
    std::shared_ptr<Instant> wall = std::make_shared<Instant>(BriefFeatureHostFake{}.now);

    explicit AutomationRig(std::vector<Event> events = {})
    {
        // Set before make() below, so that folders looked up from the environment while the
        // feature is created land in the temporary home.
        environment.set("HOME", home.path().toUtf8());
        environment.set("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        environment.set("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
        environment.set("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        rig.host->loaded = std::move(events);
        BriefFeature::Injections injections;
        // Captures a copy of the shared pointer and not the rig itself, so the clock stays
        // readable for as long as the feature keeps the function.
        injections.wallClock = [wall = wall] { return *wall; };
        rig.make(std::move(injections));
        BriefConfiguration configuration = feature().configuration();
        configuration.automatic = true;
        configuration.enabled = true;
        feature().setConfiguration(configuration);
    }
    ~AutomationRig()
    {
        // The held task has to be let go before the members are destroyed. Finishing it can post
        // further events, hence several rounds, and a fixed number of them keeps the teardown from
        // waiting forever.
        gate.open();
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
    }
    BriefFeature& feature() { return *rig.feature; }
    BriefFeatureHostFake& host() { return *rig.host; }
    // Puts the test's task into the run slot. The cases that pause call this again afterwards, so
    // that the slot is occupied when the next pass runs.
    void hold() { AutomationProbe::holdTask(feature(), gate.task()); }
    std::vector<QString> queued() const
    {
        std::vector<QString> ids;
        for (const auto& request : rig.feature->queue())
            ids.push_back(request.event.id);
        return ids;
    }
};

std::vector<QString> automationIDs(const std::vector<PreparationRequest>& requests)
{
    std::vector<QString> ids;
    for (const auto& request : requests)
        ids.push_back(request.event.id);
    return ids;
}

} // namespace

TEST(BriefAutomation, TheTimerWakesEveryMinuteOrEveryQuarterHourAndOnlyWhileStarted)
{
    AutomationRig rig;
    rig.feature().start();
    ASSERT_TRUE(rig.feature().started());
    EXPECT_EQ(rig.feature().automationInterval(), std::optional(std::chrono::milliseconds(60'000)));

    // Switching automatic preparation off slows the timer but does not end it: 900'000 ms is the
    // same quarter hour after which a wake-up reloads. Only stop() leaves no interval.
    BriefConfiguration configuration = rig.feature().configuration();
    configuration.automatic = false;
    rig.feature().setConfiguration(configuration);
    EXPECT_EQ(rig.feature().automationInterval(), std::optional(std::chrono::milliseconds(900'000)));
    EXPECT_EQ(rig.feature().automationStatus(), QStringLiteral("Automatic preparation is off"));

    rig.feature().stop();
    EXPECT_EQ(rig.feature().automationInterval(), std::nullopt);
}

TEST(BriefAutomation, AWakeUpReloadsOnceTheLastReconcileIsAQuarterHourOldOrAheadAndRunsAPassOtherwise)
{
    struct Case {
        const char* name;
        double ago;
        bool reloads;
    };
    // The limit is inclusive: 899 s still runs a pass, 900 s reloads. A time ahead of now also
    // counts as old; otherwise a clock set back would put off reloads until it caught up.
    const Case cases[] = {
        {"899 s ago", 899, false},
        {"900 s ago", 900, true},
        {"in the future", -60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutomationRig rig({automationMeeting(QStringLiteral("soon"), 10)});
        rig.hold();
        AutomationProbe::setStarted(rig.feature(), true);
        const Instant now = rig.host().now;
        // Subtracting a negative age puts the stamp ahead: -60 becomes now + 60.
        AutomationProbe::setLastReconciliation(rig.feature(), now - c.ago);
        // Taken just before the tick, so a changed revision can only come from a load that the
        // tick began.
        const std::int64_t loads = AutomationProbe::loadRevision(rig.feature());

        rig.feature().automationTick(now);

        EXPECT_EQ(AutomationProbe::loadRevision(rig.feature()) != loads, c.reloads);
        // A pass queues the meeting that is due; a reload leaves that to the
        // pass its load ends with.
        EXPECT_EQ(rig.queued(), c.reloads ? std::vector<QString>{} : std::vector<QString>{QStringLiteral("soon")});
        if (!c.reloads) {
            EXPECT_EQ(rig.feature().queue().front().reason, automationPreMeeting);
        }
    }
}

TEST(BriefAutomation, APassQueuesNothingWhileAutomaticPreparationMayNotRun)
{
    enum class Block { none, automaticOff, aiOff, workflowOff, noCalendarAccess, folderUnavailable, welcomeOpen, preparingToQuit,
        userPause, quietAfterWake };
    struct Case {
        const char* name;
        Block block;
        // Left empty where the text depends on a time, in which case the status is not compared;
        // the two-hour pause has its own test for that line.
        QString status;
    };
    const Case cases[] = {
        {"allowed", Block::none, QStringLiteral("Automatic preparation ready · while the app runs")},
        {"automatic preparation off", Block::automaticOff, QStringLiteral("Automatic preparation is off")},
        {"AI features off", Block::aiOff, QStringLiteral("Automatic preparation blocked · AI features are off")},
        {"brief workflow off", Block::workflowOff, QStringLiteral("Automatic preparation blocked · brief workflow is off")},
        {"no calendar access", Block::noCalendarAccess,
            QStringLiteral("Automatic preparation blocked · calendar access unavailable")},
        {"briefs folder unavailable", Block::folderUnavailable,
            QStringLiteral("Automatic preparation blocked · check briefs folder")},
        // A first start: the user has not yet seen the sharing choice.
        {"the welcome not yet answered", Block::welcomeOpen,
            QStringLiteral("Automatic preparation waits until the welcome is finished")},
        // The status line does not look at a quit being prepared.
        {"a quit being prepared", Block::preparingToQuit, QStringLiteral("Automatic preparation ready · while the app runs")},
        {"paused by the user", Block::userPause, QString()},
        {"quiet after a wake", Block::quietAfterWake, QStringLiteral("Automatic preparation waiting briefly after wake")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The meeting is 10 minutes away and so due in a pass. Without it an empty queue would
        // prove nothing about the block.
        AutomationRig rig({automationMeeting(QStringLiteral("soon"), 10)});
        rig.hold();
        switch (c.block) {
        case Block::none:
            break;
        case Block::automaticOff: {
            BriefConfiguration configuration = rig.feature().configuration();
            configuration.automatic = false;
            rig.feature().setConfiguration(configuration);
            break;
        }
        case Block::aiOff:
            rig.host().currentSettings.assistantEnabled = false;
            break;
        case Block::workflowOff: {
            BriefConfiguration configuration = rig.feature().configuration();
            configuration.enabled = false;
            rig.feature().setConfiguration(configuration);
            break;
        }
        case Block::noCalendarAccess:
            rig.host().permission = QStringLiteral("denied");
            break;
        case Block::folderUnavailable:
            rig.feature().setDiskPaused(true);
            break;
        case Block::welcomeOpen:
            rig.host().welcomeOpen = true;
            break;
        case Block::preparingToQuit:
            rig.host().preparingForUpdate = true;
            break;
        case Block::userPause:
            rig.feature().pauseAutomaticPreparation();
            rig.hold();
            break;
        case Block::quietAfterWake:
            rig.feature().pauseForEnvironment();
            // The wall clock does not move after the resume, so the pass below falls inside the
            // quiet time.
            rig.feature().resumeAfterEnvironment();
            rig.hold();
            break;
        }

        rig.feature().runAutomation();

        // Each case sets a single block on an otherwise ready feature, so one request is expected
        // with no block and none for the rest.
        const bool allowed = c.block == Block::none;
        EXPECT_EQ(rig.feature().canPrepareAutomatically(), allowed);
        EXPECT_EQ(rig.queued().size(), allowed ? 1u : 0u);
        if (!c.status.isEmpty()) {
            EXPECT_EQ(rig.feature().automationStatus(), c.status);
        }
    }
}

TEST(BriefAutomation, PausingForTwoHoursShowsTheEndAndHoldsPassesUntilThen)
{
    AutomationRig rig({automationMeeting(QStringLiteral("later"), 150)});
    rig.host().zone = QTimeZone("Europe/London");
    // 10:00 in London.
    rig.host().now = Instant::fromDateTime(QDateTime(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC));
    rig.feature().pauseAutomaticPreparation();
    // The pause is measured from the host's now: 10:00 plus 7200 s is 12:00. London is on UTC in
    // December, so the UTC time above is also the local one.
    const Instant noon = rig.host().now + 7200;
    EXPECT_EQ(rig.feature().pausedUntil(), std::optional(noon));
    EXPECT_EQ(rig.feature().automationStatus(), QStringLiteral("Automatic preparation paused until ")
            + DateTimeText::shortTime(noon, rig.host().zone, QLocale::system()));
    EXPECT_FALSE(rig.feature().canPrepareAutomatically());

    // Exactly at the end the pause is already over, so the end itself is not part of it.
    rig.host().now = noon;
    EXPECT_TRUE(rig.feature().canPrepareAutomatically());
}

TEST(BriefAutomation, ASleepKeepsTheQueuedThenTheRunningRequestAndTheFirstResumeAfterTheQuietMinuteAsksAgain)
{
    const Event a = automationMeeting(QStringLiteral("a"), 60);
    const Event b = automationMeeting(QStringLiteral("b"), 90);
    const Event changed = automationMeeting(QStringLiteral("c"), 120);
    AutomationRig rig({a, b, changed});
    // Starting point: "a" is running while "b" and "c" wait. The pause saves the waiting ones
    // first and the running one last, which gives b, c, a.
    AutomationProbe::setRunning(rig.feature(), {.event = a, .reason = automationPreMeeting}, rig.gate.task());
    AutomationProbe::setQueue(rig.feature(), {{.event = b, .reason = automationPreMeeting},
                                                 {.event = changed, .reason = QStringLiteral("Manual refresh")}});

    rig.feature().pauseForEnvironment();
    EXPECT_EQ(automationIDs(rig.feature().interruptedEvents()), (std::vector<QString>{"b", "c", "a"}));
    EXPECT_EQ(rig.feature().message(), automationSleepMessage);
    EXPECT_FALSE(rig.feature().running());
    // A second pause before the resume adds nothing.
    rig.feature().pauseForEnvironment();
    EXPECT_EQ(automationIDs(rig.feature().interruptedEvents()), (std::vector<QString>{"b", "c", "a"}));

    // Lets the interrupted run's task finish and its events drain before the resume, so nothing
    // left from it mixes with what is asked again.
    rig.gate.open();
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    rig.feature().resumeAfterEnvironment();
    EXPECT_EQ(rig.feature().message(), QString());
    rig.hold();
    // The meeting "c" was edited while asleep.
    rig.host().loaded[2].title = QStringLiteral("Planning c, moved");

    *rig.wall += 59;
    // 59 s after the resume is still within the quiet minute, so the call changes nothing and all
    // three requests stay saved.
    rig.feature().resumeInterrupted();
    EXPECT_EQ(rig.feature().interruptedEvents().size(), 3u);
    EXPECT_TRUE(rig.queued().empty());

    *rig.wall += 2;
    // Now 61 s have passed. The saved list empties completely, yet "c" is not queued, since its
    // saved event no longer matches the loaded one.
    rig.feature().resumeInterrupted();
    EXPECT_TRUE(rig.feature().interruptedEvents().empty());
    // Asked again in their saved order; the queue sorts them by start.
    EXPECT_EQ(rig.queued(), (std::vector<QString>{"a", "b"}));
}

TEST(BriefAutomation, ALowBatteryHoldsBackTheTomorrowPreview)
{
    for (const bool low : {false, true}) {
        SCOPED_TRACE(low ? "low battery" : "charged");
        AutomationRig rig({automationMeeting(QStringLiteral("tomorrow"), 24 * 60)});
        BriefConfiguration configuration = rig.feature().configuration();
        configuration.tomorrowPreview = true;
        // Minute 0 of the day makes the preview due at whatever time the fake's now falls. The
        // meeting is 24 * 60 minutes ahead, the same time tomorrow.
        configuration.previewMinutes = 0;
        configuration.morningMinutes = 24 * 60 - 1; // no morning pass today
        rig.feature().setConfiguration(configuration);
        rig.hold();
        rig.host().onLowBattery = low;

        rig.feature().runAutomation();

        EXPECT_EQ(rig.queued().size(), low ? 0u : 1u);
        // One check in both cases shows that the pass itself ran, so the low battery held back the
        // preview and not the whole pass.
        EXPECT_EQ(rig.host().morning.dueChecks, 1);
    }
}
