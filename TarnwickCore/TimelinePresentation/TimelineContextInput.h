#pragma once

#include "DomainModel/Event.h"
#include "Support/Json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

// What a timeline subtitle may say about one occurrence, compact and
// bounded. Characters are user-perceived characters throughout.
struct TimelineContextInput {
    QString title;       // collapsed, at most 160 characters
    QString meetingType; // the title of the occurrence's local preparation template
    // Every attendee, declined ones included; absent when the event has no
    // attendee list, which is not the same as an empty one.
    std::optional<int> attendeeCount;
    // Names of the attendees who did not decline: collapsed, at most 60
    // characters each, never empty or holding an at sign, distinct, sorted,
    // at most 24.
    QStringList participants;
    QString agenda;   // the notes without conference boiler-plate, at most 1200 characters
    QString location; // collapsed, at most 120 characters; empty when it holds a link

    bool operator==(const TimelineContextInput&) const = default;

    static TimelineContextInput make(const Event& event);

    // The name of the occurrence's line in a cache: 64 lowercase hexadecimal
    // digits of the SHA-256 of its identity (revision, source, calendar,
    // occurrence, times and this record). Any change of those gives a new
    // key; the revision text invalidates every stored line at once.
    static QString cacheKey(const Event& event, const QString& source);

    // The identity's JSON as hashed: sorted keys, "\/" for a slash, dates in
    // seconds since 2001; empty when it cannot be encoded.
    static QByteArray identityBytes(const Event& event, const QString& source);

    // Whether a model call is worth making: no fixed line applies and some
    // agenda line would itself be an acceptable subtitle.
    bool hasGroundedAgenda() const;
};

// The rule-based lines of the timeline and the test every generated or
// cached line must pass before it is shown.
namespace TimelineSubtitles {

// White-space separated words joined by single blanks, cut to `limit`
// characters, then trimmed.
QString collapsedText(const QString& text, qsizetype limit);

// A fixed line for focus, lunch and protected personal time; none otherwise.
std::optional<QString> categorySubtitle(const TimelineContextInput& input);

// Short, one line, not the title again, and free of addresses, links and
// conference boiler-plate.
bool isUsableTimelineSubtitle(const QString& candidate, const TimelineContextInput& input);

// The line shown when no accepted model line exists; never empty.
QString fallbackSubtitle(const TimelineContextInput& input);

} // namespace TimelineSubtitles

namespace json {

// `attendeeCount` is left out when absent.
template <>
struct Codec<TimelineContextInput> {
    static Value encode(const TimelineContextInput& value);
    static TimelineContextInput decode(const Node& node);
};

} // namespace json

} // namespace tarnwick
