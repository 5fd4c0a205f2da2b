#pragma once

#include "AssistantRuntimes/BriefCLI.h"
#include "Briefs/BriefDiagnosticRecord.h"
#include "ContextStore/ContextRepositoryError.h"
#include "DomainModel/ManualPersistenceBarrier.h"
#include "MorningBrief/MorningFailure.h"

#include <QString>

#include <variant>

namespace tarnwick {

// The task of a morning operation was cancelled: it ends quietly.
struct MorningCancelled {
    bool operator==(const MorningCancelled&) const = default;
};

// Why a morning operation failed: its cancellation, one of the morning
// brief's own sentences, the store's error, or the assistant's.
using MorningRunError = std::variant<MorningCancelled, MorningFailure, ContextRepositoryError, BriefRunFailure>;

// The sentence the user reads.
QString describe(const MorningRunError& error);
// The sentence with the kind of error it is, for the details line.
QString reflect(const MorningRunError& error);
bool isCancellation(const MorningRunError& error);
// The store's own cancellation counts as the task's.
MorningRunError morningError(ContextRepositoryError error);
// The task's cancellation, or an assistant or brief call that was cancelled.
bool isInterruption(const MorningRunError& error);
// An assistant failure that may pass by itself (see `isTransientFailure`).
bool isTransient(const MorningRunError& error);
// Whether a better-written candidate could mend the failure: not an
// interruption, the call guard, a transient or coded research failure, any
// agent failure or a policy refusal; everything else (the morning sentences,
// the context errors, an unreadable answer) is.
bool isRepairFinding(const MorningRunError& error);

DiagnosticCause diagnosticCause(const MorningRunError& error);

// A morning edit's outcome as the persistence barrier keeps it.
PersistenceOutcome persistenceOutcome(const Result<void, MorningRunError>& result);

} // namespace tarnwick
