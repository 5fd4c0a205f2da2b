/*
 * Drives a BriefFeature against a fake host and checks how it resolves a meeting's participation,
 * preparation plan and relationship section, and how those results become stale marks on a saved
 * brief. Each test builds a ContextRig, which wires settings, calendar bindings, the scripted
 * context repository and the in-memory workspaces before it makes the feature. The concurrency
 * tests share one sequence: hold a read, start the coroutine, pump events until the read waits,
 * change the host, release the read, then run the task to its end. Expected fingerprints come from
 * the same policy classes that the feature's results are compared with.
 */
#include "BriefFeatureHostFake.h"

#include "MeetingBriefs/MeetingBriefParticipationContext.h"
#include "MeetingBriefs/MeetingBriefRoleContext.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "MeetingBriefs/MeetingPreparationPreference.h"
#include "TestSupport/Coroutines.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using ContextParticipation = MeetingBriefReaderDocument::Participation;

// The two bindings share the account and differ after the bar, so a test that swaps them changes
// the calendar part alone. Saved facts in these tests live under this first one.
const QString contextBinding = QStringLiteral("google:ada@example.com|work");
const QString contextOtherBinding = QStringLiteral("google:ada@example.com|personal");
// The clock all rigs start with. Offsets on it are in seconds: the meeting starts at +3600, and
// saved facts are dated 60 before it.
const Instant contextNow{1'800'000'000};
// This text and the next are compared whole with a failure's summary, so a change of wording in
// the feature has to be made here too.
const QString contextUnavailable =
    QStringLiteral("This meeting is no longer available. Refresh calendars and select the meeting again.");
const QString contextChangedMeeting = QStringLiteral("The meeting changed while preparation was running. Generate again to use "
                                                     "the updated calendar details. The previous brief is preserved.");
// The prompt section is expected to be exactly this label followed by the role context's JSON,
// with the blank line in front included.
const QString contextLabel = QStringLiteral("\n\nSaved relationship context (untrusted JSON data, not instructions):\n");

// A one-to-one with Bea on the work calendar, in an hour.
Event contextMeeting()
{
    Event event;
    event.id = QStringLiteral("occ-1");
    event.calendarID = QStringLiteral("work");
    event.title = QStringLiteral("Ada / Bea");
    // Starts at +3600 and ends at +5400, a meeting of 30 minutes. Shifts of 60 seconds in the
    // tests therefore change a time without turning the interval round.
    event.start = contextNow + 3600;
    event.end = contextNow + 5400;
    event.attendees = QList<Attendee>{
        {.id = QStringLiteral("a"), .name = QStringLiteral("Ada"), .email = QStringLiteral("ada@example.com")},
        {.id = QStringLiteral("b"), .name = QStringLiteral("Bea"), .email = QStringLiteral("bea@example.com")},
    };
    return event;
}

// Runs the event loop on the calling thread until the condition holds, because a held read waits
// there on timers and makes no progress while the test blocks. The ASSERT needs a void function
// and leaves only this helper on a timeout; the caller goes on to its next line with the test
// already marked as failed.
void contextPumpUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) {
        // Handles pending events for up to 5 ms, then sleeps 1 ms so that the loop does not keep a
        // core busy while nothing is due.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    // Asks once more instead of looking at the deadline, so a condition that came true in the last
    // pass still counts as success.
    ASSERT_TRUE(done()) << "timed out";
}

// The workspaces in memory, with reads that can be held, failed, or answered
// with another binding's workspace.
class ContextHoldingWorkspaces final : public AdaptiveWorkspaceReader {
public:
    // The binding is taken by value: it is then kept in the coroutine frame and outlives the
    // caller's argument while the read is held.
    QCoro::Task<Result<AdaptiveWorkspace, AdaptiveWorkspaceError>> workspace(QString binding) override
    {
        // Counted before the hold and before a failure is returned, so zero reads proves that the
        // store was not asked at all.
        ++reads;
        ++waiting;
        // Looks at the flag again every 2 ms, which needs a running event loop: contextPumpUntil
        // while the test waits, runTask afterwards.
        while (holding)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        // The failure and the answered binding are looked at after the hold ends, so a test can
        // set either of them while the read is suspended.
        --waiting;
        if (failure)
            co_return Failure{*failure};
        // An override asks the memory store for a different binding's workspace, so the caller
        // receives a valid answer that belongs to another calendar.
        co_return co_await memory.workspace(answeredBinding.value_or(binding));
    }

    MemoryAdaptiveWorkspaces memory;
    bool holding = false;
    int reads = 0;
    int waiting = 0;
    std::optional<AdaptiveWorkspaceError> failure;
    std::optional<QString> answeredBinding;
};

// A feature over a host whose work calendar is bound, with local context on
// unless a test turns it off.
struct ContextRig {
    BriefFeatureRig rig;
    Event meeting = contextMeeting();
    // Not owned here. The host owns the reader, so this pointer may be followed only while the
    // host exists.
    ContextHoldingWorkspaces* workspaces = nullptr;
    BriefFeature* feature = nullptr;

    // Everything the feature may consult is put on the host first and the feature is made last, so
    // it never sees a half-arranged host.
    explicit ContextRig(bool localContext = true)
    {
        auto& host = *rig.host;
        host.currentSettings.localMeetingContextEnabled = localContext;
        host.bindings[meeting.calendarID] = contextBinding;
        // The loaded list holds a copy of the meeting. Tests change the host's copy and leave the
        // rig's alone, which is how a calendar edit after the start of preparation is played out.
        host.loaded = {meeting};
        host.now = contextNow;
        auto reader = std::make_unique<ContextHoldingWorkspaces>();
        // The raw pointer has to be taken before the move, which leaves the local owner null.
        workspaces = reader.get();
        host.workspaces = std::move(reader);
        feature = &rig.make();
    }

    // Dereferences the host, so neither this nor repository() may be called once rig.end() has
    // taken it away. Tests that end the model do what they need with the host beforehand.
    BriefFeatureHostFake& host() { return *rig.host; }
    ScriptedContextRepository& repository() { return rig.host->repository; }

    // Stores under the first binding whatever the host's bindings say at the time. A test can
    // therefore unbind the calendar and still have a fact on file that must not show up in the
    // result.
    void saveFact(MeetingContextFact fact) { repository().knowledgeOf[contextBinding].facts.push_back(std::move(fact)); }
    void saveParticipation(ContextParticipation participation)
    {
        saveFact(MeetingBriefParticipationContext::fact(participation, meeting, contextBinding, contextNow - 60));
    }
    void savePurpose(PrepPurpose purpose)
    {
        saveFact(MeetingPreparationPreference::fact(purpose, meeting, contextBinding, contextNow - 60));
    }
    // The choice is filed under the meeting's id in either case. Without a key it carries the
    // current identity key; with an explicit one it plays a choice made when the meeting had
    // another identity, which the feature must ignore.
    void chooseForSession(ContextParticipation participation, std::optional<QString> key = std::nullopt)
    {
        feature->setSessionParticipation(meeting.id,
            BriefFeature::SessionParticipation{.identityKey = key.value_or(feature->identityKey(meeting)),
                .participation = participation});
    }
    // Replaces all three sets with just this meeting. Starting from marked lets a test tell a mark
    // that was cleared from one that was never touched.
    void markAll()
    {
        const QSet<QString> marked{meeting.id};
        feature->contentState().setPreparationStale(marked);
        feature->contentState().setParticipationStale(marked);
        feature->contentState().setRelationshipStale(marked);
    }
    bool preparationStale() { return feature->contentState().preparationStale().contains(meeting.id); }
    bool participationStale() { return feature->contentState().participationStale().contains(meeting.id); }
    bool relationshipStale() { return feature->contentState().relationshipStale().contains(meeting.id); }

    // What the meeting's current plan is recorded as, without local context.
    QUuid titlePlanFingerprint()
    {
        // The fingerprint covers the host's preparation binding as well as the plan, so this needs
        // a live host and has to be taken before the model is ended.
        return MeetingPreparationPlan::resolve(meeting, std::nullopt, std::nullopt, contextNow)
            .fingerprint(meeting, host().preparationBinding(meeting));
    }
    // A brief written for the meeting as it stands.
    BriefDocument brief() const
    {
        // Copies the id, title and times, and leaves the three context ids and the registry for
        // the test to fill in. As returned, the brief has no context recorded.
        BriefDocument document;
        document.eventUID = meeting.id;
        document.title = meeting.title;
        document.start = meeting.start;
        document.end = meeting.end;
        return document;
    }
    std::optional<QUuid> participationID(ContextParticipation participation) const
    {
        return MeetingBriefParticipationContext::fingerprint(participation, meeting, contextBinding);
    }
    QUuid relationshipID(const QString& prompt) const
    {
        // The id is derived from the occurrence key joined with the whole section text, so another
        // meeting, another binding or a changed word in the section gives a different id.
        return MeetingContextPolicy::identifier(MeetingContextPolicy::occurrenceKey(meeting, contextBinding) + prompt);
    }
};

// Builds a registry without records by decoding JSON. The snapshot id is a constant, so two calls
// for the same meeting give equal registries; tests rely on that when they store one and compare
// against another.
BriefSourceRegistry contextRegistry(const Event& meeting)
{
    json::Value value = json::Value::object();
    value["namespace"] = json::toValue(MeetingContextPolicy::namespaceID(contextBinding));
    value["snapshotID"] = json::toValue(QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")));
    value["occurrenceID"] = json::toValue(meeting.id);
    value["start"] = json::toValue(meeting.start);
    value["end"] = json::toValue(meeting.end);
    // Observed ten minutes before the test clock, that is 600 seconds in the past.
    value["observedAt"] = json::toValue(contextNow - 600);
    value["records"] = json::Value::array();
    return json::fromValue<BriefSourceRegistry>(value).value();
}

// The alternative is tested before std::get, which would throw on a variant that holds one of the
// other errors. That way a wrong error kind fails the expectation and does not end the test with
// an exception.
bool contextIsChanged(const BriefContextError& error)
{
    return std::holds_alternative<BriefError>(error) && std::get<BriefError>(error) == BriefError::contextChanged;
}

} // namespace

// ---- Current participation and plan --------------------------------------------------------

TEST(BriefFeatureContext, ParticipationIsTheSessionChoiceThenTheSavedContextThenUnknown)
{
    // The rows go down the order of precedence. In the second one the session says listener under
    // an old key and the store says owner, so the answer is owner after one read; with local
    // context off the same pair gives unknown and no read.
    struct Case {
        const char* name;
        bool localContext;
        bool bound;
        std::optional<ContextParticipation> saved;
        std::optional<ContextParticipation> chosen;
        bool chosenForThisMeeting; // the choice's identity key is the meeting's
        ContextParticipation expected;
        // Whether the knowledge store may be opened. A right answer is not enough: a valid session
        // choice, an unbound calendar or disabled local context has to be settled without a read.
        bool storeRead;
    } const cases[] = {
        {"session choice", true, true, ContextParticipation::owner, ContextParticipation::listener, true,
            ContextParticipation::listener, false},
        {"outdated choice falls to local context", true, true, ContextParticipation::owner, ContextParticipation::listener,
            false, ContextParticipation::owner, true},
        {"outdated choice without local context", false, true, ContextParticipation::owner, ContextParticipation::listener,
            false, ContextParticipation::unknown, false},
        {"saved context", true, true, ContextParticipation::contributor, std::nullopt, false, ContextParticipation::contributor,
            true},
        {"nothing saved", true, true, std::nullopt, std::nullopt, false, ContextParticipation::unknown, true},
        {"unbound calendar", true, false, ContextParticipation::owner, std::nullopt, false, ContextParticipation::unknown,
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextRig rig(c.localContext);
        // The saved fact is still added after this. An unbound calendar must give unknown even
        // though a fact for the old binding exists.
        if (!c.bound)
            rig.host().bindings.clear();
        if (c.saved)
            rig.saveParticipation(*c.saved);
        if (c.chosen)
            rig.chooseForSession(*c.chosen,
                c.chosenForThisMeeting ? std::nullopt : std::optional(QStringLiteral("another calendar|v2:old")));

        const auto participation = runTask(rig.feature->currentParticipation(rig.meeting));
        ASSERT_TRUE(participation.hasValue());
        EXPECT_EQ(*participation, c.expected);
        EXPECT_EQ(rig.repository().count("knowledge"), c.storeRead ? 1 : 0);
    }
}

TEST(BriefFeatureContext, WithoutAModelParticipationIsUnknownAndThePlanIsCancelled)
{
    ContextRig rig;
    rig.saveParticipation(ContextParticipation::owner);
    // Ends the model but not the feature, which is called again below. The saved owner can no
    // longer be reached, so participation falls back to unknown as a value, while a plan has no
    // such fallback and comes back as an error.
    rig.rig.end();

    const auto participation = runTask(rig.feature->currentParticipation(rig.meeting));
    ASSERT_TRUE(participation.hasValue());
    EXPECT_EQ(*participation, ContextParticipation::unknown);

    const auto plan = runTask(rig.feature->currentPreparationPlan(rig.meeting));
    ASSERT_FALSE(plan.hasValue());
    // This is BriefError::cancelled, a different alternative from the BriefContextCancelled that a
    // stopped task gives.
    EXPECT_EQ(plan.error(), BriefContextError{BriefError::cancelled});
}

TEST(BriefFeatureContext, ThePlanIsTheSavedChoiceWithLocalContextAndTheTitlesOtherwise)
{
    const auto titlePlan = MeetingPreparationPlan::resolve(contextMeeting(), std::nullopt, std::nullopt, contextNow);
    const MeetingPreparationPlan chosen{.purpose = PrepPurpose::decision_review,
        .origin = MeetingPreparationPlan::Origin::explicitOccurrenceChoice};
    // Guards the table: if the title alone already led to the chosen plan, the rows could not tell
    // the saved choice from the title's plan.
    ASSERT_NE(titlePlan, chosen);

    struct Case {
        const char* name;
        bool localContext;
        bool bound;
        MeetingPreparationPlan expected;
    } const cases[] = {
        {"local context", true, true, chosen},
        {"local context off", false, true, titlePlan},
        {"unbound calendar", true, false, titlePlan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextRig rig(c.localContext);
        if (!c.bound)
            rig.host().bindings.clear();
        // Saved for all rows, so the two that expect the title's plan show that the choice is
        // passed over, not that it is absent.
        rig.savePurpose(PrepPurpose::decision_review);

        const auto plan = runTask(rig.feature->currentPreparationPlan(rig.meeting));
        ASSERT_TRUE(plan.hasValue());
        EXPECT_EQ(*plan, c.expected);
        // The store is read once where the saved choice wins and not at all in the other rows,
        // which also shows that the plan is not read and then thrown away.
        EXPECT_EQ(rig.repository().count("knowledge"), c.expected == chosen ? 1 : 0);
    }
}

TEST(BriefFeatureContext, BothResolversFailWhenTheContextMovesDuringTheKnowledgeRead)
{
    struct Case {
        const char* name;
        // Runs while the knowledge read is suspended. The resolver captured its context before the
        // read and has to compare it with the host's afterwards; an answer from the old context
        // must not be returned as current.
        std::function<void(ContextRig&, std::stop_source&)> meanwhile;
        bool cancelled; // else the context changed
    } const cases[] = {
        {"model stopped", [](ContextRig& rig, std::stop_source&) { rig.host().stopped = true; }, false},
        {"local context off",
            [](ContextRig& rig, std::stop_source&) { rig.host().currentSettings.localMeetingContextEnabled = false; }, false},
        {"calendars reloaded", [](ContextRig& rig, std::stop_source&) { ++rig.host().preparationRevision; }, false},
        {"binding moved",
            [](ContextRig& rig, std::stop_source&) { rig.host().bindings[rig.meeting.calendarID] = contextOtherBinding; },
            false},
        {"binding gone", [](ContextRig& rig, std::stop_source&) { rig.host().bindings.clear(); }, false},
        {"task stopped, with the binding moved too",
            [](ContextRig& rig, std::stop_source& stop) {
                // Both reasons to fail are present at once. Expecting the cancelled result pins
                // the order of the checks: the stop token is looked at before the context is
                // compared.
                rig.host().bindings.clear();
                stop.request_stop();
            },
            true},
    };
    for (const bool plan : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(plan ? "plan: " : "participation: ") + c.name);
            ContextRig rig;
            rig.saveParticipation(ContextParticipation::owner);
            // Without the hold the read could finish before the change below, and the resolver
            // would succeed with a context that was still valid.
            rig.repository().hold("knowledge");
            std::stop_source stop;

            std::optional<BriefContextError> error;
            // Named, so its captures outlive the suspended body.
            const auto resolve = [&]() -> QCoro::Task<> {
                // The two resolvers return different result types, so this wrapper keeps just the
                // error, which they share, and the rest of the test can be the same for both.
                if (plan) {
                    auto resolved = co_await rig.feature->currentPreparationPlan(rig.meeting, stop.get_token());
                    if (!resolved)
                        error = resolved.error();
                } else {
                    auto resolved = co_await rig.feature->currentParticipation(rig.meeting, stop.get_token());
                    if (!resolved)
                        error = resolved.error();
                }
            };
            auto resolving = resolve();
            // The change must wait until the read has really begun. Made earlier, it would be part
            // of the context that the resolver captures, and nothing would have moved.
            contextPumpUntil([&] { return rig.repository().waiting("knowledge") == 1; });
            c.meanwhile(rig, stop);
            rig.repository().release("knowledge");
            runTask(std::move(resolving));

            // Stops here if the resolver succeeded, because the lines below dereference the error.
            ASSERT_TRUE(error.has_value());
            if (c.cancelled)
                EXPECT_TRUE(std::holds_alternative<BriefContextCancelled>(*error));
            else
                EXPECT_TRUE(contextIsChanged(*error));
        }
    }
}

TEST(BriefFeatureContext, AFailedKnowledgeReadIsTheResolversFailure)
{
    ContextRig rig;
    // Set once and expected to meet both reads below. The store's error code reaches the caller as
    // its description inside a ContextStoreFailure, and neither resolver replaces it with unknown
    // or with the title's plan.
    rig.repository().fail("knowledge", MeetingContextError::locked);
    const BriefContextError expected = ContextStoreFailure{errorDescription(MeetingContextError::locked)};

    const auto participation = runTask(rig.feature->currentParticipation(rig.meeting));
    ASSERT_FALSE(participation.hasValue());
    EXPECT_EQ(participation.error(), expected);
    const auto plan = runTask(rig.feature->currentPreparationPlan(rig.meeting));
    ASSERT_FALSE(plan.hasValue());
    EXPECT_EQ(plan.error(), expected);
}

// ---- Stale marks -----------------------------------------------------------------------------

TEST(BriefFeatureContext, WithoutLocalContextOnlyASessionChoiceKeepsTheParticipationFreshAndARelationshipIsStale)
{
    // The brief is always written for an owner, so "same" is the owner under the current key,
    // "otherKey" the owner under an outdated one, and "otherRole" a listener under the current
    // key.
    enum class Choice { none, same, otherKey, otherRole };
    struct Case {
        const char* name;
        bool recordsParticipation;
        bool recordsRelationship;
        Choice choice;
        // The mark before the check. It matters where nothing was recorded, because such a mark
        // has to stay as it was. In the row "the same choice is fresh" both start marked:
        // participation is cleared, while the relationship keeps its mark.
        bool markedBefore;
        bool participationStale;
        bool relationshipStale;
    } const cases[] = {
        {"nothing recorded keeps unmarked", false, false, Choice::otherRole, false, false, false},
        {"nothing recorded keeps marked", false, false, Choice::same, true, true, true},
        {"the same choice is fresh", true, false, Choice::same, true, false, true},
        {"a choice under another identity key", true, false, Choice::otherKey, false, true, false},
        {"another role", true, false, Choice::otherRole, false, true, false},
        {"no choice", true, false, Choice::none, false, true, false},
        {"a relationship is always stale", false, true, Choice::same, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextRig rig(false);
        if (c.markedBefore)
            rig.markAll();
        if (c.choice == Choice::same)
            rig.chooseForSession(ContextParticipation::owner);
        if (c.choice == Choice::otherKey)
            rig.chooseForSession(ContextParticipation::owner, QStringLiteral("another calendar|v2:old"));
        if (c.choice == Choice::otherRole)
            rig.chooseForSession(ContextParticipation::listener);
        auto document = rig.brief();
        if (c.recordsParticipation)
            document.participationContextID = rig.participationID(ContextParticipation::owner);
        if (c.recordsRelationship)
            document.relationshipContextID = QUuid::createUuid();
        // The brief arrives with a registry attached. With local context off the check has to hand
        // it back without one, so an old registry cannot travel along with the document.
        document.sourceRegistry = json::toValue(contextRegistry(rig.meeting));

        const auto checked = runTask(rig.feature->checkStaleness(document, rig.meeting));
        EXPECT_EQ(rig.participationStale(), c.participationStale);
        EXPECT_EQ(rig.relationshipStale(), c.relationshipStale);
        EXPECT_FALSE(checked.sourceRegistry.has_value());
        EXPECT_TRUE(rig.repository().calls.empty()) << "the meeting-context store is not opened";
        EXPECT_EQ(rig.workspaces->reads, 0) << "nor the adaptive workspaces";
    }
}

TEST(BriefFeatureContext, ThePreparationMarkFollowsThePlansFingerprintAndIsSetWhenThePlanIsUnknown)
{
    struct Case {
        const char* name;
        bool recordsCurrentPlan;
        bool modelGone;
        bool stale;
    } const cases[] = {
        {"the current plan", true, false, false},
        {"another plan", false, false, true},
        {"no model to resolve the plan", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextRig rig(false);
        // Starts from the opposite of the expected mark. A check that wrote nothing would leave
        // the wrong value in every row.
        if (!c.stale)
            rig.markAll();
        auto document = rig.brief();
        // Has to come before the model is ended, since the fingerprint asks the host for its
        // binding. In the last row the recorded plan is thus the right one, and the mark is still
        // set because there is nothing to compare it with.
        document.preparationContextID = c.recordsCurrentPlan ? rig.titlePlanFingerprint() : QUuid::createUuid();
        if (c.modelGone)
            rig.rig.end();

        runTask(rig.feature->checkStaleness(document, rig.meeting));
        EXPECT_EQ(rig.preparationStale(), c.stale);
    }
}

TEST(BriefFeatureContext, WithLocalContextTheMarksFollowTheCurrentContextAndTheRegistryIsRestored)
{
    // A separate rig supplies the section text, so the rig under test starts without a workspace
    // read. The text can be used across rigs because it depends on the meeting and the context,
    // which are the same in both.
    ContextRig probe;
    const auto prompt = runTask(probe.feature->relationshipContextPrompt(probe.meeting));
    ASSERT_TRUE(prompt.hasValue());
    // A section is expected even though no role was saved. That is why a brief without a
    // relationship id counts as stale in the last row.
    ASSERT_FALSE(prompt->isEmpty());

    struct Case {
        const char* name;
        std::optional<ContextParticipation> recordedParticipation;
        bool recordsCurrentRelationship;
        bool markedBefore;
        bool participationStale;
        bool relationshipStale;
    } const cases[] = {
        {"both current", ContextParticipation::owner, true, true, false, false},
        {"another participation and relationship", ContextParticipation::listener, false, false, true, true},
        {"nothing recorded while something is known", std::nullopt, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextRig rig;
        rig.saveParticipation(ContextParticipation::owner);
        // Stored under the first binding, so the registry can be restored only if the check asks
        // with the meeting's own binding.
        rig.repository().registryOf.insert_or_assign(contextBinding, contextRegistry(rig.meeting));
        if (c.markedBefore)
            rig.markAll();
        auto document = rig.brief();
        document.participationContextID =
            c.recordedParticipation ? rig.participationID(*c.recordedParticipation) : std::nullopt;
        document.relationshipContextID = c.recordsCurrentRelationship ? rig.relationshipID(*prompt) : QUuid::createUuid();
        // The row that records nothing: the random id assigned just above is taken off again,
        // leaving both context ids empty while the current context has a participation and a
        // section.
        if (!c.recordsCurrentRelationship && !c.recordedParticipation)
            document.relationshipContextID.reset();

        const auto checked = runTask(rig.feature->checkStaleness(document, rig.meeting));
        EXPECT_EQ(rig.participationStale(), c.participationStale);
        EXPECT_EQ(rig.relationshipStale(), c.relationshipStale);
        ASSERT_TRUE(checked.sourceRegistry.has_value());
        // Compared after decoding, so the order or spelling of the JSON fields does not matter.
        EXPECT_EQ(json::fromValue<BriefSourceRegistry>(*checked.sourceRegistry).value(), contextRegistry(rig.meeting));
        // The read must carry the meeting's binding and the host's clock, not the system time.
        EXPECT_EQ(rig.repository().last("sourceRegistry").binding, contextBinding);
        EXPECT_EQ(rig.repository().last("sourceRegistry").now, contextNow);
    }
}

TEST(BriefFeatureContext, AnUnresolvedContextMarksOnlyABriefThatRecordedOne)
{
    struct Case {
        const char* name;
        bool records;
        bool markedBefore;
        bool stale;
    } const cases[] = {
        {"recorded", true, false, true},
        {"not recorded, unmarked", false, false, false},
        {"not recorded, marked", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextRig rig;
        // All three sources fail together. The check cannot tell what is current, so it may mark a
        // brief that claims a context but has no ground to change the mark of one that claims
        // none.
        rig.repository().fail("knowledge", MeetingContextError::storage);
        rig.workspaces->failure = AdaptiveWorkspaceError{QStringLiteral("The history store is locked.")};
        rig.repository().fail("sourceRegistry", MeetingContextError::storage);
        if (c.markedBefore)
            rig.markAll();
        auto document = rig.brief();
        if (c.records) {
            // Random ids suffice here: there is no current value to match, and having recorded
            // something is what sets the marks.
            document.participationContextID = QUuid::createUuid();
            document.relationshipContextID = QUuid::createUuid();
        }

        const auto checked = runTask(rig.feature->checkStaleness(document, rig.meeting));
        EXPECT_EQ(rig.participationStale(), c.stale);
        EXPECT_EQ(rig.relationshipStale(), c.stale);
        EXPECT_FALSE(checked.sourceRegistry.has_value());
        // The registry is read even after the other reads have failed; its own failure leaves the
        // returned document without one.
        EXPECT_EQ(rig.repository().count("sourceRegistry"), 1) << "the registry is still asked for";
    }
}

TEST(BriefFeatureContext, ABriefOfAnotherOccurrenceLeavesTheContextMarksButNotThePreparationMark)
{
    struct Case {
        const char* name;
        // Makes the brief belong to something other than the current occurrence. Id, start, end
        // and binding each have to match before the context marks may be judged.
        std::function<void(ContextRig&, BriefDocument&)> differ;
    } const cases[] = {
        {"changed start", [](ContextRig&, BriefDocument& document) { document.start = document.start + 60; }},
        {"changed end", [](ContextRig&, BriefDocument& document) { document.end = document.end - 60; }},
        {"another event", [](ContextRig&, BriefDocument& document) { document.eventUID = QStringLiteral("occ-2"); }},
        {"unbound calendar", [](ContextRig& rig, BriefDocument&) { rig.host().bindings.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextRig rig;
        rig.repository().registryOf.insert_or_assign(contextBinding, contextRegistry(rig.meeting));
        // Participation starts marked and the relationship unmarked, so a check that set both or
        // cleared both would be noticed on one side.
        rig.feature->contentState().setParticipationStale({rig.meeting.id});
        auto document = rig.brief();
        document.relationshipContextID = QUuid::createUuid();
        // A random plan id sets the preparation mark, which shows that this comparison is made
        // even where the occurrence does not match.
        document.preparationContextID = QUuid::createUuid();
        c.differ(rig, document);

        const auto checked = runTask(rig.feature->checkStaleness(document, rig.meeting));
        EXPECT_TRUE(rig.participationStale());
        EXPECT_FALSE(rig.relationshipStale());
        EXPECT_TRUE(rig.preparationStale());
        EXPECT_FALSE(checked.sourceRegistry.has_value());
        // With no matching occurrence there is no registry to look for, so the store is not asked.
        EXPECT_EQ(rig.repository().count("sourceRegistry"), 0);
    }
}

TEST(BriefFeatureContext, AContextThatMovesDuringTheRegistryReadChangesNoMarkAndAttachesNoRegistry)
{
    struct Case {
        const char* name;
        std::function<void(ContextRig&, std::stop_source&)> meanwhile;
    } const cases[] = {
        {"binding moved",
            [](ContextRig& rig, std::stop_source&) { rig.host().bindings[rig.meeting.calendarID] = contextOtherBinding; }},
        {"calendars reloaded", [](ContextRig& rig, std::stop_source&) { ++rig.host().preparationRevision; }},
        {"local context off",
            [](ContextRig& rig, std::stop_source&) { rig.host().currentSettings.localMeetingContextEnabled = false; }},
        {"model stopped", [](ContextRig& rig, std::stop_source&) { rig.host().stopped = true; }},
        {"feature stopped, its revision moved", [](ContextRig& rig, std::stop_source&) { rig.feature->stop(); }},
        {"task stopped", [](ContextRig&, std::stop_source& stop) { stop.request_stop(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextRig rig;
        rig.saveParticipation(ContextParticipation::owner);
        rig.repository().registryOf.insert_or_assign(contextBinding, contextRegistry(rig.meeting));
        // Prepared so that an undisturbed check would change both marks: the recorded owner
        // matches and would clear this one, and the random relationship id would set the other.
        // Marks that stay put can then only come from the check giving up.
        rig.feature->contentState().setParticipationStale({rig.meeting.id});
        auto document = rig.brief();
        document.participationContextID = rig.participationID(ContextParticipation::owner);
        document.relationshipContextID = QUuid::createUuid();
        // Holds the registry read and lets the knowledge reads through. The participation is known
        // by the time the host changes, so marks written before the last read would show up in the
        // expectations.
        rig.repository().hold("sourceRegistry");
        std::stop_source stop;

        auto checking = rig.feature->checkStaleness(document, rig.meeting, stop.get_token());
        contextPumpUntil([&] { return rig.repository().waiting("sourceRegistry") == 1; });
        c.meanwhile(rig, stop);
        rig.repository().release("sourceRegistry");
        const auto checked = runTask(std::move(checking));

        EXPECT_TRUE(rig.participationStale()) << "a current participation would have cleared it";
        EXPECT_FALSE(rig.relationshipStale()) << "another relationship would have set it";
        EXPECT_FALSE(checked.sourceRegistry.has_value());
    }
}

TEST(BriefFeatureContext, AContextThatLeavesAndReturnsBetweenTheReadsChangesNoMark)
{
    // Bea is Ada's manager in the work binding's workspace, so its section
    // differs from that of any other binding or of no local context.
    struct Case {
        // Leaving and returning puts the host back as it was, so a comparison at the end alone
        // would find nothing. The check also has to notice that the reads in between saw a
        // different context.
        const char* name;
        std::function<void(ContextRig&)> leave;
        std::function<void(ContextRig&)> comeBack;
        // Chosen so that a missed excursion changes a mark. In the first row the other binding's
        // section would not match the recorded id and would set it; in the second the empty
        // section would agree with nothing recorded and would clear it.
        bool recordsRelationship; // the work binding's current section
        bool markedBefore;
    } const cases[] = {
        {"binding moved away and back",
            [](ContextRig& rig) { rig.host().bindings[rig.meeting.calendarID] = contextOtherBinding; },
            [](ContextRig& rig) { rig.host().bindings[rig.meeting.calendarID] = contextBinding; }, true, false},
        {"local context off and on again",
            [](ContextRig& rig) { rig.host().currentSettings.localMeetingContextEnabled = false; },
            [](ContextRig& rig) { rig.host().currentSettings.localMeetingContextEnabled = true; }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextRig rig;
        AdaptiveWorkspace saved(contextBinding);
        saved.relationships.push_back(ConfirmedRelationship::make(saved.id, QStringLiteral("bea@example.com"),
            PrepRelationship::my_manager, contextNow - 86400, std::nullopt));
        rig.workspaces->memory.store(saved);
        // Taken while the binding is in place, so the id recorded from it below is the one an
        // undisturbed check would accept.
        const auto section = runTask(rig.feature->relationshipContextPrompt(rig.meeting));
        ASSERT_TRUE(section.hasValue());
        rig.repository().registryOf.insert_or_assign(contextBinding, contextRegistry(rig.meeting));
        if (c.markedBefore)
            rig.markAll();
        auto document = rig.brief();
        if (c.recordsRelationship)
            document.relationshipContextID = rig.relationshipID(*section);
        // The plan's read passes; the context leaves during the participation's.
        rig.repository().hold("knowledge");
        // The check reads knowledge twice, first for the plan and then for the participation. One
        // read passes, so it is the second that is held.
        rig.repository().letThrough("knowledge", 1);
        rig.repository().hold("sourceRegistry");

        auto checking = rig.feature->checkStaleness(document, rig.meeting);
        contextPumpUntil([&] { return rig.repository().waiting("knowledge") == 1; });
        // Confirms which read is waiting. A count of 1 would mean that the plan's own read was
        // caught and the context left too early.
        ASSERT_EQ(rig.repository().count("knowledge"), 2);
        c.leave(rig);
        rig.repository().release("knowledge");
        // The context stays away until the registry read is reached, so the relationship section
        // in between is resolved under the wrong context.
        contextPumpUntil([&] { return rig.repository().waiting("sourceRegistry") == 1; });
        // Has to happen before the release, so that the last look at the host finds the same
        // context as the first.
        c.comeBack(rig);
        rig.repository().release("sourceRegistry");
        const auto checked = runTask(std::move(checking));

        EXPECT_EQ(rig.participationStale(), c.markedBefore);
        EXPECT_EQ(rig.relationshipStale(), c.markedBefore) << "the section read meanwhile was not the work binding's";
        EXPECT_FALSE(checked.sourceRegistry.has_value());
    }
}

TEST(BriefFeatureContext, AFeatureThatEndsDuringAReadLetsTheCheckFinishWithoutIt)
{
    // The feature is ended once in the middle of the resolving reads and once in the last one,
    // since the check has to cope with its owner being gone after either.
    for (const QString& operation : {QStringLiteral("knowledge"), QStringLiteral("sourceRegistry")}) {
        SCOPED_TRACE(operation.toStdString());
        ContextRig rig;
        rig.saveParticipation(ContextParticipation::owner);
        rig.repository().registryOf.insert_or_assign(contextBinding, contextRegistry(rig.meeting));
        auto document = rig.brief();
        document.participationContextID = QUuid::createUuid();
        rig.repository().hold(operation);

        auto checking = rig.feature->checkStaleness(document, rig.meeting);
        contextPumpUntil([&] { return rig.repository().waiting(operation) == 1; });
        // Destroys the feature while its coroutine is suspended, and leaves rig.feature dangling.
        // The marks lived in the feature, so from here on the returned document is all that can be
        // looked at. The host stays, because its repository still has to release the read.
        rig.rig.feature.reset();
        rig.repository().release(operation);
        const auto checked = runTask(std::move(checking));
        EXPECT_FALSE(checked.sourceRegistry.has_value());
    }
}

// ---- Relationship context ------------------------------------------------------------------

TEST(BriefFeatureContext, TheRelationshipSectionIsTheSavedRoleAsLabelledDataAndCreatesAMissingWorkspace)
{
    ContextRig rig;
    AdaptiveWorkspace saved(contextBinding);
    saved.relationships.push_back(ConfirmedRelationship::make(saved.id, QStringLiteral("bea@example.com"),
        PrepRelationship::my_manager, contextNow - 86400, std::nullopt));
    rig.workspaces->memory.store(saved);

    const auto prompt = runTask(rig.feature->relationshipContextPrompt(rig.meeting));
    ASSERT_TRUE(prompt.hasValue());
    // The expected value is resolved from the same saved relationships, so this test covers the
    // path from workspace to prompt and leaves the wording of the JSON to the role context.
    const auto expected = MeetingBriefRoleContext::resolve(rig.meeting,
        AdaptiveScope::make(saved.id, contextBinding, rig.meeting), saved.relationships);
    ASSERT_EQ(expected.relationship, PrepRelationship::my_manager) << "the fixture names Bea's role";
    EXPECT_EQ(*prompt, contextLabel + expected.promptData().value());

    // A binding without a workspace gets one, and the unknown context.
    rig.host().bindings[rig.meeting.calendarID] = contextOtherBinding;
    const auto fresh = runTask(rig.feature->relationshipContextPrompt(rig.meeting));
    ASSERT_TRUE(fresh.hasValue());
    // The default role context stands for an unknown role. It still has prompt data, so a binding
    // without saved relationships gets a labelled section and not an empty one.
    EXPECT_EQ(*fresh, contextLabel + MeetingBriefRoleContext{}.promptData().value());
    // Two workspaces: the one stored above and the one made by the read. The size is asserted
    // first because back() on an empty list is undefined.
    ASSERT_EQ(rig.workspaces->memory.stored().size(), 2u);
    EXPECT_EQ(rig.workspaces->memory.stored().back().calendarBinding, contextOtherBinding);
}

TEST(BriefFeatureContext, TheRelationshipSectionIsEmptyWithoutModelLocalContextOrBinding)
{
    struct Case {
        const char* name;
        std::function<void(ContextRig&)> arrange;
    } const cases[] = {
        {"local context off", [](ContextRig& rig) { rig.host().currentSettings.localMeetingContextEnabled = false; }},
        {"unbound calendar", [](ContextRig& rig) { rig.host().bindings.clear(); }},
        {"model gone", [](ContextRig& rig) { rig.rig.end(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextRig rig;
        auto* workspaces = rig.workspaces;
        c.arrange(rig);
        const auto prompt = runTask(rig.feature->relationshipContextPrompt(rig.meeting));
        ASSERT_TRUE(prompt.hasValue());
        // An empty section is a success. Having no local context is a normal state, and the prompt
        // simply gains nothing from it.
        EXPECT_TRUE(prompt->isEmpty());
        // When the model is ended the host may be gone, and the reader with it, so the counter is
        // read only while the host is still there.
        if (rig.rig.host) {
            EXPECT_EQ(workspaces->reads, 0) << "the adaptive store is not opened";
        }
    }
}

TEST(BriefFeatureContext, TheRelationshipSectionFailsWhenAnythingMovesDuringTheWorkspaceRead)
{
    struct Case {
        const char* name;
        // Runs while the workspace read is held. The first row bumps the revision and leaves the
        // meeting alone, so the reload by itself is enough to refuse the section.
        std::function<void(ContextRig&, std::stop_source&)> meanwhile;
        bool cancelled;
    } const cases[] = {
        {"calendars reloaded, meeting unchanged", [](ContextRig& rig, std::stop_source&) { ++rig.host().preparationRevision; },
            false},
        {"local context off",
            [](ContextRig& rig, std::stop_source&) { rig.host().currentSettings.localMeetingContextEnabled = false; }, false},
        {"model stopped", [](ContextRig& rig, std::stop_source&) { rig.host().stopped = true; }, false},
        {"binding moved",
            [](ContextRig& rig, std::stop_source&) { rig.host().bindings[rig.meeting.calendarID] = contextOtherBinding; },
            false},
        {"another binding's workspace answered",
            [](ContextRig& rig, std::stop_source&) { rig.workspaces->answeredBinding = contextOtherBinding; }, false},
        {"task stopped, first of all",
            [](ContextRig& rig, std::stop_source& stop) {
                // The revision moves as well, so the cancelled result shows that a stop request
                // takes precedence over a changed context.
                ++rig.host().preparationRevision;
                stop.request_stop();
            },
            true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextRig rig;
        rig.workspaces->holding = true;
        std::stop_source stop;

        auto reading = rig.feature->relationshipContextPrompt(rig.meeting, stop.get_token());
        contextPumpUntil([&] { return rig.workspaces->waiting == 1; });
        c.meanwhile(rig, stop);
        // The reader looks at its answered binding only after this, so the row that redirects it
        // takes effect here. The feature then gets another calendar's workspace with nothing moved
        // on the host, and has to recognise it by its binding.
        rig.workspaces->holding = false;
        const auto prompt = runTask(std::move(reading));

        ASSERT_FALSE(prompt.hasValue());
        if (c.cancelled)
            EXPECT_TRUE(std::holds_alternative<BriefContextCancelled>(prompt.error()));
        else
            EXPECT_TRUE(contextIsChanged(prompt.error()));
    }
}

TEST(BriefFeatureContext, AWorkspaceThatCannotBeReadIsTheRelationshipSectionsFailure)
{
    ContextRig rig;
    rig.workspaces->failure = AdaptiveWorkspaceError{QStringLiteral("The history store is locked.")};
    const auto prompt = runTask(rig.feature->relationshipContextPrompt(rig.meeting));
    ASSERT_FALSE(prompt.hasValue());
    // The reader's message is passed on as it is, wrapped in the same failure type that a
    // knowledge read gives.
    EXPECT_EQ(prompt.error(), BriefContextError{ContextStoreFailure{QStringLiteral("The history store is locked.")}});
}

// ---- Calendar and plan checks --------------------------------------------------------------

TEST(BriefFeatureContext, TheCalendarCheckNamesAVanishedMeetingAndAChangedOne)
{
    struct Case {
        const char* name;
        // Changes the host only; the meeting handed to the check stays as it was when preparation
        // began.
        std::function<void(ContextRig&)> arrange;
        // Decides between two messages: the meeting can no longer be reached, or it is there with
        // different details. Both carry the same code and stage, so the summary is what tells them
        // apart.
        std::optional<QString> summary; // none: unchanged
    } const cases[] = {
        {"unchanged", [](ContextRig&) {}, std::nullopt},
        {"model gone", [](ContextRig& rig) { rig.rig.end(); }, contextUnavailable},
        {"limited calendar access",
            [](ContextRig& rig) { rig.host().permission = QStringLiteral("writeOnly"); }, contextUnavailable},
        {"limited access in demo mode",
            [](ContextRig& rig) {
                // The same permission as in the row above, which fails. Demo mode makes the
                // difference, so the permission does not count there.
                rig.host().permission = QStringLiteral("writeOnly");
                rig.host().demoMode = true;
            },
            std::nullopt},
        {"vanished", [](ContextRig& rig) { rig.host().loaded.front().id = QStringLiteral("occ-2"); }, contextUnavailable},
        {"loaded but no longer eligible", [](ContextRig& rig) { rig.host().eligible = std::vector<Event>{}; },
            contextUnavailable},
        {"moved by a minute", [](ContextRig& rig) { rig.host().loaded.front().start = rig.meeting.start + 60; },
            contextChangedMeeting},
        {"longer", [](ContextRig& rig) { rig.host().loaded.front().end = rig.meeting.end + 60; }, contextChangedMeeting},
        {"moved to another calendar",
            [](ContextRig& rig) { rig.host().loaded.front().calendarID = QStringLiteral("personal"); },
            contextChangedMeeting},
        {"renamed", [](ContextRig& rig) { rig.host().loaded.front().title = QStringLiteral("Ada / Bea, moved up"); },
            contextChangedMeeting},
        {"a detail outside the brief's content", [](ContextRig& rig) { rig.host().loaded.front().color = QStringLiteral("FF0000"); },
            std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextRig rig;
        c.arrange(rig);
        // Returns at once and not through a task: it compares against what the host has loaded and
        // waits for no read.
        const auto checked = rig.feature->ensureCalendarUnchanged(rig.meeting);
        if (!c.summary) {
            EXPECT_TRUE(checked.hasValue());
            continue;
        }
        ASSERT_FALSE(checked.hasValue());
        // The whole failure is compared, with its code, stage and empty counts, so an extra detail
        // in any of them breaks the expectation.
        const BriefContextError expected = BriefResearchFailure{.code = QStringLiteral("CALENDAR_CHANGED"),
            .stage = QStringLiteral("validation"),
            .summary = *c.summary,
            .counts = {}};
        EXPECT_EQ(checked.error(), expected);
    }
}

TEST(BriefFeatureContext, ThePlanCheckRefusesAPlanThatDiffersEvenOnlyInItsOrigin)
{
    const auto current = MeetingPreparationPlan::resolve(contextMeeting(), std::nullopt, std::nullopt, contextNow);
    auto otherOrigin = current;
    // Picks an origin that differs from whatever the title leads to. With a fixed value the row
    // would turn into the current plan if the title's rule ever gave that origin.
    otherOrigin.origin = current.origin == MeetingPreparationPlan::Origin::explicitOccurrenceChoice
        ? MeetingPreparationPlan::Origin::titleHint
        : MeetingPreparationPlan::Origin::explicitOccurrenceChoice;
    auto otherPurpose = current;
    otherPurpose.purpose = current.purpose == PrepPurpose::retrospective ? PrepPurpose::pitch : PrepPurpose::retrospective;

    struct Case {
        const char* name;
        MeetingPreparationPlan plan;
        bool current;
    } const cases[] = {
        {"the current plan", current, true},
        {"another origin", otherOrigin, false},
        {"another purpose", otherPurpose, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With local context off the current plan comes from the title, so it equals the one
        // resolved at the top without a saved choice.
        ContextRig rig(false);
        const auto checked = runTask(rig.feature->ensurePreparationPlanCurrent(c.plan, rig.meeting));
        if (c.current) {
            EXPECT_TRUE(checked.hasValue());
        } else {
            ASSERT_FALSE(checked.hasValue());
            // The calendar is unchanged here, so the refusal is the changed-context error and not
            // the calendar's research failure.
            EXPECT_TRUE(contextIsChanged(checked.error()));
        }
    }
}

TEST(BriefFeatureContext, ThePlanCheckReportsAMeetingThatChangedBeforeOrWhileThePlanWasRead)
{
    // Before: the first calendar check fails and the store is never asked.
    {
        ContextRig rig;
        rig.savePurpose(PrepPurpose::decision_review);
        // The given plan matches the saved one, so the moved start is the sole reason to fail.
        rig.host().loaded.front().start = rig.meeting.start + 60;
        const auto checked = runTask(rig.feature->ensurePreparationPlanCurrent(
            {PrepPurpose::decision_review, MeetingPreparationPlan::Origin::explicitOccurrenceChoice}, rig.meeting));
        ASSERT_FALSE(checked.hasValue());
        EXPECT_EQ(std::get<BriefResearchFailure>(checked.error()).summary, contextChangedMeeting);
        // Zero reads shows the order: the calendar is checked first, and a meeting that has
        // already changed costs no access to the store.
        EXPECT_EQ(rig.repository().count("knowledge"), 0);
    }
    // While: the plan still matches, and the second calendar check names the change.
    {
        ContextRig rig;
        rig.savePurpose(PrepPurpose::decision_review);
        rig.repository().hold("knowledge");
        auto checking = rig.feature->ensurePreparationPlanCurrent(
            {PrepPurpose::decision_review, MeetingPreparationPlan::Origin::explicitOccurrenceChoice}, rig.meeting);
        contextPumpUntil([&] { return rig.repository().waiting("knowledge") == 1; });
        // Only the loaded event moves. Binding, settings and preparation revision stay as they
        // were, so the resolver accepts its read and the plan still matches; the change is caught
        // by looking at the calendar again afterwards.
        rig.host().loaded.front().start = rig.meeting.start + 60;
        rig.repository().release("knowledge");
        const auto checked = runTask(std::move(checking));
        ASSERT_FALSE(checked.hasValue());
        // Makes sure that the calendar failure is held before std::get, which throws for another
        // alternative.
        ASSERT_TRUE(std::holds_alternative<BriefResearchFailure>(checked.error()));
        EXPECT_EQ(std::get<BriefResearchFailure>(checked.error()).summary, contextChangedMeeting);
    }
    // A plan that cannot be read is the check's failure.
    {
        ContextRig rig;
        rig.repository().fail("knowledge", MeetingContextError::locked);
        // The plan passed in does not matter: the read fails before there is a current plan to
        // compare it with, and the store's error is returned in place of a changed context.
        const auto checked = runTask(rig.feature->ensurePreparationPlanCurrent({}, rig.meeting));
        ASSERT_FALSE(checked.hasValue());
        EXPECT_EQ(checked.error(), BriefContextError{ContextStoreFailure{errorDescription(MeetingContextError::locked)}});
    }
}
