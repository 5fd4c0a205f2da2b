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
// from. One entry with declined meetings, one without.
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

    // The kept list when `inputs` match those it was built from, else the
    // one `build` makes, kept in its place.
    const SharedEvents& get(bool includeDeclined, const Inputs& inputs, const std::function<std::vector<Event>()>& build);

private:
    struct Entry {
        SharedEvents events;
        std::vector<CalendarInfo> calendars;
        Settings settings;
        QSet<QString> hidden;
        SharedEvents list;

        bool builtFrom(const Inputs& inputs) const;
    };

    std::array<std::optional<Entry>, 2> m_entries; // without, with declined meetings
};

} // namespace tarnwick
