#pragma once

#include "MeetingBriefs/MeetingContextError.h"
#include "MorningBrief/MorningCandidate.h"
#include "MorningBrief/MorningFailure.h"
#include "PreparationContract/EvidenceLedger.h"
#include "Support/Instant.h"

#include <QString>

#include <map>
#include <optional>
#include <variant>
#include <vector>

// What a morning run establishes itself about a writer's candidate: the
// facts it stamps over the writer's own, and the mechanical checks of every
// cited source against what the run captured.
namespace tarnwick::MorningEvidenceCheck {

// Why a candidate's evidence was refused: a sentence, or a source outside
// the run's account (`MeetingContextError::scope`).
using Problem = std::variant<MorningFailure, MeetingContextError>;

// The digest of every instruction the candidate was written and reviewed
// under, so a repaired candidate's differs from the first one's.
QString policyDigest(const QString& researchPrompt, const QString& synthesisPrompt, const QString& repairSuffix);
// The digest of the writer as it ran: its program, version, model and
// context profile (as canonical JSON, "null" without one).
QString runtimeFingerprint(const QString& path, const std::optional<QString>& version, const std::optional<QString>& model,
                           const QString& profile);

struct Stamp {
    Instant evidenceCutoff; // the time the writer was told to use
    Instant now;
    QString policyDigest;
    QString provider;               // the writer's raw name
    std::optional<QString> model;   // none: the runtime's default
    QString runtimeFingerprint;
};

// Overwrites the run's times and four extensions, and each source's
// fingerprint; a source not published before is first observed and last
// verified at the evidence cutoff, one published before keeps its dates.
void stamp(MorningCandidate& candidate, const Stamp& stamp, const std::vector<MorningCandidate::Source>& historical);

struct Evidence {
    QString scope; // the run's profile id
    std::vector<MorningCandidate::Source> historical; // the latest publication's sources
    std::map<QString, QString> calendarExcerpts;
    std::optional<EvidenceLedger> ledger; // bound to the run's account; none: nothing captured
};

// The three passes (sources, non-calendar identities and times, coverage);
// the first failing check's problem, none when every source holds.
std::optional<Problem> check(const MorningCandidate& candidate, const Evidence& evidence);

} // namespace tarnwick::MorningEvidenceCheck
