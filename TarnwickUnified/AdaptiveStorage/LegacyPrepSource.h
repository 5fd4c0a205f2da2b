#pragma once

#include "AdaptivePrep/AdaptiveError.h"
#include "Platform/PrivateFiles.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/ValidatedBrief.h"
#include "Support/Instant.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <variant>
#include <vector>

namespace tarnwick {

// Why the legacy briefs could not be backed up or read: a file the cache
// refuses (`AgentPrepFailure::cacheUnavailable`, worth retrying on a later
// load), more than 1000 of them (`AdaptiveError::budget`), the system's
// refusal of a file or folder, or a stored brief that does not decode.
using LegacyPrepError = std::variant<AgentPrepFailure, AdaptiveError, PrivateFiles::FileError, json::DecodeError>;

// The sealed agent briefs kept before adaptive preparation existed. Awaited
// from the main thread; the work runs where the cache runs its own.
class LegacyPrepSource {
public:
    virtual ~LegacyPrepSource() = default;
    // A private copy of the cache folder, made once: nothing is done when
    // anything is already at `backupFolder`, or when there is no cache folder.
    virtual QCoro::Task<Result<void, LegacyPrepError>> backupLegacy(QString backupFolder) = 0;
    // The unexpired briefs, in the order of the folder listing; expired ones
    // are dropped from the cache as they are met.
    virtual QCoro::Task<Result<std::vector<ValidatedBrief>, LegacyPrepError>> legacyBriefs(Instant now) = 0;
};

} // namespace tarnwick
