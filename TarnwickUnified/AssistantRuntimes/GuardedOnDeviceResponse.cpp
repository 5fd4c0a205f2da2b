#include "AssistantRuntimes/GuardedOnDeviceResponse.h"

#include <functional>

namespace tarnwick {

QCoro::Task<GuardedOnDeviceResult> guardedOnDeviceResponse(LiveAssistantCallGuard& guard, LanguageModelSession& session, QString prompt,
                                                           GenerationSchema schema, GenerationOptions options, std::stop_token caller)
{
    // The operation and the task are locals: GCC 12 destroys a temporary
    // of an awaited expression twice, which freed the schema's choices.
    std::function<QCoro::Task<Result<GeneratedContent, LanguageModelError>>(std::stop_token)> operation =
        [&session, prompt = std::move(prompt), schema = std::move(schema), options](std::stop_token stop) {
            return session.respond(prompt, schema, options, stop);
        };
    auto call = guard.run<GeneratedContent, LanguageModelError>(AssistantCallPool::onDevice, std::nullopt, std::nullopt,
                                                                std::move(operation), caller);
    GuardedOnDeviceResult result = co_await std::move(call);
    co_return result;
}

} // namespace tarnwick
