/*
 * Takes a snapshot of the model values that the prep panel's current form depends on. The forms
 * are tried in a fixed order, docked, morning, reading and then the preparation itself, and the
 * first match returns with the fields of the others left at their defaults.
 */
#include "PrepViews/PrepPanelInputs.h"

#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/CalendarFeatureState.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/PreparationFeatureState.h"
#include "AppModel/PreparationLifecycle.h"
#include "Briefs/AgentFeatureState.h"
#include "Briefs/AgentLifecycle.h"
#include "DomainModel/Settings.h"
#include "PrepViews/PrepPanelSources.h"

#include <cmath>

namespace tarnwick {

PrepPanelInputs PrepPanelInputs::read(const PrepPanelSources& sources)
{
    PrepPanelInputs inputs;
    // Docked comes first, so a minimised panel stays docked even if the morning panel is open.
    if (sources.preparation.presentation().docked()) {
        inputs.form = Form::docked;
        inputs.hovered = sources.preparation.presentation().hovered();
        // Without an event the title keeps its default, while the time label and status are still
        // read.
        if (const std::optional<Event> event = sources.preparationLifecycle.panelEvent())
            inputs.railTitle = event->title;
        inputs.timeLabel = sources.preparationLifecycle.panelTimeLabel();
        inputs.railStatus = sources.preparationLifecycle.railStatus();
        return inputs;
    }
    if (sources.morning.panelOpen()) {
        inputs.form = Form::morning;
        return inputs;
    }
    if (sources.preparation.briefPanelVisible()) {
        inputs.form = Form::reading;
        return inputs;
    }
    // No form is assigned from here on, so the default one stands.
    inputs.prepEvent = sources.preparation.prepEvent();
    inputs.prep = sources.preparation.prep();
    inputs.prepBusy = sources.preparation.prepBusy();
    inputs.prepMessage = sources.preparation.prepMessage();
    inputs.prepTemplateID = sources.preparation.prepTemplateID();
    inputs.agentBrief = sources.assistant.agentBrief();
    inputs.agentStage = sources.assistant.agentStage();
    inputs.agentFailure = sources.assistant.agentFailure();
    inputs.agentRunEventID = sources.assistant.agentRunEventID();
    inputs.agentRunning = sources.agentLifecycle.isRunning();
    inputs.localStale = sources.preparationLifecycle.localPrepIsStale();
    inputs.agentStale = sources.agentLifecycle.isStale();
    const AdaptiveLifecycle& adaptive = sources.adaptiveLifecycle;
    inputs.adaptiveArtifact = adaptive.adaptiveArtifact();
    inputs.adaptiveLocalDraft = adaptive.adaptiveLocalDraft();
    inputs.adaptiveEnabled = sources.settings.adaptivePrepEnabled;
    inputs.adaptiveMessage = adaptive.message();
    inputs.assistant = sources.settings.prepAssistant;
    inputs.eligibilityRevision = sources.calendar.eligibilityRevision();
    // The binding is looked up from the event, so without one scopeID keeps its default.
    if (inputs.prepEvent)
        inputs.scopeID = sources.bindings.preparationBinding(*inputs.prepEvent);
    // Whole minutes make the value change once a minute: 119 s gives 1 and 120 s gives 2. Rounding
    // down also holds before the reference date, where -30 s gives -1 and truncation would give 0.
    inputs.minute = qint64(std::floor(sources.now().secondsSinceReferenceDate / 60));
    return inputs;
}

} // namespace tarnwick
