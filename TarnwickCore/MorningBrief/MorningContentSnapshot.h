#pragma once

#include "MorningBrief/MorningCandidate.h"
#include "Support/Instant.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

namespace tarnwick {

struct MorningPublication;

// What the morning panel draws for one brief, already reduced from the
// published candidate, or the placeholder while nothing is published. It
// holds no reference to the ledger or the candidate; a new brief replaces
// the whole value.
struct MorningContentSnapshot {
    struct Item {
        QString id; // the candidate item's "item_id"
        QString title;
        QString text;          // the full wording, never the compact one
        QStringList sourceIDs; // cited through the item's claims, once each, ascending

        bool operator==(const Item&) const = default;
    };

    // A meeting item that names the calendar occurrence it prepares.
    struct Preparation {
        QString id; // the meeting occurrence id
        QString cue;
        QStringList sourceIDs; // as for `Item::sourceIDs`

        bool operator==(const Preparation&) const = default;
    };

    struct Source {
        QString id; // the candidate source's "source_id"
        QString title;
        QString text;               // excerpt, system and date line, limitations
        std::optional<QUrl> url;    // absent: no link, or one that does not parse
        QStringList relatedItems;   // titles of the items citing it, in candidate order

        bool operator==(const Source&) const = default;
    };

    Instant generatedAt;
    Instant cutoff;
    Item thesis;
    std::vector<Item> priorities;
    std::vector<Preparation> preparations;
    std::optional<Item> openLoop;
    std::vector<Source> sources;
    QString notice;
    QString sourceNotice;
    bool isPlaceholder = false;
    std::optional<QString> targetDate; // "yyyy-MM-dd" of the run; absent for the placeholder
    std::optional<QString> targetZone; // the run's zone identifier; absent for the placeholder

    // What stands in while no brief has been published: both times `now`.
    static MorningContentSnapshot placeholder(Instant now);

    // The brief of a publication. None when the candidate has no big picture
    // or its generation or cut-off time does not parse: a stored publication
    // passed validation, so that is a damaged record, not a brief to draw.
    // A synthetic preview says so in front of the day in `notice`.
    static std::optional<MorningContentSnapshot> of(const MorningPublication& publication, bool syntheticPreview = false);

    // Whether the brief is for the delivery day of `now` in `zone`. The
    // placeholder belongs to every day; a brief without a zone of its own is
    // read in `zone`. A brief of another zone never matches, even on the same
    // calendar date.
    bool matchesDelivery(Instant now, const QTimeZone& zone) const;

    bool operator==(const MorningContentSnapshot&) const = default;
};

namespace MorningSources {

// Each observed source replaced by the known one with the same "source_id",
// so a source seen in an earlier publication keeps its stored snapshot
// (first observation, fingerprint, excerpt). Same length and order.
std::vector<MorningCandidate::Source> preferringKnownSources(std::vector<MorningCandidate::Source> observed,
                                                             const std::map<QString, MorningCandidate::Source>& known);

// Whether one of the dates, written as "2025-03-04T06:30:00Z" (UTC, whole
// seconds), is exactly `text`.
bool containsISO8601Date(const std::vector<Instant>& dates, const QString& text);

} // namespace MorningSources

} // namespace tarnwick
