#pragma once

#include "DomainModel/CalendarInfo.h"

#include <QString>

#include <vector>

namespace tarnwick {

// The loaded calendars split for the calendar lists: the selected ones
// (a role entry that is not disabled) and the hidden ones (every other,
// those without an entry included). Each group is ordered by title the way a
// file manager orders names: ignoring case, runs of digits by their value;
// calendars with equal titles keep the order the source delivered.
struct CalendarGroups {
    std::vector<CalendarInfo> selected;
    std::vector<CalendarInfo> hidden;
    int total = 0; // every loaded calendar

    static CalendarGroups of(const std::vector<CalendarInfo>& calendars, const CalendarRoles& roles);

    // The calendars in the groups' title order.
    static std::vector<CalendarInfo> byTitle(std::vector<CalendarInfo> calendars);

    // "k of n calendars shown"; empty when no calendar is loaded.
    QString shownCount() const;

    bool operator==(const CalendarGroups&) const = default;
};

// A role entry exists for the id and is not disabled.
bool calendarIsShown(const CalendarRoles& roles, const QString& id);

} // namespace tarnwick
