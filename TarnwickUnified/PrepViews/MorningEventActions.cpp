/*
 * Sends a press on an event to the brief entries or to plain selection, and opens the settings
 * through an optional callback. These functions keep no state and work on the sources passed in.
 */
#include "PrepViews/MorningEventActions.h"

#include "AppModel/BriefEntries.h"
#include "AppModel/EventActivation.h"
#include "DomainModel/Settings.h"
#include "PrepViews/PrepPanelSources.h"

namespace tarnwick::MorningEventActions {

void activate(const PrepPanelSources& sources, const Event& event)
{
    if (event.category == Category::meeting && sources.settings.preparationEnabled()) {
        prepare(sources, event);
        return;
    }
    sources.activation.select({event.id});
}

void prepare(const PrepPanelSources& sources, const Event& event)
{
    sources.briefEntries.prepare(event, false, false, false);
}

void openMeetingPrepSettings(const PrepPanelSources& sources)
{
    // With no callback installed the press does nothing.
    if (const auto& open = sources.briefEntries.openMeetingPrepSettings)
        open();
}

} // namespace tarnwick::MorningEventActions
