#pragma once

#include "AssistantRuntimes/AgentServices.h"
#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "AssistantRuntimes/OnDeviceLanguageModel.h"
#include "OnDevice/IntelligenceFailure.h"
#include "OnDevice/OnDeviceAlarms.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <stop_token>

namespace tarnwick {

// What every on-device operation works with: the model, the process's call
// guard and the alarms of its time limits. Operations copy it into their
// frames, so a request outlives neither its model nor its guard even when
// the object that started it is gone. Main thread.
struct OnDeviceAccess {
    std::shared_ptr<OnDeviceLanguageModel> model;
    // None when the guard could not be made: every request is then refused
    // with the guard's storage block, as a ledger that cannot be saved does.
    std::shared_ptr<LiveAssistantCallGuard> guard;
    std::shared_ptr<OnDeviceAlarms> alarms;

    // The program's: `model` with the boot-time alarms.
    static OnDeviceAccess make(std::shared_ptr<OnDeviceLanguageModel> model, std::shared_ptr<LiveAssistantCallGuard> guard);
    // The program's model behind the program's call guard.
    static OnDeviceAccess of(const AgentServices& agents);

    // The model can be asked now; never starts it.
    bool available() const;
    QString statusText() const;

    // One structured answer through the guard's on-device pool: the session
    // must outlive the task.
    QCoro::Task<IntelligenceResult<GeneratedContent>> respond(LanguageModelSession& session, QString prompt, GenerationSchema schema,
                                                               GenerationOptions options, std::stop_token stop = {}) const;
};

} // namespace tarnwick
