/*
 * Stands in for the model behind adaptive preparation: it answers from public fields that a test
 * sets and records what the code under test writes to it. Its coroutines finish without waiting,
 * so a test decides by hooks what changes in the middle of an operation. A hook runs before the
 * value of its call is read, and the same call already sees the change. Setters that matter to a
 * test also count their calls, while direct writes to the fields leave the counts alone. The host
 * can be copied to vary one state per case, but copies share the runs, the barrier and the stop
 * state.
 */
#pragma once

#include "AdaptiveStorage/AdaptivePrepHost.h"

#include "TestSupport/PreparationFixtures.h"

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace tarnwick::testing {

// The model as adaptive preparation sees it, every part set by the test.
class PrepHostFake final : public AdaptivePrepHost {
public:
    const Settings& settings() const override { return prefs; }
    const std::vector<Event>& eligibleEvents() override { return eligible; }
    // Looked up by the calendar's id, not the meeting's. A calendar without an entry counts as
    // unverified and gives nothing.
    std::optional<QString> calendarBinding(const Event& event) const override
    {
        const auto found = bindings.find(event.calendarID);
        return found == bindings.end() ? std::nullopt : std::optional(found->second);
    }
    QString preparationBinding(const Event& event) const override
    {
        // Unlike calendarBinding this gives a value for any calendar: without an entry cal-1
        // becomes "unverified:cal-1".
        return calendarBinding(event).value_or(QStringLiteral("unverified:") + event.calendarID);
    }
    std::int64_t calendarPreparationRevision() const override { return revision; }
    bool isStopped() const override { return stopped; }
    Instant now() const override { return date; }
    QTimeZone timeZone() const override { return QTimeZone::utc(); }
    QCoro::Task<AdaptivePrepResult<Participation>> participation(Event, std::stop_token) override
    {
        // Counted before the hook runs, so a hook can tell which read it is in: during the second
        // read it finds 2.
        ++participationReads;
        // Whatever changes "while the lookup waits".
        if (duringParticipation)
            duringParticipation();
        // Read after the hook, so a role the hook sets is the answer of this very read.
        co_return role;
    }

    // The hook is taken out before it is called, so a second lookup doesn't run it again. The hook
    // in participation stays until the test removes it.
    std::shared_ptr<LegacyPrepSource> legacyPrepSource() override
    {
        // Once, at the last moment a load reads the model before it waits.
        if (auto meanwhile = std::exchange(duringLegacyLookup, nullptr))
            meanwhile();
        return legacy;
    }
    QString legacyBackupFolder() const override { return backupFolder; }
    const std::optional<AdaptiveWorkspace>& adaptiveWorkspace() const override { return workspace; }
    void setAdaptiveWorkspace(std::optional<AdaptiveWorkspace> value) override
    {
        // Clearing the workspace through this setter counts as a publication too.
        ++workspacePublications;
        workspace = std::move(value);
    }
    void setAdaptiveHistory(std::vector<HistoryRecord> value) override
    {
        ++historyPublications;
        history = std::move(value);
    }
    const std::vector<HistoryRecord>& adaptiveHistory() const override { return history; }
    const std::optional<Event>& prepEvent() const override { return panelEvent; }
    const std::optional<PrepArtifactV2>& adaptiveArtifact() const override { return artifact; }
    void setAdaptiveArtifact(std::optional<PrepArtifactV2> value) override
    {
        ++artifactPublications;
        artifact = std::move(value);
    }

    std::int64_t adaptiveGeneration() const override { return generation; }
    std::optional<ContextProfile> selectedContextProfile() override { return profile; }
    bool localAgentsAllowed() const override { return agentsAllowed; }
    const std::optional<QString>& agentConsentFingerprint() const override { return consent; }
    QCoro::Task<std::optional<PurposeSuggestion>> suggestPurpose(Event, std::stop_token) override
    {
        ++onDeviceCalls;
        co_return suggestion;
    }
    QCoro::Task<std::optional<PrepArtifactV2>> refineQuestions(PrepArtifactV2 checklist, std::stop_token) override
    {
        // Counted even when refine is off and nothing comes back. The count is shared with
        // suggestPurpose, so it tells how often either was asked.
        ++onDeviceCalls;
        if (!refine)
            co_return std::nullopt;
        checklist.questions = {QStringLiteral("Refined on the device?")};
        co_return checklist;
    }
    void setAdaptiveLocalDraft(std::optional<PrepArtifactV2> value) override { draft = std::move(value); }
    void setAdaptiveMessage(QString value) override { message = std::move(value); }
    void setPrepTemplateID(QString value) override { templateID = std::move(value); }
    void clearParticipationStale(const QString& eventID) override { participationStale.erase(eventID); }
    void setAgentBrief(std::optional<ValidatedBrief> value) override
    {
        ++agentBriefWrites;
        agentBrief = std::move(value);
    }
    void setAgentStage(QString value) override { stage = std::move(value); }
    QCoro::Task<bool> prepareWithAgent(Event event, bool, bool, CompiledPrepPlan plan) override
    {
        // The two flags are not recorded. The answer is agentFails as it stands, false unless a
        // test sets it.
        agentRequests.push_back({std::move(event), std::move(plan)});
        co_return agentFails;
    }
    void releaseAdaptiveTask() override { ++releases; }
    // Reaches the run held last, since holdAdaptiveRun replaces the source for each run.
    void cancelPreparationRun() override { runStop.request_stop(); }
    void raiseAdaptiveGeneration() override { ++generation; }
    void showPreparing(const Event& event) override { preparing.push_back(event.id); }
    void holdAdaptiveRun(std::function<QCoro::Task<>(std::stop_token)> run) override
    {
        // A stop source that was stopped stays stopped, so a new run needs a new one or it would
        // begin cancelled.
        runStop = std::stop_source();
        // The task is kept, so a test can still wait for the run after this call returned.
        runs->push_back(run(runStop.get_token()));
    }
    ManualPersistenceBarrier& manualPersistence() override { return *barrier; }
    void setActionMessage(QString value) override { actionMessage = std::move(value); }
    void raiseEditorRevision() override { ++editorRevision; }
    void setAdaptiveEditor(bool shown) override { editor = shown; }
    // The hook runs on every call, and the list is read after it.
    std::vector<QString> calendarBindings() const override
    {
        if (duringBindings)
            duringBindings();
        return calendarList;
    }
    // The answer comes before this call returns, so answerYes must be set before the code under
    // test asks.
    void ask(QString message, QString informativeText, QString confirm, QString cancel,
        std::function<void(bool)> answered) override
    {
        questions.push_back({message, informativeText, confirm, cancel});
        answered(answerYes);
    }
    void askForText(QString message, QString informativeText, QString placeholder, QString confirm, QString cancel,
        std::function<void(std::optional<QString>)> answered) override
    {
        // Five entries here against four for ask: the placeholder sits at index 2 and moves
        // confirm and cancel back by one.
        questions.push_back({message, informativeText, placeholder, confirm, cancel});
        answered(answerYes ? std::optional(typedText) : std::nullopt);
    }
    // Nothing is answered here. The prompt, the check and the callback are kept, and the test
    // answers through syncAnswered when it wants to; another question replaces them.
    void askForSyncSetup(SyncSetupPrompt prompt, SyncSetupCheck check,
        std::function<void(std::optional<QString> partition)> answered) override
    {
        syncPrompt = std::move(prompt);
        syncCheck = std::move(check);
        syncAnswered = std::move(answered);
    }
    void setAdaptiveSyncStatus(QString status) override { syncStatuses.push_back(std::move(status)); }
    void sendPendingSyncChanges() override
    {
        ++syncRequests;
        if (onSyncRequest)
            onSyncRequest();
    }

    Settings prefs;
    std::vector<Event> eligible;
    // From calendar id to binding.
    std::map<QString, QString> bindings;
    // Raised by tests to stand for a calendar reset while an operation waits.
    std::int64_t revision = 0;
    bool stopped = false;
    // One minute after the plans were compiled, and fixed: time passes for the host only when a
    // test moves it.
    Instant date = planCompiledAt + 60;
    Participation role = Participation::owner;
    std::function<void()> duringParticipation;
    int participationReads = 0;

    // Null by default, so a load finds no earlier briefs to import unless a test sets a source.
    std::shared_ptr<LegacyPrepSource> legacy;
    std::function<void()> duringLegacyLookup;
    QString backupFolder;
    std::optional<AdaptiveWorkspace> workspace;
    std::vector<HistoryRecord> history;
    int workspacePublications = 0;
    int historyPublications = 0;
    std::optional<Event> panelEvent;
    std::optional<PrepArtifactV2> artifact;
    int artifactPublications = 0;

    std::int64_t generation = 1;
    std::optional<ContextProfile> profile;
    bool agentsAllowed = true;
    std::optional<QString> consent;
    std::optional<PurposeSuggestion> suggestion;
    bool refine = false;
    int onDeviceCalls = 0;
    std::optional<PrepArtifactV2> draft;
    QString message;
    QString templateID;
    std::set<QString> participationStale;
    std::optional<ValidatedBrief> agentBrief;
    int agentBriefWrites = 0;
    QString stage;
    struct AgentRequest {
        Event event;
        CompiledPrepPlan plan;
    };
    std::vector<AgentRequest> agentRequests;
    bool agentFails = false;
    int releases = 0;
    // Copies of a stop source share one state, so a copied host and its original cancel the same
    // run until one of them holds a new run.
    std::stop_source runStop;
    std::vector<QString> preparing; // the meetings the panel was opened on
    std::shared_ptr<std::vector<QCoro::Task<>>> runs = std::make_shared<std::vector<QCoro::Task<>>>(); // copies share them

    std::shared_ptr<ManualPersistenceBarrier> barrier = std::make_shared<ManualPersistenceBarrier>(); // copies share it
    QString actionMessage;
    int editorRevision = 0;
    bool editor = false;
    std::vector<QString> calendarList;
    std::function<void()> duringBindings;
    std::vector<QStringList> questions;
    // Questions are declined by default. For a text question, false gives no text at all, not an
    // empty one.
    bool answerYes = false;
    QString typedText; // what the text question is answered with
    std::vector<QString> syncStatuses;
    // The open sync setup question.
    std::optional<SyncSetupPrompt> syncPrompt;
    SyncSetupCheck syncCheck;
    std::function<void(std::optional<QString>)> syncAnswered;
    int syncRequests = 0;
    std::function<void()> onSyncRequest;
};

inline const QString adaptiveBinding = QStringLiteral("work:acct-1");

// The meeting the adaptive tests prepare: the plans' occurrence, two hours on.
inline Event adaptiveMeeting()
{
    // Lasts 9000 - 7200 = 1800 seconds, half an hour. The fake's clock stands at planCompiledAt +
    // 60, so the start is still 7140 seconds ahead.
    return Event{.id = QStringLiteral("occ-1"), .calendarID = QStringLiteral("cal-1"), .title = QStringLiteral("Launch review"),
        .start = planCompiledAt + 7200, .end = planCompiledAt + 9000};
}

// A model that lists `event` on its verified calendar.
inline std::shared_ptr<PrepHostFake> hostListing(const Event& event)
{
    auto host = std::make_shared<PrepHostFake>();
    host->eligible = {event};
    // Without this entry the calendar would be unverified and loading its workspace would fail
    // with a scope error. The panel, the workspace and the history are left empty.
    host->bindings[event.calendarID] = adaptiveBinding;
    return host;
}

} // namespace tarnwick::testing
