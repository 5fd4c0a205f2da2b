#pragma once

#include "ContextStore/NativeContextSession.h"
#include "Support/Instant.h"
#include "Support/Json.h"

#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

// The graph of an account's rows, followed through their clear metadata only:
// a Snapshot names one Occurrence, at most one Series and its Person rows; a
// BriefRevision names its Snapshot. Profile, Fact and MorningRecord rows stand
// outside it. None of these operations saves: the caller's transaction or
// unsaved session decides.
namespace tarnwick {

// The value sealed with the purpose "series" into a Series row.
struct NativeContextSeries {
    QString id;              // the event's series identifier
    QString title;           // the event's title, at most 240 user-perceived characters
    std::vector<QUuid> people; // the snapshot's people, in its order

    static constexpr qsizetype titleLimit = 240;
    // The series of `seriesID` as a snapshot of an event titled `title` names it.
    static NativeContextSeries of(const QString& seriesID, const QString& title, std::vector<QUuid> people);
    bool operator==(const NativeContextSeries&) const = default;
};

// The value sealed with the purpose "occurrence" into an Occurrence row.
struct NativeContextOccurrence {
    QString id;                     // the event's id
    std::optional<QString> seriesID; // absent: the event is not part of a series
    QString title;                  // the event's title, at most 500 user-perceived characters
    Instant start;
    Instant end;
    std::vector<QUuid> people;

    static constexpr qsizetype titleLimit = 500;
    static NativeContextOccurrence of(const QString& eventID, const std::optional<QString>& seriesID, const QString& title,
        Instant start, Instant end, std::vector<QUuid> people);
    bool operator==(const NativeContextOccurrence&) const = default;
};

namespace json {
template <>
struct Codec<NativeContextSeries> {
    static Value encode(const NativeContextSeries& value, DateForm dates = DateForm::ReferenceSeconds);
    static NativeContextSeries decode(const Node& node);
};
template <>
struct Codec<NativeContextOccurrence> {
    static Value encode(const NativeContextOccurrence& value, DateForm dates = DateForm::ReferenceSeconds);
    static NativeContextOccurrence decode(const Node& node);
};
} // namespace json

// At most 200 unexpired snapshots are kept per namespace, those that expire
// latest first; `keeping` is never dropped and leaves the others of its
// namespace 199. Dropped snapshots take their brief revisions along; then
// every Occurrence, Series and Person row that no remaining snapshot of any
// account names is deleted.
NativeContextResult<void> purgeRecordGraph(Instant now, const std::optional<QUuid>& keeping, NativeContextSession& session);

// Every row of one entity in the namespace, with no row ceiling.
NativeContextResult<void> deleteRows(const QString& entity, const QUuid& namespaceID, NativeContextSession& session);
// `deleteRows` for each of the eight entities in their fixed order.
NativeContextResult<void> deleteAllRows(const QUuid& namespaceID, NativeContextSession& session);
// Always eight entries, one per entity.
NativeContextResult<std::map<QString, int>> rowCounts(const QUuid& namespaceID, NativeContextSession& session);
NativeContextResult<bool> hasRows(const QUuid& namespaceID, NativeContextSession& session);

} // namespace tarnwick
