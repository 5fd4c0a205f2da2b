/*
 * Adapts the on-device brief writer to the provider interface. generate wraps the caller's
 * progress callback in a coroutine, awaits generateRun and translates its failure; generateRun
 * sends one progress line, awaits the whole draft and returns it as the body. generate passes no
 * stop token, so a caller that needs to cancel uses generateRun.
 */
#include "OnDevice/OnDeviceBriefProvider.h"

namespace tarnwick {

namespace {

// Brief errors and cancellations carry a BriefError; a guard's block and other model errors carry
// only their sentence.
struct OnDeviceBriefFailureOf {
    BriefProviderFailure operator()(BriefError error) const { return BriefProviderFailure::of(error); }
    BriefProviderFailure operator()(const AssistantCallBlock& block) const { return {block.errorDescription(), std::nullopt}; }
    BriefProviderFailure operator()(GuardedCallCancelled) const { return BriefProviderFailure::of(BriefError::cancelled); }
    BriefProviderFailure operator()(const LanguageModelError& error) const
    {
        // Gives the same result as GuardedCallCancelled, so a cancellation looks alike wherever it
        // was noticed.
        if (error.kind == LanguageModelError::Kind::cancelled)
            return BriefProviderFailure::of(BriefError::cancelled);
        return {error.description(), std::nullopt};
    }
};

} // namespace

BriefProviderFailure briefProviderFailure(const AppleBriefDraftError& error)
{
    return std::visit(OnDeviceBriefFailureOf{}, error);
}

QCoro::Task<Result<QString, BriefProviderFailure>> OnDeviceBriefProvider::healthCheck()
{
    if (!m_writer.available())
        co_return Failure{BriefProviderFailure::of(BriefError::unavailable)};
    co_return m_writer.statusText();
}

QCoro::Task<Result<BriefProviderOutput, BriefProviderFailure>> OnDeviceBriefProvider::generate(BriefJob job, BriefProgress progress)
{
    // This wrapper is never empty, so generateRun's own test passes even when the caller gave no
    // callback; the test inside covers that case.
    BriefStreamProgress forward = [progress = std::move(progress)](QString text) -> QCoro::Task<> {
        if (progress)
            progress(text);
        co_return;
    };
    QCoro::Task<Result<BriefProviderOutput, AppleBriefDraftError>> running = generateRun(std::move(job), std::move(forward));
    const auto ran = co_await std::move(running);
    if (!ran)
        co_return Failure{briefProviderFailure(ran.error())};
    co_return *ran;
}

QCoro::Task<Result<BriefProviderOutput, AppleBriefDraftError>> OnDeviceBriefProvider::generateRun(BriefJob job, BriefStreamProgress progress,
                                                                                                   std::stop_token stop)
{
    // A copy in the frame, so the awaits below do not depend on this provider staying alive.
    const AppleBriefWriter writer = m_writer;
    // 1. The progress line, before any model work.
    if (progress) {
        QCoro::Task<> told = progress(writingProgress);
        co_await std::move(told);
    }
    // 2. The draft; the job's time-out is not the writer's limit.
    QCoro::Task<Result<QString, AppleBriefDraftError>> drafting =
        writer.draft(job.prompt, job.instructions, job.previous, job.outputSchema, job.participation, job.localContextAvailable, stop);
    const auto drafted = co_await std::move(drafting);
    if (!drafted)
        co_return Failure{drafted.error()};
    // 3. The body alone: no sources were consulted and no stream was kept.
    co_return BriefProviderOutput{.markdown = *drafted, .missingSources = {}, .checkedSources = {}, .evidence = std::nullopt};
}

} // namespace tarnwick
