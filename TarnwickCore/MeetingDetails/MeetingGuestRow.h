#pragma once

#include "DomainModel/Event.h"

#include <QString>

#include <vector>

namespace tarnwick {

// One row of a meeting's guest list: people who belong to no listed group
// first, then each group with its members indented under it, everyone once.
struct MeetingGuestRow {
    QString id; // unique within one list
    Attendee person;
    bool nested = false; // a member shown under its group

    bool operator==(const MeetingGuestRow&) const = default;

    // "You" for the user; otherwise a readable name, from the address's local
    // part ("jane.doe" reads Jane Doe) when the name is missing or just repeats
    // the address.
    QString displayName() const;

    static std::vector<MeetingGuestRow> make(const std::vector<Attendee>& guests);
};

} // namespace tarnwick
