#pragma once

#include "ContextStore/ContextStoreAccess.h"
#include "MorningBrief/MorningLedger.h"
#include "MorningBrief/MorningLegacyFile.h"
#include "MorningBrief/MorningMutation.h"
#include "MorningBrief/MorningPublication.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <stop_token>
#include <vector>

// The repository's operations on an account's morning history, over any open
// store: the ledger and its records as MorningRecord rows.
namespace tarnwick::MorningRecordOperations {

ContextTask<MorningLedger> morningLedger(ContextStoreAccess access, QString binding, std::stop_token stop);
ContextTask<std::vector<MorningLegacyFile>> morningLegacyFiles(ContextStoreAccess access, QString binding, std::stop_token stop);
ContextTask<std::optional<MorningPublication>> morningPublication(ContextStoreAccess access, QUuid id, QString binding,
    std::stop_token stop);
ContextTask<MorningLedger> applyMorning(ContextStoreAccess access, MorningMutation mutation, QString binding, std::stop_token stop);

} // namespace tarnwick::MorningRecordOperations
