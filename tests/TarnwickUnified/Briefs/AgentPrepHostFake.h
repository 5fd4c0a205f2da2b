/*
 * Answers the agent lifecycle from public fields that a test sets, and notes what it is told in
 * counters and lists that the test reads afterwards. Questions return a field or a fixed value,
 * and the optional failure fields make the matching task fail. Apart from the coordinator, which
 * is built on first use from the agent and cache held at that moment, no real service stands
 * behind it.
 */
#pragma once

#include "Briefs/AgentPrepHost.h"
#include "Briefs/MeetingPrepCoordinator.h"
#include "Briefs/MemoryPrepCache.h"

#include <functional>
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
    // What a load returns. A save is appended to saves and leaves this untouched, so a later read
    // still gives what the test put here.
    std::vector<ContextProfile> saved;
    std::vector<std::vector<ContextProfile>> saves;
    int settingsOpened = 0;
    std::shared_ptr<PrepCaching> cache = std::make_shared<MemoryPrepCache>();
    std::shared_ptr<AgentPreparing> agent;
    // The clock stands still until a test assigns another time.
    Instant now = Instant::fromUnixSeconds(1773392400); // 2026-03-13T09:00:00Z
    std::uint64_t revision = 1;
    int panelShown = 0;
    Participation participation = Participation::unknown;
    // Called as the saved context is read, once per read.
    std::function<void()> onContextRead;
    std::optional<AgentPrepFailure> runtimeFailure;
    std::unique_ptr<MeetingPrepCoordinator> made;

    void raiseAdaptiveGeneration() override { ++adaptiveGeneration; }
    // Like the settings, the eligible list and the panel meeting, this is a reference to the field
    // itself, so a change made by the test shows through it at once.
    const std::optional<PrepArtifactV2>& adaptiveArtifact() const override { return artifact; }
    const Settings& settings() const override { return currentSettings; }
    const std::vector<Event>& eligibleEvents() override { return eligible; }
    // Depends on the calendar alone: an event in calendar "work" gives "binding:work", and moving
    // its start leaves that unchanged.
    QString preparationBinding(const Event& event) const override { return "binding:" + event.calendarID; }
    const std::optional<Event>& prepEvent() const override { return panelEvent; }
    std::vector<ContextProfile> savedProfiles() override { return saved; }
    bool saveProfiles(const std::vector<ContextProfile>& profiles) override
    {
        saves.push_back(profiles);
        return true;
    }
    Instant currentDate() const override { return now; }
    QTimeZone timeZone() const override { return QTimeZone::utc(); }
    std::uint64_t calendarPreparationRevision() const override { return revision; }
    int adaptiveCleared = 0;
    // Opening the panel also makes the event the panel's meeting, which prepEvent reports from
    // then on. The unnamed flag has no effect here.
    void showPrepPanel(const Event& event, bool, bool clearAdaptive) override
    {
        panelEvent = event;
        ++panelShown;
        adaptiveCleared += clearAdaptive ? 1 : 0;
    }
    QCoro::Task<Result<Participation, AgentPrepFailure>> refreshMeetingContextSnapshot(Event) override
    {
        // Runs before the participation is read, so a hook may change the role, or the calendar,
        // in the middle of a read and the answer will include it.
        if (onContextRead)
            onContextRead();
        co_return participation;
    }
    Result<AgentEnvironmentMap, AgentPrepFailure> agentEnvironment(const ContextProfile&) override
    {
        return AgentEnvironmentMap{{"PATH", "/usr/bin:/bin"}};
    }
    QCoro::Task<Result<void, AgentPrepFailure>> checkRuntime(ContextProfile, AgentEnvironmentMap) override
    {
        if (runtimeFailure)
            co_return Failure{*runtimeFailure};
        co_return Success{};
    }
    MeetingPrepCoordinator& coordinator() override
    {
        // Built once and then kept: a cache or agent assigned after the first call does not reach
        // it. The agent is null unless a test sets one.
        if (!made)
            made = std::make_unique<MeetingPrepCoordinator>(agent, cache, nullptr);
        return *made;
    }
    // The briefs adopted as adaptive preparations, with their plans.
    std::vector<std::pair<ValidatedBrief, CompiledPrepPlan>> adopted;
    std::optional<AgentPrepFailure> adoptionFailure;
    QCoro::Task<Result<void, AgentPrepFailure>> adoptResearchedBrief(ValidatedBrief brief, CompiledPrepPlan plan, Event) override
    {
        // Checked first, so a refused adoption leaves nothing in adopted.
        if (adoptionFailure)
            co_return Failure{*adoptionFailure};
        adopted.emplace_back(std::move(brief), std::move(plan));
        co_return Success{};
    }
    void openMeetingPrepSettings() override { ++settingsOpened; }
    void setPrepMessage(QString message) override { prepMessage = std::move(message); }
    bool briefsOn = false;
    std::vector<QString> prepared; // ids handed to the entry, in order
    // What the entry does with a request; none: nothing.
    std::function<void(const Event&, bool refresh, bool background)> entry;
    bool meetingBriefsEnabled() override { return briefsOn; }
    void updateSettings(Settings settings) override { currentSettings = std::move(settings); }
    void prepare(const Event& event, bool refresh, bool background) override
    {
        // Noted before the hook runs, so the hook already finds its own request in the list.
        prepared.push_back(event.id);
        if (entry)
            entry(event, refresh, background);
    }
    QString prepMessage;
};

} // namespace tarnwick::testing
