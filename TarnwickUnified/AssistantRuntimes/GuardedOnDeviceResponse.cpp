#include "AssistantRuntimes/GuardedOnDeviceResponse.h"

namespace tarnwick {

QCoro::Task<GuardedOnDeviceResult> guardedOnDeviceResponse(LiveAssistantCallGuard& guard, LanguageModelSession& session, QString prompt,
                                                           GenerationSchema schema, GenerationOptions options, std::stop_token caller)
{
    co_return co_await guard.run<GeneratedContent, LanguageModelError>(
        AssistantCallPool::onDevice, std::nullopt, std::nullopt,
        [&session, prompt = std::move(prompt), schema = std::move(schema), options](std::stop_token stop) {
            return session.respond(prompt, schema, options, stop);
        },
        caller);
}

} // namespace tarnwick
