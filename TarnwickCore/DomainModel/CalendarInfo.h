#pragma once

#include "DomainModel/MeetingContextDomain.h"
#include "Support/Enum.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace tarnwick {

// What the user makes of a calendar's events.
enum class CalendarRole { disabled, meeting, context };

template <>
struct EnumTraits<CalendarRole> {
    static constexpr std::array entries{
        EnumEntry<CalendarRole>{CalendarRole::disabled, "disabled"},
        EnumEntry<CalendarRole>{CalendarRole::meeting, "meeting"},
        EnumEntry<CalendarRole>{CalendarRole::context, "context"},
    };
};

using CalendarRoles = std::map<QString, CalendarRole>;

// A calendar a source can read.
struct CalendarInfo {
    QString id;
    QString title;
    QString account;
    std::optional<QString> accountID; // absent: the account is not known, so no context binding
    std::optional<QString> accountAddress; // absent: the source names no mail address for the account
    QString color;
    // What the account's kind suggests; absent: it suggests nothing.
    std::optional<MeetingContextDomain> contextAccountHint;
    bool isPrimary = false;

    bool operator==(const CalendarInfo&) const = default;

    // "<provider>:account-v2:<sha256 of [provider, accountID]>": names the
    // account per source without containing its identifier.
    std::optional<QString> contextBinding(const QString& provider) const;
};

namespace InitialCalendarSelection {

// Seeds roles for newly connected calendars; a role map the user already
// shaped for any of them comes back unchanged. No calendar starts as context.
CalendarRoles roles(const std::vector<CalendarInfo>& calendars, const CalendarRoles& existing, bool primaryOnly);

} // namespace InitialCalendarSelection

} // namespace tarnwick
