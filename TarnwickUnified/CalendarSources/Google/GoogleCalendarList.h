#pragma once

#include "CalendarSources/Google/GoogleCalendarRecords.h"
#include "DomainModel/CalendarInfo.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace tarnwick {

// Label id to colour text, for one calendar.
using GoogleLabelColors = std::map<QString, QString>;

// Turns Google's calendar list, palette and labels into the calendars the
// program shows and the colour tables the event mapping reads. Colours leave
// here as six upper-case hexadecimal digits without "#".
namespace GoogleCalendarList {

// The colour of a calendar whose own colours are all unusable.
inline const QString fallbackColor = QStringLiteral("7B9FC2");

// "#1a2b3c", "##1A2B3C#" and "1a2b3c" all give "1A2B3C": every "#" at either
// end is dropped and exactly six hexadecimal digits must remain.
std::optional<QString> normalizedHexColor(const std::optional<QString>& text);

// Drops deleted calendars and those the user may not read events of (access
// role "none" or "freeBusyReader"); the order stays.
std::vector<GoogleCalendarRecord> keptCalendars(const std::vector<GoogleCalendarRecord>& records);

// The account the list belongs to: the id of its single owned primary
// calendar, none when that is not clear.
std::optional<QString> accountID(const std::vector<GoogleCalendarRecord>& kept);

// One calendar per kept record, in order.
std::vector<CalendarInfo> calendars(const std::vector<GoogleCalendarRecord>& kept,
    const std::optional<QString>& accountID, const GooglePalette& palette);

// Names the account inside event identities: its hashed binding when the list
// revealed the account, else "google:unverified:" and the session's own name.
QString accountBinding(const std::vector<CalendarInfo>& calendars, const QString& unverifiedSession);

// The usable label colours of a calendar; a later label replaces an earlier
// one with the same id.
GoogleLabelColors labelColors(const GoogleCalendarDetail& detail);

} // namespace GoogleCalendarList

} // namespace tarnwick
