/*
 * Builds the fixed English instruction text for a participation by joining one paragraph per value
 * with a shared block of evidence rules. The text depends on the argument alone. Each path ends in
 * the same suffix, so the evidence rules hold whatever the participation.
 */
#include "PreparationContract/AdaptiveParticipationContent.h"

namespace tarnwick::AdaptiveParticipationContent {

QString instructions(Participation participation)
{
    // Built once, on the first call, and shared by later ones. It starts with a space because it
    // is appended directly to a paragraph that ends in a full stop.
    static const QString suffix = QStringLiteral(
        " Reporting relationships, ambitions, prior commitments and risks require supplied evidence. Calendar titles "
        "and organizer status do not establish authority. Choose up to three useful questions; omit filler. Earlier "
        "generated text is not evidence.");
    switch (participation) {
    case Participation::listener:
        return QStringLiteral("Explicit participation is listener. Prioritize what to listen for, distinguish "
                              "proposals from commitments, and identify questions to clarify. Do not produce a "
                              "speaking agenda. Suggest speaking only for a specific supported dependency.") +
               suffix;
    case Participation::contributor:
        return QStringLiteral("Explicit participation is contributor. Prepare relevant evidence, recommendations, "
                              "dependencies and realistic asks. Separate proposed input from established facts. Do "
                              "not assume authority to approve or assign work.") +
               suffix;
    case Participation::owner:
        return QStringLiteral("Explicit participation is owner. Help facilitate focused discussion, clarify useful "
                              "outcomes and propose follow-through. Include a decision only when a real choice is "
                              "supported. Leading does not confer decision or management authority.") +
               suffix;
    // Leaves the switch for the neutral text below, which a value outside the enumerators would
    // also get.
    case Participation::unknown: break;
    }
    return QStringLiteral("Participation is unknown. Prepare neutral questions without assuming management or "
                          "facilitation.") +
           suffix;
}

} // namespace tarnwick::AdaptiveParticipationContent
