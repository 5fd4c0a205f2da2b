/*
 * Answers the one-to-one panel from state other slices hold, storing nothing itself. The first
 * function tries three signs in turn and stops at the first that holds; the second picks a brief
 * and hands it, with the adaptive artifact and the local preparation, to the presentation's maker.
 */
#include "AppModel/OneToOnePrep.h"

#include "AdaptivePrep/PurposeHeuristic.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/PreparationFeatureState.h"
#include "Briefs/AgentFeatureState.h"
#include "MeetingBriefs/PrepLibrary.h"

#include <QLocale>

namespace tarnwick::OneToOnePrep {

bool isOneOnOneMeeting(const PreparationFeatureState& preparation, const AdaptiveLifecycle& adaptive)
{
    const std::optional<Event>& event = preparation.prepEvent();
    if (!event)
        return false;
    if (MeetingPurposeResolver::heuristic(*event) == PrepPurpose::one_on_one)
        return true;
    if (PrepLibrary::templateFor(*event).id == QStringLiteral("one-to-one"))
        return true;
    // Attendees play no part: a recipe chosen for a one-to-one makes one.
    const std::optional<PrepArtifactV2>& artifact = adaptive.adaptiveArtifact();
    return artifact && artifact->plan.recipe.purpose == PrepPurpose::one_on_one;
}

OneToOnePrepPresentation presentation(const PreparationFeatureState& preparation, const AdaptiveLifecycle& adaptive,
    const AgentFeatureState& agent, const QTimeZone& zone)
{
    const std::optional<PrepArtifactV2>& artifact = adaptive.adaptiveArtifact();
    const std::optional<ValidatedBrief>& agentBrief = agent.agentBrief();
    // The agent's brief wins. Without an artifact the empty agent brief is chosen, so the artifact
    // is read only when there is one.
    const std::optional<ValidatedBrief>& brief = agentBrief || !artifact ? agentBrief : artifact->briefV1;
    return OneToOnePrepPresentation::make(brief, artifact, preparation.prep(), zone, QLocale());
}

} // namespace tarnwick::OneToOnePrep
