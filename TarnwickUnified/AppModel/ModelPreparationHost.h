/*
 * Declares the adapter through which the preparation lifecycle reads the app model and asks it to
 * act, without knowing AppModel itself. Queries, panel requests and key handling all go through
 * one model reference, and no result is stored in the adapter. Slow work on saved context and the
 * private cache is offered as QCoro tasks that the caller awaits, and the rest returns directly.
 */
#pragma once

#include "AppModel/PreparationHost.h"

namespace tarnwick {

class AppModel;

// The preparation lifecycle's view of the app model.
class ModelPreparationHost final : public PreparationHost {
public:
    // Explicit, so that an AppModel is not silently turned into a host where one is expected.
    explicit ModelPreparationHost(AppModel& model) : m_model(model) {}
    // One host stands for one model and is shared by reference; a copy would only be a second view
    // of the same model.
    ModelPreparationHost(const ModelPreparationHost&) = delete;
    ModelPreparationHost& operator=(const ModelPreparationHost&) = delete;

    const std::vector<Event>& eligibleEvents() override;
    const std::vector<Event>& loadedEvents() const override;
    QString preparationBinding(const Event& event) const override;
    std::optional<QString> calendarBinding(const Event& event) const override;

    const Settings& settings() const override;
    Instant currentDate() const override;
    const QTimeZone& timeZone() const override;
    QString timeText(Instant instant, bool dated) const override;
    bool preparingForUpdate() const override;
    bool stopped() const override;
    bool demo() const override;
    bool demoLocked() const override;

    // Returned by reference to avoid copying the brief. Take a copy before any call that may
    // replace or clear it.
    const std::optional<ValidatedBrief>& agentBrief() const override;
    bool agentFailed() const override;
    const std::optional<QString>& agentRunEventID() const override;
    bool agentBriefIsStale() override;
    const std::optional<PrepArtifactV2>& adaptiveArtifact() const override;
    const std::optional<PrepArtifactV2>& adaptiveLocalDraft() const override;
    void clearAdaptivePreparation() override;
    void prepareAdaptive(const Event& event, bool refresh) override;
    void exportAgentBrief(const ValidatedBrief& brief) override;

    std::optional<BriefDocument> savedBrief(const QString& eventID) override;
    bool savedBriefHasAgendaItems(const BriefDocument& document) override;
    std::optional<QString> briefRunningEventID() override;
    bool briefFailed(const QString& eventID) override;
    // A success may still be `unknown`; the bool is only the failure's value and says nothing
    // about attendance.
    QCoro::Task<Result<Participation, bool>> participation(Event event, std::stop_token stop) override;

    bool copyMarkdown(const QString& markdown) override;
    void chooseSaveFile(const QString& fileName, std::function<void(std::optional<QString>)> chosen) override;
    // The two key tasks give false when there is no key store, so false alone does not mean that
    // the keyring refused.
    QCoro::Task<bool> restorePrivateCacheKey(std::stop_token stop) override;
    QCoro::Task<bool> unlockPrivateCacheKey(std::stop_token stop) override;
    QCoro::Task<bool> privateCacheKeyHeld() override;
    QCoro::Task<Result<void, PrepCacheError>> enablePrivateCache(std::stop_token stop) override;
    void closePreparationSurfaces() override;

    bool morningBriefOpen() const override;
    void setMorningBriefOpen(bool open) override;
    void showActionMessage(QString message) override;
    void openPrepPanel() override;
    void dismissPrep() override;
    // A false return leaves it to the caller to do without the animation.
    bool animatePrepDock(bool docked) override;

    bool assistantPreparationAllowed() const override;
    bool meetingBriefsEnabled() override;
    bool checkRun() const override;

    BriefFeatureControl& briefFeature() override;
    MorningBriefControl& morningFeature() override;
    MeetingContextController& meetingContext() override;
    MeetingIntelligence& intelligence() override;

    GreetingName::InferenceGate greetingGate() override;
    std::optional<GreetingName::OwnerIdentity> morningOwnerIdentity() const override;

private:
    // The host never deletes the model and has no check that it still exists, so it must not be
    // called after the model is gone.
    AppModel& m_model;
};

} // namespace tarnwick
