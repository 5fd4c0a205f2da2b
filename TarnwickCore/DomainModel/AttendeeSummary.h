#pragma once

#include "DomainModel/Event.h"

#include <QString>

#include <vector>

namespace tarnwick {

// An event's guest list as the views show it: individual people, mailing
// lists, the first faces of an avatar row and a count of the rest.
//
// Group members are expanded one level and merged with the direct guests by
// `Attendee::identityKey`; the direct entry wins over a member copy. Anyone
// sharing a key with a list guest counts as that list, rooms count nowhere.
class AttendeeSummary {
public:
    static constexpr std::size_t visibleLimit = 4;

    explicit AttendeeSummary(const QList<Attendee>& guests);

    const QList<Attendee>& people() const { return m_people; }
    const QList<Attendee>& groups() const { return m_groups; }
    const QList<Attendee>& visible() const { return m_visible; }
    int additional() const { return m_additional; }

    // "3 guests", or "2 people + 1 list" once lists are present.
    QString guestLabel() const;
    // Only the user, as organiser or with the flag unknown: a personal block.
    bool isPersonalBlock() const;

    bool operator==(const AttendeeSummary&) const = default;

private:
    QList<Attendee> m_people;
    QList<Attendee> m_groups;
    QList<Attendee> m_visible;
    int m_additional = 0;
};

} // namespace tarnwick
