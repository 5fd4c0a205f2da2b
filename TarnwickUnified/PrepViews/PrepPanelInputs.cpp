#include "PrepViews/PrepPanelInputs.h"

#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AppModel.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/PreparationLifecycle.h"
#include "Briefs/AgentLifecycle.h"

#include <cmath>

namespace tarnwick {

PrepPanelInputs PrepPanelInputs::read(AppModel& model)
{
    PrepPanelInputs inputs;
    if (model.preparationState().presentation().docked()) {
        inputs.form = Form::docked;
        inputs.hovered = model.preparationState().presentation().hovered();
        if (const std::optional<Event> event = model.preparationLifecycle().panelEvent())
            inputs.railTitle = event->title;
        inputs.timeLabel = model.preparationLifecycle().panelTimeLabel();
        inputs.railStatus = model.preparationLifecycle().railStatus();
        return inputs;
    }
    if (model.morning().panelOpen()) {
        inputs.form = Form::morning;
        return inputs;
    }
    if (model.preparationState().briefPanelVisible()) {
        inputs.form = Form::reading;
        return inputs;
    }
    inputs.prepEvent = model.preparationState().prepEvent();
    inputs.prep = model.preparationState().prep();
    inputs.prepBusy = model.preparationState().prepBusy();
    inputs.prepMessage = model.preparationState().prepMessage();
    inputs.prepTemplateID = model.preparationState().prepTemplateID();
    inputs.agentBrief = model.assistantState().agentBrief();
    inputs.agentStage = model.assistantState().agentStage();
    inputs.agentFailure = model.assistantState().agentFailure();
    inputs.agentRunEventID = model.assistantState().agentRunEventID();
    inputs.agentRunning = model.agentLifecycle().isRunning();
    inputs.localStale = model.preparationLifecycle().localPrepIsStale();
    inputs.agentStale = model.agentLifecycle().isStale();
    const AdaptiveLifecycle& adaptive = model.adaptiveLifecycle();
    inputs.adaptiveArtifact = adaptive.adaptiveArtifact();
    inputs.adaptiveLocalDraft = adaptive.adaptiveLocalDraft();
    inputs.adaptiveEnabled = model.settings().adaptivePrepEnabled;
    inputs.adaptiveMessage = adaptive.message();
    inputs.assistant = model.settings().prepAssistant;
    inputs.eligibilityRevision = model.calendarState().eligibilityRevision();
    if (inputs.prepEvent)
        inputs.scopeID = model.bindings().preparationBinding(*inputs.prepEvent);
    inputs.minute = qint64(std::floor(model.currentDate().secondsSinceReferenceDate / 60));
    return inputs;
}

} // namespace tarnwick
