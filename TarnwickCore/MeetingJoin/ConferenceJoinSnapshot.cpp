#include "MeetingJoin/ConferenceJoinSnapshot.h"

#include "MeetingBriefs/BriefRules.h"

#include <QSet>

namespace tarnwick::ConferenceJoinSnapshot {

namespace {

QSet<QString> linkSet(const Event& event)
{
    QSet<QString> links;
    for (const WebLink& link : event.links)
        links.insert(link.text());
    return links;
}

} // namespace

bool matches(const Event& seen, const Event& fresh)
{
    if (seen.id != fresh.id || seen.calendarID != fresh.calendarID)
        return false;
    if (seen.start != fresh.start || seen.end != fresh.end)
        return false;
    if (!seen.eligible() || !fresh.eligible() || !seen.joinable() || !fresh.joinable())
        return false;
    if (seen.allDay != fresh.allDay)
        return false;
    if (BriefRules::contentKey(seen) != BriefRules::contentKey(fresh))
        return false;
    return linkSet(seen) == linkSet(fresh);
}

} // namespace tarnwick::ConferenceJoinSnapshot
