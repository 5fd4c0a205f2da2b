#pragma once

#include "Support/Instant.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace tarnwick::DateTimeText {

// The instant's wall-clock time in the zone, in the locale's abbreviated date
// and short time styles ("Dec 11, 2024, 9:30 AM" in American English). Qt has
// no abbreviated date style, so ICU's medium style gives it; the wall-clock
// time comes from the shared zone resolver and ICU only names it.
QString abbreviatedDateShortTime(Instant instant, const QTimeZone& zone, const QLocale& locale);

} // namespace tarnwick::DateTimeText
