/*
 * Drives the morning brief feature through a rig whose host, store and generation the tests set up
 * and read back. Most tests walk a table of cases with a fresh rig for each, so that no state
 * leaks between them. A call such as refresh or load changes some state at once and leaves the
 * rest to coroutines, which advance while spinUntil, settle or await runs the event loop. The
 * checks before such a wait therefore concern the immediate effect and those after it the outcome.
 * What was stored is judged by the names of the applied mutations, so set-up writes are cleared
 * from that list before the step under test.
 */
#include "MorningFeatureRig.h"

#include "AssistantRuntimes/BriefResearchFailure.h"
#include "MorningBrief/MorningDelivery.h"
#include "MorningBrief/MorningPromptVersion.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace tarnwick {
namespace {

using testing::MorningRig;
using testing::spinUntil;

const QString cancelledDetails = QStringLiteral("Preparation was cancelled. Use Refresh to start again.");
// Starts with a space because it is appended to a complete sentence. It is expected where the
// ledger names a latest brief.
const QString savedSuffix = QStringLiteral(" Your saved brief is still available.");

// ---- The account ------------------------------------------------------------------------------

TEST(MorningBriefFeature, TheSelectedCalendarsMustNameOneVerifiedAccount)
{
    // `second` has the account ID of the rig's own `work` calendar, so selecting both still names
    // one account. `home` has another ID, and `unverified` has none at all.
    const CalendarInfo home{.id = QStringLiteral("home"), .accountID = QStringLiteral("acct-home")};
    const CalendarInfo second{.id = QStringLiteral("second"), .accountID = QStringLiteral("acct-work")};
    const CalendarInfo unverified{.id = QStringLiteral("unverified")};
    struct Case {
        const char* name;
        std::vector<CalendarInfo> extra;
        QSet<QString> enabled;
        std::optional<QString> failure;
    };
    // The case with the unverified calendar also selects two accounts, so both complaints would
    // apply. Its sentence shows that the missing account is looked for first. In the last case
    // `home` is connected but not enabled, and so causes no conflict.
    const std::vector<Case> cases{
        {"nothing selected", {}, {}, QStringLiteral("Select a connected calendar for the morning brief.")},
        {"one account", {second}, {QStringLiteral("work"), QStringLiteral("second")}, std::nullopt},
        {"two accounts", {home}, {QStringLiteral("work"), QStringLiteral("home")},
            QStringLiteral("Choose calendars from one account for the morning brief.")},
        {"an unverified calendar beside two accounts", {home, unverified},
            {QStringLiteral("work"), QStringLiteral("home"), QStringLiteral("unverified")},
            QStringLiteral("Reconnect your calendar to verify its account for the morning brief.")},
        {"a disabled calendar does not count", {home}, {QStringLiteral("work")}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorningRig rig;
        rig.host->calendarList.insert(rig.host->calendarList.end(), c.extra.begin(), c.extra.end());
        rig.host->enabled = c.enabled;
        const auto binding = rig.feature->contextBinding();
        if (c.failure) {
            // An ASSERT rather than an EXPECT, because the next line reads the error, which exists
            // only when there is no binding.
            ASSERT_FALSE(binding);
            EXPECT_EQ(describe(binding.error()), *c.failure);
        } else {
            ASSERT_TRUE(binding);
            EXPECT_EQ(*binding, rig.host->binding());
            EXPECT_TRUE(binding->startsWith(QStringLiteral("context-domain-v1:work:")));
        }
    }
}

// Adding a second calendar with the account ID the first one has makes the account invalid in demo
// mode, although the same pair counts as one account outside it. The address list still has a
// single entry, because the added calendar carries no address.
TEST(MorningBriefFeature, InDemoModeEachCalendarIsItsOwnAccountAndAddressesAreLowerCased)
{
    MorningRig rig;
    rig.host->demoMode = true;
    EXPECT_TRUE(rig.feature->validatedAccount());
    rig.host->calendarList.push_back(CalendarInfo{.id = QStringLiteral("other"), .accountID = QStringLiteral("acct-work")});
    rig.host->enabled.insert(QStringLiteral("other"));
    EXPECT_FALSE(rig.feature->validatedAccount());
    EXPECT_EQ(MorningBriefFeature::accountIDs(rig.host->calendarList), std::vector<QString>{QStringLiteral("ada@example.com")});
}

// ---- Stages --------------------------------------------------------------------------------

TEST(MorningBriefFeature, AStageThroughTheRuntimeHookWritesNoDiagnosticRecord)
{
    // The runtime supplies just the write hook, and it fails at once. The synthesis stage goes
    // through that hook, so no assistant process is involved.
    MorningRig rig(MorningGenerationRuntime{.write = [](MorningGenerationStage, QString) -> QCoro::Task<Result<BriefProviderOutput, QString>> {
        co_return Failure{QStringLiteral("The stage failed.")};
    }});
    const auto result = testing::await(rig.feature->runStage(MorningGenerationStage::synthesis, QStringLiteral("prompt"), BriefCLI{}, 60));
    ASSERT_FALSE(result);
    EXPECT_EQ(describe(result.error()), QStringLiteral("The stage failed."));
    // The stage's name is kept on the feature even though the stage failed, so a later failure
    // report can say where the run stopped.
    EXPECT_EQ(rig.feature->failureStage(), QStringLiteral("synthesis"));
    EXPECT_TRUE(rig.host->diagnostics.empty());
}

// Runs reset twice, first idle and then busy. Both raise the epoch, from 0 to 1 and from 1 to 2,
// but only the busy one leaves a failure text.
TEST(MorningBriefFeature, ResetCancelsAndReturnsToTheInitialTexts)
{
    MorningRig rig;
    rig.feature->setMessage(QStringLiteral("Something"));
    rig.feature->setHistoryText(QStringLiteral("History"));
    rig.feature->setPromptText(QStringLiteral("Mine"));
    // One field that differs from the default is enough to show that the ledger is replaced.
    rig.feature->setLedger(MorningLedger{.latest = QUuid::createUuid()});
    rig.feature->setFailureDetails(QStringLiteral("An earlier failure."));
    rig.feature->reset();
    EXPECT_TRUE(rig.feature->message().isEmpty());
    EXPECT_TRUE(rig.feature->historyText().isEmpty());
    EXPECT_EQ(rig.feature->failureDetails(), std::nullopt) << "nothing ran, so nothing failed";
    EXPECT_EQ(rig.feature->ledger(), MorningLedger{});
    EXPECT_EQ(rig.feature->promptText(), MorningPromptVersion::defaultText());
    EXPECT_EQ(rig.feature->epoch(), 1);
    // Lets the first reset's remaining work end, so that it cannot overlap with the second half.
    ASSERT_TRUE(rig.settle());

    // A refresh under way is cancelled and says so.
    rig.feature->setBusy(true);
    rig.feature->reset();
    EXPECT_EQ(rig.feature->failureDetails(), cancelledDetails);
    EXPECT_EQ(rig.feature->epoch(), 2);
    EXPECT_TRUE(rig.settle());
}

// ---- Refresh control --------------------------------------------------------------------------

TEST(MorningBriefFeature, ARefreshIsRefusedByItsChecksInOrder)
{
    // `details` is compared as an optional, so a refusal that leaves no failure text differs from
    // one that sets an empty text. `resume` tells whether the refresh is remembered for when the
    // interruption ends.
    struct Case {
        const char* name;
        std::function<void(MorningRig&)> arrange;
        QString message;
        std::optional<QString> details;
        bool resume = false;
    };
    // The first five refusals are silent. The later ones explain themselves, because the user can
    // wait for the condition to pass. A running agent task gives the same sentence as running
    // meeting preparation.
    const std::vector<Case> cases{
        {"busy", [](MorningRig& rig) { rig.feature->setBusy(true); }, {}, std::nullopt},
        {"morning brief off", [](MorningRig& rig) { rig.host->settingsValue.morningBriefEnabled = false; }, {}, std::nullopt},
        {"update being prepared", [](MorningRig& rig) { rig.host->preparingForUpdate = true; }, {}, std::nullopt},
        {"demo without runtime", [](MorningRig& rig) { rig.host->demoMode = true; }, {}, std::nullopt},
        {"check run without runtime", [](MorningRig& rig) { rig.host->checkRunMode = true; }, {}, std::nullopt},
        {"asleep",
            [](MorningRig& rig) {
                // Both conditions hold here. Getting the pause sentence and the resume flag,
                // instead of the sentence about meeting preparation, shows that the interruption
                // is checked first.
                rig.host->interrupted = true;
                rig.host->briefRunning = true;
            },
            QStringLiteral("Refresh paused while asleep or offline; it will retry when connected."), std::nullopt, true},
        {"meeting prep running", [](MorningRig& rig) { rig.host->briefRunning = true; },
            QStringLiteral("Meeting preparation is running. Refresh the morning brief when it finishes."),
            QStringLiteral("Meeting preparation is running. Refresh the morning brief when it finishes.")},
        {"agent task running", [](MorningRig& rig) { rig.host->agentRunning = true; },
            QStringLiteral("Meeting preparation is running. Refresh the morning brief when it finishes."),
            QStringLiteral("Meeting preparation is running. Refresh the morning brief when it finishes.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorningRig rig;
        c.arrange(rig);
        // The busy case starts out busy, so the flag is compared with its earlier value instead of
        // with false.
        const bool wasBusy = rig.feature->busy();
        rig.feature->refresh(std::nullopt, 0);
        // A started run would have raised the epoch to 1.
        EXPECT_EQ(rig.feature->epoch(), 0);
        EXPECT_EQ(rig.feature->busy(), wasBusy);
        EXPECT_EQ(rig.feature->message(), c.message);
        EXPECT_EQ(rig.feature->failureDetails(), c.details);
        EXPECT_EQ(rig.feature->shouldResumeAfterInterruption(), c.resume);
        // Gives a run that was started by mistake the turns it needs to reach the generation.
        // Without them the empty request list would prove nothing.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        EXPECT_TRUE(rig.generation->requests.empty());
        // The busy case set this flag by hand, and there is no run that would clear it.
        rig.feature->setBusy(false);
    }
}

// refresh sets the busy flag, the epoch and the message before it returns, so those checks need no
// waiting. The generation is reached later, once the event loop turns.
TEST(MorningBriefFeature, ARefreshStartsTheRunWhichEndsThroughTheCommonEnd)
{
    MorningRig rig;
    // A booked retry for the same account is dropped by a new refresh, since the refresh takes its
    // place.
    rig.feature->setManualRecovery(MorningBriefFeature::ManualRecovery{.scope = rig.host->binding()});
    rig.feature->refresh(std::nullopt, 1);
    EXPECT_TRUE(rig.feature->busy());
    EXPECT_EQ(rig.feature->epoch(), 1);
    EXPECT_FALSE(rig.feature->manualRecovery());
    EXPECT_EQ(rig.feature->message(), QStringLiteral("Checking assistant connection…"));
    ASSERT_TRUE(spinUntil([&] { return rig.generation->running; }));
    // The second argument of refresh arrives at the generation as the recovery attempt.
    EXPECT_EQ(rig.generation->requests.front().recoveryAttempt, 1);
    // The fake generation stays running until it is released, which is what makes the checks on a
    // run in progress possible.
    rig.generation->release = true;
    ASSERT_TRUE(rig.settle());
    EXPECT_FALSE(rig.feature->task());
    // The end of a run gives meeting preparation its turn, once per run.
    EXPECT_EQ(rig.host->beginPreparations, 1);
}

TEST(MorningBriefFeature, WithoutAGenerationARefreshEndsAndSaysSo)
{
    auto host = std::make_shared<testing::MorningHostFake>();
    // Built by hand because the rig supplies a generation, and this test needs a feature without
    // one.
    MorningBriefFeature feature(host, std::nullopt, nullptr, MorningHistoryDialogs{});
    feature.refresh(std::nullopt, 0);
    ASSERT_TRUE(spinUntil([&] { return !feature.busy(); }));
    EXPECT_EQ(feature.message(), QStringLiteral("Morning brief generation is not part of this build yet."));
    // Even a run with nothing to generate goes through the common end and lets meeting preparation
    // begin.
    EXPECT_EQ(host->beginPreparations, 1);
}

// Each case cancels two runs on the same rig. The first is manual and must write nothing. The
// second belongs to a stored automatic attempt, and the kind of cancellation decides which
// mutation closes it.
TEST(MorningBriefFeature, EachCancellationSetsItsTextsAndRecordsItsInterruption)
{
    struct Case {
        const char* name;
        bool resume;
        std::optional<QString> message;
        bool settingsChanged;
        bool published;
        QString status;
        std::optional<QString> details;
        QString written; // for a reserved automatic attempt
    };
    const QString profilesChanged =
        QStringLiteral("Preparation stopped because connected-source profiles changed. Refresh to use the current access settings.");
    const QString settingsChanged = QStringLiteral("Preparation stopped because assistant settings changed. Refresh to use the current settings.");
    // A cancel that should last the day stops the automatic attempt, a settings change with
    // automatic refresh still on records a failure, and sleep marks the attempt as interrupted.
    // Sleep has no failure details because the refresh is expected to resume.
    const std::vector<Case> cases{
        {"the panel's cancel", false, std::nullopt, false, false, QStringLiteral("Refresh cancelled."), cancelledDetails,
            QStringLiteral("stopAutomatic")},
        {"the panel's cancel with a saved brief", false, std::nullopt, false, true, QStringLiteral("Refresh cancelled.") + savedSuffix,
            cancelledDetails, QStringLiteral("stopAutomatic")},
        {"profiles changed", false, profilesChanged, false, false, profilesChanged, profilesChanged, QStringLiteral("stopAutomatic")},
        {"settings changed, automatic still on", false, settingsChanged, true, false, settingsChanged, settingsChanged,
            QStringLiteral("recordFailure")},
        {"asleep", true, std::nullopt, false, true,
            QStringLiteral("Refresh paused while asleep or offline; it will retry when connected.") + savedSuffix, std::nullopt,
            QStringLiteral("interruptAutomatic")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorningRig rig;
        if (c.published)
            rig.feature->setLedger(MorningLedger{.latest = QUuid::createUuid()});
        // Manual: nothing is written.
        rig.feature->refresh(std::nullopt, 0);
        // The texts are set before the call returns, while the run itself still has to unwind.
        // That is why the feature is still busy in the checks below, and why the stored mutations
        // are looked at after settling.
        rig.feature->cancelRefresh(c.resume, c.message, c.settingsChanged);
        EXPECT_EQ(rig.feature->message(), c.status);
        EXPECT_EQ(rig.feature->failureDetails(), c.details);
        EXPECT_EQ(rig.feature->shouldResumeAfterInterruption(), c.resume);
        EXPECT_TRUE(rig.feature->busy());
        ASSERT_TRUE(rig.settle());
        EXPECT_TRUE(rig.host->store.applied.empty());
        EXPECT_EQ(rig.host->beginPreparations, 1);
        // Automatic: the reservation's interruption is written once the run has ended.
        const auto attempt = MorningAutomaticAttempt::make(MorningDelivery::key(rig.host->date, rig.host->zone), 1, rig.host->date);
        // The prompt and the reservation go into the store first, so that there is a stored
        // attempt for the cancellation to act on. The list is then cleared, leaving the
        // cancellation's own write as the single expected entry.
        ASSERT_TRUE(rig.apply(MorningMutation::Prompt{testing::morningPrompt()}));
        ASSERT_TRUE(rig.apply(MorningMutation::ReserveAutomatic{attempt}));
        rig.host->store.applied.clear();
        rig.feature->refresh(attempt, 0);
        // The attempt was handed to refresh directly and not through the schedule, so the feature
        // has to be told by hand which reservation it holds.
        rig.feature->setReservedAutomatic(MorningBriefFeature::Reservation{rig.host->binding(), attempt.id});
        rig.feature->cancelRefresh(c.resume, c.message, c.settingsChanged);
        ASSERT_TRUE(rig.settle());
        EXPECT_EQ(rig.host->store.applied, std::vector<QString>{c.written});
        // The reservation is let go once its interruption has been written. The next test covers a
        // write that fails.
        EXPECT_FALSE(rig.feature->reservedAutomatic());
        if (c.settingsChanged) {
            // std::get throws if the last mutation is of another kind, so this also confirms what
            // the settings change wrote.
            const auto& failure = std::get<MorningMutation::RecordFailure>(rig.host->store.mutations.back().change).failure;
            EXPECT_EQ(failure.code, QStringLiteral("SETTINGS_CHANGED"));
            EXPECT_EQ(failure.stage, QStringLiteral("settings"));
            EXPECT_EQ(failure.summary, settingsChanged);
        }
    }
}

// Cancels with no run under way. The epoch still rises, the pending retry is dropped and the
// common end is reached. As the one write fails, the reservation stays with its id, and the
// attempt is not forgotten while the store still shows it as open.
TEST(MorningBriefFeature, ACancellationWithNothingRunningStillSettlesAndAFailedRecordKeepsTheReservation)
{
    MorningRig rig;
    rig.feature->setManualRecovery(MorningBriefFeature::ManualRecovery{});
    const QUuid reserved = QUuid::createUuid();
    rig.feature->setReservedAutomatic(MorningBriefFeature::Reservation{rig.host->binding(), reserved});
    // The key is the name of the store's method, not of the mutation, and the number is how many
    // calls fail.
    rig.host->store.failNext[QStringLiteral("applyMorning")] = 1;
    rig.feature->cancelRefresh(false, std::nullopt, false);
    EXPECT_EQ(rig.feature->epoch(), 1);
    EXPECT_FALSE(rig.feature->hasPendingRecovery());
    ASSERT_TRUE(spinUntil([&] { return !rig.feature->task(); }));
    EXPECT_EQ(rig.host->beginPreparations, 1);
    ASSERT_TRUE(rig.feature->reservedAutomatic());
    EXPECT_EQ(rig.feature->reservedAutomatic()->id, reserved);
}

// Suspends during a live run and reads the store straight afterwards without turning the event
// loop again. The stopped attempt must therefore be stored by the time suspendForTermination
// finishes.
TEST(MorningBriefFeature, SuspendingForTerminationReturnsOnceTheInterruptionIsStored)
{
    MorningRig rig;
    const auto attempt = MorningAutomaticAttempt::make(MorningDelivery::key(rig.host->date, rig.host->zone), 1, rig.host->date);
    ASSERT_TRUE(rig.apply(MorningMutation::Prompt{testing::morningPrompt()}));
    ASSERT_TRUE(rig.apply(MorningMutation::ReserveAutomatic{attempt}));
    rig.feature->refresh(attempt, 0);
    rig.feature->setReservedAutomatic(MorningBriefFeature::Reservation{rig.host->binding(), attempt.id});
    // The generation is never released here, so the run can end only by being interrupted.
    ASSERT_TRUE(spinUntil([&] { return rig.generation->running; }));
    // Wraps the call in a task that yields a bool for await. The feature is passed as a parameter
    // and not captured, so the coroutine's frame holds the reference itself.
    testing::await([](MorningBriefFeature& feature) -> QCoro::Task<bool> {
        co_await feature.suspendForTermination();
        co_return true;
    }(*rig.feature));
    EXPECT_FALSE(rig.feature->busy());
    const auto ledger = rig.storedLedger();
    ASSERT_TRUE(ledger);
    ASSERT_TRUE(ledger->automaticRetry);
    EXPECT_TRUE(ledger->automaticRetry->stopped);
}

// `kept` and `started` together tell three outcomes apart: the retry is used (false, true),
// dropped (false, false) or left waiting (true, false). A due retry is not kept either, since the
// refresh it starts uses it up.
TEST(MorningBriefFeature, ARetryIsDroppedWhenItsStateMovedOnAndWaitsWhileHeldBack)
{
    struct Case {
        const char* name;
        std::function<void(MorningRig&)> arrange;
        bool kept;
        bool started;
    };
    // The cases called "another" or "other" change what the retry was booked for, which cannot
    // come back, so the retry is dropped. The rest hold back a retry that is still valid. Moving
    // the clock a day on leaves the retry past its time, so the changed day alone is the reason to
    // drop it.
    const std::vector<Case> cases{
        {"due", [](MorningRig&) {}, false, true},
        {"another account", [](MorningRig& rig) { rig.host->calendarList.front().accountID = QStringLiteral("acct-other"); }, false, false},
        {"another day", [](MorningRig& rig) { rig.host->date = rig.host->date + 86400; }, false, false},
        {"another configuration", [](MorningRig& rig) { rig.host->revision = 2; }, false, false},
        {"other profiles", [](MorningRig& rig) { rig.host->profiles.push_back(ContextProfile{}); }, false, false},
        {"paused", [](MorningRig& rig) { rig.host->interrupted = true; }, true, false},
        {"meeting prep running", [](MorningRig& rig) { rig.host->briefRunning = true; }, true, false},
        {"a queue", [](MorningRig& rig) { rig.host->briefQueued = true; }, true, false},
        {"low battery", [](MorningRig& rig) { rig.host->batteryLow = true; }, true, false},
        {"not yet", [](MorningRig& rig) { rig.host->date = rig.host->date - 60; }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorningRig rig;
        // The retry remembers the account, day, configuration revision and profiles it was booked
        // under. Its time is the rig's current moment, so it is due at once unless a case turns
        // the clock back.
        rig.feature->setManualRecovery(MorningBriefFeature::ManualRecovery{.scope = rig.host->binding(),
            .day = MorningDelivery::key(rig.host->date, rig.host->zone),
            .revision = 1,
            .profiles = {},
            .attempt = 2,
            .after = rig.host->date});
        // Runs after the booking, so that the changed value differs from the remembered one.
        c.arrange(rig);
        rig.feature->refreshIfDue();
        EXPECT_EQ(rig.feature->hasPendingRecovery(), c.kept);
        EXPECT_EQ(rig.feature->busy(), c.started);
        if (c.started) {
            ASSERT_TRUE(spinUntil([&] { return !rig.generation->requests.empty(); }));
            // The booked attempt number is passed on to the generation and does not start again
            // from zero.
            EXPECT_EQ(rig.generation->requests.front().recoveryAttempt, 2);
        }
    }
}

// ---- Failures ---------------------------------------------------------------------------------

MorningRunError researchFailure(const QString& code)
{
    // The failure's own stage is fixed at research and its summary is a bare x. Cases that pass
    // another stage show that the stage given to runFailure decides, and x must not turn up in the
    // expected sentences.
    return BriefRunFailure{BriefResearchFailure{.code = code, .stage = QStringLiteral("research"), .summary = QStringLiteral("x")}};
}

TEST(MorningBriefFeature, FailuresMapToTheirCodeAndSentenceInRuleOrder)
{
    const AssistantCallBlock rate{.reason = AssistantCallBlock::Reason::rate};
    struct Case {
        const char* name;
        MorningRunError error;
        QString stage;
        std::optional<BriefWriter> writer;
        QString code;
        QString summary;
    };
    // A summary is put together from the writer's name if there is one, the capitalised stage and
    // the sentence of the first matching rule. For Claude in review it begins "Claude · Review
    // failed. ", and without a writer it begins with the stage. The code keeps the case of the
    // stage apart: "STORAGE" reads the same in the sentence but matches no storage rule and ends
    // as UNKNOWN_FAILURE.
    const std::vector<Case> cases{
        {"a rate block in review", BriefRunFailure{rate}, QStringLiteral("review"), BriefWriter::claude, QStringLiteral("ASSISTANT_RATE"),
            QStringLiteral("Claude · Review failed. ") + rate.errorDescription()},
        {"interrupted in storage", researchFailure(QStringLiteral("MORNING_INTERRUPTED")), QStringLiteral("storage"), std::nullopt,
            QStringLiteral("MORNING_INTERRUPTED"), QStringLiteral("Storage failed. The assistant stopped unexpectedly. No new brief was saved.")},
        {"an invalid model before the transient rule", BriefRunFailure{AgentPrepFailure::unsupportedRuntime}, QStringLiteral("research"),
            BriefWriter::codex, QStringLiteral("CLI_UNSUPPORTEDRUNTIME"),
            QStringLiteral("Codex · Research failed. Preparation could not finish. Check assistant and source access in Settings, or open Details.")},
        {"a deadline in publication", researchFailure(QStringLiteral("CLI_DEADLINE")), QStringLiteral("publication"), std::nullopt,
            QStringLiteral("CLI_DEADLINE"),
            QStringLiteral("Publication failed. The assistant timed out or temporarily lost its connection. Retry when connected.")},
        {"signed out", BriefRunFailure{AgentPrepFailure::unauthenticated}, QStringLiteral("research"), std::nullopt,
            QStringLiteral("CLI_UNAUTHENTICATED"),
            QStringLiteral("Research failed. Sign in to your assistant and check its connection in Meeting prep settings.")},
        {"a store failure", ContextRepositoryError{MeetingContextError::locked}, QStringLiteral("storage"), std::nullopt,
            QStringLiteral("STORAGE"),
            QStringLiteral("Storage failed. Saved context could not be read or updated. Unlock local context and check Details before "
                           "retrying.")},
        {"a capitalised stage matches no stage rule", ContextRepositoryError{MeetingContextError::locked}, QStringLiteral("STORAGE"),
            std::nullopt, QStringLiteral("UNKNOWN_FAILURE"),
            QStringLiteral("Storage failed. Preparation could not finish. Check assistant and source access in Settings, or open Details.")},
        {"evidence checks", MorningFailure{QStringLiteral("Bad claim.")}, QStringLiteral("validation"), std::nullopt,
            QStringLiteral("MORNING_VALIDATION"),
            QStringLiteral("Validation failed. The new brief did not pass evidence checks. Your saved brief was kept. See Details.")},
    };
    MorningRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MorningRunFailure failure = rig.feature->runFailure(c.error, c.stage, c.writer, rig.host->date);
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(failure.summary, c.summary);
        EXPECT_EQ(failure.stage, c.stage);
        EXPECT_EQ(failure.provider, c.writer);
    }
    // The model check comes before the transient rule.
    const auto model = rig.feature->runFailure(researchFailure(QStringLiteral("MODEL_INVALID")), QStringLiteral("research"),
        std::nullopt, rig.host->date);
    EXPECT_EQ(model.code, QStringLiteral("MODEL_INVALID"));
    EXPECT_EQ(model.summary, QStringLiteral("Research failed. The selected model ID is invalid. Check Morning brief model settings."));
}

// Checks which of three writes follow a failed run, and in what order: the failure, the closing of
// the run, and the end of the automatic attempt.
TEST(MorningBriefFeature, AFailedRunWritesItsFailureClosesItsRunAndEndsItsAttempt)
{
    struct Case {
        const char* name;
        bool withToken;
        bool staleEpoch;
        MorningRunError error;
        bool failFirstWrite;
        bool stopAutomatic;
        std::vector<QString> written;
    };
    const MorningRunError lasting = MorningFailure{QStringLiteral("Bad.")};
    // Without a token there is no run to close, so the cancel is absent. A stale epoch or a
    // cancellation still closes the run but records no failure, as a newer action already speaks
    // for the state. When the first write fails, the list is the same as for an automatic run
    // whose writes succeed.
    const std::vector<Case> cases{
        {"no token yet", false, false, lasting, false, false, {QStringLiteral("recordFailure")}},
        {"a manual run", true, false, lasting, false, false, {QStringLiteral("recordFailure"), QStringLiteral("cancel")}},
        {"an automatic run that failed for good", true, false, lasting, false, true,
            {QStringLiteral("recordFailure"), QStringLiteral("cancel"), QStringLiteral("stopAutomatic")}},
        {"a stale epoch", true, true, lasting, false, false, {QStringLiteral("cancel")}},
        {"a cancellation", true, false, MorningCancelled{}, false, false, {QStringLiteral("cancel")}},
        {"a failing first write", true, false, lasting, true, true,
            {QStringLiteral("recordFailure"), QStringLiteral("cancel"), QStringLiteral("stopAutomatic")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorningRig rig;
        // The token is an optional behind a shared pointer, so a run can fill it in after the
        // failure handling already holds the pointer. Empty means that no run was begun.
        auto token = std::make_shared<std::optional<QString>>();
        if (c.withToken)
            *token = QStringLiteral("TOKEN");
        if (c.failFirstWrite)
            rig.host->store.failNext[QStringLiteral("applyMorning")] = 1;
        const auto attempt = MorningAutomaticAttempt::make(QStringLiteral("2025-01-06|Europe/London"), 1, rig.host->date);
        const MorningRunFailure failure = rig.feature->runFailure(c.error, QStringLiteral("research"), std::nullopt, rig.host->date);
        testing::await([&]() -> QCoro::Task<bool> {
            // The new rig's feature is at epoch 0, so 7 stands for a run that something else has
            // overtaken.
            co_await MorningBriefFeature::recordRunFailure(c.staleEpoch ? 7 : 0, rig.feature.get(), c.error, rig.host->store, failure,
                token, rig.host->binding(), c.stopAutomatic, attempt);
            co_return true;
        }());
        EXPECT_EQ(rig.host->store.applied, c.written);
    }
}

// ---- Loading and texts ----------------------------------------------------------------------

TEST(MorningBriefFeature, LoadingShowsThePlaceholderClosesAnOpenRunAndMarksReadOnlyWithThePanelOpen)
{
    for (const bool panelOpen : {false, true}) {
        SCOPED_TRACE(panelOpen ? "panel open" : "panel closed");
        MorningRig rig;
        // Leaves an unread brief in the store. The run begun below is never finished, which is the
        // state after a program that stopped in the middle of a refresh.
        const MorningPublication published = rig.publish();
        auto run = testing::morningRun();
        run.profile_id = rig.host->profile();
        run.generation_token = QStringLiteral("OPEN-RUN");
        ASSERT_TRUE(rig.apply(MorningMutation::Begin{run}));
        rig.host->panelOpen = panelOpen;
        rig.feature->load();
        // The placeholder is checked before the event loop turns, because load shows it at once
        // and reads the store afterwards.
        ASSERT_TRUE(rig.host->content);
        EXPECT_TRUE(rig.host->content->isPlaceholder);
        EXPECT_EQ(rig.host->content->notice, QStringLiteral("No saved morning brief"));
        // The latest brief's id in the feature's ledger is the sign that the stored ledger has
        // arrived.
        ASSERT_TRUE(spinUntil([&] { return rig.feature->ledger().latest.has_value(); }));
        EXPECT_EQ(rig.feature->message(), QStringLiteral("The previous refresh was interrupted. Refresh when ready."));
        EXPECT_FALSE(rig.host->content->isPlaceholder);
        EXPECT_EQ(rig.host->content->targetDate, QStringLiteral("2025-01-06"));
        EXPECT_EQ(rig.feature->promptText(), testing::morningPrompt().text);
        const auto stored = rig.storedLedger();
        // Loading has closed the open run in the store too, not just in the message.
        EXPECT_FALSE(stored->run);
        EXPECT_EQ(stored->unread.has_value(), !panelOpen);
        // The open run is cancelled first. With the panel open the brief counts as seen, so
        // markRead follows and is the last write; with it closed the cancel is the last and the
        // brief stays unread.
        EXPECT_EQ(rig.host->store.applied.back(), panelOpen ? QStringLiteral("markRead") : QStringLiteral("cancel"));
        EXPECT_EQ(rig.feature->unreadID().has_value(), !panelOpen);
    }
}

TEST(MorningBriefFeature, LoadingDoesNothingWhileBusyOffOrInDemoAndDropsAResultOfAnotherAccount)
{
    for (const auto& arrange : std::vector<std::function<void(MorningRig&)>>{
             [](MorningRig& rig) { rig.feature->setBusy(true); },
             [](MorningRig& rig) { rig.host->settingsValue.morningBriefEnabled = false; },
             [](MorningRig& rig) { rig.host->demoMode = true; },
         }) {
        // These three conditions stop the load before it does anything: there is no placeholder,
        // no task and no text.
        MorningRig rig;
        arrange(rig);
        rig.feature->load();
        EXPECT_FALSE(rig.host->content);
        EXPECT_FALSE(rig.feature->task());
        rig.feature->setBusy(false);
    }
    MorningRig rig;
    rig.publish();
    // Holds the ledger read in the store, which makes the moment between asking and receiving long
    // enough for the test to change the account.
    rig.host->store.held.insert(QStringLiteral("morningLedger"));
    rig.feature->load();
    ASSERT_TRUE(spinUntil([&] { return rig.host->store.waiting == 1; }));
    // The answer on its way belongs to the earlier account. The ledger, message and placeholder
    // checked below must stay as they were, although the store does hold a published brief.
    rig.host->calendarList.front().accountID = QStringLiteral("acct-other");
    rig.host->store.held.clear();
    ASSERT_TRUE(spinUntil([&] { return rig.host->store.waiting == 0; }));
    // The read returning is not the end of the load. Waiting for the task makes sure that the step
    // which drops the result has run.
    ASSERT_TRUE(spinUntil([&] { return rig.feature->task()->finished(); }));
    EXPECT_EQ(rig.feature->ledger(), MorningLedger{});
    EXPECT_TRUE(rig.feature->message().isEmpty());
    EXPECT_TRUE(rig.host->content->isPlaceholder);
}

TEST(MorningBriefFeature, ALoadThatFailsWhileCurrentReportsTheStoreSentence)
{
    MorningRig rig;
    rig.host->store.failNext[QStringLiteral("morningLedger")] = 1;
    rig.feature->load();
    ASSERT_TRUE(spinUntil([&] { return !rig.feature->message().isEmpty(); }));
    // The message is the store's sentence alone, while the details put the error's type and name
    // in front of it.
    EXPECT_EQ(rig.feature->message(), errorDescription(MeetingContextError::locked));
    EXPECT_TRUE(rig.feature->failureDetails()->startsWith(QStringLiteral("MeetingContextError.locked: ")));
}

TEST(MorningBriefFeature, ALoadThatSucceedsTakesBackTheErrorOfAnEarlierLoadOnly)
{
    MorningRig rig;
    // Keeps the selection so that it can be put back. Clearing the enabled calendars is the way
    // this test makes a load fail without touching the store.
    const QSet<QString> selected = rig.host->enabled;
    rig.host->enabled.clear();
    rig.feature->load();
    ASSERT_TRUE(spinUntil([&] { return rig.feature->task()->finished(); }));
    EXPECT_EQ(rig.feature->message(), QStringLiteral("Select a connected calendar for the morning brief."));
    rig.host->enabled = selected;
    rig.feature->load();
    ASSERT_TRUE(spinUntil([&] { return rig.feature->task()->finished(); }));
    // The successful load clears both the message and the details that the failed load left.
    EXPECT_TRUE(rig.feature->message().isEmpty());
    EXPECT_FALSE(rig.feature->failureDetails());
    // Another sentence set since is not the load's to take back.
    rig.host->enabled.clear();
    rig.feature->load();
    ASSERT_TRUE(spinUntil([&] { return rig.feature->task()->finished(); }));
    // Takes the place of the load's error between two loads, as saving the instructions would. The
    // load that follows succeeds and must leave this sentence, since it is not the one an earlier
    // load set.
    rig.feature->setMessage(QStringLiteral("Prompt saved. It applies to the next refresh."));
    rig.host->enabled = selected;
    rig.feature->load();
    ASSERT_TRUE(spinUntil([&] { return rig.feature->task()->finished(); }));
    EXPECT_EQ(rig.feature->message(), QStringLiteral("Prompt saved. It applies to the next refresh."));
}

TEST(MorningBriefFeature, TheLastFailureShowsItsTimeAndTheRetryBookedForToday)
{
    MorningRig rig;
    rig.host->date = Instant::fromUnixSeconds(1749081600 + 9 * 3600); // Thursday 5 June 2025, 10:00 in London
    const QString today = MorningDelivery::key(rig.host->date, rig.host->zone);
    // An hour before the check, which is 09:00 in London and the time the expected details show.
    const MorningRunFailure earlier{.date = rig.host->date - 3600, .stage = QStringLiteral("storage"), .summary = QStringLiteral("Storage failed."),
        .code = QStringLiteral("STORAGE")};
    struct Case {
        const char* name;
        MorningRunFailure failure;
        std::optional<MorningAutomaticAttempt> retry;
        bool automatic;
        QString message;
        QString detailsEnd;
    };
    // The copies below each change one thing about this attempt: its count, its stopped flag or
    // its day. Any one of them is enough to leave out the retry sentence.
    MorningAutomaticAttempt retry = MorningAutomaticAttempt::make(today, 1, rig.host->date);
    MorningAutomaticAttempt third = retry;
    third.count = 3;
    MorningAutomaticAttempt stopped = retry;
    stopped.stopped = true;
    MorningAutomaticAttempt yesterday = retry;
    yesterday.day = QStringLiteral("2025-06-04|Europe/London");
    MorningRunFailure older = earlier;
    // In UTC this moment is 23:15 on 4 June. The expected "5 Jun · 00:15" therefore shows that the
    // host's time zone decides the date as well as the time.
    older.date = Instant::fromUnixSeconds(1749078900); // 5 June 00:15 in London, seen a day later
    // The time is formatted by the feature from the attempt's own retryAfter, so the expected text
    // does not depend on how long the delay is.
    const QString retrySentence = QStringLiteral(" Automatic retry after ") + rig.feature->timeText(retry.retryAfter)
        + QStringLiteral(" while connected and preparation remains enabled.");
    const std::vector<Case> cases{
        {"today, with a retry", earlier, retry, true, QStringLiteral("Storage failed.") + retrySentence,
            QStringLiteral("\nFailed 09:00 · storage · STORAGE")},
        {"automatic off", earlier, retry, false, QStringLiteral("Storage failed."), QStringLiteral("\nFailed 09:00 · storage · STORAGE")},
        {"a third attempt", earlier, third, true, QStringLiteral("Storage failed."), QStringLiteral("\nFailed 09:00 · storage · STORAGE")},
        {"stopped", earlier, stopped, true, QStringLiteral("Storage failed."), QStringLiteral("\nFailed 09:00 · storage · STORAGE")},
        {"yesterday's", earlier, yesterday, true, QStringLiteral("Storage failed."), QStringLiteral("\nFailed 09:00 · storage · STORAGE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.host->configuration.automatic = c.automatic;
        // The ledger is handed over directly, so the store plays no part in these cases.
        rig.feature->presentLastFailure(MorningLedger{.automaticRetry = c.retry, .lastFailure = c.failure});
        EXPECT_EQ(rig.feature->message(), c.message);
        EXPECT_EQ(rig.feature->failureDetails(), c.message + c.detailsEnd);
    }
    // Moves the clock a day past the failure. Details that show a bare time for the same day now
    // need the date in front of it.
    rig.host->date = rig.host->date + 86400;
    rig.feature->presentLastFailure(MorningLedger{.lastFailure = older});
    EXPECT_TRUE(rig.feature->failureDetails()->endsWith(QStringLiteral("Failed 5 Jun · 00:15 · storage · STORAGE")));
    // Nothing recorded leaves the texts.
    rig.feature->presentLastFailure(MorningLedger{});
    EXPECT_EQ(rig.feature->message(), QStringLiteral("Storage failed."));
}

// ---- The automatic schedule ------------------------------------------------------------------

struct ScheduleCase {
    const char* name;
    double unixSeconds; // the check's moment
    // Runs after the clock is set and the prompt is stored, and before the list of applied
    // mutations is cleared, so what it writes is not counted.
    std::function<void(MorningRig&)> arrange;
    std::optional<int> reservedCount; // none: nothing reserved
};

TEST(MorningBriefFeature, TheAutomaticCheckReservesTheDaysAttemptOnlyWhenDue)
{
    // Monday 6 January 2025 in London; the brief is due from 07:15 (435 minutes).
    const double monday0715 = 1736147700;
    const QString today = QStringLiteral("2025-01-06|Europe/London");
    // The Saturday and Sunday cases keep the time of day at 07:15, so the weekday is the sole
    // reason for refusing. An attempt made at the very moment of the check blocks it, because its
    // retry time still lies ahead.
    const std::vector<ScheduleCase> cases{
        {"at the exact minute", monday0715, [](MorningRig&) {}, 1},
        {"a minute early", monday0715 - 60, [](MorningRig&) {}, std::nullopt},
        {"Saturday", monday0715 - 2 * 86400, [](MorningRig&) {}, std::nullopt},
        {"Sunday", monday0715 - 86400, [](MorningRig&) {}, std::nullopt},
        {"low battery", monday0715, [](MorningRig& rig) { rig.host->batteryLow = true; }, std::nullopt},
        {"already attempted today",
            monday0715,
            [&](MorningRig& rig) { EXPECT_TRUE(rig.apply(MorningMutation::ReserveAutomatic{MorningAutomaticAttempt::make(today, 1, rig.host->date)})); },
            std::nullopt},
        {"a retry of today past its time",
            monday0715 + 3600,
            [&](MorningRig& rig) {
                // The attempt dates from 07:15 and the check happens at 08:15, when its retry time
                // has passed. The new reservation is for the same day and counts 2.
                EXPECT_TRUE(rig.apply(MorningMutation::ReserveAutomatic{MorningAutomaticAttempt::make(today, 1, rig.host->date - 3600)}));
            },
            2},
        {"yesterday's retry counts one",
            monday0715,
            [](MorningRig& rig) {
                // The earlier attempt is Friday's, the last working day before this Monday. As its
                // day differs, the count starts again at 1 instead of going on to 2.
                EXPECT_TRUE(rig.apply(MorningMutation::ReserveAutomatic{
                    MorningAutomaticAttempt::make(QStringLiteral("2025-01-03|Europe/London"), 1, rig.host->date - 3 * 86400)}));
            },
            1},
        {"published today", monday0715 + 1800, [](MorningRig& rig) { rig.publish(); }, std::nullopt},
    };
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(c.name);
        MorningRig rig;
        rig.host->date = Instant::fromUnixSeconds(c.unixSeconds);
        // With the current built-in prompt already stored there is no prompt left to record, so
        // the reservation can be the only write expected further down.
        ASSERT_TRUE(rig.apply(MorningMutation::Prompt{testing::morningPrompt()}));
        c.arrange(rig);
        rig.host->store.applied.clear();
        rig.feature->scheduleAutomaticRefresh();
        // The check ends idle, or in the run of the attempt it reserved.
        ASSERT_TRUE(spinUntil([&] { return !rig.feature->busy() || !rig.generation->requests.empty(); }));
        if (!c.reservedCount) {
            // A refused check ends idle, so at this point neither a request nor a reservation may
            // be left behind.
            EXPECT_TRUE(rig.generation->requests.empty());
            EXPECT_FALSE(rig.feature->reservedAutomatic());
            continue;
        }
        EXPECT_EQ(rig.host->store.applied, std::vector<QString>{QStringLiteral("reserveAutomatic")});
        ASSERT_TRUE(spinUntil([&] { return !rig.generation->requests.empty(); }));
        const auto& attempt = rig.generation->requests.front().automatic;
        ASSERT_TRUE(attempt);
        EXPECT_EQ(attempt->count, *c.reservedCount);
        EXPECT_EQ(attempt->day, today);
        ASSERT_TRUE(rig.feature->reservedAutomatic());
        // The feature's reservation and the attempt given to the run share one id, which is what
        // lets a later cancellation close the right attempt.
        EXPECT_EQ(rig.feature->reservedAutomatic()->id, attempt->id);
    }
}

// Three separate situations: the time zone changes while the ledger is being read, the read fails,
// and meeting briefs are waiting.
TEST(MorningBriefFeature, TheAutomaticCheckStopsSilentlyWhenTheZoneChangesAndReportsAFailingRead)
{
    const double monday0715 = 1736147700;
    {
        MorningRig rig;
        rig.host->date = Instant::fromUnixSeconds(monday0715);
        rig.host->store.held.insert(QStringLiteral("morningLedger"));
        rig.feature->scheduleAutomaticRefresh();
        EXPECT_TRUE(rig.feature->busy());
        ASSERT_TRUE(spinUntil([&] { return rig.host->store.waiting == 1; }));
        // Six hours on, it is 13:15 in London and 08:15 in New York. That is still Monday and past
        // 07:15 in the new zone, so lateness and the weekday do not explain the stop; the changed
        // zone does.
        rig.host->zone = QTimeZone("America/New_York");
        rig.host->date = Instant::fromUnixSeconds(monday0715 + 6 * 3600);
        rig.host->store.held.clear();
        ASSERT_TRUE(rig.settle());
        // Stopping silently means no reservation, no failure record and no message, yet the check
        // still hands over to meeting preparation.
        EXPECT_TRUE(rig.host->store.applied.empty());
        EXPECT_TRUE(rig.feature->message().isEmpty());
        EXPECT_EQ(rig.host->beginPreparations, 1);
    }
    {
        MorningRig rig;
        rig.host->date = Instant::fromUnixSeconds(monday0715);
        // Only one read fails, so the failure can still be written and read back afterwards.
        rig.host->store.failNext[QStringLiteral("morningLedger")] = 1;
        rig.feature->scheduleAutomaticRefresh();
        ASSERT_TRUE(rig.settle());
        EXPECT_TRUE(rig.feature->message().startsWith(QStringLiteral("Storage failed. ")));
        EXPECT_EQ(rig.feature->failureDetails(), errorDescription(MeetingContextError::locked));
        EXPECT_EQ(rig.host->store.applied, std::vector<QString>{QStringLiteral("recordFailure")});
        const auto ledger = rig.storedLedger();
        ASSERT_TRUE(ledger->lastFailure);
        EXPECT_EQ(ledger->lastFailure->code, QStringLiteral("STORAGE"));
    }
    // Busy meeting briefs keep the check from starting at all.
    MorningRig rig;
    // The check is due at this time, so the waiting brief is what holds it back. The epoch staying
    // at 0 shows that it was refused before it began.
    rig.host->date = Instant::fromUnixSeconds(monday0715);
    rig.host->briefQueued = true;
    rig.feature->scheduleAutomaticRefresh();
    EXPECT_FALSE(rig.feature->busy());
    EXPECT_EQ(rig.feature->epoch(), 0);
}

// ---- Instructions -----------------------------------------------------------------------------

TEST(MorningBriefFeature, SavesAndResetsOfTheInstructionsAddVersionsAndTheHundredAndFirstRotates)
{
    MorningRig rig;
    // One save more than the ledger keeps. Each is awaited before the next, so the versions are
    // stored in the order of their numbers.
    for (int i = 1; i <= 101; ++i) {
        rig.feature->setPromptText(QStringLiteral("Focus on item %1.").arg(i));
        rig.feature->savePrompt();
        // The task is moved out of the host's list because it is awaited once. The entry left
        // behind is not used again, as the next save adds its own at the back.
        const auto outcome = testing::await(std::move(rig.host->edits.back()));
        ASSERT_TRUE(outcome) << i;
    }
    EXPECT_EQ(rig.host->submitted.back(), QStringLiteral("morning.prompt"));
    EXPECT_EQ(rig.feature->message(), QStringLiteral("Prompt saved. It applies to the next refresh."));
    // After 101 saves the first version has been dropped, so the list runs from item 2 to item 101
    // and the last one is the current prompt.
    ASSERT_EQ(rig.feature->ledger().prompts.size(), 100u);
    EXPECT_EQ(rig.feature->ledger().prompt()->text, QStringLiteral("Focus on item 101."));
    EXPECT_EQ(rig.feature->ledger().prompts.front().text, QStringLiteral("Focus on item 2."));
    // Text that was typed but not saved. The reset replaces it in the editor and does not store
    // it.
    rig.feature->setPromptText(QStringLiteral("Not this"));
    rig.feature->resetPrompt();
    ASSERT_TRUE(testing::await(std::move(rig.host->edits.back())));
    // A reset adds a version marked as the default and does not remove the user's own versions.
    EXPECT_TRUE(rig.feature->ledger().prompt()->usesDefault);
    EXPECT_EQ(rig.feature->ledger().prompt()->text, MorningPromptVersion::defaultText());
    EXPECT_EQ(rig.feature->promptText(), MorningPromptVersion::defaultText());
    // Without an account nothing is stored and the sentence shows.
    rig.host->enabled.clear();
    // The save is still submitted as an edit, and it is the edit's outcome that reports the
    // missing account.
    rig.feature->savePrompt();
    EXPECT_FALSE(testing::await(std::move(rig.host->edits.back())));
    EXPECT_EQ(rig.feature->message(), QStringLiteral("Select a connected calendar for the morning brief."));
}

TEST(MorningBriefFeature, ARunRecordsTheBuiltInPromptOnlyWhenItIsMissingOrOutdated)
{
    // This version and the one below share their text and time and differ in the default flag
    // alone. The test thus shows that the flag decides: an old default is replaced, while the same
    // words kept by the user are left alone.
    MorningPromptVersion outdated = MorningPromptVersion::make(QStringLiteral("Old built-in text."), Instant::fromUnixSeconds(1), true);
    MorningPromptVersion own = MorningPromptVersion::make(QStringLiteral("Old built-in text."), Instant::fromUnixSeconds(1), false);
    struct Case {
        const char* name;
        std::optional<MorningPromptVersion> stored;
        bool written;
    };
    const std::vector<Case> cases{
        {"none yet", std::nullopt, true},
        {"the current default", testing::morningPrompt(), false},
        {"an outdated default", outdated, true},
        {"the user's own", own, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorningRig rig;
        if (c.stored) {
            ASSERT_TRUE(rig.apply(MorningMutation::Prompt{*c.stored}));
        }
        rig.host->store.applied.clear();
        // The last argument is a check that can stop the work part way. Here it lets the work go
        // on; at the end of the test it reports a cancellation.
        const auto ledger = testing::await(rig.feature->ledgerWithDefaultPrompt(rig.host->store, rig.host->binding(),
            []() -> Result<void, MorningRunError> { return Success{}; }));
        ASSERT_TRUE(ledger);
        EXPECT_EQ(rig.host->store.applied.size(), c.written ? 1u : 0u);
        EXPECT_EQ(ledger->prompt()->text, c.written ? MorningPromptVersion::defaultText() : c.stored->text);
        // Recording adds a version next to what was there. An outdated default plus the new one
        // makes two, and no stored version plus the new one makes one.
        EXPECT_EQ(ledger->prompts.size(), (c.stored ? 1u : 0u) + (c.written ? 1u : 0u));
    }
    MorningRig rig;
    const auto stopped = testing::await(rig.feature->ledgerWithDefaultPrompt(rig.host->store, rig.host->binding(),
        []() -> Result<void, MorningRunError> { return Failure{MorningRunError{MorningCancelled{}}}; }));
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(isCancellation(stopped.error()));
    // The empty ledger does lack its built-in prompt, so a write was due. None being applied shows
    // that the check is asked before the write.
    EXPECT_TRUE(rig.host->store.applied.empty());
}

TEST(MorningBriefFeature, TheReadinessNoticeIsRecordedOncePerUnreadBrief)
{
    MorningRig rig;
    const MorningPublication published = rig.publish();
    rig.feature->load();
    ASSERT_TRUE(spinUntil([&] { return rig.feature->ledger().unread.has_value(); }));
    // An id that is not the unread brief's is turned away before any edit is submitted.
    rig.feature->submitReadinessCheck(uuidText(QUuid::createUuid()));
    EXPECT_TRUE(rig.host->submitted.empty());
    rig.feature->submitReadinessCheck(uuidText(published.id));
    ASSERT_EQ(rig.host->submitted, std::vector<QString>{QStringLiteral("morning.readiness")});
    // The brief counts as notified once the edit has ended, so the edit is awaited before the id
    // is read.
    ASSERT_TRUE(testing::await(std::move(rig.host->edits.back())));
    EXPECT_EQ(rig.feature->notifiedID(), uuidText(published.id));
    rig.feature->submitReadinessCheck(uuidText(published.id));
    // The list still holds the one earlier entry, so the second request for the same brief
    // submitted nothing.
    EXPECT_EQ(rig.host->submitted.size(), 1u);
}

// ---- History ----------------------------------------------------------------------------------

TEST(MorningBriefFeature, AnEmptyAccountExportsAPrivateBundleAndItsHistoryTextSaysSo)
{
    MorningRig rig;
    testing::await([&]() -> QCoro::Task<bool> {
        co_await rig.feature->loadHistory();
        co_return true;
    }());
    EXPECT_EQ(rig.feature->historyText(), QStringLiteral("No saved briefs for this account."));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("morning-history.json"));
    // Replaces the save dialog and answers with a path in the temporary folder. It also checks the
    // file name the feature suggests.
    rig.dialogs.chooseExport = [&](const QString& name, const QString&) -> std::optional<QString> {
        EXPECT_EQ(name, QStringLiteral("morning-history.json"));
        return path;
    };
    // With the mask at 0 the system takes no permission bits away, so the 0600 found below must
    // come from the export itself. The mask belongs to the whole process, which is why the earlier
    // value is put back after the edit.
    const mode_t previous = ::umask(0);
    rig.feature->exportHistory();
    // This is the only submitted edit, so loading the history before it submitted none.
    ASSERT_EQ(rig.host->submitted, std::vector<QString>{QStringLiteral("morning.export")});
    ASSERT_TRUE(testing::await(std::move(rig.host->edits.back())));
    ::umask(previous);
    EXPECT_EQ(rig.feature->message(), QStringLiteral("Private history exported. Keep this file to recover after local data is removed."));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mode also contains the file type, so it is reduced to the nine permission bits before
    // comparing.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // An account without older files leaves the key out altogether instead of writing an empty
    // list.
    EXPECT_FALSE(bytes.contains("legacyFiles"));
    EXPECT_TRUE(bytes.contains(("\"profile\":\"" + rig.host->profile() + "\"").toUtf8()));
}

TEST(MorningBriefFeature, AFullHistoryExportsAndRestoresIntoAnEmptiedAccount)
{
    MorningRig rig;
    // The hundred instructions' versions and nine hundred briefs a ledger keeps, and one brief more.
    std::vector<MorningPromptVersion> prompts;
    // Each text repeats its label 400 times, about 4,000 characters, so the hundred versions give
    // the exported file a considerable size. The times rise by a second per version, which keeps
    // their order definite.
    for (int i = 0; i < 100; ++i)
        prompts.push_back(MorningPromptVersion::make(QStringLiteral("Version %1 ").arg(i).repeated(400), Instant::fromUnixSeconds(1e9 + i), false));
    // The last version is the current one, and it is set to the prompt the other fixtures use.
    prompts.back() = testing::morningPrompt();
    std::vector<MorningPublication> publications;
    for (int i = 0; i < 900; ++i) {
        auto candidate = testing::morningCandidate();
        // The profile must be the rig's account for the bundle to belong to it. New run ids and
        // tokens keep the nine hundred copies of one candidate apart.
        candidate.run.profile_id = rig.host->profile();
        candidate.run.run_id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        candidate.run.generation_token = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Made after the run's fields are set, because a review carries the hash of the candidate
        // it examined. A field changed later would no longer fit it.
        const auto review = testing::acceptedReview(candidate);
        publications.push_back(*MorningPublication::make(std::move(candidate), review, BriefWriter::claude, testing::morningNow));
    }
    auto bundle = MorningRecovery::make(rig.host->profile(), prompts, publications, {});
    ASSERT_TRUE(bundle);
    ASSERT_TRUE(rig.apply(MorningMutation::Restore{*bundle}));
    // This is the 901st brief. The ledger stays at 900 with the new one at the end, so the oldest
    // has made room for it.
    const MorningPublication newest = rig.publish();
    const auto full = rig.storedLedger();
    ASSERT_EQ(full->publications.size(), 900u);
    EXPECT_EQ(full->publications.back(), newest.id);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("morning-history.json"));
    ASSERT_TRUE(testing::await(rig.feature->writeHistory(path)));
    // Empties the account in the store beneath the fake, so everything compared below has to come
    // from the file.
    ASSERT_TRUE(testing::await(rig.host->store.inner().clear(rig.host->binding())));
    ASSERT_TRUE(testing::await(rig.feature->restoreHistory(path)));
    EXPECT_EQ(rig.feature->message(),
        QStringLiteral("History restored. Refresh to establish current evidence; imported history does not trigger readiness."));
    const auto restored = rig.storedLedger();
    // Compares the ids in their order, so a brief that is lost, doubled or moved would show.
    EXPECT_EQ(restored->publications, full->publications);
    EXPECT_EQ(restored->prompts.size(), 100u);
    // The newest brief was unread before the export. It comes back without that mark, so restoring
    // old history does not announce a brief as new.
    EXPECT_FALSE(restored->unread);
}

TEST(MorningBriefFeature, ARestoreRefusesAChangedFileAFolderOfTwoAccountsAndKeepsWhatIsStored)
{
    MorningRig rig;
    ASSERT_TRUE(rig.apply(MorningMutation::Prompt{testing::morningPrompt()}));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("morning-history.json"));
    ASSERT_TRUE(testing::await(rig.feature->writeHistory(path)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The word comes from the stored prompt. Changing the case of one letter keeps the length and
    // the JSON valid, so the hashes alone can tell that the file was altered.
    const qsizetype at = bytes.indexOf("leadership");
    // indexOf gives -1 when the word is missing, and the next line would then write outside the
    // array.
    ASSERT_GT(at, 0);
    bytes[at] = 'L';
    const QString changed = folder.filePath(QStringLiteral("changed.json"));
    QFile out(changed);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    const auto before = rig.storedLedger();
    EXPECT_FALSE(testing::await(rig.feature->restoreHistory(changed)));
    EXPECT_EQ(rig.feature->message(), QStringLiteral("Recovery hashes do not match."));

    // The new calendar has the account ID of the rig's own but a different address. With both
    // selected, the restore from a folder is refused.
    rig.host->calendarList.push_back(CalendarInfo{.id = QStringLiteral("second"), .accountID = QStringLiteral("acct-work"),
        .accountAddress = QStringLiteral("grace@example.com")});
    rig.host->enabled.insert(QStringLiteral("second"));
    EXPECT_FALSE(testing::await(rig.feature->restoreHistory(folder.path())));
    EXPECT_EQ(rig.feature->message(), QStringLiteral("The saved context belongs to a different account. Check your selected work calendar."));

    // The link leads to the unaltered export, so the content is no reason to refuse. It is the
    // link itself that is turned down, with the store's budget sentence.
    const QString link = folder.filePath(QStringLiteral("link.json"));
    ASSERT_TRUE(QFile::link(path, link));
    EXPECT_FALSE(testing::await(rig.feature->restoreHistory(link)));
    EXPECT_EQ(rig.feature->message(), errorDescription(MeetingContextError::budget));
    // After three refused restores the stored versions are the same as before the first.
    EXPECT_EQ(rig.storedLedger()->prompts, before->prompts);

    // Ignored while a refresh runs.
    int asked = 0;
    // Counts how often the dialog is opened and answers as a user who cancels it, so no restore
    // follows.
    rig.dialogs.chooseRestore = [&](const QString&) -> std::optional<QString> {
        ++asked;
        return std::nullopt;
    };
    rig.feature->setBusy(true);
    rig.feature->importHistory();
    EXPECT_EQ(asked, 0);
    rig.feature->setBusy(false);
    // The same call opens the dialog once the flag is cleared, so it was the running refresh that
    // held it back before.
    rig.feature->importHistory();
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace tarnwick
