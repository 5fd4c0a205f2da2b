#pragma once

#include "PreparationContract/OneToOnePrepPresentation.h"

#include <QTimeZone>

namespace tarnwick {

class AdaptiveLifecycle;
class AgentFeatureState;
class PreparationFeatureState;

// What the one-to-one panel reads of the preparation slices.
namespace OneToOnePrep {

// Whether the prep panel's meeting reads as a one-to-one: by its title, its
// local template, or the purpose of the recipe of the adaptive preparation
// shown. False without a prep event.
bool isOneOnOneMeeting(const PreparationFeatureState& preparation, const AdaptiveLifecycle& adaptive);

// The panel's summary of whichever preparation is held: the agent's brief
// (else the one researched into the adaptive preparation), the adaptive
// preparation, or the local one.
OneToOnePrepPresentation presentation(const PreparationFeatureState& preparation, const AdaptiveLifecycle& adaptive,
    const AgentFeatureState& agent, const QTimeZone& zone);

} // namespace OneToOnePrep

} // namespace tarnwick
