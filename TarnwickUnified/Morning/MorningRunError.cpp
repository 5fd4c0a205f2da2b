#include "Morning/MorningRunError.h"

#include "AssistantRuntimes/BriefCLIProvider.h"
#include "AssistantRuntimes/TransientFailure.h"

namespace tarnwick {

namespace {

struct Sentence {
    QString operator()(MorningCancelled) const { return QStringLiteral("The operation was cancelled."); }
    QString operator()(const MorningFailure& failure) const { return failure.description(); }
    QString operator()(const ContextRepositoryError& error) const { return describe(error); }
    QString operator()(const BriefRunFailure& error) const { return briefProviderFailure(error).message; }
};

struct Kind {
    QString operator()(MorningCancelled) const { return QStringLiteral("MorningCancelled"); }
    QString operator()(const MorningFailure&) const { return QStringLiteral("MorningFailure.invalid"); }
    QString operator()(const ContextRepositoryError& error) const
    {
        if (const auto* own = std::get_if<MeetingContextError>(&error))
            return QStringLiteral("MeetingContextError.") + rawText(*own);
        return QStringLiteral("ContextRepositoryError");
    }
    QString operator()(const BriefRunFailure& error) const
    {
        if (const auto* research = std::get_if<BriefResearchFailure>(&error))
            return QStringLiteral("BriefResearchFailure.") + research->code;
        if (const auto* agent = std::get_if<AgentPrepFailure>(&error))
            return QStringLiteral("AgentPrepFailure.") + rawText(*agent);
        if (const auto* block = std::get_if<AssistantCallBlock>(&error))
            return QStringLiteral("AssistantCallBlock.") + rawText(block->reason);
        return QStringLiteral("BriefRunFailure");
    }
};

} // namespace

QString describe(const MorningRunError& error) { return std::visit(Sentence{}, error); }

QString reflect(const MorningRunError& error) { return std::visit(Kind{}, error) + QStringLiteral(": ") + describe(error); }

bool isCancellation(const MorningRunError& error)
{
    if (std::holds_alternative<MorningCancelled>(error))
        return true;
    const auto* store = std::get_if<ContextRepositoryError>(&error);
    return store && std::holds_alternative<ContextOperationCancelled>(*store);
}

MorningRunError morningError(ContextRepositoryError error)
{
    if (std::holds_alternative<ContextOperationCancelled>(error))
        return MorningCancelled{};
    if (auto* failure = std::get_if<MorningFailure>(&error))
        return std::move(*failure);
    return error;
}

DiagnosticCause diagnosticCause(const MorningRunError& error)
{
    if (const auto* run = std::get_if<BriefRunFailure>(&error))
        return tarnwick::diagnosticCause(*run);
    return std::monostate{};
}

PersistenceOutcome persistenceOutcome(const Result<void, MorningRunError>& result)
{
    if (result)
        return Success{};
    return Failure{PersistenceFailure{describe(result.error())}};
}

} // namespace tarnwick
