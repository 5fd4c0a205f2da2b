#pragma once

// Usage: `const auto parts = diagnosticParts(failure);` then show
// `parts.summary` to the user and copy only `parts.details`.

#include <QString>
#include <QStringList>

namespace tarnwick {

// A failure message split into what a person reads and what may be copied.
// Messages keep their machine-readable part behind "\nDiagnostics: " lines
// and may open with bracketed codes such as "[CLAUDE_TIMEOUT]". The readable
// summary can quote meeting content, so only `details` ever leaves the program.
struct BriefDiagnosticParts {
    QString summary;  // the text after the leading tags, before the first diagnostics line
    QStringList tags; // the leading bracketed codes, brackets kept, in order
    QString details;  // the tags, then each diagnostics line without its "Diagnostics: ", one per line

    bool operator==(const BriefDiagnosticParts&) const = default;
};

BriefDiagnosticParts diagnosticParts(const QString& message);

// The parts as a view shows them: a failure passed on by another one keeps
// its own code after the writer's name ("Claude: [AUTH_REQUIRED · preflight]
// …"); such codes join the tags, so the summary is the sentences alone.
BriefDiagnosticParts readableParts(const QString& message);

// What a person reads of `message`, and a screen reader speaks: the
// readable summary, or the message itself when it is codes alone.
QString readableSentence(const QString& message);

} // namespace tarnwick
