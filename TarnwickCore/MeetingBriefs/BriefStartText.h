#pragma once

#include "DomainModel/Event.h"
#include "Support/Instant.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace tarnwick::BriefStartText {

// When a meeting starts, relative to `now` in `zone`: "Ended", "Scheduled
// now", "In <1m", "In 5m", "In 2h 5m", "Tomorrow at 9:00", or the date and time
// further ahead ("Thu, 17 Dec at 9:00"). Minutes are rounded up.
QString text(const Event& event, Instant now, const QTimeZone& zone, const QLocale& locale);

} // namespace tarnwick::BriefStartText
