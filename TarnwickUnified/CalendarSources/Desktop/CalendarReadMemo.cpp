#include "CalendarSources/Desktop/CalendarReadMemo.h"

namespace tarnwick {

const CalendarReadMemo::Kept* CalendarReadMemo::find(const QString& calendarID, const Conditions& conditions) const
{
    if (conditions.revision.isEmpty())
        return nullptr;
    const auto found = m_entries.find(calendarID);
    if (found == m_entries.end() || !(found->second.conditions == conditions))
        return nullptr;
    return &found->second.kept;
}

void CalendarReadMemo::keep(const QString& calendarID, Conditions conditions, Kept kept)
{
    if (conditions.revision.isEmpty()) {
        m_entries.erase(calendarID);
        return;
    }
    m_entries.insert_or_assign(calendarID, Entry{std::move(conditions), std::move(kept)});
}

} // namespace tarnwick
