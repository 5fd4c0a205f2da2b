#pragma once

#include "CalendarSources/Desktop/ICalTimeResolver.h"
#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Event.h"
#include "Support/TextPool.h"

#include <libical/ical.h>

#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <unordered_map>

// How the desktop calendar store's records become core values: pure functions
// over libical components and plain descriptions of calendars, so that they
// run without the calendar service. libical's API is not const-correct (even
// reading moves a component's iterators), hence the non-const pointers;
// nothing here changes a component's content.
namespace tarnwick::EventKitMapping {

inline constexpr QLatin1String fallbackColor{"7B9FC2"};

// A calendar of the store as the registry describes it.
struct CalendarSource {
    QString uid;
    QString title;
    QString accountID;    // the parent source, or the calendar itself when it has none
    std::optional<QString> accountAddress; // the account's sign-in address, when it has one
    QString accountTitle;
    QString backendName;  // "local", "caldav", "ews", "webcal", "contacts", …
    std::optional<QString> color;

    bool operator==(const CalendarSource&) const = default;
};

// What a calendar gives each of its events.
struct EventContext {
    QString accountID;
    QString calendarID;
    QString color;              // six upper-case hexadecimal digits
    QSet<QString> userAddresses; // the user's own addresses, lower-cased
    // False when the calendar cannot record free or busy time: its events'
    // availability is then unknown.
    bool supportsAvailability = true;

    bool operator==(const EventContext&) const = default;
};

// One occurrence of an event: the component that describes it (a series'
// generated instance, a detached occurrence or a single event) and its
// interval, read as `Event` reads one (all-day days in the local zone).
struct Occurrence {
    icalcomponent* component = nullptr; // a VEVENT
    Instant start;
    Instant end;
    bool allDay = false;
    // The series' RRULE lines, for a detached occurrence that carries none of
    // its own.
    QStringList seriesRules;
    // The start the occurrence has in its series, when the component does not
    // say it (a later occurrence that a "this and future" change moved).
    std::optional<Instant> recurrenceID;
};

CalendarInfo makeCalendar(const CalendarSource& source);

// local, birthdays → personal; Exchange → work; CalDAV → personal only for an
// account titled "icloud" (any case); anything else → none.
std::optional<MeetingContextDomain> contextAccountHint(const QString& backendName, const QString& accountTitle);

// `text` trimmed when it holds exactly one "@"; none otherwise (a user name,
// a domain login, nothing).
std::optional<QString> accountAddress(const QString& text);

// A calendar colour as the registry stores it ("#62a0ea", "#abc",
// "rgb(98,160,234)", a colour name) as six upper-case hexadecimal digits;
// "7B9FC2" when missing or unreadable.
QString hexColor(const std::optional<QString>& color);

// The occurrence a component describes on its own: DTSTART, and DTEND or
// DURATION (none: one day for a date, zero length otherwise). No DTSTART, or
// an end before the start, gives none.
std::optional<Occurrence> occurrence(icalcomponent* event, ICalTimeResolver& times);

// The address of a "mailto:" calendar address, percent-decoded; none for any
// other scheme or for an escape that does not decode to UTF-8.
std::optional<QString> emailAddress(const QString& calAddress);

// "RRULE:" lines of the component's recurrence rules, in order.
QStringList recurrenceRules(icalcomponent* event);

// `attendee` is the ATTENDEE property at position `index` of `event`. Its
// name is the CN, else its mail address, else "Unnamed participant".
Attendee makeAttendee(icalproperty* attendee, int index, icalcomponent* event, const QSet<QString>& userAddresses);

// One text per alarm, in order: an absolute trigger as the local date and
// time in the locale's abbreviated date and short time style, a trigger at or before the start as
// "N minutes before", none for a trigger after the start.
QStringList reminders(icalcomponent* event, const Occurrence& occurrence, ICalTimeResolver& times, const QLocale& locale);

// With `texts`, the guests' ids, names and addresses and the organizer's
// address are taken from it, so that the meetings of one read share them.
Event makeEvent(const Occurrence& occurrence, const EventContext& context, ICalTimeResolver& times, const QLocale& locale,
    TextPool* texts = nullptr);

// makeEvent for the many occurrences of a calendar's series: what a
// component says is read once, and every later occurrence of it shares that
// text, so that a series repeating every minute costs its intervals and ids,
// not a title, a description and links per occurrence.
class SeriesEvents {
public:
    SeriesEvents(const EventContext& context, ICalTimeResolver& times, const QLocale& locale, TextPool* texts = nullptr);

    Event make(const Occurrence& occurrence);

private:
    struct Made {
        Event event;
        QString series;
        bool recurring = false;
    };

    const EventContext& m_context;
    ICalTimeResolver& m_times;
    const QLocale& m_locale;
    TextPool* m_texts;
    std::unordered_map<icalcomponent*, Made> m_made;
};

} // namespace tarnwick::EventKitMapping
