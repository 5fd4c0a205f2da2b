/*
 * Provides the surroundings of the preparation and agent lifecycles, so that tests can run the
 * real lifecycle classes without an application. A test sets plain fields, which the host's
 * overrides return, and reads the counters and lists that those overrides fill. Several coroutine
 * answers can wait at a gate, which lets the test change state while a request is pending. The rig
 * at the end joins the parts: the preparation lifecycle works over the fake host and the agent
 * lifecycle, which reaches a real adaptive lifecycle through a host of its own.
 */
#pragma once

#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/PreparationFeatureState.h"
#include "AppModel/PreparationHost.h"
#include "AppModel/PreparationLifecycle.h"
#include "Briefs/AgentFeatureState.h"
#include "Briefs/AgentLifecycle.h"
#include "ContextStore/MeetingContextController.h"
#include "ContextStore/NativeMeetingContextStore.h"
#include "Briefs/MemoryMorningBriefFeature.h"
#include "SyntheticIntelligence.h"
#include "TarnwickUnified/Briefs/AgentPrepHostFake.h"
#include "TarnwickUnified/Briefs/TaskGate.h"
#include "TarnwickUnified/ContextStore/HoldingContextKeys.h"
#include "TestSupport/RecordingBriefFeature.h"

#include <QTimeZone>

#include <deque>
#include <map>

namespace tarnwick::testing {

// The agent lifecycle's host over a real adaptive lifecycle.
struct AdaptiveAgentHost final : AgentPrepHostFake {
    // Keeps a reference only, so the adaptive lifecycle has to outlive this host.
    explicit AdaptiveAgentHost(AdaptiveLifecycle& lifecycle) : adaptive(lifecycle) {}
    void raiseAdaptiveGeneration() override { adaptive.raiseGeneration(); }
    const std::optional<PrepArtifactV2>& adaptiveArtifact() const override { return adaptive.adaptiveArtifact(); }
    AdaptiveLifecycle& adaptive;
};

// The seam over a real store in memory whose key requests the test can hold.
class LifecycleContext final : public MeetingContextController {
public:
    MeetingContextRepository& store() override { return repository; }
    // Only counts the request. The repository keeps its contents, so a test must not expect a
    // reset to empty it.
    void resetForContextChange() override { ++contextResets; }
    std::optional<QString> storeLocation() const override { return std::nullopt; }

    int contextResets = 0;
    // Declared before the repository, which is built with these keys: members are constructed in
    // order of declaration and destroyed in reverse.
    HoldingContextKeys keys;
    NativeMeetingContextStore repository{std::nullopt, keys};
};

// The on-device facade of the greeting tests, whose availability and
// drafts the test sets; a draft may wait at a gate.
class DraftingIntelligence final : public MeetingIntelligence {
public:
    explicit DraftingIntelligence(MeetingIntelligence& base) : m_base(base) {}

    QString statusText() const override { return status; }
    // A value set by the test wins in both directions, so false makes a working base model look
    // unavailable.
    bool available() const override { return isAvailable.value_or(m_base.available()); }
    QCoro::Task<IntelligenceResult<TitleColorKind>> titleCategory(QString title, std::stop_token stop) override
    {
        return m_base.titleCategory(std::move(title), std::move(stop));
    }
    QCoro::Task<IntelligenceResult<std::optional<QString>>> givenName(QString email, std::stop_token stop) override
    {
        return m_base.givenName(std::move(email), std::move(stop));
    }
    // Makes its own draft and never asks the base model. The stop token is ignored, so a cancelled
    // request still runs to a draft or a failure, and a test can see how a late answer is treated.
    QCoro::Task<IntelligenceResult<MeetingPrep>> prepDraft(Event event, PrepTemplate from, Instant date,
        MeetingBriefReaderDocument::Participation participation, std::stop_token) override
    {
        // Counted before the wait, so a test can tell that a draft has been asked for while it is
        // still held.
        ++drafts;
        if (gate)
            co_await gate->wait();
        // Read after the wait, so the test can still choose the outcome while the draft is held at
        // the gate.
        if (failDraft)
            co_return Failure{IntelligenceError{IntelligenceFailure::invalidOutput}};
        // Uses the participation asked for unless the test has set another, which gives a draft
        // that does not match its request.
        MeetingPrep draft = MeetingPrep::make(event, from, date, QStringLiteral("Apple Intelligence \u00b7 on-device draft"),
            draftParticipation.value_or(participation));
        draft.summary = QStringLiteral("Drafted on this computer");
        co_return draft;
    }
    QCoro::Task<IntelligenceResult<QString>> timelineSubtitle(Event event, std::stop_token stop) override
    {
        return m_base.timelineSubtitle(std::move(event), std::move(stop));
    }
    QCoro::Task<IntelligenceResult<std::optional<ParticipationSuggestion>>> participation(ParticipationSuggestionInput input,
        std::stop_token stop) override
    {
        return m_base.participation(std::move(input), std::move(stop));
    }

    std::optional<bool> isAvailable; // none: the synthetic model's answer
    QString status = QStringLiteral("On-device model unavailable on this computer");
    bool failDraft = false;
    std::optional<Participation> draftParticipation; // a draft made for another part
    // Not owned. None means no waiting; a gate that is set has to stay alive until the waiting
    // draft has gone on.
    TaskGate* gate = nullptr;
    int drafts = 0;

private:
    MeetingIntelligence& m_base;
};

// The preparation lifecycle's whole view of a model: a few meetings, the
// panel's window calls and the in-memory features.
struct FakePreparationHost final : PreparationHost {
    // Starts with the assistant and meeting prep on; a test that needs either off changes
    // settingsValue afterwards.
    FakePreparationHost() { settingsValue.assistantEnabled = settingsValue.meetingPrepEnabled = true; }

    std::vector<Event> events;
    // Every loaded event; the eligible ones when empty.
    std::vector<Event> loaded;
    std::map<QString, QString> bindings; // calendar id to its verified binding
    Settings settingsValue;
    // The clock stands still until a test changes it.
    Instant now{1'800'000'000};
    QTimeZone zone = QTimeZone::utc();
    bool morningOpen = true;
    QStringList messages;
    int opens = 0;
    int dismissals = 0;
    int surfacesClosed = 0;
    bool updating = false;
    bool isStopped = false;
    RecordingBriefFeature briefs;
    MemoryMorningBriefFeature morning;
    LifecycleContext context;
    // The facade the lifecycle asks, over a synthetic model with real time
    // limits: a scripted answer may wait for the test to act in between.
    SyntheticIntelligence synthetic{1};
    // The order of these three members matters: the facade is made from the synthetic model, and
    // drafting keeps a reference to the object the facade points to. Replacing the facade later
    // would leave drafting with a dangling reference.
    std::unique_ptr<MeetingIntelligence> facade = synthetic.make();
    DraftingIntelligence drafting{*facade};
    // What gates the greeting inference; the owner is also the current one.
    GreetingName::InferenceGate gate;
    bool preparationAllowed = true;
    bool briefsEnabled = true;
    bool check = false;

    std::optional<ValidatedBrief> agentBriefValue;
    bool agentFailure = false;
    std::optional<QString> agentRunID;
    bool agentStale = false;
    // The host's own values, separate from the artifact that the rig's adaptive lifecycle gives to
    // the agent host. Setting these does not change what the agent lifecycle sees.
    std::optional<PrepArtifactV2> artifact;
    std::optional<PrepArtifactV2> localDraft;
    int adaptiveClears = 0;
    std::vector<std::pair<QString, bool>> adaptiveRequests; // event id, refresh
    int agentExports = 0;
    std::optional<QString> briefRunning;
    std::set<QString> briefFailures;
    // Answers of the participation reads in turn, then unknown; `failed` fails them.
    std::deque<Participation> roles;
    bool participationFails = false;
    TaskGate* participationGate = nullptr;
    int participationReads = 0;
    QStringList clipboard;
    std::vector<QString> proposedNames;
    std::optional<QString> savePath; // what the save dialog answers
    bool keyStored = false;
    int cacheEnables = 0;
    bool enableFails = false;
    TaskGate* keyGate = nullptr;

    const std::vector<Event>& eligibleEvents() override { return events; }
    // An empty list falls back to the eligible events, so a test cannot have eligible events with
    // none loaded.
    const std::vector<Event>& loadedEvents() const override { return loaded.empty() ? events : loaded; }
    // Every event gets this binding, made from its calendar: "cal-1" gives "scope:cal-1". The
    // verified binding below comes from the map instead and may be absent.
    QString preparationBinding(const Event& event) const override { return "scope:" + event.calendarID; }
    std::optional<QString> calendarBinding(const Event& event) const override
    {
        if (const auto found = bindings.find(event.calendarID); found != bindings.end())
            return found->second;
        return std::nullopt;
    }
    const Settings& settings() const override { return settingsValue; }
    Instant currentDate() const override { return now; }
    const QTimeZone& timeZone() const override { return zone; }
    QString timeText(Instant instant, bool dated) const override
    {
        // Converted to the host's zone first, which is UTC unless a test changes it. The short
        // form reads like 09:05 and the dated one like Mon 5 Jan 09:05.
        return instant.toDateTime().toTimeZone(zone).toString(dated ? QStringLiteral("ddd d MMM HH:mm") : QStringLiteral("HH:mm"));
    }
    bool preparingForUpdate() const override { return updating; }
    bool stopped() const override { return isStopped; }
    bool demo() const override { return false; }
    bool demoLocked() const override { return false; }

    const std::optional<ValidatedBrief>& agentBrief() const override { return agentBriefValue; }
    bool agentFailed() const override { return agentFailure; }
    const std::optional<QString>& agentRunEventID() const override { return agentRunID; }
    bool agentBriefIsStale() override { return agentStale; }
    const std::optional<PrepArtifactV2>& adaptiveArtifact() const override { return artifact; }
    const std::optional<PrepArtifactV2>& adaptiveLocalDraft() const override { return localDraft; }
    // Drops the artifact and the local draft together, so a read after the call finds neither.
    void clearAdaptivePreparation() override
    {
        ++adaptiveClears;
        artifact.reset();
        localDraft.reset();
    }
    // Only records the request. No artifact appears until the test sets one.
    void prepareAdaptive(const Event& event, bool refresh) override { adaptiveRequests.emplace_back(event.id, refresh); }
    void exportAgentBrief(const ValidatedBrief&) override { ++agentExports; }

    std::optional<BriefDocument> savedBrief(const QString& eventID) override { return briefs.document(eventID); }
    // Looks for the two hashes and a space anywhere in the body, so a deeper heading such as "###
    // Notes" matches too.
    bool savedBriefHasAgendaItems(const BriefDocument& document) override { return document.body.contains(QLatin1String("## ")); }
    std::optional<QString> briefRunningEventID() override { return briefRunning; }
    bool briefFailed(const QString& eventID) override { return briefFailures.contains(eventID); }
    QCoro::Task<Result<Participation, bool>> participation(Event, std::stop_token) override
    {
        // Counted before the gate, so a held read already shows in the count.
        ++participationReads;
        if (participationGate)
            co_await participationGate->wait();
        // Checked after the wait and before the roles, so a test can make a held read fail, and a
        // failed read uses up no role.
        if (participationFails)
            co_return Failure{false};
        if (roles.empty())
            co_return Participation::unknown;
        const Participation role = roles.front();
        // The last role stays in the queue and answers the reads that follow: two queued roles
        // give the first, then the second, then the second again. Unknown comes only from a queue
        // that was empty.
        if (roles.size() > 1)
            roles.pop_front();
        co_return role;
    }

    bool copyMarkdown(const QString& markdown) override
    {
        clipboard.append(markdown);
        return true;
    }
    void chooseSaveFile(const QString& fileName, std::function<void(std::optional<QString>)> chosen) override
    {
        proposedNames.push_back(fileName);
        // The answer arrives before this call returns, so the caller's continuation runs inside
        // its own request.
        chosen(savePath);
    }
    QCoro::Task<bool> restorePrivateCacheKey(std::stop_token) override
    {
        // Only restoring waits at this gate; the unlock and the question whether the key is held
        // answer at once. The answer is read after the wait, so the test may change keyStored in
        // between.
        if (keyGate)
            co_await keyGate->wait();
        co_return keyStored;
    }
    QCoro::Task<bool> unlockPrivateCacheKey(std::stop_token) override { co_return keyStored; }
    QCoro::Task<bool> privateCacheKeyHeld() override { co_return keyStored; }
    QCoro::Task<Result<void, PrepCacheError>> enablePrivateCache(std::stop_token) override
    {
        // Failed attempts count too. Success does not set keyStored, so a test that needs the key
        // held afterwards has to set it.
        ++cacheEnables;
        if (enableFails)
            co_return Failure{PrepCacheError::cancelled()};
        co_return Success{};
    }
    void closePreparationSurfaces() override { ++surfacesClosed; }

    void setMorningBriefOpen(bool open) override { morningOpen = open; }
    bool morningBriefOpen() const override { return morningOpen; }
    void showActionMessage(QString message) override { messages.append(message); }
    void openPrepPanel() override { ++opens; }
    void dismissPrep() override { ++dismissals; }
    // Reports that no dock animation was started, whatever is asked.
    bool animatePrepDock(bool) override { return false; }
    bool assistantPreparationAllowed() const override { return preparationAllowed; }
    bool meetingBriefsEnabled() override { return briefsEnabled; }
    bool checkRun() const override { return check; }
    BriefFeatureControl& briefFeature() override { return briefs; }
    MorningBriefControl& morningFeature() override { return morning; }
    MeetingContextController& meetingContext() override { return context; }
    MeetingIntelligence& intelligence() override { return drafting; }
    GreetingName::InferenceGate greetingGate() override { return gate; }
    std::optional<GreetingName::OwnerIdentity> morningOwnerIdentity() const override { return gate.owner; }
};

// A lifecycle over the fake host, with the real slices and agent lifecycle.
struct PreparationRig {
    // The order of the members follows their references: the agent host needs the adaptive
    // lifecycle, the agents need their state and that host, and the preparation lifecycle needs
    // the fake host, the panel and the agents. Destruction runs in reverse, so each one goes
    // before the objects it refers to.
    FakePreparationHost host;
    PreparationFeatureState panel;
    AgentFeatureState agentState;
    AdaptiveLifecycle adaptive;
    AdaptiveAgentHost agentHost{adaptive};
    AgentLifecycle agents{agentState, agentHost};
    PreparationLifecycle lifecycle{host, panel, agents};
};

} // namespace tarnwick::testing
