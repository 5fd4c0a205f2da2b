/*
 * Splits a failure message into a sentence for the label and details for its tooltip.
 */
#include "BriefViews/ReadableFailureText.h"

#include "BriefViews/BriefDiagnosticParts.h"
#include "TimelineViews/PlainText.h"

#include <QLabel>

namespace tarnwick {

void showReadableFailure(QLabel& label, const QString& message)
{
    const BriefDiagnosticParts parts = readableParts(message);
    const QString shown = readableSentence(message);
    // Repeated calls with the same message leave the label's text untouched.
    if (label.textFormat() != Qt::PlainText || label.text() != shown)
        PlainText::setText(label, shown);
    PlainText::setToolTip(label, parts.summary.isEmpty() ? QString() : parts.details, shown);
}

} // namespace tarnwick
