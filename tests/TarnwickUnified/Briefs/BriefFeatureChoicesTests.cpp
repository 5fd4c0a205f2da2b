/*
 * Exercises what a user can choose for one meeting: its purpose, their participation, a new brief,
 * an on-device retry, and opening a source that the brief cites. The rig loads and pins a single
 * meeting, binds its calendar and runs the real controller over a scripted store, whose steps can
 * be made to fail or wait by name. Tests show a brief first, make the choice, and then compare the
 * stored facts, the stale marks, the queue and the brief still shown. A brief counts as current
 * when the fingerprint it carries equals the one for the present choice.
 */
#include "BriefFeatureHostFake.h"

#include "MeetingBriefs/MeetingBriefParticipationContext.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "MeetingBriefs/MeetingPreparationPreference.h"
#include "PreparationContract/BriefSourceRegistry.h"
#include "PreparationContract/MeetingBriefLegacyDocument.h"
#include "TestSupport/Coroutines.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using ChoiceParticipation = MeetingBriefReaderDocument::Participation;

// One key ties the parts together: the host binds the calendar to it, and the store's facts and
// registries are looked up under it. A test that used another key would look in the wrong place.
const QString choiceBinding = QStringLiteral("google:ada@example.com|work");
// A fixed moment, also given to the host as its now, so ended meetings and fingerprints can be
// worked out from it without reading the real clock.
const Instant choiceNow{1'800'000'000};
const QString purposeNotSavedText = QStringLiteral("Could not save the preparation purpose. Your previous brief is preserved.");

// The order of the checks matters: the error is read only when there is no value, and the variant
// is opened only once it is known to hold a BriefError. A different kind of error yields false
// instead of throwing.
bool choiceFailedWith(const Result<void, BriefContextError>& result, BriefError error)
{
    return !result && std::holds_alternative<BriefError>(result.error()) && std::get<BriefError>(result.error()) == error;
}

// The open meeting on a bound work calendar, with local context on and the
// real controller over the scripted store.
struct ChoiceRig {
    BriefFeatureRig rig;
    Event meeting = budgetReview(QStringLiteral("occ-1"));
    BriefFeature* feature = nullptr;

    // Everything the feature may read while it is created is in place before make(). The binding
    // comes before the pin, because the pin's identity is computed from the meeting's binding.
    explicit ChoiceRig(bool localContext = true)
    {
        auto& host = *rig.host;
        host.currentSettings.localMeetingContextEnabled = localContext;
        host.bindings[meeting.calendarID] = choiceBinding;
        host.loaded = {meeting};
        host.now = choiceNow;
        host.useController();
        pin();
        feature = &rig.make();
    }
    BriefFeatureHostFake& host() { return *rig.host; }
    // Opened through the pin, which keeps even an ended meeting selected.
    void pin() { host().pin = MeetingPresentationIdentity{host().preparationBinding(meeting), meeting.id}; }
    // The meeting lives in three places: the rig, the host's loaded list and the pin. All are
    // updated together, or the feature would be asked about one version while the host holds
    // another.
    void replaceMeeting(Event event)
    {
        meeting = std::move(event);
        host().loaded = {meeting};
        pin();
    }
    Result<void, BriefContextError> savePurpose(PrepPurpose purpose)
    {
        return runTask(feature->savePreparationPurpose(purpose, meeting));
    }
    // The participation choice through its edit, to the end of its save.
    std::optional<bool> chooseParticipation(ChoiceParticipation participation)
    {
        // Tells three outcomes apart: true when the choice took effect, false when it was refused
        // or did not count, and empty when no answer arrived.
        std::optional<bool> took;
        feature->setParticipation(participation, meeting, [&took](bool value) { took = value; });
        briefPumpUntil([&] { return took.has_value(); });
        return took;
    }
    void show(BriefDocument document)
    {
        // Works on a copy of the whole map and sets it back, so the brief replaces just this
        // meeting's entry and other documents are kept.
        auto documents = feature->contentState().documents();
        documents.insert_or_assign(meeting.id, std::move(document));
        feature->contentState().setDocuments(std::move(documents));
    }
    // Carries no fingerprint for purpose or participation. Tests that need a brief to match a
    // choice, or to differ from it, add one themselves.
    BriefDocument brief(BriefWriter provider) const
    {
        BriefDocument document;
        document.eventUID = meeting.id;
        document.title = meeting.title;
        document.start = meeting.start;
        document.end = meeting.end;
        document.provider = provider;
        document.body = QStringLiteral("## Aim\n- Agree the budget");
        return document;
    }
    bool preparationStale() const { return feature->contentState().preparationStale().contains(meeting.id); }
    bool participationStale() const { return feature->contentState().participationStale().contains(meeting.id); }
    // Works out the expected fingerprint apart from the feature: a single purpose fact becomes a
    // snapshot, the snapshot a plan, and the plan a fingerprint over the meeting and its binding.
    // Call it after any change to the meeting, since both go into the result.
    QUuid planFingerprint(PrepPurpose purpose)
    {
        MeetingContextKnowledge knowledge;
        knowledge.facts.push_back(MeetingPreparationPreference::fact(purpose, meeting, choiceBinding, choiceNow));
        const auto snapshot = MeetingContextPolicy::snapshot(knowledge, meeting, choiceBinding, choiceNow).value();
        return MeetingPreparationPlan::resolve(meeting, snapshot, choiceBinding, choiceNow)
            .fingerprint(meeting, host().preparationBinding(meeting));
    }
};

} // namespace

// ---- Purpose -----------------------------------------------------------------------------

TEST(BriefFeatureChoices, APurposeIsSavedAsTheMeetingsFactAndMarksOnlyWhatItChanges)
{
    ChoiceRig rig;
    // A morning brief in progress gives the purpose change something to cancel; the cancellation
    // checked below must not ask for a resume.
    rig.host().morning.isBusy = true;
    const auto before = rig.feature->morningConfigurationRevision();

    ASSERT_TRUE(rig.savePurpose(PrepPurpose::sprint_review));

    const auto& facts = rig.host().repository.knowledgeOf[choiceBinding].facts;
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts.front().predicate, MeetingPreparationPreference::predicate);
    EXPECT_EQ(rig.feature->message(),
        MeetingPreparationPreference::title(PrepPurpose::sprint_review)
            + " saved for this occurrence. Refresh an older generated brief to apply it.");
    // Exactly one step: a single saved purpose counts as a single change to the morning
    // configuration.
    EXPECT_EQ(rig.feature->morningConfigurationRevision(), before + 1);
    ASSERT_EQ(rig.host().morning.cancellations.size(), 1u);
    EXPECT_FALSE(rig.host().morning.cancellations.front().resume);
    EXPECT_EQ(rig.host().morning.cancellations.front().message,
        "Meeting preparation purpose changed. Refresh Morning Brief to use the current choices.");
    // No brief shown: the meeting is marked.
    EXPECT_TRUE(rig.preparationStale());
}

TEST(BriefFeatureChoices, ACalendarOnlyBriefIsRebuiltForTheNewPurposeWhileAWrittenOneIsMarkedByItsPlan)
{
    {
        ChoiceRig rig;
        rig.show(rig.brief(BriefWriter::none));
        // The mark is set by hand, so its absence at the end shows that the rebuild cleared it and
        // not that it was never there.
        rig.feature->contentState().setPreparationStale({rig.meeting.id});
        ASSERT_TRUE(rig.savePurpose(PrepPurpose::sprint_review));
        const BriefDocument rebuilt = *rig.feature->document(rig.meeting.id);
        EXPECT_EQ(rebuilt.provider, BriefWriter::none);
        // The rebuilt brief carries the new plan's fingerprint, which is why it no longer counts
        // as stale. It can be rebuilt on the spot because no assistant wrote its text.
        EXPECT_EQ(rebuilt.preparationContextID, rig.planFingerprint(PrepPurpose::sprint_review));
        EXPECT_NE(rebuilt.body, rig.brief(BriefWriter::none).body);
        EXPECT_FALSE(rig.preparationStale());
    }
    struct Case {
        const char* name;
        bool samePlan;
        bool expectedStale;
    } const cases[] = {{"written for another plan", false, true}, {"written for this plan", true, false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ChoiceRig rig;
        BriefDocument written = rig.brief(BriefWriter::claude);
        // A random id cannot be expected to equal the plan's fingerprint, so that brief is marked.
        // The other case carries the fingerprint of the very purpose about to be saved and stays
        // unmarked.
        written.preparationContextID = test.samePlan ? rig.planFingerprint(PrepPurpose::sprint_review) : QUuid::createUuid();
        rig.show(written);
        ASSERT_TRUE(rig.savePurpose(PrepPurpose::sprint_review));
        // The text an assistant wrote is left as it was in both cases; only the mark differs.
        EXPECT_EQ(rig.feature->document(rig.meeting.id), written);
        EXPECT_EQ(rig.preparationStale(), test.expectedStale);
    }
}

TEST(BriefFeatureChoices, APurposeThatCannotBeSavedKeepsTheShownBriefAndSaysSo)
{
    struct Case {
        const char* name;
        std::function<void(ChoiceRig&)> arrange;
    } const cases[] = {
        {"the meeting has ended",
            [](ChoiceRig& rig) {
                Event ended = rig.meeting;
                // Start and end move together, giving a meeting that ran from an hour ago until
                // one minute ago.
                ended.start = choiceNow - 3600;
                ended.end = choiceNow - 60;
                rig.replaceMeeting(ended);
            }},
        {"local context is off", [](ChoiceRig& rig) { rig.host().currentSettings.localMeetingContextEnabled = false; }},
        {"the calendar is not bound", [](ChoiceRig& rig) { rig.host().bindings.clear(); }},
        {"the store does not keep the fact",
            [](ChoiceRig& rig) { rig.host().repository.fail("save", ContextRepositoryError{BriefError::storage}); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ChoiceRig rig;
        const BriefDocument written = rig.brief(BriefWriter::claude);
        rig.show(written);
        // Applied after the brief is shown, so there is already something on screen that the
        // failed save has to leave alone.
        test.arrange(rig);
        EXPECT_FALSE(rig.savePurpose(PrepPurpose::sprint_review));
        EXPECT_EQ(rig.feature->message(), purposeNotSavedText);
        EXPECT_EQ(rig.feature->document(rig.meeting.id), written);
    }
}

TEST(BriefFeatureChoices, ACalendarReloadDuringThePurposeSaveFailsItEvenForAnUnchangedMeeting)
{
    ChoiceRig rig;
    // Stops the save at its read of the stored knowledge, which opens a gap in which the calendar
    // can change.
    rig.host().repository.hold("knowledge");
    std::optional<Result<void, BriefContextError>> result;
    // Declared after the result, so it is destroyed first. The callback is tied to this object and
    // writes into the result, which therefore has to outlive it.
    QObject context;
    // Connected instead of run to the end, since waiting here would block on the held read before
    // the test could release it.
    QCoro::connect(rig.feature->savePreparationPurpose(PrepPurpose::sprint_review, rig.meeting), &context,
        [&result](Result<void, BriefContextError> value) { result = std::move(value); });
    // Waits until the save has really reached the held read. Raising the revision sooner would let
    // the save start from the new value and see no change.
    briefPumpUntil([&] { return rig.host().repository.waiting("knowledge") > 0; });
    // Only the revision moves, while the meeting keeps its contents. That alone is enough for
    // contextChanged, and no fact is written.
    ++rig.host().preparationRevision;
    rig.host().repository.release("knowledge");
    briefPumpUntil([&] { return result.has_value(); });
    EXPECT_TRUE(choiceFailedWith(*result, BriefError::contextChanged));
    EXPECT_TRUE(rig.host().repository.knowledgeOf[choiceBinding].facts.empty());
    EXPECT_EQ(rig.feature->message(), purposeNotSavedText);
}

TEST(BriefFeatureChoices, APurposeGoesThroughItsKeyedEdit)
{
    ChoiceRig rig;
    rig.feature->setPreparationPurpose(PrepPurpose::sprint_review, rig.meeting);
    // The edit is registered by the time the call returns, under a key that ends in the occurrence
    // id. The fact itself is checked after settling, because the save finishes later.
    ASSERT_EQ(rig.host().edits, std::vector<QString>{"native.preparation-purpose.occ-1"});
    rig.rig.settle();
    EXPECT_EQ(rig.host().repository.knowledgeOf[choiceBinding].facts.size(), 1u);
}

// ---- Participation -----------------------------------------------------------------------

TEST(BriefFeatureChoices, ParticipationIsSavedReadBackAndMarksTheBriefByItsFingerprint)
{
    ChoiceRig rig;
    BriefDocument written = rig.brief(BriefWriter::claude);
    // The brief claims to be written for an owner. Choosing listener therefore makes the
    // fingerprints differ and marks it, and going back to owner makes them equal again and clears
    // the mark.
    written.participationContextID = MeetingBriefParticipationContext::fingerprint(ChoiceParticipation::owner, rig.meeting,
        choiceBinding);
    rig.show(written);

    EXPECT_EQ(rig.chooseParticipation(ChoiceParticipation::listener), true);
    EXPECT_EQ(rig.host().edits, std::vector<QString>{"native.participation.occ-1"});
    EXPECT_TRUE(rig.participationStale());
    ASSERT_EQ(rig.host().savedParticipations.size(), 1u);
    EXPECT_EQ(rig.host().savedParticipations.front().second, ChoiceParticipation::listener);
    EXPECT_TRUE(rig.feature->message().isEmpty());

    EXPECT_EQ(rig.chooseParticipation(ChoiceParticipation::owner), true);
    EXPECT_FALSE(rig.participationStale());
    // Asks the feature again instead of relying on the callback, so the value has gone through the
    // save and back.
    EXPECT_EQ(runTask(rig.feature->currentParticipation(rig.meeting)).value(), ChoiceParticipation::owner);
}

TEST(BriefFeatureChoices, AnEndedMeetingStillRecordsItsParticipationThoughItNoLongerCounts)
{
    ChoiceRig rig;
    Event ended = rig.meeting;
    ended.start = choiceNow - 3600;
    ended.end = choiceNow - 60;
    rig.replaceMeeting(ended);
    // Past its check, unlike a purpose: the fact is written, but it is
    // honoured only until the meeting ends, so the choice takes no effect.
    EXPECT_EQ(rig.chooseParticipation(ChoiceParticipation::contributor), false);
    EXPECT_EQ(rig.host().repository.count("save"), 1);
}

TEST(BriefFeatureChoices, WithoutLocalContextParticipationIsKeptForTheSessionAndMarksEveryPreparation)
{
    ChoiceRig rig(false);
    EXPECT_EQ(rig.chooseParticipation(ChoiceParticipation::owner), true);
    // With local context off the choice takes neither the keyed edit nor the store. It is held in
    // the feature under the meeting's id, and still reports true because it takes effect for this
    // session.
    EXPECT_TRUE(rig.host().edits.empty());
    EXPECT_EQ(rig.feature->sessionParticipation().at(rig.meeting.id).participation, ChoiceParticipation::owner);
    EXPECT_TRUE(rig.participationStale());
    EXPECT_EQ(rig.host().sessionStaleMarks, std::vector<QString>{rig.meeting.id});
    EXPECT_TRUE(rig.host().repository.knowledgeOf[choiceBinding].facts.empty());
}

TEST(BriefFeatureChoices, ASavedChoiceDropsTheSessionChoiceFirstSoAFailedSaveLeavesNone)
{
    ChoiceRig rig;
    // Places an older session choice, owner, together with the identity key of the meeting it was
    // made for, so the test can see whether it survives the failed save.
    rig.feature->setSessionParticipation(rig.meeting.id,
        BriefFeature::SessionParticipation{rig.feature->identityKey(rig.meeting), ChoiceParticipation::owner});
    rig.host().repository.fail("save", ContextRepositoryError{BriefError::storage});
    EXPECT_EQ(rig.chooseParticipation(ChoiceParticipation::listener), false);
    // Neither choice is left: the old one was dropped before the save began, and the new one was
    // not stored. Falling back to owner here would show a role the user had just replaced.
    EXPECT_FALSE(rig.feature->sessionParticipation().contains(rig.meeting.id));
    EXPECT_TRUE(rig.host().savedParticipations.empty());
}

TEST(BriefFeatureChoices, ARefusedParticipationEditReportsFalse)
{
    ChoiceRig rig;
    runTask(rig.host().barrier.drain()); // admission stays closed until resumed
    // The refusal still reaches the callback, so whoever waits for the answer gets false and is
    // not left hanging.
    EXPECT_EQ(rig.chooseParticipation(ChoiceParticipation::listener), false);
}

// ---- Generate, Refresh and the on-device retry -------------------------------------------

TEST(BriefFeatureChoices, GenerateQueuesOnlyWhatIsNotQueuedWhileRefreshAlwaysAsks)
{
    ChoiceRig rig;
    rig.host().preparingForUpdate = true; // keeps the queue from starting
    BriefConfiguration configuration = rig.feature->configuration();
    // One writer, and none disabled, so the request is not turned away for want of an assistant.
    configuration.order = {BriefWriter::claude};
    configuration.disabled = {};
    rig.feature->setConfiguration(configuration);

    rig.feature->generateBrief(rig.meeting, false);
    ASSERT_EQ(rig.feature->queue().size(), 1u);
    EXPECT_EQ(rig.feature->queue().front().reason, BriefFeature::defaultRequestReason());
    // Puts the same single request back as the whole queue. Asking again without refresh then
    // finds the meeting there and adds no second entry.
    rig.feature->setQueue({rig.feature->queue().front()});
    rig.feature->generateBrief(rig.meeting, false);
    EXPECT_EQ(rig.feature->queue().size(), 1u);

    rig.feature->setQueue({});
    rig.feature->generateBrief(rig.meeting, true);
    EXPECT_EQ(rig.feature->queue().size(), 1u);
}

TEST(BriefFeatureChoices, GenerateWithoutAnyAssistantSaysWhereToEnableOneUnlessInADemo)
{
    for (const bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "demo" : "no writer");
        ChoiceRig rig;
        rig.host().preparingForUpdate = true;
        rig.host().demoMode = demo;
        BriefConfiguration configuration = rig.feature->configuration();
        // An empty order leaves no writer to ask. Outside a demo this opens the settings once and
        // records the failure under the meeting; in a demo the request is queued all the same.
        configuration.order = {};
        rig.feature->setConfiguration(configuration);
        rig.feature->generateBrief(rig.meeting, false);
        EXPECT_EQ(rig.feature->queue().size(), demo ? 1u : 0u);
        EXPECT_EQ(rig.host().meetingPrepSettingsOpened, demo ? 0 : 1);
        if (!demo) {
            EXPECT_EQ(rig.feature->contentState().agendaFailures().at(rig.meeting.id),
                "Enable an assistant in Meeting prep settings, then retry.");
        }
    }
}

TEST(BriefFeatureChoices, TheOnDeviceRetryRecordsTheCheckedReasonOrDoesNothingWithoutTheWriter)
{
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed ? "on device listed" : "on device not listed");
        ChoiceRig rig;
        BriefConfiguration configuration = rig.feature->configuration();
        configuration.order = listed ? std::vector{BriefWriter::apple} : std::vector{BriefWriter::claude};
        configuration.disabled = {};
        rig.feature->setConfiguration(configuration);
        runTask(rig.feature->retryPreparation(rig.meeting));
        EXPECT_TRUE(rig.feature->queue().empty());
        // The on-device writer has a readiness entry even when it is not in the order, so the
        // check ran in both cases. What differs is whether its reason is recorded as a failure for
        // the meeting.
        EXPECT_FALSE(rig.feature->readiness().at(BriefWriter::apple).ready);
        const auto& failures = rig.feature->contentState().agendaFailures();
        if (listed)
            EXPECT_EQ(failures.at(rig.meeting.id), "On device: " + rig.feature->readiness().at(BriefWriter::apple).reason);
        else
            EXPECT_FALSE(failures.contains(rig.meeting.id));
    }
}

TEST(BriefFeatureChoices, AReadyOnDeviceWriterIsAskedByNameForTheRetry)
{
    ChoiceRig rig;
    // Put in place before the retry, which checks readiness itself; no earlier check is needed for
    // the writer to count as ready.
    rig.host().onDevice = std::make_unique<ReadyMeetingIntelligence>();
    rig.host().preparingForUpdate = true;
    BriefConfiguration configuration = rig.feature->configuration();
    // The on-device writer stands second on purpose: the queued request must name it although
    // another writer comes first in the order.
    configuration.order = {BriefWriter::claude, BriefWriter::apple};
    configuration.disabled = {};
    rig.feature->setConfiguration(configuration);
    runTask(rig.feature->retryPreparation(rig.meeting));
    ASSERT_TRUE(rig.feature->readiness().at(BriefWriter::apple).ready);
    ASSERT_EQ(rig.feature->queue().size(), 1u);
    EXPECT_EQ(rig.feature->queue().front().writer, BriefWriter::apple);
}

// ---- Cited sources -----------------------------------------------------------------------

TEST(BriefFeatureChoices, ACitedSourceIsOpenedOnlyWhileTheSavedBriefStillCitesItExactly)
{
    ChoiceRig rig;
    BriefDocument written = rig.brief(BriefWriter::claude);
    written.body = QStringLiteral("## Aim\n- Agree the budget [Slack]");

    // Without a registry nothing is ever verified.
    rig.show(written);
    // Turns the brief into the reader's form, where the bracketed label in the body becomes a
    // source. This yields the same kind of value a reader would hand back on a click.
    const auto plain = MeetingBriefLegacyAdapter::document(written, rig.meeting, rig.host().preparationBinding(rig.meeting),
        QString(), choiceNow, ChoiceParticipation::unknown, MeetingContextPolicy::namespaceID(choiceBinding));
    ASSERT_TRUE(plain);
    ASSERT_FALSE(plain->visibleSources().empty()) << "the label must make a source";
    const MeetingBriefReaderDocument::Source cited = plain->visibleSources().front();
    EXPECT_EQ(runTask(rig.feature->verifiedSource(cited, rig.meeting)), std::nullopt);

    // With the registry the store still holds, the exact source comes back
    // and one that differs in a single field does not.
    MeetingContextSnapshot snapshot;
    snapshot.occurrenceID = rig.meeting.id;
    // Built from an empty ledger and the brief's own body, for the same occurrence, so the label
    // in the text is what there is to register.
    const auto registry = BriefSourceRegistry::build(EvidenceLedger{}, rig.meeting, snapshot, choiceNow, written.body);
    ASSERT_TRUE(registry);
    // The registry goes both into the brief and into the store. Verification needs the two: the
    // brief alone fails once the store is cleared below.
    written.sourceRegistry = json::toValue(*registry);
    rig.host().repository.registryOf.insert_or_assign(choiceBinding, *registry);
    rig.show(written);
    EXPECT_EQ(runTask(rig.feature->verifiedSource(cited, rig.meeting)), cited);
    // Differs from the cited source in its update time alone, which shows that the whole value is
    // compared and not just its label.
    MeetingBriefReaderDocument::Source changed = cited;
    changed.updatedAt = choiceNow;
    EXPECT_EQ(runTask(rig.feature->verifiedSource(changed, rig.meeting)), std::nullopt);

    // A registry the store no longer holds.
    rig.host().repository.registryOf.clear();
    EXPECT_EQ(runTask(rig.feature->verifiedSource(cited, rig.meeting)), std::nullopt);
}
