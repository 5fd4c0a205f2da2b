#pragma once

#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Event.h"
#include "DomainModel/Settings.h"

#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// The filtered, presented event lists, kept across the model's invalidations
// for as long as what they are made of is unchanged. Dropping the derived
// caches on a settings write, a new zone or a refresh that read the same
// events must not copy and present every event again: the list depends only
// on the loaded read, the calendars, the settings and the hidden ids, so an
// entry is reused exactly when all four compare equal to those it was built
// from. When only the hidden ids differ, the new list is made from the kept
// one: only the events shown again are filtered and presented. A read equal
// to the kept one but in another list stands in for it. One entry with
// declined meetings, one without.
class EligibleEventsCache final {
public:
    using SharedEvents = std::shared_ptr<const std::vector<Event>>;

    // What a list is built from, as the model holds it now.
    struct Inputs {
        const SharedEvents& events; // the immutable read: compared by identity
        const std::vector<CalendarInfo>& calendars;
        const Settings& settings;
        const QSet<QString>& hidden;
    };

    // The events of `events` that are kept (not hidden, not cancelled,
    // declined only when asked, of a calendar with a role that is not
    // disabled), each as the settings present it, in timeline order.
    static std::vector<Event> presented(const std::vector<Event>& events, const std::vector<CalendarInfo>& calendars,
        const Settings& settings, const QSet<QString>& hidden, bool includeDeclined);

    // The kept list when `inputs` match those it was built from, else a new
    // one, kept in its place; `built` is told of every new list. Before a
    // list is made from the kept one, `release` lets the owner drop what
    // still holds it: a list nobody else holds is patched without a copy.
    SharedEvents get(bool includeDeclined, const Inputs& inputs, const std::function<void()>& built,
        const std::function<void()>& release);

private:
    struct Entry {
        SharedEvents events;
        std::vector<CalendarInfo> calendars;
        Settings settings;
        QSet<QString> hidden;
        // Made mutable so that a list held by this entry alone can be reused.
        std::shared_ptr<std::vector<Event>> list;

        bool builtFrom(const Inputs& inputs) const;
        bool differsOnlyInHidden(const Inputs& inputs) const;
    };

    // Makes `entry` hold the list for `inputs`, made from its own; false,
    // with `entry` untouched, when the order of the events shown again beside
    // the kept ones is not theirs alone to say. The kept events are moved,
    // not copied, when `entry` alone holds its list.
    static bool patch(Entry& entry, const Inputs& inputs, bool includeDeclined);

    std::array<std::optional<Entry>, 2> m_entries; // without, with declined meetings
};

} // namespace tarnwick
