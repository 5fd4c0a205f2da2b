#include "BriefFeatureHostFake.h"
#include "TaskGate.h"

#include "TestSupport/Coroutines.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <coroutine>
#include <utility>

namespace tarnwick {

// Reaches the queue's private bookkeeping: a test holds a run in flight with
// a task of its own, so the queue's behaviour does not hang on what a run does.
struct BriefFeatureQueueProbe {
    static void setTask(BriefFeature& feature, std::optional<FeatureTask> task) { feature.m_task = std::move(task); }
    static void setLoadTask(BriefFeature& feature, std::optional<FeatureTask> task) { feature.m_loadTask = std::move(task); }
    static void setRunning(BriefFeature& feature, const PreparationRequest& request, FeatureTask task)
    {
        feature.m_running = request.event.id;
        feature.m_runningRequest = request;
        feature.m_scheduled.insert(request.event.id);
        feature.m_generationStartedAt = Instant{1'799'999'000};
        feature.m_task = std::move(task);
    }
    static BriefConfiguration& configuration(BriefFeature& feature) { return feature.m_configuration; }
    static bool reloadPending(const BriefFeature& feature) { return feature.m_reloadPending; }
    static std::int64_t loadRevision(const BriefFeature& feature) { return feature.m_loadRevision; }
    static const std::optional<Instant>& lastReconciliation(const BriefFeature& feature) { return feature.m_lastReconciliation; }
    static bool retryPending(const BriefFeature& feature, const QString& id) { return feature.m_rateRecoveries.contains(id); }
    static void setQuietUntil(BriefFeature& feature, std::optional<Instant> until) { feature.m_quietUntil = until; }
};

} // namespace tarnwick

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using QueueProbe = BriefFeatureQueueProbe;

void queueDrainEvents()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

constexpr double queueHour = 3600;

// A meeting `hours` after the host's now, lasting one hour.
Event queueEvent(const QString& id, double hours)
{
    Event event;
    event.id = id;
    event.calendarID = QStringLiteral("work");
    event.title = QStringLiteral("Planning ") + id;
    event.start = BriefFeatureHostFake{}.now + hours * queueHour;
    event.end = event.start + queueHour;
    event.attendees = QList<Attendee>{
        Attendee{.id = QStringLiteral("a"), .name = QStringLiteral("Ana Silva"), .email = QStringLiteral("ana@example.com"),
            .isCurrentUser = true},
        Attendee{.id = QStringLiteral("b"), .name = QStringLiteral("Ben Okafor"), .email = QStringLiteral("ben@example.com")},
    };
    return event;
}

// A feature over storage in a temporary home, with the host's clock fixed
// and the meetings loaded; a test's own task holds the run slot when `hold`.
struct QueueRig {
    QTemporaryDir home;
    ScopedEnvironment environment;
    BriefFeatureRig rig;
    TaskGate gate;

    explicit QueueRig(std::vector<Event> events)
    {
        environment.set("HOME", home.path().toUtf8());
        environment.set("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        environment.set("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
        environment.set("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        rig.host->loaded = std::move(events);
        rig.make();
    }
    ~QueueRig()
    {
        gate.open();
        queueDrainEvents();
    }
    BriefFeature& feature() { return *rig.feature; }
    BriefFeatureHostFake& host() { return *rig.host; }
    const Event& event(const QString& id)
    {
        return *std::ranges::find(host().loaded, id, &Event::id);
    }
    void hold() { QueueProbe::setTask(feature(), gate.task()); }
    void release() { QueueProbe::setTask(feature(), std::nullopt); }
    std::vector<QString> queuedIDs() const
    {
        std::vector<QString> ids;
        for (const auto& request : rig.feature->queue())
            ids.push_back(request.event.id);
        return ids;
    }
};

const QString queueAutomatic = QStringLiteral("Pre-meeting check");

} // namespace

// ---- Admission and order ---------------------------------------------------------------

TEST(BriefQueueOrder, UserRequestsComeFirstThenTheNextMeetingsThenStartAndID)
{
    struct Request {
        QString id;
        QString reason;
        std::optional<BriefWriter> writer;
    };
    struct Case {
        const char* name;
        std::vector<Request> requests;
        std::vector<QString> expected;
    };
    // The next three meetings are "a", "b" (both at one hour) and "c"; "past"
    // ended an hour ago and "late" lies beyond them.
    const std::vector<Case> cases{
        {"a manual request before an earlier automatic one",
            {{"a", queueAutomatic, {}}, {"late", PreparationRequest::manualReason, {}}}, {"late", "a"}},
        {"a named writer counts as manual",
            {{"a", queueAutomatic, {}}, {"late", QStringLiteral("Background"), BriefWriter::codex}}, {"late", "a"}},
        {"a candidate before an earlier meeting that is none",
            {{"past", queueAutomatic, {}}, {"c", queueAutomatic, {}}}, {"c", "past"}},
        {"among candidates the earlier start",
            {{"c", queueAutomatic, {}}, {"a", QStringLiteral("Tomorrow preview"), {}}}, {"a", "c"}},
        {"equal starts by id", {{"b", queueAutomatic, {}}, {"a", queueAutomatic, {}}}, {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueueRig rig({queueEvent("past", -2), queueEvent("a", 1), queueEvent("b", 1), queueEvent("c", 2), queueEvent("late", 5)});
        rig.hold();
        for (const auto& request : c.requests)
            rig.feature().requestPreparation(rig.event(request.id), request.reason, request.writer);
        EXPECT_EQ(rig.queuedIDs(), c.expected);
        EXPECT_EQ(rig.feature().queuePosition(c.expected.front()), 1);
        EXPECT_EQ(rig.feature().queuePosition(c.expected.back()), 2);
        EXPECT_EQ(rig.feature().queuePosition(QStringLiteral("elsewhere")), std::nullopt);
    }
}

TEST(BriefQueueOrder, AnAdmissionSortsTheWholeQueueByTheNextMeetingsAsTheyAreThen)
{
    QueueRig rig({queueEvent("past", -2), queueEvent("c", 2), queueEvent("late", 5)});
    rig.hold();
    rig.feature().requestPreparation(rig.event("past"), queueAutomatic);
    rig.feature().requestPreparation(rig.event("c"), queueAutomatic);
    ASSERT_EQ(rig.queuedIDs(), (std::vector<QString>{"c", "past"}));

    // Once "c" has ended only "late" lies ahead: the queue keeps its order
    // until the next admission sorts all of it again.
    rig.host().now = rig.host().now + 3.5 * queueHour;
    rig.feature().requestPreparation(rig.event("late"), queueAutomatic);
    EXPECT_EQ(rig.queuedIDs(), (std::vector<QString>{"late", "past", "c"}));
}

TEST(BriefQueueAdmission, RefusedRequestsLeaveTheQueueAsItWas)
{
    struct Case {
        const char* name;
        std::function<void(QueueRig&)> arrange;
        std::function<Event(QueueRig&)> event;
    };
    const auto same = [](QueueRig& rig) { return rig.event("a"); };
    const std::vector<Case> cases{
        {"an edited meeting", [](QueueRig&) {},
            [](QueueRig& rig) {
                Event edited = rig.event("a");
                edited.title = QStringLiteral("Renamed");
                return edited;
            }},
        {"an unknown meeting", [](QueueRig&) {}, [](QueueRig&) { return queueEvent("x", 1); }},
        {"a stopped model", [](QueueRig& rig) { rig.host().stopped = true; }, same},
        {"briefs switched off", [](QueueRig& rig) { QueueProbe::configuration(rig.feature()).enabled = false; }, same},
        {"meeting prep switched off", [](QueueRig& rig) { rig.host().currentSettings.meetingPrepEnabled = false; }, same},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueueRig rig({queueEvent("a", 1)});
        rig.hold();
        c.arrange(rig);
        rig.feature().requestPreparation(c.event(rig), PreparationRequest::manualReason);
        EXPECT_TRUE(rig.feature().queue().empty());
        EXPECT_TRUE(rig.feature().scheduled().empty());
    }

    QueueRig gone({queueEvent("a", 1)});
    const Event event = gone.event("a");
    gone.rig.end();
    gone.feature().requestPreparation(event);
    EXPECT_TRUE(gone.feature().queue().empty());
}

TEST(BriefQueueAdmission, ASecondAutomaticRequestIsDroppedAndAManualOneReplacesTheFirst)
{
    QueueRig rig({queueEvent("a", 1), queueEvent("b", 2)});
    rig.hold();
    rig.feature().requestPreparation(rig.event("a"), queueAutomatic);
    rig.feature().requestPreparation(rig.event("b"), queueAutomatic);
    rig.feature().requestPreparation(rig.event("b"), QStringLiteral("Calendar changed"), std::nullopt);
    ASSERT_EQ(rig.queuedIDs(), (std::vector<QString>{"a", "b"}));
    EXPECT_EQ(rig.feature().queue()[1].reason, queueAutomatic);

    // The user's refresh takes the meeting's place, clears its failure notice
    // and re-arms its one rate-limit retry.
    const AssistantCallBlock block{.reason = AssistantCallBlock::Reason::rate, .until = rig.host().now + 60};
    ASSERT_TRUE(rig.feature().scheduleRateLimitRetry(block, rig.event("b"), std::nullopt));
    rig.feature().contentState().setAgendaFailures({{"b", "Failed"}, {"a", "Failed too"}});
    rig.feature().requestPreparation(rig.event("b"), PreparationRequest::manualReason);
    ASSERT_EQ(rig.queuedIDs(), (std::vector<QString>{"b", "a"}));
    EXPECT_EQ(rig.feature().queue()[0].reason, PreparationRequest::manualReason);
    EXPECT_EQ(rig.feature().contentState().agendaFailures(), (std::map<QString, QString>{{"a", "Failed too"}}));
    EXPECT_FALSE(QueueProbe::retryPending(rig.feature(), "b"));
    EXPECT_TRUE(rig.feature().scheduleRateLimitRetry(block, rig.event("b"), std::nullopt));
}

TEST(BriefQueueAdmission, AManualRefreshOfTheRunningMeetingStartsOnlyAfterTheOldRunEnded)
{
    QueueRig rig({queueEvent("a", 1), queueEvent("b", 2)});
    TaskGate oldRun;
    const PreparationRequest automatic{.event = rig.event("a"), .reason = queueAutomatic};
    QueueProbe::setRunning(rig.feature(), automatic, oldRun.task());
    const FeatureTask held = *rig.feature().task();
    const std::int64_t revision = rig.feature().revision();

    rig.feature().requestPreparation(rig.event("a"), PreparationRequest::manualReason);
    EXPECT_EQ(rig.feature().revision(), revision + 1);
    EXPECT_TRUE(held.cancelled());
    EXPECT_EQ(rig.feature().runningEvent(), std::nullopt);
    ASSERT_TRUE(rig.feature().task());
    EXPECT_FALSE(*rig.feature().task() == held);
    EXPECT_EQ(rig.queuedIDs(), (std::vector<QString>{"a"}));
    queueDrainEvents();
    EXPECT_EQ(rig.feature().runningRequest(), automatic);

    oldRun.open();
    queueDrainEvents();
    EXPECT_TRUE(rig.feature().queue().empty());
    ASSERT_TRUE(rig.feature().runningRequest());
    EXPECT_EQ(rig.feature().runningRequest()->reason, PreparationRequest::manualReason);
}

// ---- Beginning a run -------------------------------------------------------------------

TEST(BriefQueueBegin, NothingStartsWhileAGuardHolds)
{
    struct Case {
        const char* name;
        std::function<void(QueueRig&)> arrange;
    };
    const std::vector<Case> cases{
        {"a task in the slot", [](QueueRig& rig) { rig.hold(); }},
        // The pause keeps the queue for the resume; a request made meanwhile waits.
        {"the environment interrupted",
            [](QueueRig& rig) {
                rig.feature().pauseForEnvironment();
                rig.feature().requestPreparation(rig.event("a"), queueAutomatic);
            }},
        {"storage paused", [](QueueRig& rig) { rig.feature().setDiskPaused(true); }},
        {"the morning brief refreshing", [](QueueRig& rig) { rig.host().morning.isBusy = true; }},
        {"a stopped model", [](QueueRig& rig) { rig.host().stopped = true; }},
        {"an update being prepared", [](QueueRig& rig) { rig.host().preparingForUpdate = true; }},
        {"no full calendar access", [](QueueRig& rig) { rig.host().permission = QStringLiteral("writeOnly"); }},
        {"briefs switched off", [](QueueRig& rig) { QueueProbe::configuration(rig.feature()).enabled = false; }},
        {"meeting prep switched off", [](QueueRig& rig) { rig.host().currentSettings.meetingPrepEnabled = false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueueRig rig({queueEvent("a", 1)});
        rig.hold();
        rig.feature().requestPreparation(rig.event("a"), queueAutomatic);
        rig.release();
        c.arrange(rig);
        rig.feature().beginPreparation();
        EXPECT_EQ(rig.queuedIDs(), (std::vector<QString>{"a"}));
        EXPECT_EQ(rig.feature().runningEvent(), std::nullopt);
        EXPECT_EQ(rig.feature().runningRequest(), std::nullopt);
    }
}

TEST(BriefQueueBegin, TheHeadRunsWithItsStateAndADemoNeedsNoCalendarAccess)
{
    for (const bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "demo" : "calendar access");
        QueueRig rig({queueEvent("a", 1), queueEvent("b", 2)});
        rig.host().demoMode = demo;
        if (demo)
            rig.host().permission = QStringLiteral("denied");
        rig.hold();
        rig.feature().requestPreparation(rig.event("b"), queueAutomatic, BriefWriter::apple);
        rig.feature().requestPreparation(rig.event("a"), queueAutomatic);
        rig.feature().contentState().setAgendaFailures({{"b", "Failed"}});
        rig.release();
        rig.host().now = rig.host().now + 30;

        rig.feature().beginPreparation();
        const PreparationRequest expected{.event = rig.event("b"), .reason = queueAutomatic, .writer = BriefWriter::apple};
        EXPECT_EQ(rig.feature().runningRequest(), expected);
        EXPECT_EQ(rig.feature().runningEvent(), QStringLiteral("b"));
        EXPECT_EQ(rig.queuedIDs(), (std::vector<QString>{"a"}));
        EXPECT_TRUE(rig.feature().contentState().agendaFailures().empty());
        EXPECT_EQ(rig.feature().generationStartedAt(), rig.host().now);
        const auto writers = rig.feature().writerOrder(rig.feature().configuration(), queueAutomatic, BriefWriter::apple);
        EXPECT_EQ(rig.feature().generationWriter(), writers.empty() ? std::nullopt : std::optional(writers.front()));
        ASSERT_FALSE(rig.feature().progressSteps().empty());
        EXPECT_EQ(rig.feature().progressSteps().front().label, QStringLiteral("Checking providers…"));
        EXPECT_TRUE(rig.feature().scheduled().contains("b"));
        EXPECT_EQ(rig.feature().queuePosition("b"), std::nullopt);
    }
}

TEST(BriefQueueBegin, StaleHeadsAreDroppedWithoutARun)
{
    QueueRig rig({queueEvent("a", 1), queueEvent("b", 2), queueEvent("c", 3)});
    rig.hold();
    for (const char* id : {"a", "b", "c"})
        rig.feature().requestPreparation(rig.event(id), queueAutomatic);

    // "a" is declined, "b" edited: a reconcile in between forgets only the
    // vanished id; the queue keeps both until they reach its head.
    Event edited = rig.event("b");
    edited.title = QStringLiteral("Moved");
    rig.host().eligible = std::vector<Event>{edited, rig.event("c")};
    rig.feature().reconcile();
    EXPECT_EQ(rig.feature().scheduled(), (std::set<QString>{"b", "c"}));
    EXPECT_EQ(rig.queuedIDs(), (std::vector<QString>{"a", "b", "c"}));

    rig.release();
    rig.feature().beginPreparation();
    EXPECT_EQ(rig.feature().runningEvent(), QStringLiteral("c"));
    EXPECT_TRUE(rig.feature().queue().empty());
    EXPECT_EQ(rig.feature().scheduled(), (std::set<QString>{"c"}));
}

TEST(BriefQueueBegin, AStaleHeadLeavesANewerRequestForItsMeetingKnown)
{
    QueueRig rig({queueEvent("a", 1), queueEvent("b", 2)});
    rig.hold();
    rig.feature().requestPreparation(rig.event("a"), queueAutomatic);

    // "a" is declined, so a reconcile forgets it; accepted again, it is asked for anew.
    rig.host().eligible = std::vector<Event>{rig.event("b")};
    rig.feature().reconcile();
    Event accepted = rig.event("a");
    accepted.title = QStringLiteral("Planning a, accepted");
    rig.host().eligible = std::vector<Event>{accepted, rig.event("b")};
    rig.feature().requestPreparation(accepted, queueAutomatic);
    ASSERT_EQ(rig.queuedIDs(), (std::vector<QString>{"a", "a"}));

    rig.release();
    rig.feature().beginPreparation();
    ASSERT_EQ(rig.feature().runningRequest(), (PreparationRequest{.event = accepted, .reason = queueAutomatic}));
    EXPECT_TRUE(rig.feature().scheduled().contains("a"));
    // The running meeting is not admitted a second time.
    rig.feature().requestPreparation(accepted, queueAutomatic);
    EXPECT_TRUE(rig.feature().queue().empty());
}

// ---- Cancelling and resetting ---------------------------------------------------------

TEST(BriefQueueCancel, CancellingAQueuedOrRunningMeetingDropsOnlyThatMeeting)
{
    QueueRig rig({queueEvent("a", 1), queueEvent("b", 2), queueEvent("c", 3)});
    TaskGate oldRun;
    QueueProbe::setRunning(rig.feature(), {.event = rig.event("a"), .reason = queueAutomatic}, oldRun.task());
    const FeatureTask held = *rig.feature().task();
    rig.feature().requestPreparation(rig.event("b"), queueAutomatic);
    rig.feature().requestPreparation(rig.event("c"), queueAutomatic);

    rig.feature().cancelPreparation("b");
    EXPECT_EQ(rig.queuedIDs(), (std::vector<QString>{"c"}));
    EXPECT_EQ(rig.feature().scheduled(), (std::set<QString>{"a", "c"}));
    EXPECT_EQ(rig.feature().runningEvent(), QStringLiteral("a"));

    const std::int64_t revision = rig.feature().revision();
    rig.feature().cancelPreparation("a");
    EXPECT_EQ(rig.feature().revision(), revision + 1);
    EXPECT_TRUE(held.cancelled());
    EXPECT_EQ(rig.feature().runningEvent(), std::nullopt);
    EXPECT_EQ(rig.feature().generationWriter(), std::nullopt);
    EXPECT_EQ(rig.feature().progress(), QStringLiteral("Preparation cancelled"));
    EXPECT_EQ(rig.queuedIDs(), (std::vector<QString>{"c"}));

    // The next meeting waits for the cancelled run to end.
    queueDrainEvents();
    EXPECT_EQ(rig.queuedIDs(), (std::vector<QString>{"c"}));
    oldRun.open();
    queueDrainEvents();
    EXPECT_TRUE(rig.feature().queue().empty());
    EXPECT_EQ(rig.feature().runningRequest()->event.id, QStringLiteral("c"));
}

TEST(BriefQueueCancel, CancellingAnIdleMeetingOnlyDropsItsRetryAndKeepsTheMark)
{
    QueueRig rig({queueEvent("a", 1)});
    rig.hold();
    const AssistantCallBlock block{.reason = AssistantCallBlock::Reason::rate, .until = rig.host().now + 60};
    ASSERT_TRUE(rig.feature().scheduleRateLimitRetry(block, rig.event("a"), std::nullopt));
    const std::int64_t revision = rig.feature().revision();

    rig.feature().cancelPreparation("a");
    EXPECT_FALSE(QueueProbe::retryPending(rig.feature(), "a"));
    EXPECT_FALSE(rig.feature().scheduleRateLimitRetry(block, rig.event("a"), std::nullopt));
    EXPECT_EQ(rig.feature().revision(), revision);
    EXPECT_TRUE(rig.feature().task());
}

TEST(BriefQueueReset, AResetHoldsTheSlotUntilTheCancelledRunEndsAndANewerResetWins)
{
    QueueRig rig({queueEvent("a", 1), queueEvent("b", 2)});
    TaskGate oldRun;
    QueueProbe::setRunning(rig.feature(), {.event = rig.event("a"), .reason = queueAutomatic}, oldRun.task());
    rig.feature().requestPreparation(rig.event("b"), queueAutomatic);
    const AssistantCallBlock block{.reason = AssistantCallBlock::Reason::rate, .until = rig.host().now + 60};
    ASSERT_TRUE(rig.feature().scheduleRateLimitRetry(block, rig.event("b"), std::nullopt));

    rig.feature().resetRunState();
    EXPECT_TRUE(rig.feature().queue().empty());
    EXPECT_TRUE(rig.feature().scheduled().empty());
    EXPECT_EQ(rig.feature().runningEvent(), std::nullopt);
    EXPECT_FALSE(QueueProbe::retryPending(rig.feature(), "b"));
    ASSERT_TRUE(rig.feature().task());
    const FeatureTask waiting = *rig.feature().task();

    // A request now only queues: the slot is held until the old run ends.
    rig.feature().requestPreparation(rig.event("b"), queueAutomatic);
    EXPECT_EQ(rig.queuedIDs(), (std::vector<QString>{"b"}));

    // A newer reset with its own waiting task: the older one must not free it.
    TaskGate newerRun;
    QueueProbe::setTask(rig.feature(), newerRun.task());
    rig.feature().resetRunState();
    const FeatureTask newer = *rig.feature().task();
    oldRun.open();
    queueDrainEvents();
    EXPECT_TRUE(waiting.finished());
    ASSERT_TRUE(rig.feature().task());
    EXPECT_TRUE(*rig.feature().task() == newer);

    newerRun.open();
    queueDrainEvents();
    EXPECT_FALSE(rig.feature().task());
    EXPECT_EQ(rig.feature().runningEvent(), std::nullopt);
}

TEST(BriefQueueReset, AStopForgetsTheDroppedRequestsSoTheirMeetingsAreAdmittedAgain)
{
    QueueRig rig({queueEvent("a", 1), queueEvent("b", 2)});
    TaskGate oldRun;
    QueueProbe::setRunning(rig.feature(), {.event = rig.event("a"), .reason = queueAutomatic}, oldRun.task());
    rig.feature().requestPreparation(rig.event("b"), queueAutomatic);

    // The model's events went away; the stopped run ends without finishing.
    rig.feature().stop();
    oldRun.open();
    queueDrainEvents();
    EXPECT_TRUE(rig.feature().scheduled().empty());

    rig.hold();
    rig.feature().requestPreparation(rig.event("a"), queueAutomatic);
    rig.feature().requestPreparation(rig.event("b"), queueAutomatic);
    EXPECT_EQ(rig.queuedIDs(), (std::vector<QString>{"a", "b"}));
}

TEST(BriefQueueReset, ACalendarChangeDropsTheLoadedBriefsToo)
{
    QueueRig rig({queueEvent("a", 1)});
    rig.hold();
    rig.feature().requestPreparation(rig.event("a"), queueAutomatic);
    rig.feature().contentState().setRawFiles({{"a", "# raw"}});
    rig.feature().contentState().setAgendaFailures({{"a", "Failed"}});
    rig.feature().contentState().setPreparationStale({"a"});
    TaskGate load;
    QueueProbe::setLoadTask(rig.feature(), load.task());

    rig.feature().resetForCalendarChange();
    EXPECT_TRUE(rig.feature().queue().empty());
    EXPECT_TRUE(rig.feature().contentState().rawFiles().empty());
    EXPECT_TRUE(rig.feature().contentState().agendaFailures().empty());
    EXPECT_TRUE(rig.feature().contentState().preparationStale().isEmpty());
    EXPECT_EQ(rig.feature().comparison(), std::nullopt);
    // The load was cancelled, so the next reconcile starts one of its own.
    rig.feature().reconcile();
    EXPECT_FALSE(QueueProbe::reloadPending(rig.feature()));
}

TEST(BriefQueueAdmission, AMeetingOpenedBeforeItsSavedBriefIsLoadedShowsItAndRunsNothing)
{
    QueueRig rig({queueEvent("saved", 1), queueEvent("bare", 2)});
    QueueProbe::configuration(rig.feature()).automatic = false;
    rig.hold();
    BriefStorage& storage = *rig.feature().storage();
    const BriefDocument saved = savedTeamBrief(rig.event("saved"), BriefWriter::claude);
    ASSERT_TRUE(runTask(storage.prepareWorkspace(false)));
    ASSERT_TRUE(runTask(storage.write(saved, rig.event("saved"), rig.host().zone, false, std::nullopt, 0, true)));
    const auto settled = [&](const QString& id) {
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && !rig.feature().document(id) && !std::ranges::count(rig.queuedIDs(), id))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    };

    // No load has read the saved file yet: it is read for the click.
    rig.feature().requestUnlessSaved(rig.event("saved"), std::nullopt);
    settled(QStringLiteral("saved"));
    ASSERT_TRUE(rig.feature().document(QStringLiteral("saved")));
    EXPECT_EQ(rig.feature().document(QStringLiteral("saved"))->body, saved.body);
    EXPECT_TRUE(rig.feature().isPersisted(QStringLiteral("saved")));
    EXPECT_TRUE(rig.queuedIDs().empty());

    // A meeting without one is asked for, as asked.
    rig.feature().requestUnlessSaved(rig.event("bare"), BriefWriter::codex);
    settled(QStringLiteral("bare"));
    ASSERT_EQ(rig.queuedIDs(), std::vector<QString>{"bare"});
    EXPECT_EQ(rig.feature().queue().front().writer, BriefWriter::codex);
    EXPECT_EQ(rig.feature().queue().front().reason, PreparationRequest::manualReason);
}

// ---- Reconcile -------------------------------------------------------------------------

TEST(BriefQueueReconcile, ATeardownForgetsTheDroppedRequestsSoTheyAreAdmittedOnceAccessReturns)
{
    QueueRig rig({queueEvent("a", 1), queueEvent("b", 2), queueEvent("c", 3)});
    TaskGate oldRun;
    QueueProbe::setRunning(rig.feature(), {.event = rig.event("a"), .reason = queueAutomatic}, oldRun.task());
    const FeatureTask held = *rig.feature().task();
    rig.feature().requestPreparation(rig.event("b"), queueAutomatic);
    rig.feature().contentState().setRawFiles({{"b", "# raw"}});
    const std::int64_t revision = rig.feature().revision();

    rig.host().permission = QStringLiteral("denied");
    rig.feature().reconcile();
    EXPECT_EQ(rig.feature().revision(), revision + 1);
    EXPECT_TRUE(held.cancelled());
    EXPECT_FALSE(rig.feature().task());
    EXPECT_EQ(rig.feature().runningEvent(), std::nullopt);
    EXPECT_TRUE(rig.feature().queue().empty());
    EXPECT_TRUE(rig.feature().scheduled().empty());
    EXPECT_TRUE(rig.feature().contentState().rawFiles().empty());

    rig.host().permission = QStringLiteral("fullAccess");
    rig.hold();
    rig.feature().requestPreparation(rig.event("a"), queueAutomatic);
    rig.feature().requestPreparation(rig.event("b"), queueAutomatic);
    EXPECT_EQ(rig.queuedIDs(), (std::vector<QString>{"a", "b"}));
}

TEST(BriefQueueReconcile, ATeardownFollowsTheAssistantSwitchNotMeetingPrep)
{
    struct Case {
        const char* name;
        std::function<void(QueueRig&)> arrange;
        bool tornDown;
    };
    const std::vector<Case> cases{
        {"the assistant off", [](QueueRig& rig) { rig.host().currentSettings.assistantEnabled = false; }, true},
        {"meeting prep off, the morning brief on",
            [](QueueRig& rig) {
                rig.host().currentSettings.meetingPrepEnabled = false;
                rig.host().currentSettings.morningBriefEnabled = true;
            },
            false},
        {"a stopped model", [](QueueRig& rig) { rig.host().stopped = true; }, true},
        {"briefs switched off", [](QueueRig& rig) { QueueProbe::configuration(rig.feature()).enabled = false; }, true},
        {"a demo without calendar access",
            [](QueueRig& rig) {
                rig.host().demoMode = true;
                rig.host().permission = QStringLiteral("denied");
            },
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueueRig rig({queueEvent("a", 1)});
        rig.hold();
        rig.feature().requestPreparation(rig.event("a"), queueAutomatic);
        c.arrange(rig);
        rig.feature().reconcile();
        EXPECT_EQ(rig.feature().queue().empty(), c.tornDown);
        EXPECT_EQ(rig.feature().task().has_value(), !c.tornDown);
    }
}

TEST(BriefQueueReconcile, AReconcileDuringALoadOnlyMarksAReload)
{
    QueueRig rig({queueEvent("a", 1)});
    TaskGate oldRun;
    QueueProbe::setRunning(rig.feature(), {.event = rig.event("a"), .reason = queueAutomatic}, oldRun.task());
    TaskGate load;
    QueueProbe::setLoadTask(rig.feature(), load.task());
    const std::int64_t loadRevision = QueueProbe::loadRevision(rig.feature());
    rig.host().eligible = std::vector<Event>{};

    rig.feature().reconcile();
    EXPECT_TRUE(QueueProbe::reloadPending(rig.feature()));
    EXPECT_EQ(QueueProbe::loadRevision(rig.feature()), loadRevision);
    EXPECT_EQ(QueueProbe::lastReconciliation(rig.feature()), std::nullopt);
    // The vanished running meeting waits for the reconcile after the load.
    EXPECT_EQ(rig.feature().runningEvent(), QStringLiteral("a"));
    EXPECT_TRUE(rig.feature().message().isEmpty());
}

TEST(BriefQueueReconcile, AVanishedRunningMeetingEndsItsRunAndTheLoadedStateFollowsTheCalendar)
{
    QueueRig rig({queueEvent("a", 1), queueEvent("b", 2), queueEvent("c", 3)});
    TaskGate oldRun;
    QueueProbe::setRunning(rig.feature(), {.event = rig.event("a"), .reason = queueAutomatic}, oldRun.task());
    rig.feature().requestPreparation(rig.event("b"), queueAutomatic);
    rig.feature().contentState().setRawFiles({{"a", "# a"}, {"c", "# c"}});
    rig.feature().contentState().setAgendaFailures({{"a", "Failed"}, {"b", "Failed"}});
    rig.feature().contentState().setPreparationStale({"a", "c"});
    const std::int64_t loadRevision = QueueProbe::loadRevision(rig.feature());
    rig.host().now = rig.host().now + 90;

    // An edit keeps the running meeting: ids are compared here.
    Event edited = rig.event("a");
    edited.title = QStringLiteral("Moved");
    rig.host().eligible = std::vector<Event>{edited, rig.event("b"), rig.event("c")};
    rig.feature().reconcile();
    EXPECT_EQ(rig.feature().runningEvent(), QStringLiteral("a"));
    EXPECT_EQ(QueueProbe::loadRevision(rig.feature()), loadRevision + 1);
    EXPECT_EQ(QueueProbe::lastReconciliation(rig.feature()), rig.host().now);

    QueueProbe::setLoadTask(rig.feature(), std::nullopt);
    rig.host().eligible = std::vector<Event>{rig.event("c")};
    rig.feature().reconcile();
    EXPECT_EQ(rig.feature().runningEvent(), std::nullopt);
    EXPECT_EQ(rig.feature().message(),
        QStringLiteral("[CALENDAR_CHANGED · validation] This meeting is no longer available. Refresh calendars and select "
                       "the meeting again."));
    EXPECT_TRUE(rig.feature().queue().empty());
    EXPECT_TRUE(rig.feature().scheduled().empty());
    EXPECT_EQ(rig.feature().contentState().rawFiles(), (std::map<QString, QString>{{"c", "# c"}}));
    EXPECT_TRUE(rig.feature().contentState().agendaFailures().empty());
    EXPECT_EQ(rig.feature().contentState().preparationStale(), (QSet<QString>{"c"}));
}

// ---- Rate-limit retry ------------------------------------------------------------------

TEST(BriefQueueRateLimit, OneRetryASecondAfterTheLimitWhileTheMeetingLasts)
{
    struct Case {
        const char* name;
        AssistantCallBlock::Reason reason;
        std::optional<double> until; // seconds after now
        bool scheduled;
    };
    const Event meeting = queueEvent("a", 1);
    const double toEnd = meeting.end - BriefFeatureHostFake{}.now;
    const std::vector<Case> cases{
        {"a rate limit", AssistantCallBlock::Reason::rate, 60, true},
        {"ending two seconds before the meeting", AssistantCallBlock::Reason::rate, toEnd - 2, true},
        {"ending a second before the meeting", AssistantCallBlock::Reason::rate, toEnd - 1, false},
        {"no known end", AssistantCallBlock::Reason::rate, std::nullopt, false},
        {"already over", AssistantCallBlock::Reason::rate, 0, false},
        {"a busy assistant", AssistantCallBlock::Reason::busy, 60, false},
        {"too many failures", AssistantCallBlock::Reason::failures, 60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueueRig rig({meeting});
        const AssistantCallBlock block{.reason = c.reason,
            .until = c.until ? std::optional(rig.host().now + *c.until) : std::nullopt};
        EXPECT_EQ(rig.feature().scheduleRateLimitRetry(block, meeting, std::nullopt), c.scheduled);
        // The second limit of the same meeting schedules nothing.
        if (c.scheduled) {
            EXPECT_FALSE(rig.feature().scheduleRateLimitRetry(block, meeting, std::nullopt));
        }
    }
}

TEST(BriefQueueRateLimit, ADueRetryIsRequestedOnlyForAnUnchangedMeetingThatHasNotEnded)
{
    QueueRig rig({queueEvent("due", 1), queueEvent("later", 2), queueEvent("edited", 1), queueEvent("ending", 0)});
    rig.hold();
    const auto limit = [&](double seconds) {
        return AssistantCallBlock{.reason = AssistantCallBlock::Reason::rate, .until = rig.host().now + seconds};
    };
    ASSERT_TRUE(rig.feature().scheduleRateLimitRetry(limit(60), rig.event("due"), BriefWriter::codex));
    ASSERT_TRUE(rig.feature().scheduleRateLimitRetry(limit(5000), rig.event("later"), std::nullopt));
    ASSERT_TRUE(rig.feature().scheduleRateLimitRetry(limit(60), rig.event("edited"), std::nullopt));
    ASSERT_TRUE(rig.feature().scheduleRateLimitRetry(limit(60), rig.event("ending"), std::nullopt));

    // Quiet after a wake, or paused by the user: nothing yet.
    rig.host().now = rig.host().now + 120;
    QueueProbe::setQuietUntil(rig.feature(), rig.host().now + 10);
    rig.feature().runRateLimitRecovery();
    QueueProbe::setQuietUntil(rig.feature(), std::nullopt);
    rig.feature().setPausedUntil(rig.host().now + 10);
    rig.feature().runRateLimitRecovery();
    EXPECT_TRUE(rig.feature().queue().empty());
    EXPECT_TRUE(QueueProbe::retryPending(rig.feature(), "due"));
    rig.feature().setPausedUntil(std::nullopt);

    Event edited = rig.event("edited");
    edited.title = QStringLiteral("Moved");
    std::vector<Event> eligible{rig.event("due"), rig.event("later"), edited, rig.event("ending")};
    rig.host().eligible = eligible;
    rig.host().now = rig.event("ending").end;
    rig.feature().runRateLimitRecovery();

    ASSERT_EQ(rig.queuedIDs(), (std::vector<QString>{"due"}));
    EXPECT_EQ(rig.feature().queue()[0].reason, QStringLiteral("Run limit recovery"));
    EXPECT_EQ(rig.feature().queue()[0].writer, BriefWriter::codex);
    for (const char* id : {"due", "edited", "ending"})
        EXPECT_FALSE(QueueProbe::retryPending(rig.feature(), id)) << id;
    EXPECT_TRUE(QueueProbe::retryPending(rig.feature(), "later"));
}
