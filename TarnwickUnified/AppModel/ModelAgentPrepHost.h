/*
 * Declares what the agent lifecycle may ask of the app model, so that it can prepare meetings
 * without knowing the model's type. Plain reads return at once, while work that has to wait is a
 * coroutine returning either a value or an AgentPrepFailure.
 */
#pragma once

#include "Briefs/AgentPrepHost.h"

namespace tarnwick {

class AppModel;

// The agent lifecycle's view of the app model.
class ModelAgentPrepHost final : public AgentPrepHost {
public:
    explicit ModelAgentPrepHost(AppModel& model) : m_model(model) {}
    ModelAgentPrepHost(const ModelAgentPrepHost&) = delete;
    ModelAgentPrepHost& operator=(const ModelAgentPrepHost&) = delete;

    void raiseAdaptiveGeneration() override;
    // The reference follows the model's current artifact; copy it if it must survive a later
    // change.
    const std::optional<PrepArtifactV2>& adaptiveArtifact() const override;
    const Settings& settings() const override;
    const std::vector<Event>& eligibleEvents() override;
    QString preparationBinding(const Event& event) const override;
    const std::optional<Event>& prepEvent() const override;
    std::vector<ContextProfile> savedProfiles() override;
    bool saveProfiles(const std::vector<ContextProfile>& profiles) override;
    Instant currentDate() const override;
    QTimeZone timeZone() const override;
    std::uint64_t calendarPreparationRevision() const override;
    void showPrepPanel(const Event& event, bool fresh, bool clearAdaptive) override;
    QCoro::Task<Result<Participation, AgentPrepFailure>> refreshMeetingContextSnapshot(Event event) override;
    Result<AgentEnvironmentMap, AgentPrepFailure> agentEnvironment(const ContextProfile& profile) override;
    // Both parameters are values, since the check suspends while probing the agent and still needs
    // them afterwards.
    QCoro::Task<Result<void, AgentPrepFailure>> checkRuntime(ContextProfile profile, AgentEnvironmentMap environment) override;
    MeetingPrepCoordinator& coordinator() override;
    QCoro::Task<Result<void, AgentPrepFailure>> adoptResearchedBrief(ValidatedBrief brief, CompiledPrepPlan plan, Event event) override;
    bool meetingBriefsEnabled() override;
    void updateSettings(Settings settings) override;
    void prepare(const Event& event, bool refresh, bool background) override;
    void setPrepMessage(QString message) override;
    void openMeetingPrepSettings() override;

private:
    // Not owned and never null; the model has to outlive the host and any coroutine that has yet
    // to read it.
    AppModel& m_model;
};

} // namespace tarnwick
