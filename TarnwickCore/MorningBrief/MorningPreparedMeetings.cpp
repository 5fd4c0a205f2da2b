/*
 * Pairs a brief's preparations with live events once, in of(), and derives each letter from the
 * resulting order instead of storing it, so the list must not be reordered afterwards.
 */
#include "MorningBrief/MorningPreparedMeetings.h"

#include <algorithm>

namespace tarnwick {

MorningPreparedMeetings MorningPreparedMeetings::of(const MorningContentSnapshot& snapshot, const std::vector<Event>& events,
    Instant now, const QTimeZone& zone)
{
    MorningPreparedMeetings prepared;
    if (!snapshot.matchesDelivery(now, zone))
        return prepared;
    for (const auto& preparation : snapshot.preparations) {
        // The end is exclusive: a meeting ending exactly at `now` is already out, while one in
        // progress stays.
        const auto event = std::find_if(events.begin(), events.end(),
            [&](const Event& candidate) { return candidate.id == preparation.id && now < candidate.end; });
        if (event != events.end())
            prepared.m_meetings.push_back({preparation, *event});
    }
    return prepared;
}

std::optional<QChar> MorningPreparedMeetings::letter(const QString& eventID) const
{
    // The offset in the list picks the letter: the third meeting has offset 2 and gets "C".
    const auto found = std::find_if(
        m_meetings.begin(), m_meetings.end(), [&](const Meeting& meeting) { return meeting.event.id == eventID; });
    if (found == m_meetings.end())
        return std::nullopt;
    // Past "Z" the letters run on through the code points after it.
    return QChar(static_cast<char16_t>(u'A' + (found - m_meetings.begin())));
}

} // namespace tarnwick
