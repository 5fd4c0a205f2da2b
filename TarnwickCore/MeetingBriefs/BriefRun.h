#pragma once

#include "MeetingBriefs/BriefWriter.h"
#include "Support/Instant.h"
#include "Support/Json.h"

#include <QString>
#include <QUuid>

namespace tarnwick {

// The record of one attempt to prepare a meeting brief, kept in the run
// ledger as its JSON form and read back for the duration estimate.
struct BriefRun {
    QUuid id = QUuid::createUuid(); // fresh for every record made; a read record keeps its own
    QString eventID;                // the occurrence prepared
    BriefWriter provider = BriefWriter::none;
    // Why the run was asked for: one of the schedule's reasons, "Manual
    // refresh", or a requester's own words. Free text.
    QString reason;
    Instant start;
    Instant end;
    // The saved brief's status ("complete", "partial", "calendar_only"), or
    // "failed". Free text; the estimate compares it literally.
    QString status;
    QString message; // the failure text; empty on success

    bool operator==(const BriefRun&) const = default;

    // Identifiers up to this many bytes of UTF-8 are stored as they are.
    static constexpr qsizetype storedEventIDLimit = 1024;
    // The meeting as a stored record names it: the identifier itself within
    // `storedEventIDLimit`, else "sha256:" and the hex digest of its UTF-8.
    // RFC 5545 bounds no UID, and one invitation's must not outgrow the
    // record; identifiers of ordinary length, and the records stored for
    // them before, read as they always did.
    static QString storedEventID(const QString& eventID);
    // Whether this run prepared the meeting `eventID`, named either way.
    bool concerns(const QString& eventID) const;
};

} // namespace tarnwick

namespace tarnwick::json {

// All eight keys written and required; any other key is ignored. A record
// that misses one fails as a whole, and the ledger skips it.
template <>
struct Codec<BriefRun> {
    static Value encode(const BriefRun& value);
    static BriefRun decode(const Node& node);
};

} // namespace tarnwick::json
