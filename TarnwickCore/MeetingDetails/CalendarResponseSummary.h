#pragma once

#include "DomainModel/Event.h"
#include "Support/Enum.h"
#include "Support/Instant.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarnwick {

// A short account of an event's invitation responses: a caption, a headline,
// up to three supporting sentences, a tone, whether the user still has to
// answer, and the attendees as individual people (the same person listed
// twice, or directly and as a group member, appears once).
struct CalendarResponseSummary {
    enum class Tone { neutral, pending, declined };

    QString heading;
    bool needsResponse = false;
    QString title;
    QStringList supporting;
    QList<Attendee> people;
    Tone tone = Tone::neutral;
    std::optional<Instant> fetchedAt; // passed through from the caller
    bool stale = false;               // passed through from the caller

    bool operator==(const CalendarResponseSummary&) const = default;

    // None for a cancelled event, an event without people or groups, and one
    // where nothing is worth saying (everyone visible accepted).
    static std::optional<CalendarResponseSummary> make(const Event& event, std::optional<Instant> fetchedAt, bool stale,
        const QSet<QString>& decisionOwnerEmails);

    // The stored response, else one read from the attendance.
    static InvitationResponse response(const Attendee& attendee);
    // The trimmed name, else the address, else "Unnamed participant".
    static QString name(const Attendee& attendee);
    // "Ana accepted", "You haven't responded", "Response unavailable".
    static QString status(const Attendee& attendee, bool selfLabel);
};

template <>
struct EnumTraits<CalendarResponseSummary::Tone> {
    using Tone = CalendarResponseSummary::Tone;
    static constexpr std::array entries{
        EnumEntry<Tone>{Tone::neutral, "neutral"},
        EnumEntry<Tone>{Tone::pending, "pending"},
        EnumEntry<Tone>{Tone::declined, "declined"},
    };
};

} // namespace tarnwick
