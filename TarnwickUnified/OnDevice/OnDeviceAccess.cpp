/*
 * Bundles the model with the call guard and sends structured requests through that guard, turning
 * its failures into the error type that the on-device operations share. Availability and status
 * are asked of the model afresh on each call, and a null model counts as unavailable.
 */
#include "OnDevice/OnDeviceAccess.h"

#include "AssistantRuntimes/GuardedOnDeviceResponse.h"
#include "OnDevice/OnDeviceStatus.h"

namespace tarnwick {

OnDeviceAccess OnDeviceAccess::make(std::shared_ptr<OnDeviceLanguageModel> model, std::shared_ptr<LiveAssistantCallGuard> guard)
{
    return {.model = std::move(model), .guard = std::move(guard), .alarms = std::make_shared<BootTimeAlarms>()};
}

OnDeviceAccess OnDeviceAccess::of(const AgentServices& agents)
{
    return make(agents.onDeviceModel, agents.callGuard);
}

bool OnDeviceAccess::available() const
{
    return model && model->availability().available();
}

QString OnDeviceAccess::statusText() const
{
    return onDeviceAvailabilityStatusText(model ? model->availability()
                                                : LanguageModelAvailability{.unavailable = LanguageModelUnavailability::other});
}

QCoro::Task<IntelligenceResult<GeneratedContent>> OnDeviceAccess::respond(LanguageModelSession& session, QString prompt,
                                                                           GenerationSchema schema, GenerationOptions options,
                                                                           std::stop_token stop) const
{
    // The frame takes its own reference before it first suspends, and no member is read after this
    // line, so the guard stays alive even if this object goes away during the call.
    std::shared_ptr<LiveAssistantCallGuard> held = guard;
    if (!held)
        co_return Failure{IntelligenceError{AssistantCallBlock{.reason = AssistantCallBlock::Reason::storage, .pool = AssistantCallPool::onDevice}}};
    auto answered = co_await guardedOnDeviceResponse(*held, session, std::move(prompt), std::move(schema), options, stop);
    if (!answered)
        co_return Failure{intelligenceError(answered.error())};
    co_return std::move(*answered);
}

} // namespace tarnwick
