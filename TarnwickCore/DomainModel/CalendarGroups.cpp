#include "DomainModel/CalendarGroups.h"

#include "Support/AsciiTitleOrder.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace tarnwick {

bool calendarIsShown(const CalendarRoles& roles, const QString& id)
{
    const auto entry = roles.find(id);
    return entry != roles.end() && entry->second != CalendarRole::disabled;
}

std::vector<CalendarInfo> CalendarGroups::byTitle(std::vector<CalendarInfo> calendars)
{
    // The C locale's collator compares code points and ignores numeric mode;
    // a session without a language still gets a file manager's order.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    // English orders plain titles without loading the collator.
    if (locale.language() == QLocale::English
        && std::all_of(calendars.begin(), calendars.end(), [](const CalendarInfo& calendar) { return AsciiTitleOrder::covers(calendar.title); })) {
        std::stable_sort(calendars.begin(), calendars.end(),
            [](const CalendarInfo& a, const CalendarInfo& b) { return *AsciiTitleOrder::compare(a.title, b.title) < 0; });
        return calendars;
    }
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sort keys once per title: comparing through the collator redoes the
    // locale work on every comparison.
    std::vector<std::pair<QCollatorSortKey, std::size_t>> keys;
    keys.reserve(calendars.size());
    for (std::size_t i = 0; i < calendars.size(); ++i)
        keys.emplace_back(collator.sortKey(calendars[i].title), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    std::vector<CalendarInfo> sorted;
    sorted.reserve(calendars.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(calendars[key.second]));
    return sorted;
}

CalendarGroups CalendarGroups::of(const std::vector<CalendarInfo>& calendars, const CalendarRoles& roles)
{
    CalendarGroups groups;
    groups.total = int(calendars.size());
    for (const CalendarInfo& calendar : byTitle(calendars))
        (calendarIsShown(roles, calendar.id) ? groups.selected : groups.hidden).push_back(calendar);
    return groups;
}

QString CalendarGroups::shownCount() const
{
    if (total == 0)
        return {};
    return QStringLiteral("%1 of %2 calendars shown").arg(selected.size()).arg(total);
}

} // namespace tarnwick
