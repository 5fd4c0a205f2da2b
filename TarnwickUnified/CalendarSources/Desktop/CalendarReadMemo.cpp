#include "CalendarSources/Desktop/CalendarReadMemo.h"

#include <QUuid>

#include <algorithm>
#include <iterator>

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
    const std::size_t count = events.size();
    Kept kept{.events = std::make_shared<const std::vector<Event>>(std::move(events)),
        .count = count,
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

void CalendarReadMemo::share(
    const QString& calendarID, const QByteArray& tag, std::shared_ptr<const std::vector<Event>> whole, std::size_t count)
{
    const auto found = m_entries.find(calendarID);
    if (found == m_entries.end())
        return;
    for (Entry& entry : found->second) {
        if (entry.kept.tag != tag)
            continue;
        entry.kept.events = std::move(whole);
        entry.kept.calendarID = calendarID;
        entry.kept.count = count;
        return;
    }
}

void CalendarReadMemo::Kept::appendTo(std::vector<Event>& to) const
{
    if (!calendarID) {
        to.insert(to.end(), events->begin(), events->end());
        return;
    }
    to.reserve(to.size() + count);
    std::copy_if(events->begin(), events->end(), std::back_inserter(to),
        [&](const Event& event) { return event.calendarID == *calendarID; });
}

} // namespace tarnwick
