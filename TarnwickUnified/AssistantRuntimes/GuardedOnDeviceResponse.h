#pragma once

#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "AssistantRuntimes/OnDeviceLanguageModel.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <stop_token>

namespace tarnwick {

template <>
struct GuardedCallCancellation<LanguageModelError> {
    static bool test(const LanguageModelError& error) { return error.kind == LanguageModelError::Kind::cancelled; }
};

using GuardedOnDeviceResult = Result<GeneratedContent, GuardedCallError<LanguageModelError>>;

// The one way an on-device answer is asked for: the session's structured
// response to `prompt`, with `schema` included in the prompt, run as a call
// of the guard's on-device pool without permits. The session and the guard
// must outlive the task.
QCoro::Task<GuardedOnDeviceResult> guardedOnDeviceResponse(LiveAssistantCallGuard& guard, LanguageModelSession& session, QString prompt,
                                                           GenerationSchema schema, GenerationOptions options, std::stop_token caller = {});

} // namespace tarnwick
