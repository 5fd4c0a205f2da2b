#include "DomainModel/AttendeeSummary.h"

#include <set>

namespace tarnwick {

namespace {

bool isGroup(const Attendee& attendee) { return attendee.isGroup.value_or(false); }
bool isResource(const Attendee& attendee) { return attendee.isResource.value_or(false); }

QString counted(qsizetype count, const char* singular, const char* plural)
{
    return QString::number(count) + u' ' + QString::fromLatin1(count == 1 ? singular : plural);
}

} // namespace

AttendeeSummary::AttendeeSummary(const QList<Attendee>& guests)
{
    // Direct guests first, then one level of members, in guest order.
    std::vector<const Attendee*> expanded;
    for (const auto& guest : guests)
        expanded.push_back(&guest);
    for (const auto& guest : guests) {
        if (!guest.members)
            continue;
        for (const auto& member : *guest.members)
            expanded.push_back(&member);
    }

    // Entries without a key are never merged.
    std::vector<const Attendee*> unique;
    std::set<QString> seen;
    for (const auto* attendee : expanded) {
        const auto key = attendee->identityKey();
        if (key && !seen.insert(*key).second)
            continue;
        unique.push_back(attendee);
    }

    std::set<QString> groupKeys;
    for (const auto& guest : guests) {
        if (!isGroup(guest))
            continue;
        if (const auto key = guest.identityKey())
            groupKeys.insert(*key);
    }

    std::set<QString> finalGroupKeys;
    for (const auto* attendee : unique) {
        const auto key = attendee->identityKey();
        if (!isGroup(*attendee) && !(key && groupKeys.contains(*key)))
            continue;
        Attendee group = *attendee;
        group.isGroup = true;
        m_groups.push_back(std::move(group));
        if (key)
            finalGroupKeys.insert(*key);
    }

    for (const auto* attendee : unique) {
        if (isGroup(*attendee) || isResource(*attendee))
            continue;
        const auto key = attendee->identityKey();
        if (key && finalGroupKeys.contains(*key))
            continue;
        m_people.push_back(*attendee);
    }

    const std::size_t total = m_people.size() + m_groups.size();
    for (const auto& attendee : m_people) {
        if (m_visible.size() == visibleLimit)
            break;
        m_visible.push_back(attendee);
    }
    for (const auto& attendee : m_groups) {
        if (m_visible.size() == visibleLimit)
            break;
        m_visible.push_back(attendee);
    }
    m_additional = total > visibleLimit ? int(total - visibleLimit) : 0;
}

QString AttendeeSummary::guestLabel() const
{
    const auto people = qsizetype(m_people.size());
    const auto lists = qsizetype(m_groups.size());
    if (lists == 0)
        return counted(people, "guest", "guests");
    return counted(people, "person", "people") + QStringLiteral(" + ") + counted(lists, "list", "lists");
}

bool AttendeeSummary::isPersonalBlock() const
{
    if (!m_groups.empty() || m_visible.size() != 1 || m_additional != 0)
        return false;
    const auto& only = m_visible.front();
    return only.isCurrentUser.value_or(false) && only.organizer.value_or(true);
}

} // namespace tarnwick
