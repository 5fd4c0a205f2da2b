#pragma once

#include "DomainModel/Event.h"
#include "Support/Json.h"

#include <QString>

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
