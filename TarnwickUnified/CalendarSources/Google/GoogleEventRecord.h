#pragma once

#include "CalendarSources/Google/GoogleCalendarRecords.h"
#include "Support/Json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarnwick {

// One event of a Calendar API events page. Only `id` is required; every other
// field may be missing or null. A value of the wrong JSON type fails the
// record, and with it the whole page.
struct GoogleEventRecord {
    // A start, end or original start: an all-day date ("yyyy-MM-dd") or an
    // RFC 3339 timestamp, optionally with an IANA zone.
    struct Moment {
        std::optional<QString> date;
        std::optional<QString> dateTime;
        std::optional<QString> timeZone;

        bool operator==(const Moment&) const = default;
    };

    // An attendee or the organizer. `self` marks the signed-in user.
    struct Person {
        std::optional<QString> id; // Google profile id
        std::optional<QString> email;
        std::optional<QString> displayName;
        std::optional<bool> self;
        std::optional<QString> responseStatus;
        std::optional<bool> organizer;
        std::optional<bool> resource;

        bool operator==(const Person&) const = default;
    };

    struct Conference {
        struct Entry {
            std::optional<QString> entryPointType;
            std::optional<QString> uri;
            std::optional<QString> label;
            std::optional<QString> pin;
            std::optional<QString> accessCode;
            std::optional<QString> passcode;

            bool operator==(const Entry&) const = default;
        };

        std::optional<std::vector<Entry>> entryPoints;

        bool operator==(const Conference&) const = default;
    };

    struct Reminders {
        std::optional<bool> useDefault;
        std::optional<std::vector<GoogleReminder>> overrides;

        bool operator==(const Reminders&) const = default;
    };

    // An attachment.
    struct File {
        std::optional<QString> fileId;
        std::optional<QString> title;
        std::optional<QString> fileUrl;
        std::optional<QString> mimeType;

        bool operator==(const File&) const = default;
    };

    QString id;
    std::optional<QString> summary;
    std::optional<QString> status;
    std::optional<Moment> start;
    std::optional<Moment> end;
    std::optional<Moment> originalStartTime;
    std::optional<QString> recurringEventId;
    std::optional<QStringList> recurrence;
    std::optional<QString> htmlLink;
    std::optional<Person> organizer;
    std::optional<QString> iCalUID;
    std::optional<QString> colorId;
    std::optional<QString> eventLabelId;
    std::optional<QString> location;
    std::optional<QString> description;
    std::optional<QString> transparency;
    std::optional<QString> eventType;
    std::optional<Reminders> reminders;
    std::optional<std::vector<Person>> attendees;
    std::optional<bool> attendeesOmitted;
    std::optional<QString> hangoutLink;
    std::optional<Conference> conferenceData;
    std::optional<std::vector<File>> attachments;

    bool operator==(const GoogleEventRecord&) const = default;
};

} // namespace tarnwick

namespace tarnwick::json {

template <>
struct Codec<GoogleEventRecord::Moment> {
    static GoogleEventRecord::Moment decode(const Node& node);
};

template <>
struct Codec<GoogleEventRecord::Person> {
    static GoogleEventRecord::Person decode(const Node& node);
};

template <>
struct Codec<GoogleEventRecord::Conference::Entry> {
    static GoogleEventRecord::Conference::Entry decode(const Node& node);
};

template <>
struct Codec<GoogleEventRecord::Conference> {
    static GoogleEventRecord::Conference decode(const Node& node);
};

template <>
struct Codec<GoogleEventRecord::Reminders> {
    static GoogleEventRecord::Reminders decode(const Node& node);
};

template <>
struct Codec<GoogleEventRecord::File> {
    static GoogleEventRecord::File decode(const Node& node);
};

template <>
struct Codec<GoogleEventRecord> {
    static GoogleEventRecord decode(const Node& node);
};

} // namespace tarnwick::json
