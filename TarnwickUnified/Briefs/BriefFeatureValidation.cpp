#include "Briefs/BriefFeatureWriters_p.h"

namespace tarnwick {

QCoro::Task<Result<BriefDocument, PreparationFailure>> BriefFeature::acceptAnswer(const WriterContext&, WriterAttempt&,
    BriefProviderOutput, bool, std::stop_token)
{
    m_thread.check();
    co_return Failure{PreparationFailure{BriefError::badOutput}};
}

} // namespace tarnwick
