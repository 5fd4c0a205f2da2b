#pragma once

#include "Morning/MorningGenerationHost.h"

namespace tarnwick {

class AppModel;

// The morning generation's view of the app model and its meeting briefs. The
// model holds it and lets go of it when it ends, which the run sees as the
// model being gone. A task it hands out touches nothing of it once suspended.
class ModelMorningGenerationHost final : public MorningGenerationHost {
public:
    explicit ModelMorningGenerationHost(AppModel& model) : m_model(model) {}
    ModelMorningGenerationHost(const ModelMorningGenerationHost&) = delete;
    ModelMorningGenerationHost& operator=(const ModelMorningGenerationHost&) = delete;

    std::int64_t calendarPreparationRevision() const override;
    std::vector<Event> morningBriefEvents() const override;

    std::vector<BriefWriter> writerOrder(const BriefConfiguration& configuration) const override;
    BriefCLI briefCLI(BriefWriter writer) const override;
    std::optional<BriefReadiness> readiness(BriefWriter writer) const override;
    QCoro::Task<BriefReadiness> checkConnection(BriefWriter writer, bool force, std::optional<QUuid> morningPermit) override;
    Result<std::optional<QUuid>, AssistantCallBlock> reserveMorningRun(const QTimeZone& zone, bool strict, bool manual) override;

    QCoro::Task<Result<std::optional<MeetingPreparationPlan>, MorningRunError>> preparationPlan(Event occurrence,
                                                                                              std::stop_token stop) override;
    QCoro::Task<Result<void, MorningRunError>> authorizeContext(QUuid owner, std::stop_token stop) override;
    QCoro::Task<> recordDiagnostic(DiagnosticCause cause, BriefWriter writer) override;
    void updateMorningBoundary() override;

private:
    AppModel& m_model;
};

} // namespace tarnwick
