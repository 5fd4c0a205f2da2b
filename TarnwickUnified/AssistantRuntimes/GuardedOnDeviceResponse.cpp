#include "AssistantRuntimes/GuardedOnDeviceResponse.h"

#include <functional>

namespace tarnwick {

QCoro::Task<GuardedOnDeviceResult> guardedOnDeviceResponse(LiveAssistantCallGuard& guard, LanguageModelSession& session, QString prompt,
                                                           GenerationSchema schema, GenerationOptions options, std::stop_token caller)
{
    // The operation and the running call are named locals: a temporary
    // holding them inside the awaited expression is destroyed twice by GCC 12.
    std::function<QCoro::Task<Result<GeneratedContent, LanguageModelError>>(std::stop_token)> respond
        = [&session, prompt = std::move(prompt), schema = std::move(schema), options](std::stop_token stop) {
              return session.respond(prompt, schema, options, stop);
          };
    QCoro::Task<GuardedOnDeviceResult> running
        = guard.run<GeneratedContent, LanguageModelError>(AssistantCallPool::onDevice, std::nullopt, std::nullopt, std::move(respond), caller);
    GuardedOnDeviceResult result = co_await std::move(running);
    co_return result;
}

} // namespace tarnwick
