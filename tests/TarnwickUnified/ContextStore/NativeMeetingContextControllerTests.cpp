/*
 * Tests the meeting context controller against a scripted repository that can hold, fail and count
 * each operation, and against a real persistence barrier. A ControllerRig joins the three; a test
 * fills the repository, loads an account, acts, and then compares what the controller shows with
 * what the repository stored. Held operations let a test change the account, reset or destroy the
 * controller while work is still under way, and check that a late result does not show. Edits are
 * accepted only for the loaded account while the controller is writable and idle, so most tests
 * begin with load().
 */
#include "ContextStore/NativeMeetingContextController.h"

#include "ScriptedContextRepository.h"

#include "DomainModel/MeetingContextDomain.h"
#include "MeetingBriefs/MeetingPreparationPreference.h"
#include "TestSupport/AwaitTask.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace tarnwick {
namespace {

using testing::ScriptedContextRepository;

const QString controllerAccountA = QStringLiteral("a@example.com");
const QString controllerAccountB = QStringLiteral("b@example.com");
// A fixed time, so that a date passed in by the caller can be told from one read off the clock.
const Instant controllerNow = Instant::fromUnixSeconds(1'790'000'000);

const QString controllerSaveFailed =
    QStringLiteral("Could not save context. Previous data was preserved; check field lengths or retry.");
const QString controllerContextChanged = QStringLiteral("Calendar account or context changed. Saved data was preserved.");

// The controller over a scripted repository and the real barrier.
struct ControllerRig {
    // The controller is declared last because it is built from the other two. It is therefore also
    // destroyed first, while the repository and the barrier still exist.
    std::shared_ptr<ScriptedContextRepository> repository = std::make_shared<ScriptedContextRepository>();
    ManualPersistenceBarrier barrier;
    NativeMeetingContextController controller{repository, barrier, std::nullopt};

    // Asserts a successful load, so tests that expect a failed one call reload themselves. A
    // failed ASSERT returns from this helper but does not stop the test.
    void load(const QString& binding)
    {
        QCoro::waitFor(controller.reload(binding, controllerNow));
        ASSERT_TRUE(controller.writable()) << controller.message().toStdString();
    }
};

// Runs the event loop until the condition holds, for at most five seconds. Blocking on the task
// instead would never return, because the operation waits for a release that the test gives later.
// The short sleep keeps the loop from using a full core.
void controllerPumpUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    ASSERT_TRUE(done()) << "timed out";
}

// The defaults put all ordinary facts on the same subject and key, so the predicate alone decides
// whether two of them compete: a second goal replaces the first, an owner does not.
MeetingContextFact controllerFact(const QString& predicate, const QString& value,
    MeetingContextSubject subject = MeetingContextSubject::series, const QString& key = QStringLiteral("weekly-sync"))
{
    return MeetingContextFact::explicitEntry(subject, key, predicate, value, controllerNow, std::nullopt);
}

// A preparation choice is a fact with a reserved predicate on one occurrence. The fixed key makes
// each of these a rival of the others.
MeetingContextFact controllerPurpose(const QString& value)
{
    return controllerFact(QString::fromLatin1(MeetingPreparationPreference::predicate), value, MeetingContextSubject::occurrence,
        QStringLiteral("event-1@2026-12-15"));
}

// Empty knowledge: a fresh profile (whatever its revision) and no fact.
bool controllerHoldsNothing(const MeetingContextKnowledge& knowledge)
{
    return knowledge.profile.isEmpty() && knowledge.facts.empty();
}

// Retired facts are included and the order is kept, so a comparison covers position as well as
// content.
std::vector<QString> controllerValues(const std::vector<MeetingContextFact>& facts)
{
    std::vector<QString> values;
    for (const auto& fact : facts)
        values.push_back(fact.value);
    return values;
}

TEST(MeetingContextController, ALoadShowsTheKnowledgeWithItsDomainAndReadsTheListByTheClock)
{
    struct Case {
        QString binding;
        QString message;
    };
    // A bare account counts as unassigned. The other two bindings carry a domain for the same
    // account, and each is a key of its own in the repository.
    const Case cases[] = {
        {controllerAccountA, QStringLiteral("Saved on this computer · encrypted · Unassigned · this account only")},
        {domainBinding(MeetingContextDomain::work, controllerAccountA),
            QStringLiteral("Saved on this computer · encrypted · Work · this account only")},
        {domainBinding(MeetingContextDomain::personal, controllerAccountA),
            QStringLiteral("Saved on this computer · encrypted · Personal · this account only")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binding.toStdString());
        ControllerRig rig;
        const MeetingContextKnowledge saved{.profile = {.name = QStringLiteral("Ada")}, .facts = {controllerFact("goal", "ship")}};
        rig.repository->knowledgeOf[c.binding] = saved;
        // Taken before the load, so that the date passed to the list can be shown to come from the
        // clock during it.
        const Instant before = Instant::now();
        rig.load(c.binding);

        EXPECT_EQ(rig.controller.knowledge(), saved);
        EXPECT_FALSE(rig.controller.busy());
        EXPECT_EQ(rig.controller.binding(), c.binding);
        EXPECT_EQ(rig.controller.message(), c.message);
        // Expired preferences are pruned before the knowledge is read; the other way round, the
        // load could show entries that the store is about to drop.
        const std::vector<QString> order{"pruneExpiredPreferences", "knowledge", "snapshots"};
        ASSERT_EQ(rig.repository->calls.size(), order.size());
        for (std::size_t index = 0; index < order.size(); ++index)
            EXPECT_EQ(rig.repository->calls[index].operation, order[index]);
        // Pruning takes the caller's date, the list the clock's.
        EXPECT_EQ(rig.repository->last("pruneExpiredPreferences").now, controllerNow);
        EXPECT_TRUE(*rig.repository->last("snapshots").now >= before);
    }
}

TEST(MeetingContextController, AFailedLoadLeavesTheAccountUnavailableAndNamesTheResetOnlyForRefusedFiles)
{
    struct Case {
        const char* name;
        QString operation;
        ContextRepositoryError error;
        QString message;
    };
    const QString locked = QStringLiteral("Local context is locked or unavailable. Existing data was preserved.");
    const QString refused = QStringLiteral(
        "Saved context files could not be opened and were kept unchanged. Reset saved context to move them aside and start again.");
    // The same storage error appears bare and wrapped in an open failure, and only the wrapped one
    // offers the reset. An open that fails on disk input or output keeps the ordinary message,
    // since moving the files aside would not help there.
    const Case cases[] = {
        {"locked key", "knowledge", MeetingContextError::locked, locked},
        {"pruning fails", "pruneExpiredPreferences", MeetingContextError::storage, locked},
        {"list fails", "snapshots", MeetingContextError::budget, locked},
        {"files refused", "pruneExpiredPreferences", ContextStoreOpenFailure{MeetingContextError::storage}, refused},
        {"open fails otherwise", "pruneExpiredPreferences",
            ContextStoreOpenFailure{Sqlite::Error{.code = 10, .message = QStringLiteral("disk I/O error")}}, locked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        // The store does hold a profile, so the empty knowledge expected below shows that a load
        // that fails at its last step, the list, does not leave the part already read on show.
        rig.repository->knowledgeOf[controllerAccountA].profile.name = QStringLiteral("Ada");
        rig.repository->fail(c.operation, c.error);
        QCoro::waitFor(rig.controller.reload(controllerAccountA, controllerNow));

        EXPECT_EQ(rig.controller.message(), c.message);
        EXPECT_FALSE(rig.controller.busy());
        EXPECT_FALSE(rig.controller.writable());
        EXPECT_TRUE(controllerHoldsNothing(rig.controller.knowledge()));
    }
}

TEST(MeetingContextController, AReloadWithoutABindingForgetsTheAccountAsAResetDoes)
{
    ControllerRig rig;
    rig.repository->knowledgeOf[controllerAccountA].profile.name = QStringLiteral("Ada");
    rig.load(controllerAccountA);
    // Kept to show that dropping the binding counts as a new load, which is what makes results
    // still on their way out of date.
    const auto revision = rig.controller.loadRevision();

    QCoro::waitFor(rig.controller.reload(QString(), controllerNow));

    EXPECT_EQ(rig.controller.loadRevision(), revision + 1);
    EXPECT_TRUE(rig.controller.binding().isEmpty());
    EXPECT_TRUE(controllerHoldsNothing(rig.controller.knowledge()));
    EXPECT_FALSE(rig.controller.writable());
    EXPECT_EQ(rig.controller.message(), controllerContextChanged);
    // The three calls are those of the first load: pruning, knowledge and list.
    EXPECT_EQ(rig.repository->calls.size(), 3u); // nothing asked of the store
}

TEST(MeetingContextController, OnlyTheSecondOfTwoQuickReloadsIsShownWhateverTheFirstLateResult)
{
    // The late first load is tried with a success and with an error, because either could
    // overwrite what belongs to the second.
    for (const bool firstFails : {false, true}) {
        SCOPED_TRACE(firstFails);
        ControllerRig rig;
        rig.repository->knowledgeOf[controllerAccountA].profile.name = QStringLiteral("Ada");
        rig.repository->knowledgeOf[controllerAccountB].profile.name = QStringLiteral("Bea");
        if (firstFails)
            rig.repository->fail("knowledge", MeetingContextError::locked, controllerAccountA);
        rig.repository->hold("knowledge");

        auto first = rig.controller.reload(controllerAccountA, controllerNow);
        auto second = rig.controller.reload(controllerAccountB, controllerNow);
        // Both loads must have reached the repository before anything is released. Otherwise the
        // first might be dropped before it had a result to deliver late.
        controllerPumpUntil([&] { return rig.repository->waiting("knowledge") == 2; });

        // The first finishes late, while the second still loads.
        rig.repository->hold("knowledge", controllerAccountB);
        rig.repository->release("knowledge");
        QCoro::waitFor(std::move(first));
        // The busy state belongs to the second load by now. The first must not clear it on its way
        // out, nor leave a message or any knowledge behind.
        EXPECT_TRUE(rig.controller.busy());
        EXPECT_FALSE(rig.controller.writable());
        EXPECT_TRUE(controllerHoldsNothing(rig.controller.knowledge()));
        EXPECT_TRUE(rig.controller.message().isEmpty());

        rig.repository->release("knowledge", controllerAccountB);
        QCoro::waitFor(std::move(second));
        EXPECT_EQ(rig.controller.binding(), controllerAccountB);
        EXPECT_EQ(rig.controller.knowledge().profile.name, QStringLiteral("Bea"));
        EXPECT_FALSE(rig.controller.busy());
        EXPECT_TRUE(rig.controller.writable());
    }
}

TEST(MeetingContextController, AResetDuringASaveLetsTheSaveLandButShowsNothingOfIt)
{
    ControllerRig rig;
    rig.load(controllerAccountA);
    rig.repository->hold("save");

    auto saving = rig.controller.saveProfile({.name = QStringLiteral("Ada")}, controllerAccountA);
    // The save has to be inside the repository before the reset; only then is it a write already
    // admitted and not one that could still be turned away.
    controllerPumpUntil([&] { return rig.repository->waiting("save") == 1; });
    EXPECT_TRUE(rig.controller.busy());

    // The reset takes effect at once and does not wait for the save, so the controller is idle
    // although a write is still running.
    rig.controller.resetForContextChange();
    EXPECT_FALSE(rig.controller.busy());
    EXPECT_FALSE(rig.controller.writable());
    rig.repository->release("save");
    QCoro::waitFor(std::move(saving));

    EXPECT_EQ(rig.repository->knowledgeOf[controllerAccountA].profile.name, QStringLiteral("Ada"));
    EXPECT_FALSE(rig.controller.busy());
    EXPECT_FALSE(rig.controller.writable());
    EXPECT_TRUE(controllerHoldsNothing(rig.controller.knowledge()));
    EXPECT_EQ(rig.controller.message(), controllerContextChanged);
    // A save that completes normally reads the list again. The count of 1 shows that this one
    // stopped before the refresh because its account had been dropped.
    EXPECT_EQ(rig.repository->count("snapshots"), 1); // only the load's
}

TEST(MeetingContextController, AnEditAdmittedBeforeTheControllerIsGoneStillLandsAndTouchesNothingAfter)
{
    // Repository and barrier are owned by the test and not by a rig, so they can outlive the
    // controller when it is destroyed halfway.
    auto repository = std::make_shared<ScriptedContextRepository>();
    ManualPersistenceBarrier barrier;
    auto controller = std::make_unique<NativeMeetingContextController>(repository, barrier, std::nullopt);
    QCoro::waitFor(controller->reload(controllerAccountA, controllerNow));
    repository->hold("save");
    repository->hold("knowledge");

    auto saving = controller->saveProfile({.name = QStringLiteral("Ada")}, controllerAccountA);
    // A second kind of work is left pending, so the destruction below is tried with an admitted
    // edit and with a plain load.
    auto loading = controller->reload(controllerAccountB, controllerNow);
    controllerPumpUntil([&] { return repository->waiting("save") == 1 && repository->waiting("knowledge") == 1; });
    // Both coroutines are suspended here. When they resume they must find out that the controller
    // is gone before using any of its members.
    controller.reset();
    repository->release("save");
    repository->release("knowledge");
    QCoro::waitFor(std::move(saving));
    QCoro::waitFor(std::move(loading));

    EXPECT_EQ(repository->knowledgeOf[controllerAccountA].profile.name, QStringLiteral("Ada"));
    // Draining waits for admitted work, so its success shows that the edit was signed off at the
    // barrier even without its controller.
    EXPECT_TRUE(QCoro::waitFor(barrier.drain()));
}

TEST(MeetingContextController, AnOrdinaryFactSupersedesEveryActiveFactOnItsKeyAndGoesLast)
{
    ControllerRig rig;
    auto first = controllerFact("goal", "ship");
    auto other = controllerFact("owner", "Ada");
    auto second = controllerFact("goal", "test");
    auto retired = controllerFact("goal", "plan");
    // Made inactive by hand, to show that an entry already retired is not touched a second time.
    retired.status = MeetingContextFactStatus::superseded;
    rig.repository->knowledgeOf[controllerAccountA].facts = {first, other, second, retired};
    rig.load(controllerAccountA);

    // The last argument is false for an ordinary fact. Passing true makes it a preparation choice,
    // which follows other rules of placement.
    EXPECT_TRUE(testing::await(rig.controller.addFact(controllerFact("goal", "launch"), controllerAccountA, false)));

    const auto& facts = rig.controller.knowledge().facts;
    // Superseded facts stay in their places and the new one is appended, so the list keeps its
    // history in order.
    EXPECT_EQ(controllerValues(facts), (std::vector<QString>{"ship", "Ada", "test", "plan", "launch"}));
    for (const std::size_t index : {0u, 2u}) {
        EXPECT_EQ(facts[index].status, MeetingContextFactStatus::superseded);
        EXPECT_EQ(facts[index].id, rig.repository->knowledgeOf[controllerAccountA].facts[index].id);
    }
    // The change of status gives the fact a new revision under its old ID. An edit that started
    // from the earlier revision can thus be told from one that saw the change.
    EXPECT_NE(facts[0].revision, first.revision);
    EXPECT_NE(facts[2].revision, second.revision);
    EXPECT_EQ(facts[1], other);
    EXPECT_EQ(facts[3], retired); // not active: untouched
    EXPECT_EQ(facts[4].status, MeetingContextFactStatus::active);
    EXPECT_EQ(rig.repository->knowledgeOf[controllerAccountA], rig.controller.knowledge());
    EXPECT_EQ(rig.controller.message(), QStringLiteral("Saved. Updated context applies to the next preparation."));
}

TEST(MeetingContextController, APreparationChoiceTakesThePlaceAndIdOfTheFirstActiveChoice)
{
    ControllerRig rig;
    const auto first = controllerPurpose("decision");
    const auto between = controllerFact("goal", "ship");
    const auto second = controllerPurpose("status");
    // Two active choices for the same occurrence, with an unrelated fact between them, make it
    // visible which place is reused.
    rig.repository->knowledgeOf[controllerAccountA].facts = {first, between, second};
    rig.load(controllerAccountA);

    const auto chosen = controllerPurpose("planning");
    EXPECT_TRUE(testing::await(rig.controller.addFact(chosen, controllerAccountA, true)));

    const auto& facts = rig.controller.knowledge().facts;
    ASSERT_EQ(facts.size(), 3u);
    // Whole facts are compared, so everything but the ID must come from the new choice, its
    // revision included.
    auto expected = chosen;
    expected.id = first.id;
    EXPECT_EQ(facts[0], expected);
    EXPECT_EQ(facts[1], between);
    // The second active choice is retired and not deleted, which is why the list still has three
    // entries and just one choice in force.
    EXPECT_EQ(facts[2].id, second.id);
    EXPECT_EQ(facts[2].status, MeetingContextFactStatus::superseded);
    EXPECT_NE(facts[2].revision, second.revision);
}

TEST(MeetingContextController, AFactAlreadyActiveIsNotSavedAgainButOneOnlyRetiredIs)
{
    struct Case {
        MeetingContextFactStatus stored;
        bool saves;
    };
    // Only an active match makes a save needless. A superseded or expired fact of the same content
    // no longer applies, so stating it again adds a second entry beside the old one.
    for (const Case& c : {Case{MeetingContextFactStatus::active, false}, Case{MeetingContextFactStatus::superseded, true},
             Case{MeetingContextFactStatus::expired, true}}) {
        SCOPED_TRACE(rawText(c.stored).toStdString());
        ControllerRig rig;
        auto stored = controllerFact("goal", "ship");
        stored.status = c.stored;
        rig.repository->knowledgeOf[controllerAccountA].facts = {stored};
        rig.load(controllerAccountA);

        EXPECT_TRUE(testing::await(rig.controller.addFact(controllerFact("goal", "ship"), controllerAccountA, false)));
        EXPECT_EQ(rig.repository->count("save"), c.saves ? 1 : 0);
        EXPECT_EQ(rig.controller.knowledge().facts.size(), c.saves ? 2u : 1u);
        // Nothing was written, yet addFact returned true: for the caller, a fact that is already
        // in force counts as success.
        if (!c.saves) {
            EXPECT_EQ(rig.controller.message(), QStringLiteral("This fact is already saved."));
        }
    }
}

TEST(MeetingContextController, AnEditOutsideTheLoadedIdleWritableAccountIsRefusedAndWritesNothing)
{
    struct Case {
        const char* name;
        QString binding;
        bool failLoad;
        bool holdSave;
    };
    // Each case breaks one condition and keeps the others: the binding differs, the load has
    // failed, or a save is still under way.
    const Case cases[] = {
        {"another binding", controllerAccountB, false, false},
        {"not writable", controllerAccountA, true, false},
        {"busy", controllerAccountA, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        if (c.failLoad)
            rig.repository->fail("knowledge", MeetingContextError::locked);
        QCoro::waitFor(rig.controller.reload(controllerAccountA, controllerNow));
        std::optional<QCoro::Task<>> pending;
        if (c.holdSave) {
            rig.repository->hold("save");
            // A QCoro task starts running when it is called, so the controller is busy from here
            // on without anyone awaiting the task.
            pending.emplace(rig.controller.saveProfile({.name = QStringLiteral("Ada")}, controllerAccountA));
        }
        // Message and count are taken after the pending save has begun, so that its own effects
        // are not mistaken for those of the refused edits.
        const QString message = rig.controller.message();
        const int saves = rig.repository->count("save");

        // Called as a preparation choice on purpose: that path passes by the barrier but not these
        // conditions.
        EXPECT_FALSE(testing::await(rig.controller.addFact(controllerFact("goal", "ship"), c.binding, true)));
        QCoro::waitFor(rig.controller.removeFact(QUuid::createUuid(), c.binding));
        QCoro::waitFor(rig.controller.saveProfile({.name = QStringLiteral("Bea")}, c.binding));

        EXPECT_EQ(rig.repository->count("save"), saves);
        EXPECT_EQ(rig.controller.message(), message);
        // The held save has to finish before the rig goes out of scope at the end of this round.
        if (pending) {
            rig.repository->release("save");
            QCoro::waitFor(std::move(*pending));
        }
    }
}

TEST(MeetingContextController, AnEditPassesTheFactsItStartedFromWithTheirRevisions)
{
    ControllerRig rig;
    const auto kept = controllerFact("goal", "ship");
    const auto removed = controllerFact("owner", "Ada");
    rig.repository->knowledgeOf[controllerAccountA].facts = {kept, removed};
    rig.load(controllerAccountA);
    // One revision for each fact ID, as loaded. Every edit is expected to hand on such a map of
    // the state it began with.
    const FactRevisions loaded{{kept.id, kept.revision}, {removed.id, removed.revision}};

    QCoro::waitFor(rig.controller.removeFact(removed.id, controllerAccountA));
    // The removed fact is still listed, because the map describes the knowledge before the edit
    // and not its outcome.
    EXPECT_EQ(rig.repository->last("save").basedOn, loaded);
    EXPECT_EQ(rig.controller.knowledge().facts, std::vector<MeetingContextFact>{kept});

    // The next edit starts from what was saved.
    const auto added = controllerFact("venue", "Room 4");
    EXPECT_TRUE(testing::await(rig.controller.addFact(added, controllerAccountA, false)));
    // For the same reason the added fact is missing here and appears in the map of the next edit,
    // the saved profile.
    EXPECT_EQ(rig.repository->last("save").basedOn, (FactRevisions{{kept.id, kept.revision}}));

    QCoro::waitFor(rig.controller.saveProfile({.name = QStringLiteral("Ada")}, controllerAccountA));
    EXPECT_EQ(rig.repository->last("save").basedOn, (FactRevisions{{kept.id, kept.revision}, {added.id, added.revision}}));
}

TEST(MeetingContextController, ASaveRefusedByTheSuspendedBarrierWritesNothingButADirectOneIsWritten)
{
    ControllerRig rig;
    rig.repository->knowledgeOf[controllerAccountA].facts = {controllerFact("goal", "ship")};
    rig.load(controllerAccountA);
    const auto before = rig.controller.knowledge();
    // Draining also leaves the barrier suspended, and that is the state wanted here: new ordinary
    // saves are turned away until resume().
    EXPECT_TRUE(testing::await(rig.barrier.drain()));
    ASSERT_TRUE(rig.barrier.suspended());

    EXPECT_FALSE(testing::await(rig.controller.addFact(controllerFact("owner", "Ada"), controllerAccountA, false)));
    // The refusal comes before the repository is asked. The controller must then be idle and
    // writable again, so that the same edit can be retried.
    EXPECT_EQ(rig.repository->count("save"), 0);
    EXPECT_EQ(rig.controller.knowledge(), before);
    EXPECT_EQ(rig.controller.message(), controllerSaveFailed);
    EXPECT_FALSE(rig.controller.busy());
    EXPECT_TRUE(rig.controller.writable());

    // Recording a preparation choice does not wait for the barrier.
    EXPECT_TRUE(testing::await(rig.controller.addFact(controllerPurpose("decision"), controllerAccountA, true)));
    EXPECT_EQ(rig.repository->count("save"), 1);
    EXPECT_EQ(rig.controller.knowledge().facts.size(), 2u);
    rig.barrier.resume();
}

TEST(MeetingContextController, ASaveWhoseWriteOrListRefreshFailsKeepsTheEarlierKnowledge)
{
    // A save is a write followed by a new read of the list. The failure is placed at each step in
    // turn, and the message is the same for both.
    for (const QString& operation : {QStringLiteral("save"), QStringLiteral("snapshots")}) {
        SCOPED_TRACE(operation.toStdString());
        ControllerRig rig;
        rig.load(controllerAccountA);
        rig.repository->fail(operation, MeetingContextError::budget);

        EXPECT_FALSE(testing::await(rig.controller.addFact(controllerFact("goal", "ship"), controllerAccountA, false)));
        // After a failed refresh the store is ahead of the controller: the fact is written but not
        // shown. The revisions on show are then still the earlier ones.
        EXPECT_TRUE(controllerHoldsNothing(rig.controller.knowledge()));
        EXPECT_EQ(rig.controller.message(), controllerSaveFailed);
        EXPECT_FALSE(rig.controller.busy());
        EXPECT_TRUE(rig.controller.writable());
        // A failed refresh comes after the write, which stays.
        EXPECT_EQ(rig.repository->knowledgeOf[controllerAccountA].facts.size(), operation == "snapshots" ? 1u : 0u);
    }
}

TEST(MeetingContextController, TwentyFiveSnapshotsOfTheLoadedAccountKeepTheNewestTwenty)
{
    ControllerRig rig;
    rig.load(controllerAccountA);
    for (int index = 0; index < 25; ++index) {
        const auto taken = testing::await(rig.controller.snapshot(
            Event{.id = QStringLiteral("event-%1").arg(index), .title = QStringLiteral("Sync")}, controllerAccountA, controllerNow));
        ASSERT_TRUE(taken);
    }
    const auto& shown = rig.controller.snapshots();
    ASSERT_EQ(shown.size(), 20u);
    // The newest comes first: index 0 is event-24 and index 19 is event-5, so events 0 to 4 have
    // dropped out.
    for (std::size_t index = 0; index < shown.size(); ++index)
        EXPECT_EQ(shown[index].occurrenceID, QStringLiteral("event-%1").arg(24 - int(index)));
}

TEST(MeetingContextController, ASnapshotAnnouncesTheSavedUserContextOnlyForTheLoadedAccount)
{
    struct Case {
        const char* name;
        MeetingContextKnowledge saved;
        QString binding;
        QString message; // empty: unchanged
    };
    // A profile without facts still counts as saved context and is announced with 0 facts; only
    // when both are missing does the text say there is none. An empty message marks the case in
    // which nothing may change.
    const Case cases[] = {
        {"facts", {.facts = {controllerFact("goal", "ship"), controllerFact("owner", "Ada")}}, controllerAccountA,
            QStringLiteral("Using saved local context · 2 relevant facts")},
        {"profile only", {.profile = {.name = QStringLiteral("Ada")}}, controllerAccountA,
            QStringLiteral("Using saved local context · 0 relevant facts")},
        {"nothing", {}, controllerAccountA, QStringLiteral("No saved user context for this account yet")},
        {"another account", {.facts = {controllerFact("goal", "ship")}}, controllerAccountB, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        // The knowledge is stored under the account asked about, while the load below is always
        // for the first one. In the last case the two differ.
        rig.repository->knowledgeOf[c.binding] = c.saved;
        rig.load(controllerAccountA);
        const QString loaded = rig.controller.message();

        const auto taken = testing::await(rig.controller.snapshot(Event{.id = QStringLiteral("event-1")}, c.binding, controllerNow));

        ASSERT_TRUE(taken);
        // Even for an account that is not loaded, the caller gets the snapshot with that account's
        // facts. Just the message and the list on show are left alone.
        EXPECT_EQ(taken->facts, c.saved.facts);
        EXPECT_EQ(rig.controller.message(), c.message.isEmpty() ? loaded : c.message);
        EXPECT_EQ(rig.controller.snapshots().size(), c.message.isEmpty() ? 0u : 1u);
    }
}

TEST(MeetingContextController, ASnapshotOfAnOlderGenerationIsDroppedAndAFailureIsShown)
{
    ControllerRig rig;
    rig.load(controllerAccountA);
    rig.repository->hold("snapshot");
    auto late = rig.controller.snapshot(Event{.id = QStringLiteral("event-1")}, controllerAccountA, controllerNow);
    controllerPumpUntil([&] { return rig.repository->waiting("snapshot") == 1; });
    // The same account is loaded again, so the binding is equal and only the load revision
    // differs. Comparing bindings would not be enough to recognise the late snapshot.
    rig.load(controllerAccountA);
    rig.repository->release("snapshot");

    EXPECT_FALSE(testing::await(std::move(late)));
    // The second load read the list while the snapshot was still held, so the dropped result can
    // be missing here although the store has it.
    EXPECT_TRUE(rig.controller.snapshots().empty());
    EXPECT_EQ(rig.repository->snapshotsOf[controllerAccountA].size(), 1u); // the store keeps it

    rig.repository->fail("snapshot", MeetingContextError::locked);
    EXPECT_FALSE(testing::await(rig.controller.snapshot(Event{.id = QStringLiteral("event-2")}, controllerAccountA, controllerNow)));
    // A failed snapshot yields no value but changes the message, because preparation then goes
    // ahead without the saved context.
    EXPECT_EQ(rig.controller.message(), QStringLiteral("Local context unavailable · preparation uses calendar and approved sources only"));
}

TEST(MeetingContextController, AnAccountWhoseLoadFailedCanBeClearedAndIsThenReady)
{
    ControllerRig rig;
    rig.repository->knowledgeOf[controllerAccountA].profile.name = QStringLiteral("Ada");
    rig.repository->fail("knowledge", MeetingContextError::locked);
    QCoro::waitFor(rig.controller.reload(controllerAccountA, controllerNow));
    ASSERT_FALSE(rig.controller.writable());

    // Clearing is allowed although the account is not writable. Unreadable data could otherwise
    // never be removed, and no edit would be accepted again.
    QCoro::waitFor(rig.controller.clear(controllerAccountA));

    EXPECT_EQ(rig.repository->count("clear"), 1);
    // The entry itself is gone from the repository, not merely emptied. Success also makes the
    // account writable without another reload.
    EXPECT_FALSE(rig.repository->knowledgeOf.contains(controllerAccountA));
    EXPECT_TRUE(rig.controller.writable());
    EXPECT_FALSE(rig.controller.busy());
    EXPECT_TRUE(controllerHoldsNothing(rig.controller.knowledge()));
    EXPECT_EQ(rig.controller.message(),
        QStringLiteral("Selected context, morning history and native snapshots cleared. Other contexts and meeting brief files remain."));
}

TEST(MeetingContextController, AClearThatIsRefusedOrFailsKeepsTheAccountAsItWas)
{
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused by the barrier" : "failed in the store");
        ControllerRig rig;
        rig.repository->knowledgeOf[controllerAccountA].profile.name = QStringLiteral("Ada");
        rig.load(controllerAccountA);
        if (refused)
            EXPECT_TRUE(testing::await(rig.barrier.drain()));
        else
            rig.repository->fail("clear", MeetingContextError::storage);

        QCoro::waitFor(rig.controller.clear(controllerAccountA));

        // A refusal by the barrier never reaches the repository, whereas a failure in the store
        // counts as one call. The user sees the same message for both.
        EXPECT_EQ(rig.repository->count("clear"), refused ? 0 : 1);
        EXPECT_EQ(rig.repository->knowledgeOf[controllerAccountA].profile.name, QStringLiteral("Ada"));
        EXPECT_EQ(rig.controller.message(), QStringLiteral("Could not clear context. Retry; existing data was preserved."));
        EXPECT_FALSE(rig.controller.busy());
        rig.barrier.resume();
    }
}

TEST(MeetingContextController, AStoreResetAfterRefusedFilesReloadsTheAccountAndNamesWhereTheFilesWent)
{
    struct Case {
        const char* name;
        std::optional<QString> movedTo;
        bool resetFails;
        QString message;
        bool writable;
    };
    // With files moved, their new place takes over from the load's message. With nothing to move,
    // the ordinary load message stays. A failed reset leaves the account unwritable and does not
    // load it again.
    const Case cases[] = {
        {"moved aside", QStringLiteral("/data/MeetingContext-moved"), false,
            QStringLiteral("Saved context was reset. Earlier files were kept in /data/MeetingContext-moved."), true},
        {"nothing to move", std::nullopt, false,
            QStringLiteral("Saved on this computer · encrypted · Unassigned · this account only"), true},
        {"reset fails", std::nullopt, true, QStringLiteral("Could not reset saved context. Its files were kept unchanged; retry."),
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        rig.repository->openRefused = true;
        rig.repository->movedTo = c.movedTo;
        if (c.resetFails)
            rig.repository->fail("resetStore", ContextStoreOpenFailure{MeetingContextError::storage});
        // Calls reload directly, because the rig's load() asserts a writable account and this one
        // has to fail.
        QCoro::waitFor(rig.controller.reload(controllerAccountA, controllerNow));
        ASSERT_FALSE(rig.controller.writable());

        QCoro::waitFor(rig.controller.resetStore(controllerAccountA, controllerNow));

        EXPECT_EQ(rig.repository->count("resetStore"), 1);
        EXPECT_EQ(rig.controller.message(), c.message);
        EXPECT_EQ(rig.controller.writable(), c.writable);
        EXPECT_FALSE(rig.controller.busy());
        // The single read of the knowledge is therefore the one made by the reload after a
        // successful reset.
        EXPECT_EQ(rig.repository->count("knowledge"), c.writable ? 1 : 0); // the refused open failed before it
    }
}

TEST(MeetingContextController, AStoreResetIsOnlyForTheLoadedIdleAccount)
{
    ControllerRig rig;
    rig.load(controllerAccountA);
    // Refused because this account is not the loaded one; the second attempt below has the right
    // account but meets a save still under way.
    QCoro::waitFor(rig.controller.resetStore(controllerAccountB, controllerNow));
    rig.repository->hold("save");
    auto saving = rig.controller.saveProfile({.name = QStringLiteral("Ada")}, controllerAccountA);
    QCoro::waitFor(rig.controller.resetStore(controllerAccountA, controllerNow));
    rig.repository->release("save");
    QCoro::waitFor(std::move(saving));

    EXPECT_EQ(rig.repository->count("resetStore"), 0);
    // The save's own message is the last one, so neither refused reset replaced it, and the
    // interrupted-looking save still completed normally.
    EXPECT_EQ(rig.controller.message(), QStringLiteral("Saved. Updated context applies to the next preparation."));
}

TEST(MeetingContextController, ABriefIsArchivedOnlyAgainstItsSnapshotAndAFailureIsShown)
{
    ControllerRig rig;
    rig.load(controllerAccountA);
    const QString loaded = rig.controller.message();

    // An empty document names no snapshot, so there is nothing to archive it against and the
    // repository is not called.
    QCoro::waitFor(rig.controller.archive(BriefDocument{}, controllerAccountA));
    EXPECT_EQ(rig.repository->count("archive"), 0);

    rig.repository->fail("archive", MeetingContextError::scope);
    // The account given differs from the loaded one. Archiving follows the account of the brief,
    // so the call is made for it, and its failure is still shown.
    QCoro::waitFor(rig.controller.archive(BriefDocument{.localContextSnapshotID = QUuid::createUuid()}, controllerAccountB));
    EXPECT_EQ(rig.repository->count("archive"), 1);
    EXPECT_EQ(rig.repository->last("archive").binding, controllerAccountB);
    EXPECT_NE(rig.controller.message(), loaded);
    EXPECT_EQ(rig.controller.message(),
        QStringLiteral("Brief file saved; its native context archive is unavailable. Retry without resetting data."));
}

} // namespace
} // namespace tarnwick
