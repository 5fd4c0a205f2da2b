#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tarnwick {

// The conditions a cached local preparation was made under; it is reused
// only while they hold. An absent binding never equals a present one, not
// even an empty one.
struct LocalPrepContext {
    qint64 calendarRevision = 0;
    std::optional<QString> binding; // the event's verified calendar binding
    bool contextEnabled = false;    // saved meeting context was on

    bool operator==(const LocalPrepContext&) const = default;
};

} // namespace tarnwick
