/*
 * Folds briefs-folder errors into the variant a preparation run fails with, then reads that
 * variant back as a sentence or as a diagnostic cause.
 */
#include "Briefs/PreparationFailure.h"

#include "Support/Overloaded.h"

namespace tarnwick {

PreparationFailure preparationFailure(const BriefStorageError& error)
{
    if (const auto* brief = std::get_if<BriefError>(&error)) {
        // Must be singled out here: a `BriefError::cancelled` left in the variant would not
        // compare equal to `PreparationCancelled`. `BriefError::storage` passes through as itself,
        // not as a `PreparationStorageFailure`.
        if (*brief == BriefError::cancelled)
            return PreparationCancelled{};
        return *brief;
    }
    // Only the text survives, so `diagnosticCause` later has no typed error to give for it.
    return PreparationStorageFailure{describe(error)};
}

QString describe(const PreparationFailure& failure, const QLocale& locale, const QTimeZone& zone)
{
    // With no catch-all, an alternative that no handler accepts stops the build. Locale and zone
    // matter only to the call block.
    return std::visit(Overloaded{
                          [](const PreparationCancelled&) { return errorDescription(BriefError::cancelled); },
                          [&](const AssistantCallBlock& block) { return block.errorDescription(locale, zone); },
                          [](BriefError error) { return errorDescription(error); },
                          [](const BriefResearchFailure& research) { return research.errorDescription(); },
                          [](const BriefManagedPolicyFailure& policy) { return policy.description(); },
                          [](AgentPrepFailure agent) { return message(agent); },
                          [](const PreparationStorageFailure& storage) { return storage.description; },
                          [](const PreparationWriterFailure& writer) { return writer.description; },
                      },
        failure);
}

DiagnosticCause diagnosticCause(const PreparationFailure& failure)
{
    // Call blocks, storage and writer failures reach the generic handler and give an empty cause;
    // a newly added alternative would too, without a build error.
    return std::visit(Overloaded{
                          [](const PreparationCancelled&) -> DiagnosticCause { return BriefError::cancelled; },
                          [](const BriefResearchFailure& research) -> DiagnosticCause { return research; },
                          [](AgentPrepFailure agent) -> DiagnosticCause { return agent; },
                          [](const BriefManagedPolicyFailure& policy) -> DiagnosticCause { return policy; },
                          [](BriefError error) -> DiagnosticCause { return error; },
                          [](const auto&) -> DiagnosticCause { return std::monostate{}; },
                      },
        failure);
}

} // namespace tarnwick
