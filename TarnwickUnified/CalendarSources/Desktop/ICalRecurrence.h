#pragma once

#include "CalendarSources/Desktop/EventKitMapping.h"
#include "CalendarSources/Desktop/ICalTimeResolver.h"

#include <libical/ical.h>

#include <cstddef>
#include <vector>

// Recurring events expanded on this side, from the components the store
// listed, so that reading a series costs no request of its own.
namespace tarnwick::ICalRecurrence {

// The range rule of every read: an occurrence [start, end) belongs to the
// range [from, to) when it starts before the range ends and ends after the
// range starts, so one that began earlier and is still running belongs too.
// An occurrence without length belongs where it starts.
bool overlaps(Instant start, Instant end, Instant from, Instant to);

// The most occurrences one series yields in one read of [from, to): one a
// minute over the range, and the one still running at its start, but never
// more than two days of them, the widest the timeline shows and the read that
// follows it. No real calendar comes near it; a rule every second would
// otherwise hold thousands of occurrences in every list the program keeps.
std::size_t occurrenceLimit(Instant from, Instant to);

// One recurring event as the store keeps it: the master (the VEVENT with the
// rules) and its detached occurrences (VEVENTs with a RECURRENCE-ID), all of
// one UID.
struct Series {
    icalcomponent* master = nullptr;
    std::vector<icalcomponent*> detached;
};

struct Expansion {
    std::vector<EventKitMapping::Occurrence> occurrences;
    // More overlapped the range than occurrenceLimit(): the earliest are kept.
    bool truncated = false;
};

// The occurrences of `series` that overlap [from, to), ordered by start.
//
// The master's starts are its DTSTART, every RRULE (with COUNT or UNTIL)
// and every RDATE (a date, a time or a period, each read in its own zone),
// less every EXDATE (a date takes out the whole day) and EXRULE. Rules run
// on the wall clock of DTSTART's zone. Every occurrence lasts as long as the
// master: DTEND's exact length (whole days between two dates), or DURATION
// (days on the calendar, the rest exact); an RDATE period brings its own.
//
// A detached occurrence replaces the generated one whose start equals its
// RECURRENCE-ID, wherever it was moved to, and appears at its own time. One
// with RANGE=THISANDFUTURE also stands for every later occurrence: each takes
// its properties, is shifted as far as it was moved and lasts as long.
//
// A master, or a detached occurrence, whose end lies before its start gives
// nothing. Detached occurrences carry the master's rules in `seriesRules`.
//
// A rule without BY parts begins at the first start that can reach the
// range, however long ago DTSTART lies and whether or not it counts; any
// other rule is walked from DTSTART (or from near the range, where libical
// can start there), and one that still has not left the range after a
// bounded number of steps is expanded by the store's own recurrence code
// over the range instead.
Expansion expand(const Series& series, Instant from, Instant to, ICalTimeResolver& times);

} // namespace tarnwick::ICalRecurrence
