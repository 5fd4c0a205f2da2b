#pragma once

#include "AssistantRuntimes/BriefManagedResearchPolicy.h"
#include "AssistantRuntimes/BriefResearchFailure.h"
#include "Briefs/BriefDiagnosticRecord.h"
#include "Briefs/BriefStorageError.h"
#include "MeetingBriefs/BriefError.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/AssistantCallBlock.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <variant>

namespace tarnwick {

// The run was cancelled: it ends quietly and records nothing.
struct PreparationCancelled {
    bool operator==(const PreparationCancelled&) const = default;
};

// A store or file the run read or wrote failed for a reason of its own (a
// file-system error, an undecodable record, a context store that would not
// open). Pauses automatic runs, since the next run would fail the same way.
struct PreparationStorageFailure {
    QString description;
    bool operator==(const PreparationStorageFailure&) const = default;
};

// A writer failed in a way of its own kind, none of the typed errors above:
// its sentence is all that is known of it.
struct PreparationWriterFailure {
    QString description;
    bool operator==(const PreparationWriterFailure&) const = default;
};

// Why one preparation run failed. A `BriefError` stands for itself, its
// `storage` case included; errors of the briefs folder and the context checks
// are unpacked into these cases by `preparationFailure`.
using PreparationFailure = std::variant<PreparationCancelled, AssistantCallBlock, BriefError, BriefResearchFailure,
    BriefManagedPolicyFailure, AgentPrepFailure, PreparationStorageFailure, PreparationWriterFailure>;

// A briefs-folder error: its brief error, `cancelled` as the cancellation,
// anything else a storage failure.
PreparationFailure preparationFailure(const BriefStorageError& error);

// The sentence the error shows: its type's own description.
QString describe(const PreparationFailure& failure, const QLocale& locale = QLocale::system(),
    const QTimeZone& zone = QTimeZone::systemTimeZone());

// The diagnostic log's view of the error.
DiagnosticCause diagnosticCause(const PreparationFailure& failure);

} // namespace tarnwick
