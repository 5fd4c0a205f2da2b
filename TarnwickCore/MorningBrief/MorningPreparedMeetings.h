#pragma once

#include "DomainModel/Event.h"
#include "MorningBrief/MorningContentSnapshot.h"
#include "Support/Instant.h"

#include <QChar>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace tarnwick {

// The meetings a brief recommends preparing, each tied to today's event of
// the same occurrence id, in the brief's order. The letter of a meeting
// ("A", "B", ...) is its place in this list, so the main column and the
// day column name it alike.
class MorningPreparedMeetings {
public:
    struct Meeting {
        MorningContentSnapshot::Preparation preparation;
        Event event;
    };

    // Empty for a brief of another delivery day. A preparation whose event
    // is not among `events` or has ended by `now` is left out, and the
    // letters after it close up.
    static MorningPreparedMeetings of(const MorningContentSnapshot& snapshot, const std::vector<Event>& events, Instant now,
        const QTimeZone& zone);

    const std::vector<Meeting>& meetings() const { return m_meetings; }
    bool empty() const { return m_meetings.empty(); }
    std::optional<QChar> letter(const QString& eventID) const;

private:
    std::vector<Meeting> m_meetings;
};

} // namespace tarnwick
