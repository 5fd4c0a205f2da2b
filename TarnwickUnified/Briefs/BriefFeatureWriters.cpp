#include "Briefs/BriefFeatureWriters_p.h"

namespace tarnwick {

QCoro::Task<BriefFeature::Generation> BriefFeature::writeWithWriters(WriterContext, std::stop_token)
{
    m_thread.check();
    co_return Generation::failed(BriefError::unavailable);
}

QCoro::Task<Result<BriefProviderOutput, PreparationFailure>> BriefFeature::callWriter(WriterAttempt& attempt,
    std::stop_token stop)
{
    m_thread.check();
    if (!attempt.provider || stop.stop_requested())
        co_return Failure{PreparationFailure{PreparationCancelled{}}};
    auto generating = attempt.provider->generate(attempt.job, [](const QString&) {});
    auto answer = co_await std::move(generating);
    if (!answer)
        co_return Failure{PreparationFailure{answer.error().error.value_or(BriefError::badOutput)}};
    co_return std::move(answer).value();
}

} // namespace tarnwick
