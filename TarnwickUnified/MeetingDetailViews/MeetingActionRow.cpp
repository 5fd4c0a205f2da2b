/*
 * Decides from an event, the time and the settings which actions to offer, and words their titles.
 * Nothing is stored and the time is passed in, so equal arguments lead to the same decisions.
 * actionAreaShown() and overflowItems() share primaryJoinShown(), so a joinable event gets the
 * menu's open item exactly when the primary join is not offered.
 */
#include "MeetingDetailViews/MeetingActionRow.h"

#include "MeetingDetails/MeetingCost.h"
#include "MeetingJoin/ConferencePresentation.h"
#include "MeetingJoin/LinkResolver.h"

#include <algorithm>

namespace tarnwick::MeetingActionRow {

bool primaryJoinShown(const Event& event, Instant now)
{
    return event.joinable() && event.links.size() < 2 && event.eligible() && !event.allDay && now < event.end;
}

bool prepOffered(const Event& event, const Settings& settings, const std::vector<Event>& eligible)
{
    // The list is searched last, only for a meeting with preparation on.
    return event.category == Category::meeting && settings.preparationEnabled()
        && std::find(eligible.begin(), eligible.end(), event) != eligible.end();
}

bool inProgress(const Event& event, Instant now)
{
    // The start counts and the end does not: a meeting from 10:00 to 11:00 is in progress at 10:00
    // and no longer at 11:00.
    return event.category == Category::meeting && !(now < event.start) && now < event.end;
}

bool actionAreaShown(const Event& event, Instant now, const Settings& settings, const std::vector<Event>& eligible)
{
    // The cost is estimated only when neither of the other two already shows the area.
    return primaryJoinShown(event, now) || prepOffered(event, settings, eligible)
        || MeetingCost::estimate(event, settings).has_value();
}

QString joinTitle(const Event& event, bool demo)
{
    return QStringLiteral("Join ") + ConferencePresentation::providerName(event, demo);
}

QString calendarTitle(double contentWidth)
{
    return contentWidth >= 460 ? QStringLiteral("Open in Calendar") : QStringLiteral("Calendar");
}

bool hideShown(const Event& event)
{
    return !event.joinable() && !event.calendarURL && event.category == Category::context;
}

std::vector<OverflowItem> overflowItems(const Event& event, Instant now)
{
    std::vector<OverflowItem> items;
    items.push_back({QStringLiteral("All meeting details"), QStringLiteral("text.alignleft"), OverflowAction::allDetails});
    if (event.joinable() && !primaryJoinShown(event, now))
        items.push_back({QStringLiteral("Open meeting link"), QStringLiteral("arrow.up.right"),
            OverflowAction::openMeetingLink});
    // Tests the links and not the time, so copying is still offered after the event has ended.
    if (!event.links.empty())
        items.push_back({QStringLiteral("Copy meeting link"), QStringLiteral("doc.on.doc"),
            OverflowAction::copyMeetingLink});
    items.push_back({QStringLiteral("Hide for this session"), QStringLiteral("eye.slash"), OverflowAction::hide});
    if (inProgress(event, now))
        items.push_back({QStringLiteral("Use as current display focus"), QStringLiteral("scope"),
            OverflowAction::useAsFocus});
    // These items alone carry a link; the ones above leave it empty.
    for (const WebLink& link : LinkResolver::distinctResources(event.otherLinks))
        items.push_back({QStringLiteral("Open ") + LinkResolver::resourceLabel(link), {}, OverflowAction::openResource,
            link});
    return items;
}

} // namespace tarnwick::MeetingActionRow
