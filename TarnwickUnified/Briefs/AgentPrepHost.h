#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/Settings.h"
#include "PreparationContract/ContextProfile.h"
#include "PreparationContract/PrepArtifactV2.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarnwick {

class MeetingPrepCoordinator;

// What the agent lifecycle uses of the app model, so that it is handed
// narrow services rather than the model.
class AgentPrepHost {
public:
    virtual ~AgentPrepHost() = default;

    // Adaptive preparation runs through the agent: cancelling an agent run
    // retires the adaptive work of older generations too.
    virtual void raiseAdaptiveGeneration() = 0;
    virtual const std::optional<PrepArtifactV2>& adaptiveArtifact() const = 0;

    virtual const Settings& settings() const = 0;
    // The meetings that may be prepared now, as the calendar has them.
    virtual const std::vector<Event>& eligibleEvents() = 0;
    virtual QString preparationBinding(const Event& event) const = 0;
    // The meeting the prep panel shows.
    virtual const std::optional<Event>& prepEvent() const = 0;

    // The reviewed profiles as saved; saving reports whether they were written.
    virtual std::vector<ContextProfile> savedProfiles() = 0;
    virtual bool saveProfiles(const std::vector<ContextProfile>& profiles) = 0;

    virtual MeetingPrepCoordinator& coordinator() = 0;
    // Opens the settings window at its meeting-prep page.
    virtual void openMeetingPrepSettings() = 0;
};

} // namespace tarnwick
