#include "Briefs/FakeAgentPreparation.h"

#include "OnDevice/OnDeviceAlarms.h"
#include "PreparationContract/BriefCandidate.h"

#include <utility>

namespace tarnwick {

namespace {

const QString syntheticBriefResource = QStringLiteral("synthetic-brief");
const QString syntheticBriefSummary = QStringLiteral("Review the selected synthetic meeting and confirm the prior follow-up.");

AgentPreparing::Outcome syntheticPreparationFailure(AgentAdapterError error)
{
    return Failure{GuardedCallError<AgentAdapterError>(std::in_place_index<2>, std::move(error))};
}

// As the adapter reads its contract resources: a missing one is the
// preparation failure itself, an unreadable one keeps its file error.
AgentAdapterError syntheticResourceError(const PrepContract::ResourceError& error)
{
    if (const auto* failure = std::get_if<AgentPrepFailure>(&error.error))
        return AgentAdapterError{*failure};
    return AgentAdapterError{error};
}

} // namespace

QCoro::Task<AgentPreparing::Outcome> FakeAgentPreparation::prepare(PrepRequest request, ContextProfile profile, AgentEnvironmentMap,
                                                                   AgentStreamCollector::Progress progress, std::stop_token stop)
{
    const std::chrono::milliseconds delay = m_delay;

    // 1. The one progress line.
    if (progress)
        co_await progress(QStringLiteral("Preparing with ") + enumTitle(profile.provider) + QStringLiteral(" · synthetic demo"));

    // 2. The simulated run, on the clock that keeps counting through a
    // suspend; a stop ends it as the adapter reports a stopped agent.
    BootTimeAlarms alarms;
    if (!co_await onDeviceSleep(alarms, delay, stop))
        co_return syntheticPreparationFailure(AgentAdapterError{AgentPrepFailure::cancelled});

    // 3. The bundled brief.
    auto bytes = PrepContract::resource(syntheticBriefResource, QStringLiteral("json"));
    if (!bytes)
        co_return syntheticPreparationFailure(syntheticResourceError(bytes.error()));
    auto decoded = json::decode<BriefCandidate>(std::string_view(bytes->constData(), std::size_t(bytes->size())));
    if (!decoded)
        co_return syntheticPreparationFailure(AgentAdapterError{AgentStreamError{decoded.error()}});
    BriefCandidate candidate = *std::move(decoded);

    // 4. The summary, and 5. the first source dated to the meeting's day.
    candidate.summary.text = syntheticBriefSummary;
    if (candidate.sources.empty())
        co_return syntheticPreparationFailure(AgentAdapterError{AgentPrepFailure::malformed});
    candidate.sources.front().record_date = request.meeting.start.left(10);

    // 6. The answer bytes.
    auto encoded = json::encode(candidate);
    if (!encoded)
        co_return syntheticPreparationFailure(AgentAdapterError{AgentStreamError{encoded.error()}});

    // 7. What a real run would have observed for that brief.
    EvidenceLedger evidence;
    evidence.observedURLs.insert(notesLink);
    evidence.observedSourceIDs.insert(QStringLiteral("work-notes"));
    evidence.unavailable.insert(QStringLiteral("work-documents"));

    // 8. The answer.
    co_return AgentParsedResult{.data = QByteArray::fromStdString(*encoded), .sessionID = sessionID, .evidence = std::move(evidence)};
}

} // namespace tarnwick
