#pragma once

#include "Briefs/AgentPrepHost.h"
#include "Briefs/MeetingPrepCoordinator.h"
#include "Briefs/MemoryPrepCache.h"

#include <memory>
#include <vector>

namespace tarnwick::testing {

// The model as the agent lifecycle sees it, in plain fields.
class AgentPrepHostFake : public AgentPrepHost {
public:
    int adaptiveGeneration = 0;
    std::optional<PrepArtifactV2> artifact;
    Settings currentSettings;
    std::vector<Event> eligible;
    std::optional<Event> panelEvent;
    std::vector<ContextProfile> saved;
    std::vector<std::vector<ContextProfile>> saves;
    int settingsOpened = 0;
    std::shared_ptr<PrepCaching> cache = std::make_shared<MemoryPrepCache>();
    std::shared_ptr<AgentPreparing> agent;
    std::unique_ptr<MeetingPrepCoordinator> made;

    void raiseAdaptiveGeneration() override { ++adaptiveGeneration; }
    const std::optional<PrepArtifactV2>& adaptiveArtifact() const override { return artifact; }
    const Settings& settings() const override { return currentSettings; }
    const std::vector<Event>& eligibleEvents() override { return eligible; }
    QString preparationBinding(const Event& event) const override { return "binding:" + event.calendarID; }
    const std::optional<Event>& prepEvent() const override { return panelEvent; }
    std::vector<ContextProfile> savedProfiles() override { return saved; }
    bool saveProfiles(const std::vector<ContextProfile>& profiles) override
    {
        saves.push_back(profiles);
        return true;
    }
    MeetingPrepCoordinator& coordinator() override
    {
        if (!made)
            made = std::make_unique<MeetingPrepCoordinator>(agent, cache, nullptr);
        return *made;
    }
    void openMeetingPrepSettings() override { ++settingsOpened; }
};

} // namespace tarnwick::testing
