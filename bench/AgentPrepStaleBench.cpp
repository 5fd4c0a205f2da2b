// Whether the agent brief the prep panel shows is out of date, asked at every
// redraw of the panel, for a meeting of 30 guests with a 16 KiB description:
// it should cost within 1.5x of one preparation key of that meeting, which it
// computes once, measured in the same run.
//
// goal: BM_AgentPrepIsStale within 1.5x of BM_PrepContractKey

#include "Briefs/AgentFeatureState.h"
#include "Briefs/AgentLifecycle.h"
#include "PreparationContract/PrepContract.h"
#include "TarnwickUnified/Briefs/AgentPrepHostFake.h"
#include "TestSupport/SyntheticPreparation.h"

#include <benchmark/benchmark.h>

using namespace tarnwick;

namespace {

Event staleBenchMeeting()
{
    Event meeting = tarnwick::testing::syntheticMeeting();
    QString description;
    while (description.size() < 16 * 1024)
        description += QStringLiteral("Agenda line with a link https://notes.example.com/item and some words to read. ");
    meeting.detail = description.left(16 * 1024);
    QList<Attendee> guests;
    for (int i = 0; i < 30; ++i) {
        guests.push_back(Attendee{.id = QStringLiteral("guest-%1").arg(i),
            .name = QStringLiteral("Guest Number %1").arg(i),
            .email = QStringLiteral("guest%1@example.com").arg(i)});
    }
    meeting.attendees = std::move(guests);
    return meeting;
}

// A panel showing the brief made for its meeting, among a day of meetings.
struct StaleBenchRoom {
    AgentFeatureState state;
    tarnwick::testing::AgentPrepHostFake host;
    AgentLifecycle lifecycle{state, host};
    Event meeting = staleBenchMeeting();
    ContextProfile profile = tarnwick::testing::syntheticContextProfile(PrepAssistant::claude);

    StaleBenchRoom()
    {
        host.currentSettings.prepAssistant = PrepAssistant::claude;
        for (int i = 0; i < 12; ++i) {
            Event other = tarnwick::testing::syntheticMeeting(meeting.start + 3600 * (i + 1));
            other.id = QStringLiteral("other-%1").arg(i);
            host.eligible.push_back(other);
        }
        host.eligible.push_back(meeting);
        host.panelEvent = meeting;
        state.setAgentProfiles({profile});
        ValidatedBrief brief;
        brief.participation = Participation::unknown;
        brief.cacheKey = *PrepContract::key(meeting, host.preparationBinding(meeting), profile, Participation::unknown);
        state.setAgentBrief(brief);
    }
};

void BM_PrepContractKey(benchmark::State& state)
{
    StaleBenchRoom room;
    const QString binding = room.host.preparationBinding(room.meeting);
    for (auto _ : state)
        benchmark::DoNotOptimize(PrepContract::key(room.meeting, binding, room.profile, Participation::unknown));
}
BENCHMARK(BM_PrepContractKey)->Unit(benchmark::kMicrosecond);

void BM_AgentPrepIsStale(benchmark::State& state)
{
    StaleBenchRoom room;
    if (room.lifecycle.isStale()) {
        state.SkipWithError("the brief should be current");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(room.lifecycle.isStale());
}
BENCHMARK(BM_AgentPrepIsStale)->Unit(benchmark::kMicrosecond);

} // namespace
