#pragma once

#include "Support/Json.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

// Google Calendar's metadata answers, as decoded: keys equal the field names,
// a missing key or a null is absent, unknown keys are ignored, and a value of
// the wrong JSON type fails the whole answer.
namespace tarnwick {

// One default or overriding reminder of a calendar or an event.
struct GoogleReminder {
    std::optional<QString> method;
    std::optional<qint64> minutes;

    bool operator==(const GoogleReminder&) const = default;
};

// One entry of "users/me/calendarList".
struct GoogleCalendarRecord {
    QString id;
    std::optional<QString> summary;
    std::optional<QString> summaryOverride;
    std::optional<QString> backgroundColor;
    std::optional<QString> colorId;
    std::optional<QString> timeZone;
    std::optional<QString> accessRole;
    std::optional<bool> primary;
    std::optional<bool> deleted;
    std::optional<std::vector<GoogleReminder>> defaultReminders;

    bool operator==(const GoogleCalendarRecord&) const = default;
};

// The answer of "colors": event and calendar colours by colour id.
struct GooglePalette {
    struct Swatch {
        QString background;

        bool operator==(const Swatch&) const = default;
    };

    std::optional<std::map<QString, Swatch>> event;
    std::optional<std::map<QString, Swatch>> calendar;

    bool operator==(const GooglePalette&) const = default;
};

// The answer of "calendars/<id>" asked with event labels.
struct GoogleCalendarDetail {
    struct Properties {
        struct Label {
            QString id;
            std::optional<QString> backgroundColor;

            bool operator==(const Label&) const = default;
        };

        std::optional<std::vector<Label>> eventLabels;

        bool operator==(const Properties&) const = default;
    };

    std::optional<Properties> labelProperties;

    bool operator==(const GoogleCalendarDetail&) const = default;
};

} // namespace tarnwick

namespace tarnwick::json {

template <>
struct Codec<GoogleReminder> {
    static GoogleReminder decode(const Node& node);
};

template <>
struct Codec<GoogleCalendarRecord> {
    static GoogleCalendarRecord decode(const Node& node);
};

template <>
struct Codec<GooglePalette::Swatch> {
    static GooglePalette::Swatch decode(const Node& node);
};

template <>
struct Codec<GooglePalette> {
    static GooglePalette decode(const Node& node);
};

template <>
struct Codec<GoogleCalendarDetail::Properties::Label> {
    static GoogleCalendarDetail::Properties::Label decode(const Node& node);
};

template <>
struct Codec<GoogleCalendarDetail::Properties> {
    static GoogleCalendarDetail::Properties decode(const Node& node);
};

template <>
struct Codec<GoogleCalendarDetail> {
    static GoogleCalendarDetail decode(const Node& node);
};

} // namespace tarnwick::json
