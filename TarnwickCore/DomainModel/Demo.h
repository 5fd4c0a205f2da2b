#pragma once

#include "DomainModel/CalendarInfo.h"
#include "DomainModel/CoreResources.h"
#include "DomainModel/Event.h"
#include "Support/Instant.h"
#include "Support/Json.h"
#include "Support/WebLink.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarnwick {

// One event of a fixture scenario, as written in the scenario files. Dates are
// ISO 8601 internet date-times; every field after `end` may be left out, and
// an absent one takes the default the scenario's events are built with.
struct FixtureEvent {
    QString id;
    QString title;
    QString start;
    QString end;
    std::optional<QString> calendarId;
    std::optional<Category> category;
    std::optional<Attendance> attendance;
    std::optional<bool> isAllDay;
    std::optional<QString> status; // exactly "cancelled" cancels
    std::optional<Availability> availability;
    std::optional<bool> demoJoinable;
    std::optional<QString> location;
    std::optional<QString> color;
    std::optional<QList<Attendee>> attendees;
    std::optional<QStringList> dialIn;
    std::optional<QStringList> reminders;
    std::optional<QStringList> conferenceURLs;
    std::optional<QStringList> attendeeNames; // used only without `attendees`
    std::optional<QString> detail;
    std::optional<WebLink> calendarURL;
    std::optional<std::vector<EventAttachment>> attachments;

    bool operator==(const FixtureEvent&) const = default;
};

// A scripted day for the demo, fixture and render modes.
struct Scenario {
    struct Expected {
        QStringList currentMeetingIds;
        QStringList nextMeetingIds;
        bool operator==(const Expected&) const = default;
    };

    QString id; // also the prefix of every event id built from it
    QString now;
    std::optional<QString> timezone; // as written; absent: the file names none
    std::vector<FixtureEvent> events;
    std::optional<Expected> expected; // absent: the scenario promises nothing

    bool operator==(const Scenario&) const = default;
};

namespace Demo {

// The scenarios of the bundle's "scenario" file followed by those of
// "additional-scenarios"; loaded once. Broken files give fewer scenarios,
// never an error.
const std::vector<Scenario>& scenarios();
std::vector<Scenario> loadScenarios(const ResourceBundle& bundle);

// One calendar per calendar id used by any scenario event; built once.
const std::vector<CalendarInfo>& calendars();
std::vector<CalendarInfo> calendarsFor(const std::vector<Scenario>& scenarios);

// "2026-03-10T09:30:00Z" or "...+01:00": seconds, no fraction, a zone
// designator required.
std::optional<Instant> date(const QString& text);

// The scenario's events as ordinary events, in fixture order. With
// `shiftToClock` every date moves by `now` minus the scenario's own now.
std::vector<Event> events(const Scenario& scenario, Instant now, bool shiftToClock);

} // namespace Demo

} // namespace tarnwick

namespace tarnwick::json {

template <>
struct Codec<FixtureEvent> {
    static Value encode(const FixtureEvent& value);
    static FixtureEvent decode(const Node& node);
};

template <>
struct Codec<Scenario::Expected> {
    static Value encode(const Scenario::Expected& value);
    static Scenario::Expected decode(const Node& node);
};

template <>
struct Codec<Scenario> {
    static Value encode(const Scenario& value);
    static Scenario decode(const Node& node);
};

} // namespace tarnwick::json
