#include "Briefs/BriefFeature.h"

#include "DomainModel/CalendarInfo.h"
#include "MeetingBriefs/BriefRules.h"

#include <algorithm>

namespace tarnwick {

std::vector<Event> BriefFeature::nextCandidates() const
{
    m_thread.check();
    // Neither the stopped flag nor calendar access is looked at: the
    // command-line listing asks before the model runs.
    const auto host = model();
    if (!host)
        return {};
    return BriefRules::next(host->eligibleEvents(), host->currentDate(), host->timeZone(), m_configuration, candidateLimit);
}

bool BriefFeature::calendarAccessUnavailable() const
{
    m_thread.check();
    const auto host = model();
    return !host || !host->hasCalendarAccess();
}

std::vector<Event> BriefFeature::eventsOfInterest() const
{
    m_thread.check();
    // 1. Nothing while the model is gone or stopped, or without access.
    const auto host = model();
    if (!host || host->isStopped() || !host->hasCalendarAccess())
        return {};
    // 2. The next three meetings.
    std::vector<Event> next = nextCandidates();
    // 3. No selection: those alone.
    const std::optional<Event>& selection = host->prepEvent();
    if (!selection)
        return next;
    // 4. The selection's current version, else its cancelled or declined one.
    std::optional<Event> selected;
    for (const Event& event : host->eligibleEvents()) {
        if (event.id == selection->id) {
            selected = event;
            break;
        }
    }
    if (!selected)
        selected = cancelledOrDeclinedEvent(selection->id);
    if (!selected)
        return next;
    // 5. In front, unless it is one of the next three already.
    if (std::any_of(next.begin(), next.end(), [&](const Event& event) { return event.id == selected->id; }))
        return next;
    next.insert(next.begin(), *selected);
    return next;
}

std::optional<Event> BriefFeature::cancelledOrDeclinedEvent(const QString& eventID) const
{
    m_thread.check();
    // 1. Only while the panel floats on its own, with access.
    const auto host = model();
    if (!host || host->prepPanelDocked() || !host->hasCalendarAccess())
        return std::nullopt;
    // 2. The first loaded meeting of a meeting calendar that was cancelled
    //    or declined and not hidden.
    const CalendarRoles& roles = host->settings().roles;
    for (const Event& event : host->events()) {
        if (event.id != eventID)
            continue;
        if (!event.cancelled && event.attendance != Attendance::declined)
            continue;
        if (host->hidden().contains(event.id) || event.category != Category::meeting)
            continue;
        const auto role = roles.find(event.calendarID);
        if (role == roles.end() || role->second != CalendarRole::meeting)
            continue;
        return event;
    }
    // 3. None qualifies.
    return std::nullopt;
}

std::optional<Event> BriefFeature::selectedEvent() const
{
    m_thread.check();
    const auto host = model();
    // 1. A pin yields its occurrence or nothing, never another meeting.
    if (host && host->pinnedPrepIdentity()) {
        const MeetingPresentationIdentity pin = *host->pinnedPrepIdentity();
        // 1.1. The pinned meeting is still eligible.
        if (std::optional<Event> pinned = host->pinnedPrepEvent())
            return pinned;
        // 1.2. A docked panel keeps no cancelled or declined meeting.
        if (host->prepPanelDocked() || !host->hasCalendarAccess())
            return std::nullopt;
        // 1.3-1.4. Cancelled or declined, in the same binding still.
        std::optional<Event> kept = cancelledOrDeclinedEvent(pin.occurrenceID);
        if (!kept || host->preparationBinding(*kept) != pin.scopeID)
            return std::nullopt;
        return kept;
    }
    // 2. The selection among the meetings of interest, else their first.
    const std::vector<Event> interest = eventsOfInterest();
    if (host && host->prepEvent()) {
        const QString& id = host->prepEvent()->id;
        const auto found = std::find_if(interest.begin(), interest.end(), [&](const Event& event) { return event.id == id; });
        if (found != interest.end())
            return *found;
    }
    if (interest.empty())
        return std::nullopt;
    return interest.front();
}

void BriefFeature::syncSelectedEvent()
{
    m_thread.check();
    const auto host = model();
    if (!host)
        return;
    std::optional<Event> shown = selectedEvent();
    if (shown == host->prepEvent())
        return;
    host->setPrepEvent(std::move(shown));
}

bool BriefFeature::resolveEventForPreparation(const Event& event)
{
    m_thread.check();
    // 1. A running model with access.
    const auto host = model();
    if (!host || host->isStopped() || !host->hasCalendarAccess())
        return false;
    // 2. The event as it is now: an edited copy is refused.
    const std::vector<Event>& eligible = host->eligibleEvents();
    if (std::find(eligible.begin(), eligible.end(), event) == eligible.end())
        return false;
    // 3. An explicit choice ends any pin.
    host->setPinnedPrepIdentity(std::nullopt);
    if (host->prepEvent() != event)
        host->setPrepEvent(event);
    // 4. Selected.
    return true;
}

std::optional<BriefDocument> BriefFeature::document(const QString& eventID) const
{
    const auto& documents = m_contentState.documents();
    if (const auto found = documents.find(eventID); found != documents.end())
        return found->second;
    return std::nullopt;
}

} // namespace tarnwick
