#pragma once

#include "MeetingBriefs/MeetingContextError.h"
#include "MorningBrief/MorningAutomaticAttempt.h"
#include "MorningBrief/MorningCandidate.h"
#include "MorningBrief/MorningFailure.h"
#include "MorningBrief/MorningLedger.h"
#include "MorningBrief/MorningLegacyFile.h"
#include "MorningBrief/MorningPromptVersion.h"
#include "MorningBrief/MorningPublication.h"
#include "MorningBrief/MorningRecovery.h"
#include "MorningBrief/MorningRunFailure.h"
#include "Support/Instant.h"
#include "Support/Result.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>
#include <vector>

namespace tarnwick {

// The history records the store keeps beside a ledger, one per id. Absent:
// nothing is stored under the id; a failure: the store could not read it.
class MorningRecordLookup {
public:
    virtual ~MorningRecordLookup() = default;
    virtual Result<std::optional<MorningPromptVersion>, MeetingContextError> prompt(const QUuid& id) const = 0;
    virtual Result<std::optional<MorningPublication>, MeetingContextError> publication(const QUuid& id) const = 0;
    virtual Result<std::optional<MorningLegacyFile>, MeetingContextError> legacyFile(const QUuid& id) const = 0;
};

// Records a mutation adds. Stored records never change, so a record listed
// here is new to the store.
struct MorningRecordWrites {
    std::vector<MorningPromptVersion> prompts;
    std::vector<MorningPublication> publications;
    std::vector<MorningLegacyFile> legacyFiles;

    bool operator==(const MorningRecordWrites&) const = default;
};

// Records rotated out of the history: the oldest publications and prompt
// versions, so that the ledger's caps never end publishing or editing.
struct MorningRecordDeletions {
    std::vector<QUuid> prompts;
    std::vector<QUuid> publications;

    bool operator==(const MorningRecordDeletions&) const = default;
};

// An applied mutation: the ledger to write (its revision raised), with the
// records to write and delete in the same transaction.
struct MorningLedgerChange {
    MorningLedger ledger;
    MorningRecordWrites writes;
    MorningRecordDeletions deletions;
};

// A mutation that found nothing to record: the ledger as loaded, nothing
// written, the revision kept.
struct MorningLedgerUnchanged {
    MorningLedger ledger;
};

using MorningMutationOutcome = std::variant<MorningLedgerUnchanged, MorningLedgerChange>;

// A limit or state the ledger refuses, a record check's own sentence, or a
// record the canonical writer cannot write.
using MorningMutationError = std::variant<MeetingContextError, MorningFailure, json::EncodeError>;

// The only way a stored morning ledger changes. Applying one is a pure
// function of the stored ledger, the profile, the mutation and the stored
// records; the store commits the outcome in one transaction. Whether the
// calling task was cancelled is the store's question, asked before it
// applies anything.
struct MorningMutation {
    static constexpr qsizetype maximumDayKey = 128; // UTF-8 bytes
    static constexpr qsizetype maximumPromptText = 12000; // UTF-8 bytes
    static constexpr qsizetype maximumHistory = 16777216; // rebuilt bundle, canonical JSON bytes

    // Adds a recovery bundle's history in front of what is there.
    struct Restore {
        MorningRecovery recovery;
    };
    // Opens a run, replacing any run in progress.
    struct Begin {
        MorningCandidate::Run run;
    };
    // Reserves the automatic run of a day.
    struct AutomaticAttempt {
        QString day;
    };
    struct ReserveAutomatic {
        MorningAutomaticAttempt attempt;
    };
    struct StopAutomatic {
        QUuid attempt;
    };
    struct InterruptAutomatic {
        QUuid attempt;
    };
    struct RecordFailure {
        MorningRunFailure failure;
        std::optional<QString> token; // absent: a failure outside any run
    };
    struct Publish {
        MorningPublication publication;
        QSet<QString> occurrenceIDs; // the calendar occurrences the brief may prepare
        Instant date;
    };
    // Saves a prompt version as the current one.
    struct Prompt {
        MorningPromptVersion version;
    };
    struct MarkRead {
        QUuid publication;
    };
    struct MarkNotified {
        QUuid publication;
    };
    // Closes the run with this generation token.
    struct Cancel {
        QString token;
    };

    using Case = std::variant<Restore, Begin, AutomaticAttempt, ReserveAutomatic, StopAutomatic, InterruptAutomatic, RecordFailure, Publish,
                              Prompt, MarkRead, MarkNotified, Cancel>;

    Case change;

    // A ledger read from its JSON, completed from the stored records: its
    // prompt versions, and the active claims and coverage of its latest
    // publication. The store hands every ledger out this way.
    static Result<MorningLedger, MeetingContextError> load(MorningLedger stored, const MorningRecordLookup& records);

    // Applies this mutation for the account whose work-profile id is
    // `profile` (upper-case UUID text) to its stored ledger (none: a new
    // one). On a failure the stored ledger stays as it was.
    Result<MorningMutationOutcome, MorningMutationError> apply(const QString& profile, std::optional<MorningLedger> stored,
                                                               const MorningRecordLookup& records) const;
};

} // namespace tarnwick
