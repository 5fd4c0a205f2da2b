/*
 * Sorts the failure of a morning operation into what callers need: a sentence for the user, a
 * details line, and yes or no answers about cancelling, waiting or repairing. The two text
 * functions visit the error variant, and the details line ends with the user's sentence. The
 * predicates build on each other: an interruption starts from a cancellation, and a repair finding
 * is refused for whatever counts as an interruption or as transient. Store and assistant errors
 * are variants themselves, so most tests look two levels deep.
 */
#include "Morning/MorningRunError.h"

#include "AssistantRuntimes/BriefCLIProvider.h"
#include "AssistantRuntimes/TransientFailure.h"
#include "Support/Iso8601.h"

namespace tarnwick {

namespace {

struct Sentence {
    QString operator()(MorningCancelled) const { return QStringLiteral("The operation was cancelled."); }
    QString operator()(const MorningFailure& failure) const { return failure.description(); }
    QString operator()(const ContextRepositoryError& error) const { return describe(error); }
    QString operator()(const BriefRunFailure& error) const { return briefProviderFailure(error).message; }
};

// A text field as the details show it: quoted, quotes inside escaped.
QString runErrorQuotedField(const QString& text)
{
    // Backslashes are doubled first, because the quote step adds backslashes of its own that must
    // stay single. The text a"b\c becomes "a\"b\\c" with its outer quotes.
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

// The error's type and its fields; the sentence follows it in `reflect`.
struct Kind {
    QString operator()(MorningCancelled) const { return QStringLiteral("MorningCancelled"); }
    QString operator()(const MorningFailure&) const { return QStringLiteral("MorningFailure.invalid"); }
    QString operator()(const ContextRepositoryError& error) const
    {
        // An alternative without a branch of its own, such as the store's cancellation, falls
        // through to the plain type name.
        if (const auto* own = std::get_if<MeetingContextError>(&error))
            return QStringLiteral("MeetingContextError.") + rawText(*own);
        if (const auto* brief = std::get_if<BriefError>(&error))
            return QStringLiteral("BriefError.") + rawText(*brief);
        return QStringLiteral("ContextRepositoryError");
    }
    QString operator()(const BriefRunFailure& error) const
    {
        // The four texts go into one `arg` call, which replaces all places in a single pass;
        // chained calls would also replace a %2 that happens to stand inside the code text.
        if (const auto* research = std::get_if<BriefResearchFailure>(&error))
            return QStringLiteral("BriefResearchFailure(code: %1, stage: %2, summary: %3, counts: %4)")
                .arg(runErrorQuotedField(research->code), runErrorQuotedField(research->stage), runErrorQuotedField(research->summary),
                    runErrorQuotedField(research->counts));
        if (const auto* agent = std::get_if<AgentPrepFailure>(&error))
            return QStringLiteral("AgentPrepFailure.") + rawText(*agent);
        if (const auto* brief = std::get_if<BriefError>(&error))
            return QStringLiteral("BriefError.") + rawText(*brief);
        if (const auto* block = std::get_if<AssistantCallBlock>(&error)) {
            QString fields = QStringLiteral("reason: ") + rawText(block->reason) + QStringLiteral(", pool: ") + rawText(block->pool);
            if (block->until)
                fields += QStringLiteral(", until: ") + Iso8601::text(*block->until);
            return QStringLiteral("AssistantCallBlock(") + fields + u')';
        }
        return QStringLiteral("BriefRunFailure");
    }
};

} // namespace

QString describe(const MorningRunError& error) { return std::visit(Sentence{}, error); }

QString reflect(const MorningRunError& error) { return std::visit(Kind{}, error) + QStringLiteral(": ") + describe(error); }

bool isCancellation(const MorningRunError& error)
{
    // Only the task's and the store's own cancellation count here. A cancelled brief or agent call
    // is left to `isInterruption`.
    if (std::holds_alternative<MorningCancelled>(error))
        return true;
    const auto* store = std::get_if<ContextRepositoryError>(&error);
    return store && std::holds_alternative<ContextOperationCancelled>(*store);
}

MorningRunError morningError(ContextRepositoryError error)
{
    // Lifts what the outer variant can say itself out of the store's error, so a morning sentence
    // is found at the top level and not one level down.
    if (std::holds_alternative<ContextOperationCancelled>(error))
        return MorningCancelled{};
    if (auto* failure = std::get_if<MorningFailure>(&error))
        return std::move(*failure);
    return error;
}

bool isInterruption(const MorningRunError& error)
{
    if (isCancellation(error))
        return true;
    // Generic because the store's error and the assistant's are different variants that can both
    // hold a `BriefError`.
    const auto briefCancelled = [](const auto& failure) {
        const auto* brief = std::get_if<BriefError>(&failure);
        return brief && *brief == BriefError::cancelled;
    };
    if (const auto* store = std::get_if<ContextRepositoryError>(&error))
        return briefCancelled(*store);
    if (const auto* run = std::get_if<BriefRunFailure>(&error)) {
        const auto* agent = std::get_if<AgentPrepFailure>(run);
        return (agent && *agent == AgentPrepFailure::cancelled) || briefCancelled(*run);
    }
    return false;
}

bool isTransient(const MorningRunError& error)
{
    const auto* run = std::get_if<BriefRunFailure>(&error);
    return run && isTransientFailure(*run);
}

bool isRepairFinding(const MorningRunError& error)
{
    // Must come first: a cancelled `BriefError` would pass the last test below, which turns away
    // only `policy`.
    if (isInterruption(error) || isTransient(error))
        return false;
    const auto* run = std::get_if<BriefRunFailure>(&error);
    // What is left here is a morning sentence or a store error that was not cancelled.
    if (!run)
        return true;
    if (std::holds_alternative<AssistantCallBlock>(*run) || std::holds_alternative<BriefResearchFailure>(*run)
        || std::holds_alternative<AgentPrepFailure>(*run))
        return false;
    const auto* brief = std::get_if<BriefError>(run);
    return !(brief && *brief == BriefError::policy);
}

DiagnosticCause diagnosticCause(const MorningRunError& error)
{
    // Only the assistant's failure has a cause to pass on; the others give the empty alternative.
    if (const auto* run = std::get_if<BriefRunFailure>(&error))
        return tarnwick::diagnosticCause(*run);
    return std::monostate{};
}

PersistenceOutcome persistenceOutcome(const Result<void, MorningRunError>& result)
{
    // Only the sentence is kept, so the kind of error cannot be recovered from the outcome.
    if (result)
        return Success{};
    return Failure{PersistenceFailure{describe(result.error())}};
}

} // namespace tarnwick
