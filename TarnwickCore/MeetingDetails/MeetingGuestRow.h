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

    // "You" for the user; otherwise readableName().
    QString displayName() const;

    // The name every view shows for a guest: its own, capitalised when
    // written all in lower case, or one made from the address's local part
    // ("ines.vartan@example.org" reads Ines Vartan) when the name is missing,
    // is the "Unnamed participant" placeholder or just repeats the address.
    static QString readableName(const Attendee& person);
    // The avatar's letters, taken from readableName(), so a guest known only
    // by address has them too; empty when nothing names the guest.
    static QString initials(const Attendee& person);

    static std::vector<MeetingGuestRow> make(const QList<Attendee>& guests);
};

} // namespace tarnwick
