/*
 * Serves the timeline context summaries from the app model. Reads and the settings write are
 * forwarded straight to the model, and the cache comes from the storage of the agent features. The
 * one answer worked out here is whether the calendar can be read in full.
 */
#include "AppModel/ModelTimelineContextHost.h"

#include "AppModel/AppModel.h"
#include "AppModel/AgentFeatures.h"
#include "CalendarSources/CalendarProvider.h"

namespace tarnwick {

const std::vector<Event>& ModelTimelineContextHost::eligibleEvents() { return m_model.eligibleEvents(); }

Viewport ModelTimelineContextHost::viewport() const { return m_model.viewport(); }

Instant ModelTimelineContextHost::currentDate() const { return m_model.currentDate(); }

const Settings& ModelTimelineContextHost::settings() const { return m_model.settings(); }

// Hands over a whole Settings value, not a single field, so a caller that changes one field should
// start from what settings() returns at that moment.
void ModelTimelineContextHost::writeSettings(Settings settings) { m_model.setSettings(std::move(settings)); }

bool ModelTimelineContextHost::calendarFullAccess()
{
    // Only fullAccess counts. Every other permission value gives false, and the provider is asked
    // anew on each call.
    return m_model.calendarProvider().permission() == CalendarPermission::fullAccess;
}

bool ModelTimelineContextHost::showingLastKnownEvents() const { return m_model.isShowingLastKnownEvents(); }

bool ModelTimelineContextHost::preparingForUpdate() const { return m_model.isPreparingForUpdate(); }

bool ModelTimelineContextHost::demo() const { return m_model.demo(); }

bool ModelTimelineContextHost::backgroundStarted() const { return m_model.backgroundStarted(); }

bool ModelTimelineContextHost::stopped() const { return m_model.isStopped(); }

MeetingIntelligence& ModelTimelineContextHost::intelligence() { return m_model.intelligence(); }

TimelineContextCaching& ModelTimelineContextHost::cache() { return m_model.agentFeatures().storage().timelineContextCache(); }

} // namespace tarnwick
