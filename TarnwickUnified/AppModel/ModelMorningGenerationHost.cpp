/*
 * Answers the morning generation by forwarding to the app model and, where the model runs the real
 * brief feature, to that feature. The brief lookups cast anew per call, and with another
 * implementation they fall back to a neutral answer such as an empty writer order or no plan.
 * Failures of the plan and of the key authorization are translated to MorningRunError here. The
 * coroutines read the model before their first suspension and work on their own locals afterwards.
 */
#include "AppModel/ModelMorningGenerationHost.h"

#include "AppModel/AppModel.h"
#include "AppModel/MeetingContextFeatures.h"
#include "AppModel/MorningShortcutModel.h"
#include "AppModel/PreparationLifecycle.h"
#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "Briefs/BriefFeature.h"
#include "ContextStore/NativeContextKeys.h"

#include <type_traits>
#include <variant>

namespace tarnwick {

namespace {

// The meeting briefs' own state, when the model runs the real feature.
BriefFeature* generationBriefs(AppModel& model) { return dynamic_cast<BriefFeature*>(&model.briefFeature()); }

// The store's failure reaches this far as its sentence only, so it stays
// one; the store's own stop already arrives as the briefs' cancellation.
MorningRunError generationPlanError(const BriefContextError& error)
{
    // A kind of error not named here ends in the last branch, so it has to be something
    // BriefRunFailure can be built from.
    return std::visit(
        [](const auto& failure) -> MorningRunError {
            using Failed = std::decay_t<decltype(failure)>;
            // The decay matters: failure is a const reference, and without stripping that no
            // comparison would match and a cancellation would be reported as a failure.
            if constexpr (std::is_same_v<Failed, BriefContextCancelled>)
                return MorningCancelled{};
            else if constexpr (std::is_same_v<Failed, ContextStoreFailure>)
                return MorningFailure{failure.description};
            else
                return BriefRunFailure{failure};
        },
        error);
}

// The keyring's error keeps its detailed text; the rest are the store's.
MorningRunError generationKeyError(const ContextKeyError& error)
{
    if (std::holds_alternative<KeyRequestCancelled>(error))
        return MorningCancelled{};
    if (const auto* access = std::get_if<NativeContextKeyAccessError>(&error))
        return MorningFailure{access->description()};
    // std::get throws when the variant holds another alternative, so a new kind of key error needs
    // its own branch above.
    return ContextRepositoryError{std::get<MeetingContextError>(error)};
}

} // namespace

std::int64_t ModelMorningGenerationHost::calendarPreparationRevision() const
{
    return m_model.preparationLifecycle().calendarRevision();
}
std::vector<Event> ModelMorningGenerationHost::morningBriefEvents() const { return m_model.morningShortcut().briefEvents(); }

std::vector<BriefWriter> ModelMorningGenerationHost::writerOrder(const BriefConfiguration& configuration) const
{
    const BriefFeature* feature = generationBriefs(m_model);
    // The reason passed is the manual one whatever started the run, because this call is not told.
    return feature ? feature->writerOrder(configuration, PreparationRequest::manualReason, std::nullopt) : std::vector<BriefWriter>();
}
BriefCLI ModelMorningGenerationHost::briefCLI(BriefWriter writer) const
{
    if (const BriefFeature* feature = generationBriefs(m_model))
        return feature->briefCLI(writer);
    // Without the real feature the result names the writer and leaves the other fields at their
    // defaults.
    BriefCLI bare;
    bare.writer = writer;
    return bare;
}
std::optional<BriefReadiness> ModelMorningGenerationHost::readiness(BriefWriter writer) const
{
    const BriefFeature* feature = generationBriefs(m_model);
    if (!feature)
        return std::nullopt;
    const auto& found = feature->readiness();
    const auto entry = found.find(writer);
    // Empty means either that there is no real feature or that this writer has no entry yet; the
    // caller cannot tell them apart. The entry is copied out, so later changes to the map do not
    // reach the caller.
    return entry != found.end() ? std::optional(entry->second) : std::nullopt;
}
QCoro::Task<BriefReadiness> ModelMorningGenerationHost::checkConnection(BriefWriter writer, bool force,
    std::optional<QUuid> morningPermit)
{
    // Goes through the general brief interface, so it needs no cast and no fallback.
    return m_model.briefFeature().checkConnection(writer, force, morningPermit);
}
// A missing guard refuses as the meeting briefs' own reservation does.
Result<std::optional<QUuid>, AssistantCallBlock> ModelMorningGenerationHost::reserveMorningRun(const QTimeZone& zone, bool strict,
    bool manual)
{
    const auto guard = m_model.agentServices().callGuard;
    if (!guard)
        return Failure{AssistantCallBlock{.reason = AssistantCallBlock::Reason::storage}};
    // The result has two layers: a success may still carry no permit, so check for failure first
    // and then for the id.
    return guard->reserveMorningRun(zone, strict, manual);
}

QCoro::Task<Result<std::optional<MeetingPreparationPlan>, MorningRunError>> ModelMorningGenerationHost::preparationPlan(
    Event occurrence, std::stop_token stop)
{
    // Three outcomes leave this method: a success without a plan when the real feature is absent,
    // a failure with the translated error, or a success holding the plan.
    BriefFeature* feature = generationBriefs(m_model);
    if (!feature)
        co_return std::optional<MeetingPreparationPlan>();
    auto reading = feature->currentPreparationPlan(std::move(occurrence), std::move(stop));
    auto plan = co_await std::move(reading);
    if (!plan)
        co_return Failure{generationPlanError(plan.error())};
    co_return std::optional<MeetingPreparationPlan>(std::move(plan).value());
}
QCoro::Task<Result<void, MorningRunError>> ModelMorningGenerationHost::authorizeContext(QUuid owner, std::stop_token stop)
{
    // Started before the first suspension, so the model is not needed again once the key request
    // is waiting.
    auto authorizing = m_model.meetingContext().keys().authorize(owner, std::move(stop));
    auto authorized = co_await std::move(authorizing);
    if (!authorized)
        co_return Failure{generationKeyError(authorized.error())};
    co_return Success{};
}
QCoro::Task<> ModelMorningGenerationHost::recordDiagnostic(DiagnosticCause cause, BriefWriter writer)
{
    // The feature pointer is not used after the await, since the feature may have gone by then.
    BriefFeature* feature = generationBriefs(m_model);
    if (!feature)
        co_return;
    // Named first: a temporary inside an awaited expression is destroyed twice by the supported compiler.
    auto recording = feature->recordDiagnostic(std::move(cause), writer, QStringLiteral("morning"));
    co_await std::move(recording);
}
void ModelMorningGenerationHost::updateMorningBoundary() { m_model.morningShortcut().update(); }

} // namespace tarnwick
