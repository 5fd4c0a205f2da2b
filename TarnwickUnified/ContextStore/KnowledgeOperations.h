/*
 * Runs each account operation as a coroutine that hands its row work to the store's thread. Reads
 * look for rows before they ask for a key, while writes get the key first and seal before their
 * transaction. Because an operation waits in between, `clear` raises the account's epoch.
 */
#pragma once

#include "ContextStore/ContextStoreAccess.h"
#include "ContextStore/MeetingContextRepository.h"
#include "MeetingBriefs/MeetingContextFact.h"
#include "MeetingBriefs/MeetingContextKnowledge.h"
#include "Support/Instant.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <stop_token>

// The repository's operations on an account's profile and facts, its clear
// and its row counts, over any open store.
namespace tarnwick::KnowledgeOperations {

// A full account can still replace its greeting fact, but a new one is refused at 200.
inline constexpr int maximumFacts = 200;

ContextTask<MeetingContextKnowledge> knowledge(ContextStoreAccess access, QString binding, std::stop_token stop);
// Facts are read again inside the transaction, since they may change during the wait for the key.
// A `validUntil` equal to `now` counts as lapsed.
ContextTask<void> pruneExpiredPreferences(ContextStoreAccess access, QString binding, Instant now, std::stop_token stop);
// The budget is checked again after merging: 200 edited facts plus one kept from another writer
// make 201, and everything rolls back.
ContextTask<void> save(ContextStoreAccess access, MeetingContextKnowledge knowledge, QString binding,
    std::optional<FactRevisions> basedOn, std::stop_token stop);
ContextTask<bool> saveGreetingFact(ContextStoreAccess access, MeetingContextFact fact, QString binding,
    std::optional<QUuid> expectedRevision, std::stop_token stop);
ContextTask<void> clear(ContextStoreAccess access, QString binding);
ContextTask<std::map<QString, int>> recordCounts(ContextStoreAccess access, QString binding);

} // namespace tarnwick::KnowledgeOperations
