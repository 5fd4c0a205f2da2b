/*
 * Turns an error into its sentence, tells a stop from a real failure, and converts the guard's
 * error type into the operations' own.
 */
#include "OnDevice/IntelligenceFailure.h"

#include "Support/Overloaded.h"

namespace tarnwick {

QString describe(const IntelligenceError& error)
{
    // There is no catch-all, so a new alternative needs its own sentence here before this
    // compiles.
    return std::visit(Overloaded{
                          [](IntelligenceFailure failure) { return enumTitle(failure); },
                          [](const AssistantCallBlock& block) { return block.errorDescription(); },
                          [](GuardedCallCancelled) { return QStringLiteral("Cancelled."); },
                          [](const LanguageModelError& model) { return model.description(); },
                      },
                      error);
}

bool isCancellation(const IntelligenceError& error)
{
    if (std::holds_alternative<GuardedCallCancelled>(error))
        return true;
    const auto* model = std::get_if<LanguageModelError>(&error);
    return model && model->kind == LanguageModelError::Kind::cancelled;
}

IntelligenceError intelligenceError(GuardedCallError<LanguageModelError> error)
{
    // Each alternative moves across by type, so IntelligenceError must accept everything the
    // guard's error can hold.
    return std::visit([](auto&& value) -> IntelligenceError { return std::move(value); }, std::move(error));
}

} // namespace tarnwick
