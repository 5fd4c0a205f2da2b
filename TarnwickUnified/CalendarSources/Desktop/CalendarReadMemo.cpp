#include "CalendarSources/Desktop/CalendarReadMemo.h"

#include <QUuid>

#include <algorithm>

namespace tarnwick {

namespace {

// Whether an entry made under `kept` may still answer a read made under
// `now`, for some range: everything but the range is the same.
bool sameSource(const CalendarReadMemo::Conditions& kept, const CalendarReadMemo::Conditions& now)
{
    return kept.revision == now.revision && kept.notifications == now.notifications && kept.zone == now.zone
        && kept.locale == now.locale && kept.context == now.context;
}

} // namespace

CalendarReadMemo::CalendarReadMemo()
    : m_tagPrefix(QUuid::createUuid().toByteArray(QUuid::Id128) + '/')
{
}

const CalendarReadMemo::Kept* CalendarReadMemo::find(const QString& calendarID, const Conditions& conditions) const
{
    if (conditions.revision.isEmpty())
        return nullptr;
    const auto found = m_entries.find(calendarID);
    if (found == m_entries.end())
        return nullptr;
    for (const Entry& entry : found->second) {
        if (entry.conditions == conditions)
            return &entry.kept;
    }
    return nullptr;
}

QByteArray CalendarReadMemo::keep(
    const QString& calendarID, Conditions conditions, std::vector<Event> events, bool seriesCut)
{
    if (conditions.revision.isEmpty()) {
        m_entries.erase(calendarID);
        return {};
    }
    Kept kept{.events = std::make_shared<const std::vector<Event>>(std::move(events)),
        .seriesCut = seriesCut,
        .tag = m_tagPrefix + QByteArray::number(++m_keptReads)};
    QByteArray tag = kept.tag;
    std::vector<Entry>& entries = m_entries[calendarID];
    std::erase_if(entries, [&](const Entry& entry) {
        const bool sameRange = entry.conditions.from == conditions.from && entry.conditions.to == conditions.to;
        return sameRange || !sameSource(entry.conditions, conditions);
    });
    entries.insert(entries.begin(), Entry{std::move(conditions), std::move(kept)});
    if (entries.size() > rangesPerCalendar)
        entries.resize(rangesPerCalendar);
    return tag;
}

} // namespace tarnwick
