/*
 * Turns clicks and hovers on the timeline into changes of the model. A click is narrowed from its
 * ids to one shown event, which is then joined, prepared or selected, the first case that fits
 * winning. Selection and hover share one freeze, made of the model's frozen viewport, its
 * interaction events and its interaction time. Either of them may start the freeze, and each
 * checks the other before letting it go, so clearing a selection under the pointer or leaving with
 * a selection open keeps the timeline still.
 */
#include "AppModel/EventActivation.h"
#include "AppModel/MeetingJoining.h"

#include "AppModel/AppModel.h"
#include "AppModel/ModelMessages.h"
#include "AppModel/BriefEntries.h"
#include "Briefs/BriefFeatureControl.h"
#include "AppModel/CameraPoll.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <algorithm>

namespace tarnwick {

EventActivation::EventActivation(AppModel& model, TaskScheduler& scheduler) : m_model(model), m_scheduler(scheduler) {}

std::optional<QCoro::Task<>> EventActivation::activateEvent(const QStringList& ids)
{
    if (m_model.isStopped())
        return std::nullopt;
    // Several ids, or one id that is no longer shown, fall through to plain selection.
    if (ids.size() == 1) {
        // Held, not copied: activating may drop the model's lists.
        const auto shown = m_model.presentation().sharedTimelineEvents();
        const auto found = std::find_if(shown->begin(), shown->end(), [&](const Event& e) { return e.id == ids.front(); });
        if (found != shown->end())
            return activate(*found);
    }
    select(ids);
    return std::nullopt;
}

std::optional<QCoro::Task<>> EventActivation::activate(const Event& event)
{
    AppModel& model = m_model;
    if (model.isStopped())
        return std::nullopt;
    // An event with two or more links is not joined here and goes on to the cases below. This is
    // the one path that returns a task.
    if (!model.cameraPoll().cameraInUse() && canJoinNow(event) && event.links.size() < 2)
        return model.joining().join(event.id, std::nullopt, event, true);

    const Settings& settings = model.settings();
    const std::vector<Event>& eligible = model.eligibleEvents();
    // Read before select() replaces the selection. With A selected alone, a click on A counts as
    // repeated; with A and B selected, it does not and selects A alone.
    const bool repeatedClick = model.selected() == QStringList{event.id};
    // The search compares whole events, not ids, so a copy that differs from the eligible one is
    // selected instead of prepared.
    if (settings.preparationEnabled() && settings.repeatClickOpensMeetingPrep && repeatedClick
        && event.category == Category::meeting && std::find(eligible.begin(), eligible.end(), event) != eligible.end()) {
        if (model.briefFeature().enabled())
            model.briefEntries().openBrief(event, false);
        else
            model.briefEntries().prepare(event, false, false, false);
        return std::nullopt;
    }
    select({event.id});
    return std::nullopt;
}

bool EventActivation::canJoinNow(const Event& event)
{
    AppModel& model = m_model;
    if (model.cameraPoll().activity() == CameraActivity::active || model.previewDay())
        return false;
    if (event.allDay || !event.joinable())
        return false;
    const Instant now = model.currentDate();
    // An event ending exactly now is already over. A start 300 ahead passes and 301 does not; a
    // meeting under way gives a negative difference and passes.
    if (event.end <= now || event.start - now > 300)
        return false;
    const std::vector<Event>& eligible = model.eligibleEvents();
    const auto isCandidate = [&](const std::vector<Event>& list) {
        return std::any_of(list.begin(), list.end(), [&](const Event& e) { return e.id == event.id; });
    };
    // Being within the time limits is not enough: the event must also be among those the engine
    // names as current or next.
    return isCandidate(TimelineEngine::current(eligible, now)) || isCandidate(TimelineEngine::next(eligible, now));
}

void EventActivation::select(const QStringList& ids)
{
    AppModel& model = m_model;
    model.cameraPoll().setNotice(false);
    model.m_camera->noticeEnded();
    // An empty list still ends the camera notice but leaves the selection and the freeze as they
    // were.
    if (ids.isEmpty())
        return;
    // Compared before setSelected() below, so selecting the same events again keeps the action
    // message and the expanded attendee.
    if (ids != model.selected()) {
        model.messages().setAction(QString());
        model.interactionState().setExpandedAttendeeID(std::nullopt);
    }
    // A freeze already held by a hover keeps its time. This test must come before
    // setFrozenViewport(), after which it would never pass.
    if (!model.frozenViewport())
        model.m_interactionNow = model.currentDate();
    if (!model.interactionEvents()) {
        model.setInteractionEvents(model.presentation().sharedPresentedEvents()); // raises the render revision
    }
    model.setFrozenViewport(model.viewport());
    model.setSelected(ids);
    if (model.windowHooks().openDetails)
        model.windowHooks().openDetails();
    if (model.windowHooks().hoverChanged)
        model.windowHooks().hoverChanged();
}

void EventActivation::clearSelection()
{
    AppModel& model = m_model;
    model.cameraPoll().setNotice(false);
    model.m_camera->noticeEnded();
    model.setSelected({});
    model.interactionState().setExpandedAttendeeID(std::nullopt);
    if (!model.interactionState().hoverIDs().isEmpty())
        return; // the pointer still holds the freeze
    model.setFrozenViewport(std::nullopt);
    model.setInteractionEvents(nullptr);
}

void EventActivation::updateHover(const QStringList& ids)
{
    AppModel& model = m_model;
    TimelineInteractionState& interaction = model.interactionState();
    // Returns before the pending release is touched, so repeated empty hovers do not restart its
    // delay.
    if (ids == interaction.hoverIDs())
        return;
    m_hoverTask.reset();
    if (!ids.isEmpty()) {
        // Moving from one meeting straight to another keeps the time, events and viewport of the
        // first hover.
        if (!model.frozenViewport()) {
            model.m_interactionNow = model.currentDate();
            model.setInteractionEvents(model.presentation().sharedTimelineEvents());
            model.setFrozenViewport(model.viewport());
        }
        interaction.setHoverIDs(ids);
    } else {
        interaction.setHoverIDs({});
        // The selection is looked at when the delay ends, not now, so a click made meanwhile keeps
        // the freeze.
        m_hoverTask = m_scheduler.schedule(hoverRelease, [this] {
            AppModel& model = m_model;
            if (!model.selected().isEmpty())
                return;
            model.setFrozenViewport(std::nullopt);
            model.setInteractionEvents(nullptr);
        });
    }
    if (model.windowHooks().hoverChanged)
        model.windowHooks().hoverChanged();
}

void EventActivation::hide(const QString& id)
{
    AppModel& model = m_model;
    QSet<QString> hidden = model.hidden();
    hidden.insert(id);
    // The setter drops the caches and refreshes what depends on them.
    model.setHidden(std::move(hidden));
    if (model.windowHooks().dismissDetails)
        model.windowHooks().dismissDetails();
}

} // namespace tarnwick
