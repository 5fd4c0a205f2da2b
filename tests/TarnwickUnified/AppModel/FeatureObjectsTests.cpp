#include "TestSupport/RecordingBriefFeature.h"
#include "AppModel/MorningShortcutModel.h"
#include "AppModel/ModelCollaborators.h"
#include "Briefs/AgentPrepStorage.h"
#include "Briefs/NativePrepKeyStore.h"
#include "TestSupport/Coroutines.h"
#include "Briefs/EncryptedPrepCache.h"
#include "Briefs/EncryptedTimelineContextCache.h"
#include "Briefs/MeetingPrepCoordinator.h"
#include "Briefs/MemoryPrepCache.h"
#include "Briefs/MemoryTimelineContextCache.h"
#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "ContextStore/NativeContextKeys.h"
#include "ContextStore/NativeMeetingContextController.h"
#include "ContextStore/NativeMeetingContextStore.h"
#include "AppModel/PreparationLifecycle.h"
#include "Briefs/MemoryMorningBriefFeature.h"
#include "Morning/MorningBriefFeature.h"
#include "OnDevice/NativeMeetingIntelligence.h"
#include "OnDevice/SyntheticMeetingIntelligence.h"
#include "Platform/MemoryKeychainReader.h"

#include "AppModelFixture.h"
#include "SyntheticIntelligence.h"
#include "TestSupport/AwaitTask.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/ScopedEnvironment.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/MeetingContextFeatures.h"
#include "AppModel/AgentFeatures.h"
#include "AppModel/ModelLifecycle.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>

#include <cstring>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// How often the model made and destroyed each feature object.
struct Lifetimes {
    int made = 0;
    int destroyed = 0;
};

// Stand-ins that only count their own lifetime.
class Counted {
public:
    explicit Counted(Lifetimes& lifetimes) : m_lifetimes(lifetimes) { ++m_lifetimes.made; }
    ~Counted() { ++m_lifetimes.destroyed; }
    // An implicit copy would not add to made, yet its destructor would add to destroyed, and the
    // two counts would no longer match.
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

private:
    // A reference, so the counts can still be read once the object is gone. The Lifetimes must
    // therefore outlive each object that counts into it.
    Lifetimes& m_lifetimes;
};

// Reports itself unavailable and fails each question with the same error, so the model can hold it
// without ever getting an answer. Counted is a private base; inheriting its constructor lets a
// factory pass the Lifetimes straight through.
class CountedIntelligence final : public MeetingIntelligence, Counted {
public:
    using Counted::Counted;
    QString statusText() const override { return {}; }
    bool available() const override { return false; }
    QCoro::Task<IntelligenceResult<TitleColorKind>> titleCategory(QString, std::stop_token) override { co_return refused(); }
    QCoro::Task<IntelligenceResult<std::optional<QString>>> givenName(QString, std::stop_token) override { co_return refused(); }
    QCoro::Task<IntelligenceResult<MeetingPrep>> prepDraft(Event, PrepTemplate, Instant, MeetingBriefReaderDocument::Participation,
        std::stop_token) override
    {
        co_return refused();
    }
    QCoro::Task<IntelligenceResult<QString>> timelineSubtitle(Event, std::stop_token) override { co_return refused(); }
    QCoro::Task<IntelligenceResult<std::optional<ParticipationSuggestion>>> participation(ParticipationSuggestionInput,
        std::stop_token) override
    {
        co_return refused();
    }

private:
    // Builds only the failure half of a result. The methods above return results with different
    // value types, and this one failure converts to each of them at co_return.
    static Failure<IntelligenceError> refused() { return Failure{IntelligenceError{IntelligenceFailure::unavailable}}; }
};

// A cache that stays empty: lookups succeed without an entry, and storing or pruning reports
// success while keeping nothing.
class CountedTimelineCache final : public TimelineContextCaching, Counted {
public:
    using Counted::Counted;
    QCoro::Task<Result<std::optional<CachedTimelineContext>, PrepCacheError>> context(QString, Instant) override
    {
        // The inner optional is empty but the result itself is a success, so the caller sees a
        // miss and not a PrepCacheError.
        co_return std::optional<CachedTimelineContext>();
    }
    QCoro::Task<Result<void, PrepCacheError>> store(CachedTimelineContext) override { co_return Success{}; }
    QCoro::Task<Result<void, PrepCacheError>> prune(std::set<QString>) override { co_return Success{}; }
};

// Pairs counted lifetime with a real NativeMeetingContextStore that has no location and draws on
// ephemeral keys, so store() returns a working repository and no file is named.
class CountedContext final : public MeetingContextController, Counted {
public:
    using Counted::Counted;
    MeetingContextRepository& store() override { return m_store; }
    void resetForContextChange() override {}
    std::optional<QString> storeLocation() const override { return std::nullopt; }

private:
    // Must stay above m_store, whose initialiser uses it: members are built in the order they are
    // declared. They are destroyed in reverse, so the keys also outlast the store.
    EphemeralAdaptiveKeys m_keys;
    NativeMeetingContextStore m_store{std::nullopt, m_keys};
};

// Never busy, never with an unread brief, and with actions that do nothing. suspendForTermination
// completes at once, so a model that waits for it while stopping is not held up.
class CountedMorning final : public MorningBriefControl, Counted {
public:
    using Counted::Counted;
    void reset() override {}
    bool busy() const override { return false; }
    bool shouldResumeAfterInterruption() const override { return false; }
    void cancelRefresh(bool, std::optional<QString>, bool) override {}
    void refresh(std::optional<MorningAutomaticAttempt>, int) override {}
    void scheduleAutomaticRefresh() override {}
    void refreshIfDue() override {}
    QCoro::Task<> suspendForTermination() override { co_return; }
    void load() override {}
    bool unreadBriefReady(Instant, const QTimeZone&) const override { return false; }
};

// Whether the object's own bytes hold the address, as a pointer or a
// reference member back to it would.
bool holdsAddress(const void* object, std::size_t size, const void* address)
{
    // The language allows the bytes of any object to be read through a char pointer, whatever the
    // object's type.
    const auto* bytes = static_cast<const char*>(object);
    // Goes forward one byte at a time, not one pointer at a time. Adding on the left side avoids
    // an unsigned wrap: with 8-byte pointers a 24-byte object is read at offsets 0 to 16, and an
    // object smaller than a pointer is not read at all.
    for (std::size_t at = 0; at + sizeof address <= size; ++at) {
        const void* word = nullptr;
        // Copied instead of read through a cast pointer, because most of these offsets are not
        // aligned for a pointer.
        std::memcpy(&word, bytes + at, sizeof word);
        if (word == address)
            return true;
    }
    // A false covers the object's own footprint only. Memory the object has allocated elsewhere is
    // not followed.
    return false;
}

} // namespace

// Adds nothing to the fixture; it gives these tests a suite name of their own while they keep
// make, m_model, m_source and m_scheduler.
class FeatureObjectsTest : public AppModelTest {};

// Reads the counts at three moments: after the model is made, after each feature has been asked
// for twice, and after the model is gone. They must go from 0 to 1 made, then to 1 destroyed.
TEST_F(FeatureObjectsTest, EachFeatureIsMadeOnFirstUseOnceAndDestroyedWithTheModel)
{
    Lifetimes intelligence, cache, context, morning;
    std::optional<QString> contextLocation;
    int briefsMade = 0;
    ModelFeatureFactories features{
        .briefFeature =
            [&](std::optional<QString> folder) {
                ++briefsMade;
                EXPECT_FALSE(folder) << "a check run keeps its diagnostics in memory";
                // RecordingBriefFeature does not derive from Counted, so briefsMade counts its
                // making and a QPointer further down notices its end.
                return std::make_unique<RecordingBriefFeature>(std::nullopt);
            },
        .morningFeature = [&] { return std::make_unique<CountedMorning>(morning); },
        .meetingContext =
            [&](std::optional<QString> location, ManualPersistenceBarrier&) {
                // Keeps what the model asked for, since CountedContext itself ignores the
                // location.
                contextLocation = location;
                return std::make_unique<CountedContext>(context);
            },
        .intelligence = [&] { return std::make_unique<CountedIntelligence>(intelligence); },
        .timelineContextCache = [&] { return std::make_unique<CountedTimelineCache>(cache); },
    };
    AppModel& model = make({.checkRun = true, .features = std::move(features)});
    for (const Lifetimes* made : {&intelligence, &cache, &context, &morning})
        EXPECT_EQ(made->made, 0) << "nothing is made before it is asked for";
    EXPECT_EQ(briefsMade, 0);

    // The first use of the brief feature, which makes it. A QPointer becomes null by itself when
    // its QObject is destroyed, so it can still be asked after the model is gone.
    QPointer<BriefFeatureChanges> briefChanges = &model.briefFeature().changes();
    EXPECT_EQ(&model.briefFeature().changes(), briefChanges.data());
    // From here on each line asks twice and compares addresses: whichever call runs first makes
    // the object, and the other has to return the same one.
    EXPECT_EQ(&model.morning().feature(), &model.morning().feature());
    EXPECT_EQ(&model.meetingContext().controller(), &model.meetingContext().controller());
    EXPECT_EQ(&model.intelligence(), &model.intelligence());
    EXPECT_EQ(&model.agentFeatures().storage().timelineContextCache(), &model.agentFeatures().storage().timelineContextCache());
    EXPECT_EQ(briefsMade, 1);
    // The optional starts out empty, so this says something only together with the count below,
    // which shows that the context factory did run.
    EXPECT_FALSE(contextLocation) << "a check run opens no store";
    for (const Lifetimes* made : {&intelligence, &cache, &context, &morning}) {
        EXPECT_EQ(made->made, 1);
        EXPECT_EQ(made->destroyed, 0);
    }
    // As a child of the model it would also be deleted by the model's QObject destructor, giving
    // it a second owner beside the feature that holds it.
    EXPECT_NE(briefChanges->parent(), &model) << "the model does not own it as a child";

    // Done here and not left to the fixture, because the counted destructors write into locals of
    // this test and the last checks need the final counts.
    m_model.reset();
    EXPECT_TRUE(briefChanges.isNull());
    for (const Lifetimes* made : {&intelligence, &cache, &context, &morning})
        EXPECT_EQ(made->destroyed, 1);
}

// The model's own stand-ins are handed what they need, never the model.
TEST_F(FeatureObjectsTest, TheModelsOwnFeatureObjectsHoldNoPointerToIt)
{
    for (const bool checkRun : {true, false}) {
        SCOPED_TRACE(checkRun ? "check run" : "normal run");
        // The two own flags make the model build its real context controller and morning feature,
        // the classes the casts below name.
        AppModel& model = make({.checkRun = checkRun, .ownMeetingContext = true, .ownMorningFeature = true});
        const void* self = &model;

        // A dynamic_cast to a reference throws std::bad_cast on another type, so each cast also
        // checks which class the model chose. The concrete type matters for sizeof as well: the
        // size of the interface would leave out the members of the derived class, and the search
        // would stop short.
        auto& brief = dynamic_cast<RecordingBriefFeature&>(model.briefFeature());
        EXPECT_FALSE(holdsAddress(&brief, sizeof brief, self));
        EXPECT_EQ(brief.changes().parent(), nullptr);
        auto& morning = dynamic_cast<MorningBriefFeature&>(model.morning().feature());
        EXPECT_FALSE(holdsAddress(&morning, sizeof morning, self));
        auto& context = dynamic_cast<NativeMeetingContextController&>(model.meetingContext().controller());
        EXPECT_FALSE(holdsAddress(&context, sizeof context, self));
        auto& store = dynamic_cast<NativeMeetingContextStore&>(context.store());
        EXPECT_FALSE(holdsAddress(&store, sizeof store, self));
        auto& storage = model.agentFeatures().storage();
        EXPECT_FALSE(holdsAddress(&storage, sizeof storage, self));
        auto& coordinator = storage.coordinator();
        EXPECT_FALSE(holdsAddress(&coordinator, sizeof coordinator, self));
        if (checkRun) {
            // A check run keeps summaries and briefs in memory and never reaches the keyring.
            EXPECT_NE(dynamic_cast<MemoryTimelineContextCache*>(&model.agentFeatures().storage().timelineContextCache()), nullptr);
            // These casts go to pointers, where a mismatch gives null, so a wrong class is
            // reported as a failed expectation and not as an exception.
            EXPECT_NE(dynamic_cast<MemoryPrepCache*>(&storage.agentDiskCache()), nullptr);
            EXPECT_EQ(storage.keyStore(), nullptr);
        } else {
            // The counterpart of the check run: both caches are the encrypted ones, and a key
            // store exists beside them.
            EXPECT_NE(dynamic_cast<EncryptedTimelineContextCache*>(&model.agentFeatures().storage().timelineContextCache()), nullptr);
            EXPECT_NE(dynamic_cast<EncryptedPrepCache*>(&storage.agentDiskCache()), nullptr);
            EXPECT_NE(storage.keyStore(), nullptr);
        }
        // The two kinds of run use different intelligence classes, and holdsAddress needs the
        // exact size of each, so the branches cannot share one cast.
        if (checkRun) {
            auto& intelligence = dynamic_cast<SyntheticMeetingIntelligence&>(model.intelligence());
            EXPECT_FALSE(holdsAddress(&intelligence, sizeof intelligence, self));
        } else {
            auto& intelligence = dynamic_cast<NativeMeetingIntelligence&>(model.intelligence());
            EXPECT_FALSE(holdsAddress(&intelligence, sizeof intelligence, self));
        }
    }
}

TEST_F(FeatureObjectsTest, TheContextStoreIsAFileWithTheKeyringsKeysOrInACheckRunAllInMemory)
{
    for (const bool checkRun : {true, false}) {
        SCOPED_TRACE(checkRun ? "check run" : "normal run");
        AppModel& model = make({.checkRun = checkRun, .ownMeetingContext = true, .ownMorningFeature = true});
        auto& context = dynamic_cast<NativeMeetingContextController&>(model.meetingContext().controller());
        const auto& location = dynamic_cast<NativeMeetingContextStore&>(context.store()).location();
        // The controller must report the location of the store beneath it: both are empty in a
        // check run, and both hold the same path otherwise.
        EXPECT_EQ(context.storeLocation(), location);
        if (checkRun) {
            EXPECT_FALSE(location) << "a check run opens no store file";
        } else {
            // An ASSERT, because the next line dereferences the optional.
            ASSERT_TRUE(location);
            EXPECT_EQ(*location, AppStorageNamespace::applicationSupportPath("MeetingContext/context-swiftdata.store"));
        }
        EXPECT_EQ(&model.meetingContext().keys(), &model.meetingContext().keys()) << "one key provider for the store and the morning pipeline";
    }
}

TEST_F(FeatureObjectsTest, ACheckRunsKeyProviderNeverAsksTheKeyring)
{
    // Shared with the model, so the test can still look at what the reader recorded after the
    // model has used its key provider.
    auto keyring = std::make_shared<MemoryKeychainReader>();
    AppModel& model = make({.checkRun = true, .ownMeetingContext = true, .contextKeyring = keyring});
    const QUuid owner = QUuid::fromString(QStringLiteral("0d6f3c8e-1b2a-4c5d-8e9f-a0b1c2d3e4f5"));
    // Both ways to a key are tried, authorising the owner and asking for the key, and both have to
    // fail without a call to the reader.
    EXPECT_FALSE(await(model.meetingContext().keys().authorize(owner, {})).hasValue());
    EXPECT_FALSE(await(model.meetingContext().keys().key(owner, true, {})).hasValue());
    EXPECT_TRUE(keyring->calls.empty()) << "a check run reads and writes nothing of the user's keyring";
    // Checked besides the calls, so that an item left in the keyring would be noticed as well.
    EXPECT_TRUE(keyring->items.empty());
}

TEST_F(FeatureObjectsTest, AModelDroppedWhileItsGreetingInferenceOpensTheStoreLeavesTheInferenceToEndQuietly)
{
    QTemporaryDir data;
    ScopedEnvironment environment;
    // Has to come before make, so that the store opens below the temporary folder. The model is
    // dropped inside this test, while the folder and the variable are still in scope.
    environment.set("XDG_DATA_HOME", data.path().toUtf8());
    const Settings stored = greetingSettings();
    SyntheticIntelligence synthetic;
    synthetic.answerGivenName(QStringLiteral("Jane"));
    AppModel& model = make({.stored = stored, .features = {.intelligence = synthetic.factory()},
        .ownMeetingContext = true, .contextKeyring = std::make_shared<MemoryKeychainReader>()});
    model.setCalendars({CalendarInfo{.id = "work", .title = "Work", .account = "Work", .accountID = "acct-drop", .color = "AA0000"}});
    Event mine{.id = "a", .calendarID = "work", .title = "Planning", .start = start + 3600, .end = start + 5400};
    // The entry has an address but no name, so the greeting cannot be read from it and the model
    // has to start an inference.
    mine.attendees = QList<Attendee>{{.id = "1", .email = "jane.doe@example.com", .isCurrentUser = true}};
    model.setEvents({mine});
    model.preparationLifecycle().inferMorningNameIfNeeded();
    // If the inference were already over here, the reset below would drop a model with nothing in
    // flight and the test would show nothing.
    ASSERT_TRUE(model.preparationLifecycle().inferringMorningName());

    // Quitting while the store's first open runs on its own thread.
    m_model.reset();
    QElapsedTimer waited;
    waited.start();
    // The condition is nothing but time passing. A completion that comes late from the store's
    // thread gets more than 500 ms to arrive after the model is gone.
    ASSERT_TRUE(settleUntil([&] { return waited.elapsed() > 500; }));
}

// Runs the same scene for two ways of ending: the question is held open by the synthetic model,
// the action is started, and the question must be over long before its answer would have come.
TEST_F(FeatureObjectsTest, StoppingOrPreparingAnUpdateStopsTheGreetingQuestion)
{
    // Each action tells when it is over; an update preparation is over only
    // once the question has ended.
    struct Case {
        const char* label;
        // True if the question must have ended by the time the action reports that it is over;
        // false if it may still be ending then.
        bool waitsForQuestion;
        // Starts the action and returns a predicate for its end, so that the loop can poll an
        // immediate action and a coroutine in the same way.
        std::function<std::function<bool()>(AppModel&)> act;
    } cases[] = {
        {"stopped", false,
            [](AppModel& model) -> std::function<bool()> {
                model.lifecycle().stop();
                // stop() has already returned by now, so there is nothing left to wait for.
                return [] { return true; };
            }},
        {"an update prepared", true,
            [](AppModel& model) -> std::function<bool()> {
                // Held through a shared_ptr because std::function needs a copyable target and a
                // QCoro task can only be moved. The predicate also keeps the task alive while it
                // is polled.
                auto preparing = std::make_shared<QCoro::Task<bool>>(model.lifecycle().prepareForUpdate());
                return [preparing] { return preparing->isReady(); };
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir data;
        ScopedEnvironment environment;
        environment.set("XDG_DATA_HOME", data.path().toUtf8());
        const Settings stored = greetingSettings();
        SyntheticIntelligence synthetic(1); // real limits: the answer is held for a while
        // The 3000 ms lie well beyond the 2000 ms limit at the end of the loop, so a pass that
        // stays under the limit cannot have waited for the answer.
        synthetic.answerGivenName(QStringLiteral("Jane"), std::chrono::milliseconds(3000));
        AppModel& model = make({.stored = stored, .features = {.intelligence = synthetic.factory()},
            .ownMeetingContext = true, .contextKeyring = std::make_shared<MemoryKeychainReader>()});
        model.setCalendars({CalendarInfo{.id = "work", .title = "Work", .account = "Work", .accountID = "acct-stop", .color = "AA0000"}});
        Event mine{.id = "a", .calendarID = "work", .title = "Planning", .start = start + 3600, .end = start + 5400};
        mine.attendees = QList<Attendee>{{.id = "1", .email = "jane.doe@example.com", .isCurrentUser = true}};
        model.setEvents({mine});
        model.preparationLifecycle().inferMorningNameIfNeeded();
        // Waits until the language model is at work. An action taken earlier would meet the
        // inference while it is still opening the store, which the test above covers.
        ASSERT_TRUE(settleUntil([&] { return synthetic.model->running == 1; }));

        // Started only now, so that the time spent on opening the store does not count towards the
        // limit.
        QElapsedTimer waited;
        waited.start();
        const std::function<bool()> over = c.act(model);
        ASSERT_TRUE(settleUntil(over));
        if (c.waitsForQuestion) {
            EXPECT_EQ(synthetic.model->running, 0) << "the question ends before the update goes on";
            EXPECT_FALSE(model.preparationLifecycle().inferringMorningName());
        }
        // stop() does not wait for the question, so its case gets the time to wind down here;
        // after an update preparation the condition already holds.
        ASSERT_TRUE(settleUntil([&] { return synthetic.model->running == 0 && !model.preparationLifecycle().inferringMorningName(); }));
        EXPECT_LT(waited.elapsed(), 2000) << "the question is stopped, not answered";
        EXPECT_FALSE(model.preparationLifecycle().inferredMorningName());
    }
}

// Nothing here calls inferMorningNameIfNeeded, so the inferred name can only come from the work
// that follows a finished read.
TEST_F(FeatureObjectsTest, AFinishedCalendarReadLooksForTheGreetingNameOfTheOwnerItBrought)
{
    QTemporaryDir data;
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", data.path().toUtf8());
    const Settings stored = greetingSettings();
    SyntheticIntelligence synthetic;
    synthetic.answerGivenName(QStringLiteral("Jane"));
    AppModel& model = make({.stored = stored, .features = {.intelligence = synthetic.factory()}, .ownMeetingContext = true,
        .contextKeyring = std::make_shared<MemoryKeychainReader>()});
    EXPECT_FALSE(model.morningShortcut().greetingName()) << "no owner is known before a read";

    Event mine{.id = "a", .calendarID = "work", .title = "Planning", .start = start + 3600, .end = start + 5400};
    mine.attendees = QList<Attendee>{{.id = "1", .email = "jane.doe@example.com", .isCurrentUser = true}};
    CalendarReadResult read = calendarWith({mine});
    read.calendars.front().accountID = QStringLiteral("acct-read");
    // The permission and the result are put in place before refresh(), which takes both from the
    // source.
    m_source->permissionState = CalendarPermission::fullAccess;
    m_source->result = read;
    model.refreshPipeline().refresh();
    // Runs what is due at once without moving time on; settle() then lets the read complete.
    m_scheduler->advance(0);
    settle();
    ASSERT_EQ(model.calendarState().events().size(), 1U);
    ASSERT_TRUE(model.morningShortcut().ownerIdentity());
    ASSERT_TRUE(settleUntil([&] { return model.morningShortcut().greetingName().has_value(); }));
    EXPECT_EQ(model.morningShortcut().greetingName(), "Jane");
    // One question is enough, even if the read makes the model look for the name more than once.
    EXPECT_EQ(synthetic.model->requests.size(), 1U);
}

TEST_F(FeatureObjectsTest, WithoutAKeyringTheStoreSavesNothingAndMakesNoKeyOfItsOwn)
{
    QTemporaryDir data;
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", data.path().toUtf8());
    // No contextKeyring is given: the model has its own store, but nowhere to take a key from.
    make({.ownMeetingContext = true});
    auto& context = dynamic_cast<NativeMeetingContextController&>(m_model->meetingContext().controller());
    const QString binding = QStringLiteral("context-domain-v1:work:apple:account-v2:no-keyring");
    // Loads the binding first, so that the save below goes to the account the controller currently
    // shows.
    runTask(context.reload(binding, start));
    ASSERT_TRUE(context.writable()) << "an account that stored nothing reads without a key";

    MeetingContextProfile profile;
    profile.name = QStringLiteral("Ada Lovelace");
    runTask(context.saveProfile(profile, binding));
    // saveProfile reports its failure through message(), so the test reads the text and not a
    // returned result.
    EXPECT_EQ(context.message(), "Could not save context. Previous data was preserved; check field lengths or retry.");
    // Asks the store itself, since a failure message alone would not prove that no row was
    // written.
    const auto counts = await(context.store().recordCounts(binding));
    ASSERT_TRUE(counts.hasValue());
    for (const auto& [entity, rows] : *counts)
        EXPECT_EQ(rows, 0) << entity.toStdString();
}

TEST_F(FeatureObjectsTest, EnablingThePrivateCacheSealsItsValuesAndSaysSoUnlessStopped)
{
    AppModel& model = make({.ownMeetingContext = true, .contextKeyring = std::make_shared<MemoryKeychainReader>()});
    // Unlocked first, so that the refusal below can only come from the stop request and not from a
    // key store that is still locked.
    ASSERT_TRUE(tarnwick::testing::runTask(model.agentFeatures().storage().keyStore()->unlock()));
    std::stop_source stopped;
    // Requested before the call, so the token is already stopped when it is first looked at and
    // the outcome does not depend on timing.
    stopped.request_stop();
    const auto cancelled = tarnwick::testing::runTask(model.enablePrivateCache(stopped.get_token()));
    // An ASSERT, because error() may be read only from a result that failed.
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, PrepCacheError::Kind::cancelled);
    EXPECT_EQ(model.preparationLifecycle().privateCacheStatus(), "Temporary summaries");

    // The same model without a stop request: a cancelled attempt must not stand in the way of a
    // later one.
    ASSERT_TRUE(tarnwick::testing::runTask(model.enablePrivateCache()));
    EXPECT_EQ(model.preparationLifecycle().privateCacheStatus(), "Encrypted cache enabled");
}
