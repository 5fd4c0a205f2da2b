#include "AppModel/EligibleEventsCache.h"

#include "DomainModel/EventPresentation.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <algorithm>
#include <cstddef>

namespace tarnwick {

std::vector<Event> EligibleEventsCache::presented(const std::vector<Event>& events,
    const std::vector<CalendarInfo>& calendars, const Settings& settings, const QSet<QString>& hidden, bool includeDeclined)
{
    // The presentation rewrites guests, category and colour, none of which
    // the filter or the order reads: filtering first copies only what is kept.
    // A read stores its events in timeline order.
    const std::vector<const Event*> shown = TimelineEngine::filteredRefs(
        events, settings.pending, hidden, includeDeclined, TimelineEngine::ListOrder::likelyTimeline);
    const EventPresentation::Presenter presenter(settings, calendars);
    std::vector<Event> kept;
    kept.reserve(shown.size());
    for (const Event* event : shown) {
        const auto& calendar = presenter.calendar(event->calendarID);
        if (calendar.role && *calendar.role != CalendarRole::disabled)
            presenter.applyTo(kept.emplace_back(*event), calendar);
    }
    return kept;
}

bool EligibleEventsCache::Entry::builtFrom(const Inputs& inputs) const
{
    return hidden == inputs.hidden && differsOnlyInHidden(inputs);
}

bool EligibleEventsCache::Entry::differsOnlyInHidden(const Inputs& inputs) const
{
    // The cheap comparisons first, the many fields of the settings last.
    return events == inputs.events && calendars == inputs.calendars && settings == inputs.settings;
}

namespace {

// Ids looked for among every event of a list: the few that a change of
// hidden ids brings are compared in turn, which costs less than hashing
// each event's id.
class IdMatch {
public:
    explicit IdMatch(const QSet<QString>& ids) : m_ids(ids)
    {
        if (ids.size() <= few)
            m_few.assign(ids.begin(), ids.end());
    }

    bool isEmpty() const { return m_ids.isEmpty(); }
    bool contains(const QString& id) const
    {
        if (m_ids.size() > few)
            return m_ids.contains(id);
        return std::find(m_few.begin(), m_few.end(), id) != m_few.end();
    }

private:
    static constexpr qsizetype few = 8;
    const QSet<QString>& m_ids;
    std::vector<QString> m_few;
};

} // namespace

bool EligibleEventsCache::patch(Entry& entry, const Inputs& inputs, bool includeDeclined)
{
    const QSet<QString> hiddenNowIds = QSet<QString>(inputs.hidden).subtract(entry.hidden);
    const QSet<QString> shownAgainIds = QSet<QString>(entry.hidden).subtract(inputs.hidden);
    const IdMatch hiddenNow(hiddenNowIds);
    const IdMatch shownAgain(shownAgainIds);
    // The events shown again, filtered and presented as a full build would.
    std::vector<Event> candidates;
    if (!shownAgain.isEmpty()) {
        for (const Event& event : *inputs.events) {
            if (shownAgain.contains(event.id))
                candidates.push_back(event);
        }
    }
    std::vector<Event> back = presented(candidates, inputs.calendars, inputs.settings, {}, includeDeclined);

    // Where each event of the new list comes from: a kept event's place in
    // the old list, or (complemented) one shown again. Both lists are in
    // timeline order and share no id: merged, they are in it too, unless two
    // events tie, whose order only their place in the read gives. The plan
    // is made before anything moves, so that a tie leaves the old list whole.
    std::vector<Event>& old = *entry.list;
    std::vector<std::ptrdiff_t> plan;
    plan.reserve(old.size() + back.size());
    std::ptrdiff_t next = 0;
    const auto backCount = std::ptrdiff_t(back.size());
    for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(old.size()); ++i) {
        const Event& event = old[std::size_t(i)];
        if (!hiddenNow.isEmpty() && hiddenNow.contains(event.id))
            continue;
        for (; next < backCount && TimelineEngine::ordered(back[std::size_t(next)], event); ++next)
            plan.push_back(~next);
        if (next < backCount && !TimelineEngine::ordered(event, back[std::size_t(next)]))
            return false;
        plan.push_back(i);
    }
    for (; next < backCount; ++next)
        plan.push_back(~next);

    std::vector<Event> list;
    if (entry.list.use_count() == 1) {
        // Nobody else can see the kept events, so they move within their own
        // list, and only those whose place changes: a kept event takes the
        // place of one before it only after that one has moved on to a place
        // further before, and likewise after, since the order stays.
        list = std::move(old);
        const std::size_t size = plan.size();
        if (size > list.size())
            list.resize(size);
        for (std::size_t k = 0; k < size; ++k) {
            if (plan[k] >= 0 && std::size_t(plan[k]) > k)
                list[k] = std::move(list[std::size_t(plan[k])]);
        }
        for (std::size_t k = size; k-- > 0;) {
            if (plan[k] >= 0 && std::size_t(plan[k]) < k)
                list[k] = std::move(list[std::size_t(plan[k])]);
        }
        for (std::size_t k = 0; k < size; ++k) {
            if (plan[k] < 0)
                list[k] = std::move(back[std::size_t(~plan[k])]);
        }
        list.resize(size);
    } else {
        list.reserve(plan.size());
        for (const std::ptrdiff_t from : plan) {
            if (from >= 0)
                list.push_back(old[std::size_t(from)]);
            else
                list.push_back(std::move(back[std::size_t(~from)]));
        }
    }
    // A new list each time, as a full build gives: whatever was keyed by the
    // old one's identity does not take the new one for it.
    entry.list = std::make_shared<std::vector<Event>>(std::move(list));
    entry.hidden = inputs.hidden;
    return true;
}

EligibleEventsCache::SharedEvents EligibleEventsCache::get(bool includeDeclined, const Inputs& inputs,
    const std::function<void()>& built, const std::function<void()>& release)
{
    std::optional<Entry>& entry = m_entries[includeDeclined ? 1 : 0];
    // An equal read in a list of its own (one its source keeps too) stands
    // in for the kept one's, which is let go of rather than kept beside it.
    if (entry && entry->events != inputs.events && *entry->events == *inputs.events)
        entry->events = inputs.events;
    if (entry && entry->builtFrom(inputs))
        return entry->list;
    if (entry && entry->differsOnlyInHidden(inputs)) {
        release();
        if (patch(*entry, inputs, includeDeclined)) {
            built();
            return entry->list;
        }
    }
    // The old read and list are let go of before the new list is built.
    entry.reset();
    std::vector<Event> list = presented(*inputs.events, inputs.calendars, inputs.settings, inputs.hidden, includeDeclined);
    built();
    entry.emplace(Entry{.events = inputs.events,
        .calendars = inputs.calendars,
        .settings = inputs.settings,
        .hidden = inputs.hidden,
        .list = std::make_shared<std::vector<Event>>(std::move(list))});
    return entry->list;
}

} // namespace tarnwick
