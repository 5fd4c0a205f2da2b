#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "MeetingBriefs/BriefMeetingType.h"
#include "Support/Json.h"

#include <QString>
#include <QTimeZone>

#include <map>
#include <optional>
#include <vector>

namespace tarnwick::BriefRules {

// One guest as it enters the content key.
struct Guest {
    QString email; // normalised and lower-cased
    QString name;  // normalised, letter case as stored
    std::optional<bool> organizer;

    bool operator==(const Guest&) const = default;
};

// The parts of an occurrence a brief depends on.
struct Content {
    QString title;
    std::vector<Guest> attendees;
    QString notes;
    QString location;

    bool operator==(const Content&) const = default;
};

// "v2:" and the SHA-256 of the normalised content: title, location and
// description in composed form with whitespace runs collapsed, guests (the
// declined included) normalised and sorted. A saved brief whose recorded key
// differs was written for an occurrence that has changed since.
QString contentKey(const Event& event);

// The key of briefs written before normalisation: the SHA-256 of the raw
// content with the full attendee records in stored order; no prefix.
QString legacyContentKey(const Event& event);

// Team names by lower-case attendee address.
using Teams = std::map<QString, QString>;

// The meeting type. The first rule that applies decides, so the order of the
// rules is part of the behaviour: context entries and the focus, debrief and
// interview keywords, the manager (with one or two guests), the one-to-one
// keywords, size, outside addresses, several teams, the team-sync keywords.
// Keywords are plain substrings of the lower-case title ("asynchronous"
// holds "sync"); declined guests count for nothing.
BriefMeetingType classify(const Event& event, const BriefConfiguration& config, const Teams& teams = {});

// The SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits:
// a stable name for files and reminder requests.
QString fileKey(const QString& text);

// An invitation's description as short plain notes for prompts and a brief's
// calendar section: cleaned as for a model, join, dial-in and link lines and
// lines without a letter or digit dropped, at most `limit` user-perceived
// characters. `limit` must be non-negative and small enough that four times
// it fits in 64 bits.
QString notes(const QString& description, qsizetype limit);

// The order in which occurrences are considered for preparation: earliest
// start first, equal starts by id.
bool preparationLess(const Event& a, const Event& b);
// The meetings to prepare next, at most `limit` of them in preparation
// order: eligible timed meetings, focus blocks left out, that are still
// running or ahead at `now` and start before the local midnight that ends
// tomorrow in `zone`. That horizon is a wall-clock day boundary, so a day on
// which the clocks change is still one calendar day.
std::vector<Event> next(const std::vector<Event>& events, Instant now, const QTimeZone& zone,
    const BriefConfiguration& config, std::size_t limit);
// The same, of the meetings that start after `now` only, with none running.
std::vector<Event> nextAhead(const std::vector<Event>& events, Instant now, const QTimeZone& zone,
    const BriefConfiguration& config, std::size_t limit);

// The order of recent history in a brief's calendar section: newest start
// first. Equal starts are not ordered; sort stably.
bool historyLess(const Event& a, const Event& b);

} // namespace tarnwick::BriefRules

namespace tarnwick::json {

template <>
struct Codec<BriefRules::Guest> {
    static Value encode(const BriefRules::Guest& value);
    static BriefRules::Guest decode(const Node& node);
};

template <>
struct Codec<BriefRules::Content> {
    static Value encode(const BriefRules::Content& value);
    static BriefRules::Content decode(const Node& node);
};

} // namespace tarnwick::json
