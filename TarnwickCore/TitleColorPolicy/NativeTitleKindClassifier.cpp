#include "TitleColorPolicy/NativeTitleKindClassifier.h"

namespace tarnwick {

QCoro::Task<TitleClassification> NativeTitleKindClassifier::classify(QString)
{
    co_return Failure{TitleClassificationError::unavailable};
}

} // namespace tarnwick
