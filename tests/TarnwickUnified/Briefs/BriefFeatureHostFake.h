#pragma once

#include "AdaptiveStorage/MemoryAdaptiveWorkspaces.h"
#include "Briefs/BriefFeature.h"
#include "Briefs/BriefFeatureHost.h"
#include "Briefs/MemoryBriefReminderCenter.h"
#include "ContextStore/NativeMeetingContextController.h"
#include "DomainModel/ManualPersistenceBarrier.h"
#include "MeetingBriefs/BriefRules.h"
#include "MeetingBriefs/PreferenceStore.h"
#include "Briefs/MemoryMorningBriefFeature.h"
#include "OnDevice/MeetingIntelligence.h"
#include "OnDevice/SyntheticMeetingIntelligence.h"
#include "TarnwickUnified/ContextStore/ScriptedContextRepository.h"
#include "TestSupport/Coroutines.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

struct BriefFeatureSettleProbe {
    static bool loadInFlight(const BriefFeature& feature) { return feature.m_loadTask && !feature.m_loadTask->finished(); }
};

} // namespace tarnwick

namespace tarnwick::testing {

// An on-device model that is there and answers every question as unavailable;
// a test overrides the answer it looks at.
class ReadyMeetingIntelligence : public MeetingIntelligence {
public:
    QString statusText() const override { return QStringLiteral("Ready"); }
    bool available() const override { return true; }
    QCoro::Task<IntelligenceResult<TitleColorKind>> titleCategory(QString, std::stop_token) override
    {
        co_return Failure{IntelligenceError{IntelligenceFailure::unavailable}};
    }
    QCoro::Task<IntelligenceResult<std::optional<QString>>> givenName(QString, std::stop_token) override
    {
        co_return Failure{IntelligenceError{IntelligenceFailure::unavailable}};
    }
    QCoro::Task<IntelligenceResult<MeetingPrep>> prepDraft(Event, PrepTemplate, Instant,
        MeetingBriefReaderDocument::Participation, std::stop_token) override
    {
        co_return Failure{IntelligenceError{IntelligenceFailure::unavailable}};
    }
    QCoro::Task<IntelligenceResult<QString>> timelineSubtitle(Event, std::stop_token) override
    {
        co_return Failure{IntelligenceError{IntelligenceFailure::unavailable}};
    }
    QCoro::Task<IntelligenceResult<std::optional<ParticipationSuggestion>>> participation(ParticipationSuggestionInput,
        std::stop_token) override
    {
        co_return Failure{IntelligenceError{IntelligenceFailure::unavailable}};
    }
};

// The app model as the brief feature sees it, every answer a field a test
// sets. Calendars are bound by id through `bindings`; eligible events are
// `eligible`, or the loaded ones when it is unset.
class BriefFeatureHostFake final : public BriefFeatureHost {
public:
    BriefFeatureHostFake()
    {
        currentSettings.assistantEnabled = true;
        currentSettings.meetingPrepEnabled = true;
        // A run reads the participation from the snapshot it stores.
        repository.snapshotsAsTheStore = true;
    }

    bool demo() const override { return demoMode; }
    bool welcomePending() const override { return welcomeOpen; }
    bool checkRun() const override { return check; }
    bool isStopped() const override { return stopped; }
    DiagnosticBuild diagnosticBuild() const override { return build; }

    const Settings& settings() const override { return currentSettings; }
    Instant currentDate() const override { return now; }
    QTimeZone timeZone() const override { return zone; }

    const std::vector<Event>& events() const override { return loaded; }
    const std::vector<Event>& eligibleEvents() override { return eligible ? *eligible : loaded; }
    std::optional<QString> calendarBinding(const Event& event) const override
    {
        if (const auto found = bindings.find(event.calendarID); found != bindings.end())
            return found->second;
        return std::nullopt;
    }
    QString preparationBinding(const Event& event) const override
    {
        return calendarBinding(event).value_or(QStringLiteral("unverified:session:0:") + event.calendarID);
    }
    QString calendarPermission() const override { return permission; }
    std::uint64_t calendarPreparationRevision() const override { return preparationRevision; }

    ManualPersistenceBarrier& manualPersistence() override { return barrier; }
    PreferenceStore& preferences() override { return preferenceStore; }
    MorningBriefControl& morningFeature() override { return morning; }
    MeetingContextRepository& meetingContextStore() override { return realStore ? *realStore : repository; }
    MeetingIntelligence& intelligence() override { return *onDevice; }
    AdaptiveWorkspaceReader& adaptiveWorkspaces() override { return *workspaces; }
    void revealFile(const QString& path) override { revealed.push_back(path); }

    // Further services and their fields each part adds go under its own line.
    // ---- queue
    bool isPreparingForUpdate() const override { return preparingForUpdate; }
    bool lowBattery() const override { return onLowBattery; }
    std::int64_t eligibilityRevision() const override { return eligibility; }
    bool preparingForUpdate = false;
    bool onLowBattery = false;
    std::int64_t eligibility = 0;
    // ---- run
    QCoro::Task<Result<std::vector<Event>, QString>> revalidateEvents(Instant from, Instant to) override
    {
        revalidations.emplace_back(from, to);
        if (revalidationFailure)
            co_return Failure{*revalidationFailure};
        co_return calendarHistory;
    }
    std::vector<std::pair<Instant, Instant>> revalidations;
    std::vector<Event> calendarHistory;
    std::optional<QString> revalidationFailure;
    // ---- saved briefs and watchers
    // ---- selection
    const std::optional<Event>& prepEvent() const override { return selection; }
    void setPrepEvent(std::optional<Event> event) override { selection = std::move(event); }
    const std::optional<MeetingPresentationIdentity>& pinnedPrepIdentity() const override { return pin; }
    void setPinnedPrepIdentity(std::optional<MeetingPresentationIdentity> value) override { pin = std::move(value); }
    std::optional<Event> pinnedPrepEvent() override
    {
        if (!pin)
            return std::nullopt;
        for (const Event& event : eligibleEvents()) {
            if (event.id == pin->occurrenceID && preparationBinding(event) == pin->scopeID)
                return event;
        }
        return std::nullopt;
    }
    bool prepPanelDocked() const override { return docked; }
    const QSet<QString>& hidden() const override { return hiddenIDs; }
    std::optional<Event> selection;
    std::optional<MeetingPresentationIdentity> pin;
    bool docked = false;
    QSet<QString> hiddenIDs;
    // ---- connections
    const std::vector<ContextProfile>& agentProfiles() const override { return profiles; }
    std::shared_ptr<LiveAssistantCallGuard> assistantCallGuard() const override { return callGuard; }
    std::shared_ptr<AssistantUsageStore> assistantUsage() const override { return usage; }
    std::shared_ptr<AgentRunning> agentRunner() override
    {
        ++runnersMade;
        return runner;
    }
    std::vector<ContextProfile> profiles;
    std::shared_ptr<LiveAssistantCallGuard> callGuard;
    std::shared_ptr<AssistantUsageStore> usage;
    std::shared_ptr<AgentRunning> runner; // handed out each time one is asked for
    int runnersMade = 0;
    // ---- notes
    // ---- writers
    Result<std::optional<QUuid>, AssistantCallBlock> reserveManualMeeting() override
    {
        ++permitRequests;
        return permitAnswer;
    }
    std::optional<QUuid> beginUsageCall(BriefWriter writer, Instant) override
    {
        const QUuid id = QUuid::createUuid();
        usageBegun.emplace_back(id, writer);
        return id;
    }
    void finishUsageCall(const QUuid& id, AssistantUsageOutcome outcome, Instant) override
    {
        usageFinished.emplace_back(id, outcome);
    }
    QCoro::Task<BriefMeetingType> classifyMeetingType(Event, std::stop_token) override
    {
        ++classifications;
        co_return classifiedType;
    }
    std::unique_ptr<BriefProvider> onDeviceWriter() override { return onDeviceProvider ? onDeviceProvider() : nullptr; }
    int permitRequests = 0;
    Result<std::optional<QUuid>, AssistantCallBlock> permitAnswer{std::optional<QUuid>(QUuid::createUuid())};
    std::vector<std::pair<QUuid, BriefWriter>> usageBegun;
    std::vector<std::pair<QUuid, AssistantUsageOutcome>> usageFinished;
    int classifications = 0;
    BriefMeetingType classifiedType = BriefMeetingType::unknown;
    std::function<std::unique_ptr<BriefProvider>()> onDeviceProvider;
    // ---- validation
    // ---- choices and sources
    NativeMeetingContextController* meetingContextController() override { return controller.get(); }
    void submitEdit(const QString& key, PersistenceOperation operation, std::function<void()> onRefused) override
    {
        edits.push_back(key);
        if (!barrier.submit(key, std::move(operation)) && onRefused)
            onRefused();
    }
    void markParticipationStale(const QString& eventID) override { sessionStaleMarks.push_back(eventID); }
    void participationSaved(const Event& event, Participation participation) override
    {
        savedParticipations.emplace_back(event.id, participation);
    }
    void openMeetingPrepSettings() override { ++meetingPrepSettingsOpened; }
    // The real controller over the scripted repository, for the choices.
    NativeMeetingContextController& useController()
    {
        controller = std::make_unique<NativeMeetingContextController>(
            std::shared_ptr<MeetingContextRepository>(std::shared_ptr<void>(), &repository), barrier, std::nullopt);
        return *controller;
    }
    // The real controller over a real store, which the host then hands out.
    NativeMeetingContextController& useController(std::shared_ptr<MeetingContextRepository> store)
    {
        controller.reset();
        realStore = std::move(store);
        controller = std::make_unique<NativeMeetingContextController>(realStore, barrier, std::nullopt);
        return *controller;
    }
    std::vector<QString> edits;
    std::vector<QString> sessionStaleMarks;
    std::vector<std::pair<QString, Participation>> savedParticipations;
    int meetingPrepSettingsOpened = 0;
    // ---- reminders
    std::shared_ptr<BriefReminderCenter> reminderCenter() override { return reminders; }
    BriefFeatureControl& briefFeature() override { return *brief; }
    void openBrief(const Event& event) override { openedBriefs.push_back(event); }
    std::shared_ptr<MemoryBriefReminderCenter> reminders = std::make_shared<MemoryBriefReminderCenter>();
    BriefFeatureControl* brief = nullptr; // the rig's feature
    std::vector<Event> openedBriefs;

    // ---- What a test sets ----------------------------------------------------------
    bool demoMode = false;
    bool welcomeOpen = false;
    bool check = false;
    bool stopped = false;
    DiagnosticBuild build{.build = QStringLiteral("7"), .version = QStringLiteral("1.2")};
    Settings currentSettings;
    Instant now{1'800'000'000};
    QTimeZone zone = QTimeZone::utc();
    std::vector<Event> loaded;
    std::optional<std::vector<Event>> eligible;
    std::map<QString, QString> bindings; // calendar id → binding
    QString permission = QStringLiteral("fullAccess");
    std::uint64_t preparationRevision = 0;
    ManualPersistenceBarrier barrier;
    InMemoryPreferenceStore preferenceStore;
    MemoryMorningBriefFeature morning;
    ScriptedContextRepository repository;
    std::unique_ptr<MeetingIntelligence> onDevice = std::make_unique<SyntheticMeetingIntelligence>();
    std::unique_ptr<AdaptiveWorkspaceReader> workspaces = std::make_unique<MemoryAdaptiveWorkspaces>();
    std::vector<QString> revealed;
    std::shared_ptr<MeetingContextRepository> realStore; // none: the scripted repository
    // Declared last: it uses the repository and the barrier above.
    std::unique_ptr<NativeMeetingContextController> controller;
};

// A work meeting an hour after the fake host's now, with the user and one
// other attendee: the meeting most run and writer tests prepare.
inline Event budgetReview(const QString& id, const QString& title = QStringLiteral("Budget review"))
{
    const Instant now{1'800'000'000};
    Event event;
    event.id = id;
    event.calendarID = QStringLiteral("work");
    event.title = title;
    event.start = now + 3600;
    event.end = now + 7200;
    event.detail = QStringLiteral("Ana presents the budget.");
    event.attendees = QList<Attendee>{
        Attendee{.id = QStringLiteral("a"), .name = QStringLiteral("Ana Silva"), .email = QStringLiteral("ana@example.com"),
            .isCurrentUser = true},
        Attendee{.id = QStringLiteral("b"), .name = QStringLiteral("Bo Lind"), .email = QStringLiteral("bo@example.com")},
    };
    return event;
}

// A team sync brief of the meeting, saved ten minutes before the fake host's now.
inline BriefDocument savedTeamBrief(const Event& event, BriefWriter provider,
    const QString& line = QStringLiteral("Because."))
{
    return BriefDocument{
        .schema = 1,
        .eventUID = event.id,
        .title = event.title,
        .start = event.start,
        .end = event.end,
        .meetingType = BriefMeetingType::team_sync,
        .provider = provider,
        .status = QStringLiteral("complete"),
        .generatedAt = BriefFeatureHostFake{}.now - 600,
        .promptID = QStringLiteral("team_sync.cli.v1"),
        .contentKey = BriefRules::contentKey(event),
        .body = QStringLiteral("## Why this meeting\n") + line + QStringLiteral(" [calendar]"),
    };
}

// Turns the event loop until `done`, for ten seconds at most.
inline void briefPumpUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    ASSERT_TRUE(done()) << "timed out";
}

// A feature over a fake host; `end()` lets the host go as the model's end does.
struct BriefFeatureRig {
    std::shared_ptr<BriefFeatureHostFake> host = std::make_shared<BriefFeatureHostFake>();
    std::unique_ptr<BriefFeature> feature;

    BriefFeatureRig() = default;
    BriefFeatureRig(const BriefFeatureRig&) = delete;
    BriefFeatureRig& operator=(const BriefFeatureRig&) = delete;
    // Saves still queued finish before the barrier ends, as the program waits
    // for them before it quits; a load in flight ends too.
    ~BriefFeatureRig() { settle(); }
    void settle() const
    {
        if (!host)
            return;
        const QDeadlineTimer deadline(10000);
        while (host->barrier.pendingCount() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (feature) {
            // The save's own task resumes from the event loop after the barrier.
            bool saved = false;
            QObject context;
            QCoro::connect(feature->waitForConfiguration(), &context, [&saved] { saved = true; });
            while (!saved && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // A saved-brief load writes into the test's folders from the
            // storage's thread.
            while (BriefFeatureSettleProbe::loadInFlight(*feature) && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // A stopped run leaves its folder layout check on the storage's
            // one thread; a round trip behind it outwaits it.
            if (const auto storage = feature->storage())
                (void)runTask(storage->recentRuns());
        }
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
    }

    // Creates the feature now, with what the test set on the host.
    BriefFeature& make(BriefFeature::Injections injections = {}, std::unique_ptr<BriefDiagnosticLog> log = nullptr)
    {
        // Only the test's own folders, whatever the machine has installed.
        if (!injections.agentMachineFolders)
            injections.agentMachineFolders = QStringList{};
        feature = std::make_unique<BriefFeature>(host, std::move(log), std::move(injections));
        host->brief = feature.get();
        return *feature;
    }
    void end()
    {
        settle();
        host.reset();
    }
};

} // namespace tarnwick::testing
