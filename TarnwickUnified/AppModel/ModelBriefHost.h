/*
 * Declares the brief feature's way into the app model, together with a few services handed in
 * beside it. Calls come from the feature and go either to the model or, for preferences,
 * workspaces and showing files, straight to those services. The model and the two referenced
 * services are borrowed and must outlive the host.
 */
#pragma once

#include "Briefs/BriefFeatureHost.h"

#include <functional>

namespace tarnwick {

class AppModel;

// The brief feature's view of the app model. The model holds it and lets go
// of it when it ends, which the feature sees as the model being gone.
class ModelBriefHost final : public BriefFeatureHost {
public:
    // The two references have to be supplied when this is built and cannot be changed to other
    // objects later. Just the file function may be left unset.
    struct Services {
        PreferenceStore& preferences;
        AdaptiveWorkspaceReader& workspaces;
        std::function<void(const QString& path)> revealFile; // none: nothing is shown
    };

    // Moving the bundle moves the function but not the objects behind the references, which stay
    // with their owner.
    ModelBriefHost(AppModel& model, Services services) : m_model(model), m_services(std::move(services)) {}
    // Not copyable, so the feature and the model deal with one host and its one set of services.
    ModelBriefHost(const ModelBriefHost&) = delete;
    ModelBriefHost& operator=(const ModelBriefHost&) = delete;

    bool demo() const override;
    bool welcomePending() const override;
    bool checkRun() const override;
    bool isStopped() const override;
    DiagnosticBuild diagnosticBuild() const override;

    const Settings& settings() const override;
    Instant currentDate() const override;
    QTimeZone timeZone() const override;

    const std::vector<Event>& events() const override;
    const std::vector<Event>& eligibleEvents() override;
    std::optional<QString> calendarBinding(const Event& event) const override;
    QString preparationBinding(const Event& event) const override;
    QString calendarPermission() const override;
    std::uint64_t calendarPreparationRevision() const override;

    ManualPersistenceBarrier& manualPersistence() override;
    // Answered from the services given at construction, not from the model, as is
    // adaptiveWorkspaces.
    PreferenceStore& preferences() override { return m_services.preferences; }
    MorningBriefControl& morningFeature() override;
    MeetingContextRepository& meetingContextStore() override;
    MeetingIntelligence& intelligence() override;
    AdaptiveWorkspaceReader& adaptiveWorkspaces() override { return m_services.workspaces; }
    void revealFile(const QString& path) override
    {
        // Calling an unset std::function throws, so the test is what makes a missing file manager
        // harmless.
        if (m_services.revealFile)
            m_services.revealFile(path);
    }

    // Further services each part adds go under its own line.
    // ---- queue
    bool isPreparingForUpdate() const override;
    bool lowBattery() const override;
    std::int64_t eligibilityRevision() const override;
    // ---- run
    QCoro::Task<Result<std::vector<Event>, QString>> revalidateEvents(Instant from, Instant to) override;
    // ---- saved briefs and watchers
    // ---- selection
    const std::optional<Event>& prepEvent() const override;
    void setPrepEvent(std::optional<Event> event) override;
    const std::optional<MeetingPresentationIdentity>& pinnedPrepIdentity() const override;
    void setPinnedPrepIdentity(std::optional<MeetingPresentationIdentity> pin) override;
    std::optional<Event> pinnedPrepEvent() override;
    bool prepPanelDocked() const override;
    const QSet<QString>& hidden() const override;
    // ---- connections
    const std::vector<ContextProfile>& agentProfiles() const override;
    // Shared ownership lets a call in progress keep the guard after the host is gone. It may be
    // null, as may the usage accounting.
    std::shared_ptr<LiveAssistantCallGuard> assistantCallGuard() const override;
    std::shared_ptr<AssistantUsageStore> assistantUsage() const override;
    std::shared_ptr<AgentRunning> agentRunner() override;
    // ---- notes
    // ---- writers
    Result<std::optional<QUuid>, AssistantCallBlock> reserveManualMeeting() override;
    // Pairs with finishUsageCall: keep the id and pass it there once the call ends. Without an id
    // there is nothing to finish.
    std::optional<QUuid> beginUsageCall(BriefWriter writer, Instant at) override;
    void finishUsageCall(const QUuid& id, AssistantUsageOutcome outcome, Instant at) override;
    // Takes the event and stop token by value so that both last in the coroutine while the
    // classification is pending.
    QCoro::Task<BriefMeetingType> classifyMeetingType(Event event, std::stop_token stop) override;
    std::unique_ptr<BriefProvider> onDeviceWriter() override;
    // ---- validation
    // ---- choices and sources
    NativeMeetingContextController* meetingContextController() override;
    void submitEdit(const QString& key, PersistenceOperation operation, std::function<void()> onRefused) override;
    void markParticipationStale(const QString& eventID) override;
    // For a participation already saved; markParticipationStale is for one whose value is no
    // longer known to hold.
    void participationSaved(const Event& event, Participation participation) override;
    void openMeetingPrepSettings() override;
    // ---- reminders
    std::shared_ptr<BriefReminderCenter> reminderCenter() override;
    BriefFeatureControl& briefFeature() override;
    void openBrief(const Event& event) override;

private:
    AppModel& m_model;
    Services m_services;
};

} // namespace tarnwick
