#pragma once

#include <QString>
#include <QStringList>

// The texts a morning run sends its assistant. Each is a plain
// concatenation of fixed pieces and the values given, nothing between them;
// structured values arrive already as canonical JSON text.
namespace tarnwick::MorningPrompts {

struct ResearchValues {
    QString targetDate;
    QString timezone;
    QString editorialPreference;
    QString savedProfile;     // JSON, "null" without one
    QString activeClaims;     // JSON array
    QString calendarExcerpts; // JSON object
    QString preparationHints; // JSON object
};
QString research(const ResearchValues& values);

struct SynthesisValues {
    QString schema;           // the candidate schema, unchanged
    QString run;              // the run identity as JSON
    QString evidenceCutoff;   // UTC timestamp text
    QString editorialPreference;
    QString activeClaims;     // JSON array
    QString historicalSources; // JSON array
    QString priorCoverage;    // JSON array
    QString calendarExcerpts; // JSON object
    QString preparationHints; // JSON object
    QString catalog;          // JSON array
    QString researchDraft;    // the research answer, unchanged
    QString profileID;        // every account_scope must equal it
};
QString synthesis(const SynthesisValues& values);

// The reviewer's instruction, the first piece of the review prompt; the
// effective-policy digest covers it too.
const QString& reviewInstruction();

struct ReviewValues {
    QString candidateHash;
    QString promptHash;
    QString evidenceHash;
    QString candidate; // the stamped candidate as JSON
};
QString review(const ReviewValues& values);

// Rejected answers above this many UTF-8 bytes are left out of a repair.
inline constexpr qsizetype rejectedAnswerBudget = 98'304;

// "Attempt 1: …", entries separated by a blank line.
QString findingsText(const QStringList& findings);
// The suffix a repair sends after the synthesis prompt; `final` adds the
// last attempt's stricter paragraph.
QString repair(const QStringList& findings, const QString& rejectedAnswer, bool final);
// The sentence a run fails with after its third rejected answer.
QString threeAttemptFailure(const QStringList& findings);

} // namespace tarnwick::MorningPrompts
