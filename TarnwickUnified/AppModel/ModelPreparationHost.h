#pragma once

#include "AppModel/PreparationHost.h"

namespace tarnwick {

class AppModel;

// The preparation lifecycle's view of the app model.
class ModelPreparationHost final : public PreparationHost {
public:
    explicit ModelPreparationHost(AppModel& model) : m_model(model) {}
    ModelPreparationHost(const ModelPreparationHost&) = delete;
    ModelPreparationHost& operator=(const ModelPreparationHost&) = delete;

    const std::vector<Event>& eligibleEvents() override;
    QString preparationBinding(const Event& event) const override;

    bool morningBriefOpen() const override;
    void setMorningBriefOpen(bool open) override;
    void showActionMessage(QString message) override;
    void openPrepPanel() override;
    void dismissPrep() override;
    bool animatePrepDock(bool docked) override;

    bool assistantPreparationAllowed() const override;
    bool meetingBriefsEnabled() override;
    bool checkRun() const override;

    BriefFeatureControl& briefFeature() override;
    MorningBriefFeature& morningFeature() override;
    MeetingContextController& meetingContext() override;
    MeetingIntelligence& intelligence() override;

    GreetingName::InferenceGate greetingGate() override;
    std::optional<GreetingName::OwnerIdentity> morningOwnerIdentity() const override;

private:
    AppModel& m_model;
};

} // namespace tarnwick
