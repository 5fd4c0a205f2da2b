#include "ContextStore/MorningRecordOperations.h"

namespace tarnwick::MorningRecordOperations {

ContextTask<MorningLedger> morningLedger(ContextStoreAccess, QString, std::stop_token)
{
    co_return Failure<ContextRepositoryError>{MeetingContextError::storage};
}

ContextTask<std::vector<MorningLegacyFile>> morningLegacyFiles(ContextStoreAccess, QString, std::stop_token)
{
    co_return Failure<ContextRepositoryError>{MeetingContextError::storage};
}

ContextTask<std::optional<MorningPublication>> morningPublication(ContextStoreAccess, QUuid, QString,
    std::stop_token)
{
    co_return Failure<ContextRepositoryError>{MeetingContextError::storage};
}

ContextTask<MorningLedger> applyMorning(ContextStoreAccess, MorningMutation, QString, std::stop_token)
{
    co_return Failure<ContextRepositoryError>{MeetingContextError::storage};
}

} // namespace tarnwick::MorningRecordOperations
