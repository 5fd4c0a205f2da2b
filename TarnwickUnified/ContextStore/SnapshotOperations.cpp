#include "ContextStore/SnapshotOperations.h"

namespace tarnwick::SnapshotOperations {

ContextTask<MeetingContextSnapshot> snapshot(ContextStoreAccess, Event, QString, Instant,
    std::stop_token)
{
    co_return Failure<ContextRepositoryError>{MeetingContextError::storage};
}

ContextTask<void> archive(ContextStoreAccess, BriefDocument, QUuid, QString,
    std::stop_token)
{
    co_return Failure<ContextRepositoryError>{MeetingContextError::storage};
}

ContextTask<std::optional<BriefSourceRegistry>> sourceRegistry(ContextStoreAccess, BriefDocument, QString,
    Instant, std::stop_token)
{
    co_return Failure<ContextRepositoryError>{MeetingContextError::storage};
}

ContextTask<std::vector<MeetingContextSnapshot>> snapshots(ContextStoreAccess, QString, Instant,
    std::stop_token)
{
    co_return Failure<ContextRepositoryError>{MeetingContextError::storage};
}

} // namespace tarnwick::SnapshotOperations
