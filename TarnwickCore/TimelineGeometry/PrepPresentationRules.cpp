#include "TimelineGeometry/PrepPresentationRules.h"

namespace tarnwick::PrepPresentationRules {

bool automaticRailAllowed(const Inputs& inputs)
{
    return !inputs.rendering && inputs.widgetVisible && inputs.preparationEnabled && inputs.briefsConfigured;
}

Decision decide(const Inputs& inputs)
{
    // 1. The morning brief owns the panel while it is open.
    if (inputs.morningOpen)
        return {.action = Action::layout, .automaticRail = false};
    // 2. A rail has nothing to offer with preparation off or the widget gone.
    if (inputs.docked && (!inputs.preparationEnabled || !inputs.widgetVisible))
        return {.action = Action::orderOut};
    const bool allowed = automaticRailAllowed(inputs);
    // 3. A pinned preparation stays until its event can no longer be found.
    if (inputs.pinned) {
        if (!inputs.pinResolved)
            return {.action = Action::orderOut};
        return {.action = Action::layout, .automaticRail = false};
    }
    // 4. The rail comes by itself for the current meeting, unless the user
    // closed the panel for it and it still has no brief to show.
    const bool dismissed = inputs.currentID && inputs.dismissedID == inputs.currentID && !inputs.currentHasBrief;
    if (!inputs.panelVisible && allowed && inputs.currentID && !dismissed)
        return {.action = Action::showAutomaticRail, .automaticRail = true};
    // 5. An automatic rail goes by itself when its reason is gone.
    if (inputs.automaticRail && inputs.docked && (!allowed || !inputs.currentID))
        return {.action = Action::orderOut};
    return {.action = Action::layout};
}

} // namespace tarnwick::PrepPresentationRules
