#include "AppModel/EligibleEventsCache.h"

#include "DomainModel/EventPresentation.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <algorithm>
#include <iterator>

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

std::optional<std::vector<Event>> EligibleEventsCache::patched(Entry& entry, const Inputs& inputs, bool includeDeclined)
{
    const QSet<QString> hiddenNow = QSet<QString>(inputs.hidden).subtract(entry.hidden);
    const QSet<QString> shownAgain = QSet<QString>(entry.hidden).subtract(inputs.hidden);
    // The events shown again, filtered and presented as a full build would.
    std::vector<Event> candidates;
    if (!shownAgain.isEmpty()) {
        for (const Event& event : *inputs.events) {
            if (shownAgain.contains(event.id))
                candidates.push_back(event);
        }
    }
    std::vector<Event> back = presented(candidates, inputs.calendars, inputs.settings, {}, includeDeclined);

    // Both lists are in timeline order and share no id: merged, they are in
    // it too, unless two events tie, whose order only their place in the read
    // gives.
    // Nobody else can see the kept events when this entry alone holds them.
    const bool owned = entry.list.use_count() == 1;
    std::vector<Event> list;
    list.reserve(entry.list->size() + back.size());
    auto next = back.begin();
    for (Event& event : *entry.list) {
        if (hiddenNow.contains(event.id))
            continue;
        for (; next != back.end() && TimelineEngine::ordered(*next, event); ++next)
            list.push_back(std::move(*next));
        if (next != back.end() && !TimelineEngine::ordered(event, *next))
            return std::nullopt;
        if (owned)
            list.push_back(std::move(event));
        else
            list.push_back(event);
    }
    std::move(next, back.end(), std::back_inserter(list));
    return list;
}

EligibleEventsCache::SharedEvents EligibleEventsCache::get(bool includeDeclined, const Inputs& inputs,
    const std::function<void()>& built, const std::function<void()>& release)
{
    std::optional<Entry>& entry = m_entries[includeDeclined ? 1 : 0];
    if (entry && entry->builtFrom(inputs))
        return entry->list;
    std::optional<std::vector<Event>> list;
    if (entry && entry->differsOnlyInHidden(inputs)) {
        release();
        list = patched(*entry, inputs, includeDeclined);
    }
    if (!list) {
        // The old read and list are let go of before the new list is built.
        entry.reset();
        list = presented(*inputs.events, inputs.calendars, inputs.settings, inputs.hidden, includeDeclined);
    }
    built();
    entry.emplace(Entry{.events = inputs.events,
        .calendars = inputs.calendars,
        .settings = inputs.settings,
        .hidden = inputs.hidden,
        .list = std::make_shared<std::vector<Event>>(std::move(*list))});
    return entry->list;
}

} // namespace tarnwick
