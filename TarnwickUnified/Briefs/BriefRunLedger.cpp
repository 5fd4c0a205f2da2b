#include "Briefs/BriefRunLedger.h"

namespace tarnwick::BriefRunLedger {

QString path(const QString& root)
{
    return root + QStringLiteral("/state/runs.sqlite");
}

Result<void, BriefStorageError> record(const QString&, const BriefRun&, Instant)
{
    return Failure{BriefStorageError{BriefError::storage}};
}

Result<std::vector<BriefRun>, BriefStorageError> recentRuns(const QString&)
{
    return Failure{BriefStorageError{BriefError::storage}};
}

} // namespace tarnwick::BriefRunLedger
