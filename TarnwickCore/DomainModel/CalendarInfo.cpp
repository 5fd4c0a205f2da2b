#include "DomainModel/CalendarInfo.h"

#include "Support/Digest.h"
#include "Support/Json.h"

namespace tarnwick {

std::optional<QString> CalendarInfo::contextBinding(const QString& provider) const
{
    if (provider.isEmpty() || !accountID || accountID->isEmpty())
        return std::nullopt;
    // Hashed as the default encoder writes the pair: compact, "/" escaped.
    const json::Value pair = json::Value::array({provider.toStdString(), accountID->toStdString()});
    const auto text = json::serialize(pair, {.slashes = json::SlashStyle::Escaped});
    const auto digest = sha256(QByteArray::fromStdString(*text));
    return provider + QStringLiteral(":account-v2:") + hexDigest(digest);
}

namespace InitialCalendarSelection {

CalendarRoles roles(const std::vector<CalendarInfo>& calendars, const CalendarRoles& existing, bool primaryOnly)
{
    if (calendars.empty())
        return existing;
    if (!existing.empty()) {
        for (const auto& calendar : calendars) {
            if (existing.contains(calendar.id))
                return existing;
        }
    }

    std::vector<const CalendarInfo*> primaries;
    for (const auto& calendar : calendars) {
        if (calendar.isPrimary)
            primaries.push_back(&calendar);
    }
    if (primaryOnly && primaries.size() != 1)
        return existing;

    CalendarRoles result = existing;
    for (const auto& calendar : calendars) {
        const bool isTheMeetingCalendar = !primaryOnly || &calendar == primaries.front();
        result.insert_or_assign(calendar.id, isTheMeetingCalendar ? CalendarRole::meeting : CalendarRole::disabled);
    }
    return result;
}

} // namespace InitialCalendarSelection

} // namespace tarnwick
