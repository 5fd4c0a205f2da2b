/*
 * Gives the morning brief a way to reach the app model through the MorningFeatureHost interface,
 * so that the brief depends on the interface and not on AppModel. The object keeps a reference to
 * the model and no other state. MorningFeatures makes it when the real feature is first asked for,
 * hands the feature's constructor a shared pointer to it, and gives up its own share in
 * releaseHosts().
 */
#pragma once

#include "Morning/MorningFeatureHost.h"

namespace tarnwick {

// A declaration is enough here: the class holds the model by reference and calls nothing on it in
// this header.
class AppModel;

// The morning brief's view of the app model. The model holds it and lets go
// of it when it ends, which the feature sees as the model being gone.
class ModelMorningHost final : public MorningFeatureHost {
public:
    explicit ModelMorningHost(AppModel& model) : m_model(model) {}
    ModelMorningHost(const ModelMorningHost&) = delete;
    ModelMorningHost& operator=(const ModelMorningHost&) = delete;

    bool demo() const override;
    bool checkRun() const override;
    bool isStopped() const override;
    bool isPreparingForUpdate() const override;
    DiagnosticBuild diagnosticBuild() const override;

    const Settings& settings() const override;
    Instant currentDate() const override;
    Instant now() const override;
    QTimeZone timeZone() const override;
    bool lowBattery() const override;

    std::vector<CalendarInfo> calendars() const override;
    QSet<QString> enabledCalendarIDs() const override;
    std::optional<QString> contextBinding(const CalendarInfo& calendar) const override;
    std::optional<QString> calendarBinding(const CalendarInfo& calendar) const override;

    const std::optional<MorningContentSnapshot>& morningContent() const override;
    void setMorningContent(std::optional<MorningContentSnapshot> content) override;
    bool morningBriefOpen() const override;

    MeetingContextRepository& meetingContextStore() override;
    const std::vector<ContextProfile>& agentProfiles() override;
    bool agentTaskRunning() const override;
    void submitEdit(const QString& key, PersistenceOperation operation, std::function<void()> onRefused) override;

    const BriefConfiguration& briefConfiguration() const override;
    std::int64_t morningConfigurationRevision() const override;
    bool environmentInterrupted() const override;
    bool diskPaused() const override;
    std::optional<Instant> pausedUntil() const override;
    std::optional<Instant> quietUntil() const override;
    bool preparationRunning() const override;
    bool preparationQueued() const override;
    bool canPrepareAutomatically() const override;
    bool calendarAccessUnavailable() const override;
    void beginPreparation() override;
    void appendDiagnostic(BriefDiagnosticRecord record) override;

private:
    // Not owned, and a reference cannot be pointed elsewhere later. The model has to outlive the
    // calls made through this host.
    AppModel& m_model;
};

} // namespace tarnwick
