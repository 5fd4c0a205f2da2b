#include "ContextStore/SnapshotOperations.h"

#include "ContextStore/CheckedRowAccess.h"
#include "ContextStore/KnowledgeOperations.h"
#include "ContextStore/RecordGraphPurge.h"
#include "ContextStore/SealedContextRows.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "Support/JsonUuid.h"
#include "Support/Text.h"

#include <QFuture>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace tarnwick::SnapshotOperations {

namespace {

using ContextFailure = Failure<ContextRepositoryError>;

const QString snapshotRows = NativeContextEntities::snapshot.name;
const QString snapshotPurpose = NativeContextEntities::snapshot.purpose;
const QString revisionRows = NativeContextEntities::briefRevision.name;
const QString revisionPurpose = NativeContextEntities::briefRevision.purpose;

// A snapshot is kept 30 days past the later of its meeting's end and the
// moment it was taken.
constexpr double snapshotLifetime = 2592000;
// Rows opened by one listing, whatever the account stores.
constexpr int snapshotsOpened = 200;
constexpr int snapshotsListed = 20;

// The rows a snapshot writes, its people, series and occurrence included,
// all sealed before the transaction starts: a value that cannot be sealed
// leaves the store as it was, and the transaction holds only writes.
struct SnapshotRowSet {
    struct Row {
        QString entity;
        QUuid id;
        QByteArray payload;
        NativeContextMetadata metadata;
        bool keepExisting = false;
    };
    std::vector<Row> rows;
};

NativeContextMetadata snapshotMetadata(const MeetingContextSnapshot& snapshot, const Event& event, const QString& namespaceText,
    Instant now)
{
    QStringList people;
    for (const auto& person : snapshot.people)
        people.append(uuidText(person.id));
    // The people of a snapshot are UUID texts: nothing here can fail to encode.
    const auto peopleJSON = json::encode(people);
    return {.expiresAt = max(event.end, now) + snapshotLifetime,
        .occurrenceID = MeetingContextPolicy::identifierText(namespaceText + QLatin1String(":occurrence:") + event.id),
        .seriesID = event.seriesID
            ? MeetingContextPolicy::identifierText(namespaceText + QLatin1String(":series:") + *event.seriesID)
            : QString(),
        .peopleIDs = peopleJSON ? QByteArray::fromStdString(*peopleJSON) : QByteArray("[]")};
}

template <class T>
Result<QByteArray, ContextRepositoryError> sealRow(const T& value, const SecretKey& key, const QUuid& namespaceID,
    const QString& purpose, const QUuid& id)
{
    auto sealed = SealedContextRows::seal(value, key, namespaceID, purpose, id);
    if (!sealed)
        return ContextFailure{repositoryError(sealed.error())};
    return std::move(*sealed);
}

Result<SnapshotRowSet, ContextRepositoryError> sealSnapshotRows(const MeetingContextSnapshot& snapshot, const Event& event,
    const QUuid& namespaceID, Instant now, const SecretKey& key)
{
    const QString namespaceText = uuidText(namespaceID);
    const NativeContextMetadata metadata = snapshotMetadata(snapshot, event, namespaceText, now);
    std::vector<QUuid> people;
    for (const auto& person : snapshot.people)
        people.push_back(person.id);

    SnapshotRowSet set;
    const auto add = [&](const QString& entity, const QUuid& id, Result<QByteArray, ContextRepositoryError> payload,
                         NativeContextMetadata rowMetadata, bool keepExisting) -> std::optional<ContextRepositoryError> {
        if (!payload)
            return payload.error();
        set.rows.push_back({entity, id, std::move(*payload), std::move(rowMetadata), keepExisting});
        return std::nullopt;
    };

    // The snapshot itself, written once and kept if its id already exists.
    if (auto failed = add(snapshotRows, snapshot.id,
            sealRow(snapshot, key, namespaceID, snapshotPurpose, snapshot.id), metadata, true))
        return ContextFailure{std::move(*failed)};
    // Its people, series and occurrence, each replaced by the latest snapshot naming it.
    const QString personPurpose = NativeContextEntities::person.purpose;
    for (const auto& person : snapshot.people) {
        if (auto failed = add(NativeContextEntities::person.name, person.id,
                sealRow(person, key, namespaceID, personPurpose, person.id), {}, false))
            return ContextFailure{std::move(*failed)};
    }
    if (event.seriesID) {
        const QUuid seriesID = QUuid::fromString(metadata.seriesID);
        const auto series = NativeContextSeries::of(*event.seriesID, event.title, people);
        if (auto failed = add(NativeContextEntities::series.name, seriesID,
                sealRow(series, key, namespaceID, NativeContextEntities::series.purpose, seriesID), {}, false))
            return ContextFailure{std::move(*failed)};
    }
    const QUuid occurrenceID = QUuid::fromString(metadata.occurrenceID);
    const auto occurrence = NativeContextOccurrence::of(event.id, event.seriesID, event.title, event.start, event.end, people);
    if (auto failed = add(NativeContextEntities::occurrence.name, occurrenceID,
            sealRow(occurrence, key, namespaceID, NativeContextEntities::occurrence.purpose, occurrenceID), {}, false))
        return ContextFailure{std::move(*failed)};
    return set;
}

// The first Snapshot row of that id, whatever its account; none when there is none.
NativeContextResult<std::optional<NativeContextRecord>> storedSnapshot(const QUuid& snapshotID, NativeContextSession& session)
{
    auto rows = fetchRows(snapshotRows, std::nullopt, snapshotID, session);
    if (!rows)
        return Failure{rows.error()};
    if (rows->empty())
        return std::optional<NativeContextRecord>();
    return std::optional(std::move(rows->front()));
}

// The account's own snapshot row with that id: `scope` when there is none or
// another account holds it.
ContextResult<CipherRow> ownSnapshot(const QUuid& snapshotID, const QUuid& namespaceID, NativeContextSession& session)
{
    auto row = storedSnapshot(snapshotID, session);
    if (!row)
        return ContextFailure{repositoryError(row.error())};
    if (!*row)
        return ContextFailure{MeetingContextError::scope};
    auto cipher = CipherRow::from(**row);
    if (!cipher)
        return ContextFailure{cipher.error()};
    if (cipher->namespaceID != namespaceID)
        return ContextFailure{MeetingContextError::scope};
    return std::move(*cipher);
}

// Whether the account holds the snapshot and it has not expired at `now`.
NativeContextResult<bool> snapshotLives(const QUuid& snapshotID, const QUuid& namespaceID, Instant now,
    NativeContextSession& session)
{
    auto rows = fetchRows(snapshotRows, std::nullopt, snapshotID, session);
    if (!rows)
        return Failure{rows.error()};
    const QString namespaceText = uuidText(namespaceID);
    return std::any_of(rows->begin(), rows->end(), [&](const NativeContextRecord& row) {
        return row.namespaceID == namespaceText && row.metadata.expiresAt > now;
    });
}

// The sorted-keys JSON of a document with "/" written "\/", as text: the same
// document always gives the same text, and any changed field another one.
Result<QString, ContextRepositoryError> revisionText(const BriefDocument& document)
{
    const auto encoded = json::encode(document, {.keyOrder = json::KeyOrder::Sorted, .slashes = json::SlashStyle::Escaped});
    if (!encoded)
        return ContextFailure{encoded.error()};
    return Text::fromStd(*encoded);
}

// The document's registry when it belongs to the document, this account and
// the snapshot; none when it is absent, does not decode or does not match.
std::optional<BriefSourceRegistry> matchingRegistry(const BriefDocument& document, const QUuid& namespaceID,
    const QUuid& snapshotID)
{
    if (!document.sourceRegistry)
        return std::nullopt;
    auto registry = json::fromValue<BriefSourceRegistry>(*document.sourceRegistry);
    if (!registry || !registry->matches(document, namespaceID, snapshotID))
        return std::nullopt;
    return std::move(*registry);
}

// Newest first; equal moments by id text, greater first.
bool listedBefore(const MeetingContextSnapshot& a, const MeetingContextSnapshot& b)
{
    if (a.createdAt != b.createdAt)
        return a.createdAt > b.createdAt;
    return uuidText(a.id) > uuidText(b.id);
}

} // namespace

ContextTask<MeetingContextSnapshot> snapshot(ContextStoreAccess access, Event event, QString binding, Instant now,
    std::stop_token stop)
{
    // 1. Namespace and epoch of the binding.
    const ContextAccount account = co_await access.enter(binding);
    // 2. The account's knowledge, read as every caller reads it.
    auto knowledge = co_await KnowledgeOperations::knowledge(access, binding, stop);
    if (!knowledge)
        co_return ContextFailure{std::move(knowledge.error())};
    // 3. Epoch, after the knowledge read.
    QFuture<std::optional<ContextRepositoryError>> unchanged = access.store().perform(
        [account, stop](NativeContextStorage& storage) { return ContextStoreAccess::check(account, stop, storage); });
    if (auto refused = co_await unchanged)
        co_return ContextFailure{std::move(*refused)};
    // 4. The snapshot the policy selects, with a new id.
    auto built = MeetingContextPolicy::snapshot(*knowledge, event, binding, now);
    if (!built)
        co_return ContextFailure{built.error()};
    // 5. Key, created only for an account that holds nothing.
    auto key = co_await access.keyForWriting(account, stop);
    if (!key)
        co_return ContextFailure{std::move(key.error())};
    // 6 and 7. Epoch, sealing, then every row and the purge in one transaction.
    auto written = access.checked(account, stop,
        [built = std::move(*built), event = std::move(event), now, namespaceID = account.namespaceID,
            key = std::move(*key)](NativeContextStorage& storage) -> ContextResult<MeetingContextSnapshot> {
            // A save that removed a fact while this operation waited has
            // deleted the account's snapshots: the fact must not come back
            // inside this one.
            MeetingContextSnapshot snapshot = built;
            auto stored = storage.withSession(
                [&](NativeContextSession& session) { return fetchRows(NativeContextEntities::fact.name, namespaceID, std::nullopt, session); });
            if (!stored)
                return ContextFailure{repositoryError(stored.error())};
            QSet<QString> storedFacts;
            for (const auto& row : *stored)
                storedFacts.insert(row.id);
            std::erase_if(snapshot.facts, [&](const MeetingContextFact& fact) { return !storedFacts.contains(uuidText(fact.id)); });
            auto sealed = sealSnapshotRows(snapshot, event, namespaceID, now, key);
            if (!sealed)
                return ContextFailure{std::move(sealed.error())};
            auto saved = transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
                for (const auto& row : sealed->rows) {
                    if (auto put = putRow(row.entity, row.id, namespaceID, row.payload, row.metadata, row.keepExisting, session);
                        !put)
                        return put;
                }
                return purgeRecordGraph(now, snapshot.id, session);
            });
            if (!saved)
                return ContextFailure{repositoryError(saved.error())};
            return snapshot;
        });
    // 8. The snapshot as stored.
    co_return co_await std::move(written);
}

ContextTask<void> archive(ContextStoreAccess access, BriefDocument document, QUuid snapshotID, QString binding,
    std::stop_token stop)
{
    // 1. Namespace and epoch.
    const ContextAccount account = co_await access.enter(binding);
    // 2 and 3. The snapshot must be this account's.
    QFuture<ContextResult<void>> found = access.store().perform(
        [snapshotID, namespaceID = account.namespaceID](NativeContextStorage& storage) -> ContextResult<void> {
        return storage.withSession([&](NativeContextSession& session) -> ContextResult<void> {
            auto owned = ownSnapshot(snapshotID, namespaceID, session);
            if (!owned)
                return ContextFailure{owned.error()};
            return Success{};
        });
    });
    if (auto owned = co_await found; !owned)
        co_return ContextFailure{std::move(owned.error())};
    // 4. Key, never created here.
    auto key = co_await access.key(account, false, stop);
    if (!key)
        co_return ContextFailure{std::move(key.error())};
    auto written = access.checked(account, stop,
        [document = std::move(document), snapshotID, namespaceID = account.namespaceID,
            key = std::move(*key)](NativeContextStorage& storage) -> ContextResult<void> {
            // 5. The snapshot, read again after the key request.
            auto cipher = storage.withSession([&](NativeContextSession& session) { return ownSnapshot(snapshotID, namespaceID, session); });
            if (!cipher)
                return ContextFailure{cipher.error()};
            auto snapshot = SealedContextRows::open<MeetingContextSnapshot>(*cipher, key, snapshotPurpose);
            if (!snapshot)
                return ContextFailure{repositoryError(snapshot.error())};
            // 6. The brief belongs to the snapshot's meeting.
            if (snapshot->occurrenceID != document.eventUID)
                return ContextFailure{MeetingContextError::scope};
            // 7. A registry, if any, belongs to this brief, account and snapshot.
            if (document.sourceRegistry && !matchingRegistry(document, namespaceID, snapshotID))
                return ContextFailure{MeetingContextError::scope};
            // 8. The revision id over the document's sorted-keys text.
            auto text = revisionText(document);
            if (!text)
                return ContextFailure{std::move(text.error())};
            const QUuid revisionID = MeetingContextPolicy::identifier(uuidText(snapshotID) + *text);
            // 9. Sealed before anything is written.
            auto payload = sealRow(document, key, namespaceID, revisionPurpose, revisionID);
            if (!payload)
                return ContextFailure{std::move(payload.error())};
            // 10. The snapshot is checked once more inside the transaction.
            std::optional<ContextRepositoryError> refused;
            auto saved = transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
                auto again = storedSnapshot(snapshotID, session);
                if (!again)
                    return Failure{again.error()};
                if (!*again || (*again)->namespaceID != uuidText(namespaceID)) {
                    refused = MeetingContextError::scope;
                    return Failure<NativeContextStoreError>{MeetingContextError::scope};
                }
                return putRow(revisionRows, revisionID, namespaceID, *payload, {.snapshotID = uuidText(snapshotID)}, true,
                    session);
            });
            if (!saved)
                return ContextFailure{refused ? *refused : repositoryError(saved.error())};
            return Success{};
        });
    co_return co_await std::move(written);
}

ContextTask<std::optional<BriefSourceRegistry>> sourceRegistry(ContextStoreAccess access, BriefDocument document,
    QString binding, Instant now, std::stop_token stop)
{
    // 1. A brief without a snapshot has no archived registry.
    if (!document.localContextSnapshotID)
        co_return std::optional<BriefSourceRegistry>();
    const QUuid snapshotID = *document.localContextSnapshotID;
    // 2. Namespace and epoch.
    const ContextAccount account = co_await access.enter(binding);
    // 3. Only a live snapshot of this account is worth a key request.
    QFuture<ContextResult<bool>> live = access.store().perform(
        [snapshotID, namespaceID = account.namespaceID, now](NativeContextStorage& storage) -> ContextResult<bool> {
        auto lives = storage.withSession([&](NativeContextSession& session) {
            return snapshotLives(snapshotID, namespaceID, now, session);
        });
        if (!lives)
            return ContextFailure{repositoryError(lives.error())};
        return *lives;
    });
    auto lives = co_await live;
    if (!lives)
        co_return ContextFailure{std::move(lives.error())};
    if (!*lives)
        co_return std::optional<BriefSourceRegistry>();
    // 4. Key, never created here.
    auto key = co_await access.key(account, false, stop);
    if (!key)
        co_return ContextFailure{std::move(key.error())};
    auto found = access.checked(account, stop,
        [document = std::move(document), snapshotID, namespaceID = account.namespaceID, now,
            key = std::move(*key)](NativeContextStorage& storage) -> ContextResult<std::optional<BriefSourceRegistry>> {
            // 5. The Markdown the archived brief must equal.
            auto markdown = document.markdown();
            if (!markdown)
                return ContextFailure{repositoryError(markdown.error())};
            return storage.withSession([&](NativeContextSession& session) -> ContextResult<std::optional<BriefSourceRegistry>> {
                // 6.1. Liveness again, after the key request.
                auto stillLive = snapshotLives(snapshotID, namespaceID, now, session);
                if (!stillLive)
                    return ContextFailure{repositoryError(stillLive.error())};
                if (!*stillLive)
                    return std::optional<BriefSourceRegistry>();
                // 6.2. The snapshot's revisions, in fetch order.
                auto rows = fetchRows(revisionRows, namespaceID, std::nullopt, session);
                if (!rows)
                    return ContextFailure{repositoryError(rows.error())};
                const QString snapshotText = uuidText(snapshotID);
                std::optional<BriefSourceRegistry> answer;
                for (const auto& row : *rows) {
                    if (row.metadata.snapshotID != snapshotText)
                        continue;
                    // 6.3. Same Markdown, and a registry of this brief observed by now.
                    auto cipher = CipherRow::from(row);
                    if (!cipher)
                        return ContextFailure{cipher.error()};
                    auto archived = SealedContextRows::open<BriefDocument>(*cipher, key, revisionPurpose);
                    if (!archived)
                        return ContextFailure{repositoryError(archived.error())};
                    auto archivedMarkdown = archived->markdown();
                    if (!archivedMarkdown)
                        return ContextFailure{repositoryError(archivedMarkdown.error())};
                    if (*archivedMarkdown != *markdown)
                        continue;
                    auto registry = matchingRegistry(*archived, namespaceID, snapshotID);
                    if (!registry || registry->observedAt() > now)
                        continue;
                    // 6.4. The first answers; a different later one leaves no answer.
                    if (!answer)
                        answer = std::move(*registry);
                    else if (*answer != *registry)
                        return std::optional<BriefSourceRegistry>();
                }
                return answer;
            });
        });
    // 7. The agreed registry, or none.
    co_return co_await std::move(found);
}

ContextTask<std::vector<MeetingContextSnapshot>> snapshots(ContextStoreAccess access, QString binding, Instant now,
    std::stop_token stop)
{
    // 1. Namespace and epoch.
    const ContextAccount account = co_await access.enter(binding);
    // 2 and 3. The purge saved on its own, then the 200 latest-expiring rows read.
    QFuture<ContextResult<std::vector<CipherRow>>> read = access.store().perform(
        [namespaceID = account.namespaceID, now](NativeContextStorage& storage) -> ContextResult<std::vector<CipherRow>> {
        if (auto purged = transaction(storage, [&](NativeContextSession& session) {
                return purgeRecordGraph(now, std::nullopt, session);
            });
            !purged)
            return ContextFailure{repositoryError(purged.error())};
        auto rows = storage.withSession([&](NativeContextSession& session) {
            return session.fetch(snapshotRows, uuidText(namespaceID), std::nullopt, std::nullopt);
        });
        if (!rows)
            return ContextFailure{repositoryError(rows.error())};
        std::stable_sort(rows->begin(), rows->end(), [](const NativeContextRecord& a, const NativeContextRecord& b) {
            return a.metadata.expiresAt > b.metadata.expiresAt;
        });
        if (rows->size() > std::size_t(snapshotsOpened))
            rows->resize(std::size_t(snapshotsOpened));
        std::vector<CipherRow> ciphers;
        ciphers.reserve(rows->size());
        for (const auto& row : *rows) {
            auto cipher = CipherRow::from(row);
            if (!cipher)
                return ContextFailure{cipher.error()};
            ciphers.push_back(std::move(*cipher));
        }
        return ciphers;
    });
    auto rows = co_await read;
    if (!rows)
        co_return ContextFailure{std::move(rows.error())};
    // 4. Nothing stored: no key is asked for.
    if (rows->empty())
        co_return std::vector<MeetingContextSnapshot>();
    // 5. Key, never created here.
    auto key = co_await access.key(account, false, stop);
    if (!key)
        co_return ContextFailure{std::move(key.error())};
    // 6. The rows read before the key request, opened behind the epoch check.
    auto opened = access.checked(account, stop,
        [ciphers = std::move(*rows), accountKey = std::move(*key)](NativeContextStorage&)
            -> ContextResult<std::vector<MeetingContextSnapshot>> {
            std::vector<MeetingContextSnapshot> openedSnapshots;
            openedSnapshots.reserve(ciphers.size());
            for (const auto& row : ciphers) {
                auto snapshot = SealedContextRows::open<MeetingContextSnapshot>(row, accountKey, snapshotPurpose);
                if (!snapshot)
                    return ContextFailure{repositoryError(snapshot.error())};
                openedSnapshots.push_back(std::move(*snapshot));
            }
            return openedSnapshots;
        });
    auto snapshots = co_await std::move(opened);
    if (!snapshots)
        co_return ContextFailure{std::move(snapshots.error())};
    // 7. The 20 newest.
    std::sort(snapshots->begin(), snapshots->end(), listedBefore);
    if (snapshots->size() > std::size_t(snapshotsListed))
        snapshots->resize(std::size_t(snapshotsListed));
    co_return std::move(*snapshots);
}

} // namespace tarnwick::SnapshotOperations
