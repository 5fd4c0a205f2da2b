/*
 * Trims the record graph by reachability: snapshots are the roots, and a row of a swept kind lives
 * only while a remaining snapshot's clear metadata names it. The purge ranks snapshots by expiry,
 * drops the surplus with their revisions, fetches the survivors again and sweeps what they no
 * longer name. The per-account helpers instead delete, count or probe rows by namespace without
 * following the graph. All work goes through the caller's session, and the first failing call ends
 * the operation with its error, so earlier deletions stay pending there. The codecs give the
 * series and occurrence values their JSON form.
 */
#include "ContextStore/RecordGraphPurge.h"

#include "Support/JsonUuid.h"
#include "Support/Text.h"

#include <QSet>

#include <algorithm>

namespace tarnwick {

namespace {

const QString purgeSnapshotEntity = NativeContextEntities::snapshot.name;
const QString purgeRevisionEntity = NativeContextEntities::briefRevision.name;

// Counted per namespace, with the protected snapshot taking one of the places.
constexpr int purgeSnapshotAllowance = 200;

// The ids a snapshot's `peopleIDs` lists; a list that does not decode names
// nobody.
QStringList purgePeopleNamed(const QByteArray& peopleIDs)
{
    // The view borrows the metadata's bytes without copying them, so it must not outlive this
    // call.
    auto people = json::decode<QStringList>(std::string_view(peopleIDs.constData(), std::size_t(peopleIDs.size())));
    return people ? *people : QStringList{};
}

// Ids are compared as exact text, so the names gathered from snapshots must be spelled the way row
// ids are. An empty set deletes every row of the entity.
NativeContextResult<void> purgeDeleteUnnamed(
    const QString& entity, const QSet<QString>& named, NativeContextSession& session)
{
    // No namespace filter here, because the names are gathered across all accounts too; narrowing
    // only one side would delete rows another account still uses.
    auto rows = session.fetch(entity, std::nullopt, std::nullopt, std::nullopt);
    if (!rows)
        return Failure{rows.error()};
    for (const auto& row : *rows) {
        if (named.contains(row.id))
            continue;
        if (auto deleted = session.deleteRow(entity, row.id); !deleted)
            return deleted;
    }
    return Success{};
}

} // namespace

// The cut counts user-perceived characters, so an emoji or accented letter built from several code
// points is never split.
NativeContextSeries NativeContextSeries::of(const QString& seriesID, const QString& title, std::vector<QUuid> people)
{
    return {.id = seriesID, .title = Text::graphemePrefix(title, titleLimit), .people = std::move(people)};
}

NativeContextOccurrence NativeContextOccurrence::of(const QString& eventID, const std::optional<QString>& seriesID,
    const QString& title, Instant start, Instant end, std::vector<QUuid> people)
{
    return {.id = eventID,
        .seriesID = seriesID,
        .title = Text::graphemePrefix(title, titleLimit),
        .start = start,
        .end = end,
        .people = std::move(people)};
}

// Snapshots must go before the sweeps, since a row counts as unused only once the last snapshot
// naming it is deleted.
NativeContextResult<void> purgeRecordGraph(Instant now, const std::optional<QUuid>& keeping, NativeContextSession& session)
{
    // 1. Every snapshot of every account.
    auto snapshots = session.fetch(purgeSnapshotEntity, std::nullopt, std::nullopt, std::nullopt);
    if (!snapshots)
        return Failure{snapshots.error()};
    // 2. Latest expiry first; equal expiries keep the session's order.
    std::stable_sort(snapshots->begin(), snapshots->end(), [](const NativeContextRecord& a, const NativeContextRecord& b) {
        return a.metadata.expiresAt > b.metadata.expiresAt;
    });
    // 3. The protected snapshot's namespace, when it exists.
    const std::optional<QString> keptID = keeping ? std::optional(uuidText(*keeping)) : std::nullopt;
    std::optional<QString> keptNamespace;
    if (keptID) {
        const auto kept = std::find_if(snapshots->begin(), snapshots->end(),
            [&](const NativeContextRecord& row) { return row.id == *keptID; });
        // When the protected id has no row, this stays empty and equals no namespace, so each one
        // gets the full 200.
        if (kept != snapshots->end())
            keptNamespace = kept->namespaceID;
    }
    // 4. Allowance per namespace, the rest dropped with their revisions.
    std::map<QString, int> kept;
    for (const auto& snapshot : *snapshots) {
        // Skipped before the expiry test and the count, so it survives even when expired.
        if (keptID && snapshot.id == *keptID)
            continue;
        // With 203 unexpired snapshots including the protected one, 199 of the other 202 stay and
        // 3 go, leaving 200 in all.
        const int allowance = snapshot.namespaceID == keptNamespace ? purgeSnapshotAllowance - 1 : purgeSnapshotAllowance;
        // A namespace met for the first time starts at zero.
        int& count = kept[snapshot.namespaceID];
        // A snapshot expiring exactly at `now` is dropped. Only kept rows are counted, so expired
        // ones use up no allowance.
        if (snapshot.metadata.expiresAt > now && count < allowance) {
            ++count;
            continue;
        }
        auto revisions = session.fetch(purgeRevisionEntity, snapshot.namespaceID, std::nullopt, std::nullopt);
        if (!revisions)
            return Failure{revisions.error()};
        for (const auto& revision : *revisions) {
            if (revision.metadata.snapshotID != snapshot.id)
                continue;
            // Revisions are reached only through the snapshot being dropped; one left behind would
            // not be found by a later purge.
            if (auto deleted = session.deleteRow(purgeRevisionEntity, revision.id); !deleted)
                return deleted;
        }
        if (auto deleted = session.deleteRow(purgeSnapshotEntity, snapshot.id); !deleted)
            return deleted;
    }
    // 5. The snapshots that remain, deletions included.
    auto remaining = session.fetch(purgeSnapshotEntity, std::nullopt, std::nullopt, std::nullopt);
    if (!remaining)
        return Failure{remaining.error()};
    // 6. What they name, across every account.
    QSet<QString> occurrences;
    QSet<QString> series;
    QSet<QString> people;
    for (const auto& snapshot : *remaining) {
        occurrences.insert(snapshot.metadata.occurrenceID);
        series.insert(snapshot.metadata.seriesID);
        // A snapshot whose list is unreadable protects no people, so their rows go unless another
        // snapshot names them.
        for (const auto& person : purgePeopleNamed(snapshot.metadata.peopleIDs))
            people.insert(person);
    }
    // 7. Sweep what nobody names.
    if (auto swept = purgeDeleteUnnamed(NativeContextEntities::occurrence.name, occurrences, session); !swept)
        return swept;
    if (auto swept = purgeDeleteUnnamed(NativeContextEntities::series.name, series, session); !swept)
        return swept;
    return purgeDeleteUnnamed(NativeContextEntities::person.name, people, session);
}

NativeContextResult<void> deleteRows(const QString& entity, const QUuid& namespaceID, NativeContextSession& session)
{
    auto rows = session.fetch(entity, uuidText(namespaceID), std::nullopt, std::nullopt);
    if (!rows)
        return Failure{rows.error()};
    for (const auto& row : *rows) {
        if (auto deleted = session.deleteRow(entity, row.id); !deleted)
            return deleted;
    }
    return Success{};
}

// Snapshots and the rows they name go alike, so no graph sweep is needed for this namespace.
NativeContextResult<void> deleteAllRows(const QUuid& namespaceID, NativeContextSession& session)
{
    for (const auto& entity : NativeContextEntities::all()) {
        if (auto deleted = deleteRows(entity.name, namespaceID, session); !deleted)
            return deleted;
    }
    return Success{};
}

NativeContextResult<std::map<QString, int>> rowCounts(const QUuid& namespaceID, NativeContextSession& session)
{
    const QString namespaceText = uuidText(namespaceID);
    std::map<QString, int> counts;
    for (const auto& entity : NativeContextEntities::all()) {
        auto count = session.count(entity.name, namespaceText);
        if (!count)
            return Failure{count.error()};
        // Entities without rows are entered with zero; a failed count returns no partial map.
        counts[entity.name] = *count;
    }
    return counts;
}

// Stops at the first entity holding a row, so a failure in a later entity is never met.
NativeContextResult<bool> hasRows(const QUuid& namespaceID, NativeContextSession& session)
{
    const QString namespaceText = uuidText(namespaceID);
    for (const auto& entity : NativeContextEntities::all()) {
        auto count = session.count(entity.name, namespaceText);
        if (!count)
            return Failure{count.error()};
        if (*count > 0)
            return true;
    }
    return false;
}

namespace json {

Value Codec<NativeContextSeries>::encode(const NativeContextSeries& value, DateForm dates)
{
    return ObjectWriter(dates).field("id", value.id).field("title", value.title).field("people", value.people).take();
}

// These keys must match the encoder's, or series rows already sealed no longer decode.
NativeContextSeries Codec<NativeContextSeries>::decode(const Node& node)
{
    return NativeContextSeries{
        .id = node.required<QString>("id"),
        .title = node.required<QString>("title"),
        .people = node.required<std::vector<QUuid>>("people"),
    };
}

Value Codec<NativeContextOccurrence>::encode(const NativeContextOccurrence& value, DateForm dates)
{
    return ObjectWriter(dates)
        .field("id", value.id)
        .optional("seriesID", value.seriesID)
        .field("title", value.title)
        .field("start", value.start)
        .field("end", value.end)
        .field("people", value.people)
        .take();
}

// The title is taken as stored: the 500 limit is applied when the value is built, not here. Only
// the series may be missing.
NativeContextOccurrence Codec<NativeContextOccurrence>::decode(const Node& node)
{
    return NativeContextOccurrence{
        .id = node.required<QString>("id"),
        .seriesID = node.optional<QString>("seriesID"),
        .title = node.required<QString>("title"),
        .start = node.required<Instant>("start"),
        .end = node.required<Instant>("end"),
        .people = node.required<std::vector<QUuid>>("people"),
    };
}

} // namespace json

} // namespace tarnwick
