#pragma once

#include "Support/Instant.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace tarnwick {

// How the brief views write the time a brief was made: relative to now in
// short units ("2 min. ago", "in 3 hr."), and as a short or a full date and
// time in the user's locale and zone. One place, so the document's update
// line and the toolbar's timestamp always agree.
namespace BriefDateText {

// `date` relative to `now` in the largest whole unit: seconds, minutes,
// hours, days, weeks, months (30 days) or years (365 days).
QString relative(Instant date, Instant now);

// The date and time in the locale's short form.
QString shortDateTime(Instant date, const QTimeZone& zone = QTimeZone::systemTimeZone(), const QLocale& locale = QLocale());
// The date and time in the locale's long form.
QString fullDateTime(Instant date, const QTimeZone& zone = QTimeZone::systemTimeZone(), const QLocale& locale = QLocale());
// The time alone in the locale's short form.
QString shortTime(Instant date, const QTimeZone& zone = QTimeZone::systemTimeZone(), const QLocale& locale = QLocale());
// The date alone in the locale's medium form.
QString date(Instant date, const QTimeZone& zone = QTimeZone::systemTimeZone(), const QLocale& locale = QLocale());

} // namespace BriefDateText

} // namespace tarnwick
