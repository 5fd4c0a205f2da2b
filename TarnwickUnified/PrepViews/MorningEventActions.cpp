#include "PrepViews/MorningEventActions.h"

#include "AppModel/AppModel.h"
#include "AppModel/BriefEntries.h"
#include "AppModel/EventActivation.h"

namespace tarnwick::MorningEventActions {

void activate(AppModel& model, const Event& event)
{
    if (event.category == Category::meeting && model.settings().preparationEnabled()) {
        prepare(model, event);
        return;
    }
    model.activation().select({event.id});
}

void prepare(AppModel& model, const Event& event)
{
    model.briefEntries().prepare(event, false, false, false);
}

void openMeetingPrepSettings(AppModel& model)
{
    if (const auto& open = model.briefEntries().openMeetingPrepSettings)
        open();
}

} // namespace tarnwick::MorningEventActions
