#pragma once

#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Settings.h"
#include "DomainModel/MeetingContextDomain.h"

#include <QString>

// Decides whether a calendar's meetings are work or personal. Pure functions
// of their arguments; safe on any thread.
namespace tarnwick::MeetingContextClassifier {

// The settings key of a saved choice for one calendar of one account:
// "calendar-context-v1:" and the identifier of "<UTF-8 byte count of the
// account>:<account><calendar id>". The count keeps account "ab" with
// calendar "c" apart from account "a" with calendar "bc".
QString calendarKey(const CalendarInfo& calendar, const QString& account);

// The first rule that applies: the saved choice for the calendar (a saved
// `automatic` goes straight to detection, skipping the account), the saved
// choice for the account, then detection.
MeetingContextClassification resolve(const CalendarInfo& calendar, const QString& provider, const QString& account,
    const Settings& settings);

// Detection from the calendar's own names and addresses, first rule that
// applies: the calendar's name, the source's account hint, the account's
// name, the account's address (for "google" its `accountID`), the calendar's
// address. Names are read as whole folded words, so "Homework" says nothing;
// a name that is an address is read only as an address. A name with both
// work and personal words, or no signal at all, leaves the calendar
// unassigned, which keeps its context apart from every other.
MeetingContextClassification automatic(const CalendarInfo& calendar, const QString& provider);

} // namespace tarnwick::MeetingContextClassifier
