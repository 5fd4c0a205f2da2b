/*
 * Gives adaptive preparation one interface onto the app model: calendar and settings reads,
 * preparation state it changes, questions put to the user and the run in progress. The model is
 * borrowed by reference, while the task slot belongs to the host. Sharing from itself lets an
 * operation keep a weak pointer and notice after a suspension that the host has gone, which works
 * only while a shared_ptr owns the host. Coroutines take their inputs by value, and answers from
 * the user come back through callbacks.
 */
#pragma once

#include "AdaptiveStorage/AdaptivePrepHost.h"
#include "Briefs/FeatureTask.h"

#include <memory>

namespace tarnwick {

class AppModel;

// Adaptive preparation's view of the app model. The model holds it and lets
// go of it first when it ends, which adaptive operations see as staleness.
// A task it hands out touches nothing of it once suspended.
class ModelAdaptivePrepHost final : public AdaptivePrepHost, public std::enable_shared_from_this<ModelAdaptivePrepHost> {
public:
    explicit ModelAdaptivePrepHost(AppModel& model) : m_model(model) {}
    // A copy would bring a second task slot for the same model, so one host could no longer
    // replace or release the run held by the other.
    ModelAdaptivePrepHost(const ModelAdaptivePrepHost&) = delete;
    ModelAdaptivePrepHost& operator=(const ModelAdaptivePrepHost&) = delete;

    // Getters that return references lend the value. Copy what is needed before a co_await,
    // because a setter that runs meanwhile may replace it.
    const Settings& settings() const override;
    const std::vector<Event>& eligibleEvents() override;
    // Can come back empty, so test it before use; preparationBinding has no such case in its type.
    std::optional<QString> calendarBinding(const Event& event) const override;
    QString preparationBinding(const Event& event) const override;
    std::int64_t calendarPreparationRevision() const override;
    bool isStopped() const override;
    Instant now() const override;
    QTimeZone timeZone() const override;
    // The event is a value because a coroutine keeps its parameters in its frame; a reference
    // could dangle once the caller moves on.
    QCoro::Task<AdaptivePrepResult<Participation>> participation(Event event, std::stop_token stop) override;

    std::shared_ptr<LegacyPrepSource> legacyPrepSource() override;
    QString legacyBackupFolder() const override;
    const std::optional<AdaptiveWorkspace>& adaptiveWorkspace() const override;
    void setAdaptiveWorkspace(std::optional<AdaptiveWorkspace> workspace) override;
    void setAdaptiveHistory(std::vector<HistoryRecord> history) override;
    const std::vector<HistoryRecord>& adaptiveHistory() const override;
    const std::optional<Event>& prepEvent() const override;
    const std::optional<PrepArtifactV2>& adaptiveArtifact() const override;
    void setAdaptiveArtifact(std::optional<PrepArtifactV2> artifact) override;

    std::int64_t adaptiveGeneration() const override;
    std::optional<ContextProfile> selectedContextProfile() override;
    bool localAgentsAllowed() const override;
    const std::optional<QString>& agentConsentFingerprint() const override;
    QCoro::Task<std::optional<PurposeSuggestion>> suggestPurpose(Event event, std::stop_token stop) override;
    QCoro::Task<std::optional<PrepArtifactV2>> refineQuestions(PrepArtifactV2 checklist, std::stop_token stop) override;
    void setAdaptiveLocalDraft(std::optional<PrepArtifactV2> draft) override;
    void setAdaptiveMessage(QString message) override;
    void setPrepTemplateID(QString recipeID) override;
    void clearParticipationStale(const QString& eventID) override;
    void setAgentBrief(std::optional<ValidatedBrief> brief) override;
    void setAgentStage(QString stage) override;
    QCoro::Task<bool> prepareWithAgent(Event event, bool refresh, bool background, CompiledPrepPlan plan) override;
    void releaseAdaptiveTask() override;
    void cancelPreparationRun() override;
    void raiseAdaptiveGeneration() override;
    void showPreparing(const Event& event) override;
    // Takes a function instead of a started task, so the stop token can be supplied when the run
    // starts. If it is a lambda coroutine with captures, the function object must outlive the
    // task, as captures stay in the closure and not in the coroutine frame.
    void holdAdaptiveRun(std::function<QCoro::Task<>(std::stop_token)> run) override;
    ManualPersistenceBarrier& manualPersistence() override;
    void setActionMessage(QString message) override;
    void raiseEditorRevision() override;
    void setAdaptiveEditor(bool shown) override;
    std::vector<QString> calendarBindings() const override;
    void ask(QString message, QString informativeText, QString confirm, QString cancel,
        std::function<void(bool)> answered) override;
    // No value and an empty string are different answers here, so the callback must test the
    // optional before reading its text.
    void askForText(QString message, QString informativeText, QString placeholder, QString confirm, QString cancel,
        std::function<void(std::optional<QString>)> answered) override;
    void askForSyncSetup(SyncSetupPrompt prompt, SyncSetupCheck check,
        std::function<void(std::optional<QString> partition)> answered) override;
    void setAdaptiveSyncStatus(QString status) override;
    void sendPendingSyncChanges() override;

    // The task of the run started last, which the preparation slot holds
    // until the run ends or something replaces it.

private:
    AppModel& m_model;
    std::optional<FeatureTask> m_adaptiveTask;
};

} // namespace tarnwick
