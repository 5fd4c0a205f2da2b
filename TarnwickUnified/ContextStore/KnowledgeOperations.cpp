#include "ContextStore/KnowledgeOperations.h"

namespace tarnwick::KnowledgeOperations {

ContextTask<MeetingContextKnowledge> knowledge(ContextStoreAccess, QString, std::stop_token)
{
    co_return Failure<ContextRepositoryError>{MeetingContextError::storage};
}

ContextTask<void> pruneExpiredPreferences(ContextStoreAccess, QString, Instant, std::stop_token)
{
    co_return Failure<ContextRepositoryError>{MeetingContextError::storage};
}

ContextTask<void> save(ContextStoreAccess, MeetingContextKnowledge, QString,
    std::optional<QSet<QUuid>>, std::stop_token)
{
    co_return Failure<ContextRepositoryError>{MeetingContextError::storage};
}

ContextTask<bool> saveGreetingFact(ContextStoreAccess, MeetingContextFact, QString,
    std::optional<QUuid>, std::stop_token)
{
    co_return Failure<ContextRepositoryError>{MeetingContextError::storage};
}

ContextTask<void> clear(ContextStoreAccess, QString)
{
    co_return Failure<ContextRepositoryError>{MeetingContextError::storage};
}

ContextTask<std::map<QString, int>> recordCounts(ContextStoreAccess, QString)
{
    co_return Failure<ContextRepositoryError>{MeetingContextError::storage};
}

} // namespace tarnwick::KnowledgeOperations
