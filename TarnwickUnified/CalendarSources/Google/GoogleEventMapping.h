#pragma once

#include "CalendarSources/Google/GoogleCalendarList.h"
#include "CalendarSources/Google/GoogleCalendarRecords.h"
#include "CalendarSources/Google/GoogleEventRecord.h"
#include "DomainModel/Event.h"
#include "Support/Instant.h"

#include <QString>

#include <map>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

// Turns the event records of one Google calendar into core events.
namespace GoogleEventMapping {

// The web host `Event::calendarURL` must name, exactly as written in the link.
inline const QString calendarWebHost = QStringLiteral("www.google.com");

// The instant of a start, end or original start. A timestamp is read with the
// object's own zone only; an all-day date is the beginning of that day in the
// object's zone, else the calendar's, else (when neither names a zone) the
// device's. Unusable objects give none.
std::optional<Instant> date(const std::optional<GoogleEventRecord::Moment>& moment,
    const std::optional<QString>& calendarTimeZone);

// What one calendar's page is mapped with.
struct CalendarContext {
    GoogleCalendarRecord calendar;                                         // id, timeZone, defaultReminders
    std::optional<std::map<QString, GooglePalette::Swatch>> eventColors; // the palette's event colours
    GoogleLabelColors labelColors;
    QString binding;       // the account binding
    QString calendarColor; // the calendar's final colour
};

// One event per record that is shown, in record order: cancelled records and
// those without a usable start and end (or ending before they start) are
// dropped silently. Event ids are "<binding>|google:<calendar id>|<event id>",
// with "|<original start in Unix seconds>" for a moved instance of a series.
//
// Checks `stop` before each record and gives none once it is requested; the
// events mapped until then are dropped.
std::optional<std::vector<Event>> events(const std::vector<GoogleEventRecord>& records,
    const CalendarContext& context, std::stop_token stop = {});

} // namespace GoogleEventMapping

} // namespace tarnwick
