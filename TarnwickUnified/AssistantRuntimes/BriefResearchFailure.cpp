/*
 * Joins the parts of a failure into display text, such as "[READ_FAILED · retrieval] ..." with its
 * counters below.
 */
#include "AssistantRuntimes/BriefResearchFailure.h"

namespace tarnwick {

QString BriefResearchFailure::errorDescription() const
{
    QString text = QStringLiteral("[") + code + QStringLiteral(" · ") + stage + QStringLiteral("] ") + summary;
    if (!counts.isEmpty())
        text += QStringLiteral("\nDiagnostics: ") + counts;
    return text;
}

} // namespace tarnwick
