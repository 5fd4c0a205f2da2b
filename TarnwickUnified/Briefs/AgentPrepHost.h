#pragma once

#include "AssistantRuntimes/AgentEnvironment.h"
#include "DomainModel/Event.h"
#include "DomainModel/Participation.h"
#include "DomainModel/Settings.h"
#include "PreparationContract/CompiledPrepPlan.h"
#include "PreparationContract/ContextProfile.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/PrepArtifactV2.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QTimeZone>

#include <cstdint>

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

    virtual Instant currentDate() const = 0;
    virtual QTimeZone timeZone() const = 0;
    // Raised by every change of what a preparation rests on.
    virtual std::uint64_t calendarPreparationRevision() const = 0;
    // Shows the prep panel for `event`, pinned to nothing and undocked;
    // `fresh` also clears the panel's local preparation and message, and
    // with `clearAdaptive` its adaptive content.
    virtual void showPrepPanel(const Event& event, bool fresh, bool clearAdaptive) = 0;
    // Reads the meeting's saved context again; the participation it records.
    virtual QCoro::Task<Result<Participation, AgentPrepFailure>> refreshMeetingContextSnapshot(Event event) = 0;
    // The environment the profile's agent runs with.
    virtual Result<AgentEnvironmentMap, AgentPrepFailure> agentEnvironment(const ContextProfile& profile) = 0;
    // That the agent and its settings are still those the profile reviewed.
    virtual QCoro::Task<Result<void, AgentPrepFailure>> checkRuntime(ContextProfile profile, AgentEnvironmentMap environment) = 0;

    virtual MeetingPrepCoordinator& coordinator() = 0;
    // Keeps a brief the agent researched under an adaptive plan as the
    // meeting's adaptive preparation.
    virtual QCoro::Task<Result<void, AgentPrepFailure>> adoptResearchedBrief(ValidatedBrief brief, CompiledPrepPlan plan, Event event) = 0;
    // Markdown meeting briefs take every preparation while they are on.
    virtual bool meetingBriefsEnabled() = 0;
    // Stores and saves the settings.
    virtual void updateSettings(Settings settings) = 0;
    // The one entry of every preparation request, which decides how the
    // meeting is prepared.
    virtual void prepare(const Event& event, bool refresh, bool background) = 0;
    // The one-line message under the prep panel.
    virtual void setPrepMessage(QString message) = 0;
    // Opens the settings window at its meeting-prep page.
    virtual void openMeetingPrepSettings() = 0;
};

} // namespace tarnwick
