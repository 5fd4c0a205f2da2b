#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

// A failure message split into what a person reads and what may leave the
// program. Messages keep their machine-readable parts behind a line break and
// "Diagnostics: ", and may open with bracketed codes such as "[CLAUDE_TIMEOUT]";
// the readable summary can quote meeting content, so only `details` is ever
// copied or exported.
struct BriefDiagnosticParts {
    QString summary;
    QStringList tags;  // the leading bracketed codes, brackets kept, in order
    QString details;   // the tags, then each diagnostic line, one per line

    bool operator==(const BriefDiagnosticParts&) const = default;
};

// The split of one message. A "[" without a closing "]" is not a tag; a
// message with neither tags nor diagnostic lines is all summary.
BriefDiagnosticParts diagnosticParts(const QString& message);

} // namespace tarnwick
