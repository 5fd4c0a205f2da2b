#include "AppModel/EligibleEventsCache.h"

namespace tarnwick {

bool EligibleEventsCache::Entry::builtFrom(const Inputs& inputs) const
{
    // The cheap comparisons first, the many fields of the settings last.
    return events == inputs.events && hidden == inputs.hidden && calendars == inputs.calendars
        && settings == inputs.settings;
}

const EligibleEventsCache::SharedEvents& EligibleEventsCache::get(
    bool includeDeclined, const Inputs& inputs, const std::function<std::vector<Event>()>& build)
{
    std::optional<Entry>& entry = m_entries[includeDeclined ? 1 : 0];
    if (!entry || !entry->builtFrom(inputs)) {
        // The old read and list are let go of before the new list is built.
        entry.reset();
        SharedEvents list = std::make_shared<const std::vector<Event>>(build());
        entry.emplace(Entry{.events = inputs.events,
            .calendars = inputs.calendars,
            .settings = inputs.settings,
            .hidden = inputs.hidden,
            .list = std::move(list)});
    }
    return entry->list;
}

} // namespace tarnwick
