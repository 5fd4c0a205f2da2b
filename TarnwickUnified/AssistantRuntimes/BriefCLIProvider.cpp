/*
 * Runs a brief job through the command-line agent and turns its failures into sentences for the
 * user. generate wraps the progress callback and calls generateRun, which executes the job and may
 * repeat it once within the same time limit. Failures keep their full type inside generateRun,
 * because the retry decision needs the research code, and are flattened only on the way out of
 * generate and healthCheck.
 */
#include "AssistantRuntimes/BriefCLIProvider.h"

#include "MeetingBriefs/BriefResearch.h"

namespace tarnwick {

namespace {

struct BriefProviderDescription {
    QString operator()(const BriefResearchFailure& failure) const { return failure.errorDescription(); }
    QString operator()(AgentPrepFailure failure) const { return message(failure); }
    QString operator()(BriefError error) const { return errorDescription(error); }
    QString operator()(const AssistantCallBlock& block) const { return block.errorDescription(); }
    // Takes the remaining failure types; the exact overloads above win for theirs. A new
    // alternative in BriefRunFailure compiles only if it has description() or gets an overload
    // here.
    template <class E>
    QString operator()(const E& error) const
    {
        return error.description();
    }
};

bool briefProviderRetries(const BriefCLI& writer, const Result<BriefProviderOutput, BriefRunFailure>& first)
{
    if (first || writer.writer != BriefWriter::claude || !writer.researchRun())
        return false;
    const auto* failure = std::get_if<BriefResearchFailure>(&first.error());
    // Other research failures, such as CLI_EXIT, are returned as they are.
    return failure && failure->code == u"NO_READ_ATTEMPT";
}

} // namespace

// The sentence is set for each kind of failure, the error code only for a BriefError or a
// cancellation. A passed deadline, for example, gives its message and no code.
BriefProviderFailure briefProviderFailure(const BriefRunFailure& failure)
{
    std::optional<BriefError> error;
    if (const auto* brief = std::get_if<BriefError>(&failure))
        error = *brief;
    else if (const auto* prep = std::get_if<AgentPrepFailure>(&failure); prep && *prep == AgentPrepFailure::cancelled)
        error = BriefError::cancelled;
    return BriefProviderFailure{std::visit(BriefProviderDescription{}, failure), error};
}

BriefCLIProvider::BriefCLIProvider(BriefCLI writer, MonotonicNow now) : m_writer(std::move(writer)), m_now(std::move(now)) {}

QCoro::Task<Result<QString, BriefProviderFailure>> BriefCLIProvider::healthCheck()
{
    const BriefCLI writer = m_writer;
    const auto checked = co_await writer.healthCheck();
    if (!checked)
        co_return Failure{briefProviderFailure(checked.error())};
    co_return *checked;
}

QCoro::Task<Result<BriefProviderOutput, BriefProviderFailure>> BriefCLIProvider::generate(BriefJob job, BriefProgress progress)
{
    // Adapts the plain callback to the awaited form. The wrapper itself is never empty, so a
    // missing callback has to be caught inside it.
    BriefStreamProgress forward = [progress = std::move(progress)](QString text) -> QCoro::Task<> {
        if (progress)
            progress(text);
        co_return;
    };
    const auto ran = co_await generateRun(std::move(job), std::move(forward));
    if (!ran)
        co_return Failure{briefProviderFailure(ran.error())};
    co_return *ran;
}

QCoro::Task<Result<BriefProviderOutput, BriefRunFailure>> BriefCLIProvider::generateRun(BriefJob job, BriefStreamProgress progress,
                                                                                         std::stop_token stop)
{
    const BriefCLI writer = m_writer;
    const MonotonicNow now = m_now;
    // 1. The prompt, then the standing instructions.
    const QString prompt = job.prompt + u'\n' + job.instructions;
    // 2. The start, on the monotonic clock.
    const auto started = now();
    // 3. The first run.
    auto first = co_await writer.execute(prompt, job.timeout, progress, stop);
    // 4. Only a researched Claude run that read nothing is tried again.
    if (!briefProviderRetries(writer, first))
        co_return first;
    // 5.1 A cancelled caller gets no second run.
    if (stop.stop_requested())
        co_return Failure{BriefRunFailure(AgentPrepFailure::cancelled)};
    // 5.2 Whole seconds used, rounded up.
    const auto elapsed = std::chrono::ceil<std::chrono::seconds>(now() - started).count();
    // With a timeout of 120 and 45.2 seconds used, 46 are counted and 74 remain for the retry.
    // With a timeout of 50 only 4 remain, below the minimum of 10, and the first failure stands.
    const std::int64_t remaining = job.timeout - elapsed;
    // 5.3 Too little time left for a useful second run.
    if (remaining < minimumRetrySeconds)
        co_return first;
    // 5.4 and 5.5 The one retry, whatever it gives.
    if (progress)
        co_await progress(retryProgress);
    // Asked again because the caller may have cancelled while the progress message was awaited.
    if (stop.stop_requested())
        co_return Failure{BriefRunFailure(AgentPrepFailure::cancelled)};
    const QString retryPrompt = prompt + QStringLiteral("\n\n") + BriefResearch::noReadRetryInstructions();
    // A second full call through the guard, limited to the remaining seconds so that both runs
    // together keep to the job's timeout.
    co_return co_await writer.execute(retryPrompt, remaining, progress, stop);
}

} // namespace tarnwick
