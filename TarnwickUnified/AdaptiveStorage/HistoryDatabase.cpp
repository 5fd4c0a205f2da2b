/*
 * Keeps workspaces, their records, the sync outbox and sync state in one SQLite database, with
 * payloads sealed before they are written and ids, kinds and times left as plain columns to query
 * by. A connection must be open before rows are read or written. Saving seals everything first,
 * then checks and writes in a single immediate transaction. Deleting follows the edges between
 * records and leaves tombstones, which later saves consult so that a deleted record does not
 * return. Reading checks a payload's size before opening it under the context it was sealed with,
 * and the outbox keeps its last decoded rows to spare repeated work.
 */
#include "AdaptiveStorage/HistoryDatabase.h"

#include "AdaptiveStorage/PrepHistoryStore.h"

#include "Platform/SealedBox.h"

#include "AdaptivePrep/PromptPlaceholders.h"
#include "Support/FileDescriptor.h"
#include "Support/JsonUuid.h"

#include <QFile>

#include <cerrno>
#include <functional>
#include <initializer_list>
#include <map>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace tarnwick {

namespace {

// Run at each open and outside a transaction: SQLite does not store foreign_keys in the file, and
// ignores a change to it while a transaction is open.
constexpr std::string_view pragmaScript =
    "PRAGMA foreign_keys=ON; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA secure_delete=ON;";

// Repeatable, since existing tables and the version row are left as they are. The inserts below
// name no columns, so a column added or moved here must be matched in each of them. In edges,
// from_id is the record that depends and to_id the one it depends on. Tombstones have no foreign
// key to records, because they outlive the rows they stand for.
constexpr std::string_view schemaScript =
    "CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY, applied_at REAL NOT NULL); "
    "CREATE TABLE IF NOT EXISTS workspaces(id TEXT PRIMARY KEY, revision_id TEXT NOT NULL, payload BLOB NOT NULL); "
    "CREATE TABLE IF NOT EXISTS records(id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL REFERENCES workspaces(id), "
    "revision_id TEXT NOT NULL, kind TEXT NOT NULL, payload BLOB NOT NULL, created_at REAL NOT NULL, expires_at REAL); "
    "CREATE INDEX IF NOT EXISTS records_scope ON records(workspace_id,kind); "
    "CREATE TABLE IF NOT EXISTS edges(workspace_id TEXT NOT NULL, from_id TEXT NOT NULL, to_id TEXT NOT NULL, "
    "PRIMARY KEY(workspace_id,from_id,to_id)); "
    "CREATE TABLE IF NOT EXISTS tombstones(workspace_id TEXT NOT NULL, record_id TEXT NOT NULL, deleted_at REAL NOT NULL, "
    "epoch TEXT NOT NULL, PRIMARY KEY(workspace_id,record_id)); "
    "CREATE TABLE IF NOT EXISTS outbox(id TEXT PRIMARY KEY,workspace_id TEXT NOT NULL,namespace TEXT NOT NULL,"
    "operation TEXT NOT NULL,payload BLOB NOT NULL); "
    "CREATE TABLE IF NOT EXISTS sync_state(namespace TEXT PRIMARY KEY,payload BLOB NOT NULL); "
    "INSERT OR IGNORE INTO schema_migrations VALUES(2,strftime('%s','now'));";

// `storage` means SQLite failed, `corrupt` that a stored row cannot be read, and `scope` that an
// id belongs to another workspace or is unknown to this one.
Failure<HistoryStoreError> storage() { return historyFailure(AdaptiveError::storage); }
Failure<HistoryStoreError> corrupt() { return historyFailure(AdaptiveError::corrupt); }
Failure<HistoryStoreError> scope() { return historyFailure(AdaptiveError::scope); }

// Returns nothing for NULL, for text that is no UUID and for the nil UUID; the caller decides
// whether that is corrupt or merely skipped.
std::optional<QUuid> uuidColumn(const Sqlite::Statement& statement, int column)
{
    if (statement.isNull(column))
        return std::nullopt;
    // Parsed once, from the column's own bytes; the nil UUID is refused as
    // `isUuidText` refuses it.
    const QByteArrayView text = statement.bytesView(column);
    // The length check admits only the bare hyphenated form. QUuid would also parse the 38
    // characters of the form in braces, which would then not match the text the queries bind.
    const QUuid uuid = text.size() == 36 ? QUuid::fromString(QLatin1StringView(text.data(), text.size())) : QUuid();
    if (uuid.isNull())
        return std::nullopt;
    return uuid;
}

// A payload column within the read bounds; checked before it is copied.
std::optional<QByteArray> boundedBlob(const Sqlite::Statement& statement, int column)
{
    if (statement.isNull(column))
        return std::nullopt;
    // The size is asked of SQLite before the bytes are copied, so an oversized payload costs no
    // allocation of that size.
    const qint64 size = statement.byteCount(column);
    if (size < HistoryDatabase::minimumPayload || size > HistoryDatabase::maximumPayload)
        return std::nullopt;
    return statement.bytes(column);
}

double unixSeconds(Instant instant) { return instant.unixSeconds(); }

// Hands each row to `take` until the rows end or `take` refuses one; a step
// that fails is `storage`.
template <class Take>
HistoryStoreResult<void> eachRow(Sqlite::Statement& statement, Take take)
{
    // `take` has no argument: it reads the current row through the same statement, which its
    // caller captures. A refusal returns at once with the error `take` gave, leaving the remaining
    // rows unread.
    for (;;) {
        auto row = statement.step();
        if (!row)
            return storage();
        if (!*row)
            return Success{};
        if (auto taken = take(); !taken)
            return taken;
    }
}

// Seals, refusing what would be stored larger than any reader accepts.
HistoryStoreResult<QByteArray> sealBounded(QByteArrayView plaintext, const SecretKey& key, const QString& context)
{
    // Counts `minimumPayload` as what sealing adds, so the result stays within the limits
    // `boundedBlob` applies on reading. With a maximum of 1000 and a minimum of 30, a plaintext of
    // 970 passes and one of 971 is refused as `budget`.
    if (plaintext.size() + HistoryDatabase::minimumPayload > HistoryDatabase::maximumPayload)
        return historyFailure(AdaptiveError::budget);
    auto sealed = PrepHistoryStore::seal(plaintext, key, context);
    if (!sealed)
        return historyFailure(sealed.error());
    return std::move(sealed).value();
}

template <class T>
HistoryStoreResult<QByteArray> canonicalBytes(const T& value)
{
    auto encoded = PromptCompiler::canonical(value);
    if (!encoded)
        return Failure<HistoryStoreError>{encoded.error()};
    return QByteArray::fromStdString(*encoded);
}

template <class T>
HistoryStoreResult<T> decoded(const QByteArray& bytes)
{
    auto value = json::decode<T>(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!value)
        return Failure<HistoryStoreError>{value.error()};
    return std::move(value).value();
}

// Sets the mode on the file itself, never on what a link would lead to.
HistoryStoreResult<void> setFileMode(const QString& path, mode_t mode)
{
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link. The mode is
    // then set through the descriptor, so the file changed is the very one that was opened, even
    // if the name is replaced in between.
    const QByteArray name = QFile::encodeName(path);
    FileDescriptor fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || ::fchmod(fd.get(), mode) != 0)
        return Failure<HistoryStoreError>{PrivateFiles::FileError{.kind = PrivateFiles::FileError::Kind::system, .path = path, .code = errno}};
    return Success{};
}

} // namespace

HistoryDatabase::HistoryDatabase(std::optional<QString> path) : m_path(std::move(path)) {}

// Calling it again while open does nothing. After a failure the connection is dropped, because
// `openConnection` stores it before the schema is in place and the next call would otherwise take
// the half-prepared one as open.
HistoryStoreResult<void> HistoryDatabase::open()
{
    if (m_connection)
        return Success{};
    auto opened = openConnection();
    if (!opened)
        m_connection.reset();
    return opened;
}

void HistoryDatabase::close()
{
    // The decoded envelopes are plaintext and the kept key could open them again, so both go with
    // the connection.
    m_connection.reset();
    m_decodedOutbox.clear();
    m_decodedOutboxKey.reset();
}

HistoryStoreResult<void> HistoryDatabase::openConnection()
{
    // 1. The folder, checked before anything changes, then 0700 again at
    // every open; the file named by its real path.
    std::optional<QString> file;
    // Without a path `file` stays empty, and that selects the in-memory database below and skips
    // the file mode at the end.
    if (m_path) {
        auto secured = PrivateFiles::securedRealPath(*m_path, true);
        if (!secured)
            return Failure<HistoryStoreError>{secured.error()};
        file = std::move(*secured);
    }

    // 2. The file, which SQLite refuses to reach through a link.
    auto connection = file ? Sqlite::Connection::open(*file, Sqlite::Connection::Mode::createSerialized)
                           : Sqlite::Connection::openInMemory();
    if (!connection)
        return storage();
    // Stored now because the settings and the schema run through the member; `open` clears it
    // again if one of them fails.
    m_connection.emplace(std::move(connection).value());

    // 3. The settings, the schema in one immediate transaction, the file's mode.
    if (!m_connection->setBusyTimeout(2000) || !m_connection->execute(pragmaScript))
        return storage();
    {
        // The immediate transaction takes the write lock before the first statement, so two
        // processes opening the same new file create the schema one after the other. The second
        // waits up to the busy timeout set above, 2000 ms, and then finds the tables there.
        auto transaction = Sqlite::Transaction::begin(*m_connection, Sqlite::Transaction::Kind::immediate);
        if (!transaction || !m_connection->execute(schemaScript) || !transaction->commit())
            return storage();
    }
    // Set only once the schema is committed. `lockLookups` finds the folder through it, and it
    // stays empty for an in-memory database.
    m_file = file;
    if (file)
        return setFileMode(*file, 0600);
    return Success{};
}

// The lock is on the database's folder and is held in `m_lookupLock` after this returns. An
// in-memory database has no folder to share with another process, so there is nothing to lock.
HistoryStoreResult<void> HistoryDatabase::lockLookups()
{
    if (!m_file)
        return Success{};
    auto lock = PrivateFiles::FolderLock::acquire(PrivateFiles::folderOf(*m_file));
    if (!lock)
        return Failure<HistoryStoreError>{lock.error()};
    m_lookupLock = std::move(*lock);
    return Success{};
}

// Pages by position in the table: pass 0 first, then the rowid of the last row received, until a
// page comes back empty. With rowids 1 to 250, asking after 0, 100 and 200 gives 100, 100 and 50
// rows. Rows deleted between two calls shift nothing, as they would with an offset. One unreadable
// row fails the whole page.
HistoryStoreResult<std::vector<HistoryDatabase::WorkspaceRow>> HistoryDatabase::workspacePage(qint64 afterRowid)
{
    auto statement = connection().prepare("SELECT rowid,id,revision_id,payload FROM workspaces WHERE rowid>? ORDER BY rowid LIMIT 100");
    if (!statement || !statement->bind(1, afterRowid))
        return storage();
    std::vector<WorkspaceRow> rows;
    auto read = eachRow(*statement, [&]() -> HistoryStoreResult<void> {
        const auto id = uuidColumn(*statement, 1);
        const auto revision = uuidColumn(*statement, 2);
        auto payload = boundedBlob(*statement, 3);
        if (!id || !revision || !payload)
            return corrupt();
        rows.push_back({statement->integer(0), *id, *revision, std::move(*payload)});
        return Success{};
    });
    if (!read)
        return Failure{read.error()};
    return rows;
}

HistoryStoreResult<std::optional<HistoryDatabase::WorkspaceRow>> HistoryDatabase::workspaceRow(const QUuid& id)
{
    auto statement = connection().prepare("SELECT revision_id,payload FROM workspaces WHERE id=?");
    if (!statement || !statement->bind(1, uuidText(id)))
        return storage();
    auto row = statement->step();
    if (!row)
        return storage();
    // No such workspace is an empty success, which `save` turns into `stale`; only a failing step
    // is an error.
    if (!*row)
        return std::optional<WorkspaceRow>();
    const auto revision = uuidColumn(*statement, 0);
    if (!revision)
        return std::optional<WorkspaceRow>();
    auto payload = boundedBlob(*statement, 1);
    if (!payload)
        return corrupt();
    // The rowid was not selected, so it is 0 here; only rows from `workspacePage` can be used to
    // continue paging.
    return std::optional(WorkspaceRow{0, id, *revision, std::move(*payload)});
}

HistoryStoreResult<bool> HistoryDatabase::workspaceExists(const QUuid& id)
{
    auto statement = connection().prepare("SELECT 1 FROM workspaces WHERE id=?");
    if (!statement || !statement->bind(1, uuidText(id)))
        return storage();
    auto row = statement->step();
    if (!row)
        return storage();
    return *row;
}

HistoryStoreResult<AdaptiveWorkspace> HistoryDatabase::openWorkspace(const WorkspaceRow& row, const SecretKey& key)
{
    // The context is built as `save` builds it, from the workspace id twice and the row's
    // revision. The row must therefore carry the revision read together with this payload, and a
    // change to the context has to be made on both sides.
    auto plaintext = PrepHistoryStore::unseal(row.payload, key, PrepHistoryStore::sealContext(row.id, row.id, row.revision));
    if (!plaintext)
        return historyFailure(plaintext.error());
    return decoded<AdaptiveWorkspace>(*plaintext);
}

// Steps 4 to 6 encode and seal before the transaction begins, so encryption does not hold up other
// writers and a refused item costs no database work. From step 7 on, each early return leaves the
// transaction uncommitted. Without `expected` nothing is compared, and a workspace already stored
// under this id is overwritten.
HistoryStoreResult<void> HistoryDatabase::save(const AdaptiveWorkspace& workspace,
    const std::optional<AdaptiveWorkspace>& expected, const std::vector<HistoryRecord>& records,
    const std::vector<SyncEnvelope>& outbox, const SecretKey& key)
{
    const QString workspaceText = uuidText(workspace.id);

    // 4. The workspace under a new revision.
    const QUuid revision = QUuid::createUuid();
    auto workspaceJSON = canonicalBytes(workspace);
    if (!workspaceJSON)
        return Failure{workspaceJSON.error()};
    auto sealedWorkspace = sealBounded(*workspaceJSON, key, PrepHistoryStore::sealContext(workspace.id, workspace.id, revision));
    if (!sealedWorkspace)
        return Failure{sealedWorkspace.error()};

    // 5. Each record, which must be the workspace's own, sealed under one
    // cipher context: the key schedule is made once, not once a record.
    std::vector<QByteArray> sealedRecords;
    sealedRecords.reserve(records.size());
    std::set<QUuid> saved;
    std::optional<SealedBox::Keyed> sealer;
    for (const HistoryRecord& record : records) {
        if (record.workspaceID != workspace.id)
            return scope();
        // Records bypass `sealBounded` to share one cipher, so its size check is repeated here,
        // next to the record's own limit on plain data.
        if (record.data.size() > HistoryRecord::maximumDataBytes
            || record.data.size() + minimumPayload > maximumPayload)
            return historyFailure(AdaptiveError::budget);
        // Made at the first record, so a save without records needs none. A key of another size
        // leaves `sealer` empty, and the save ends as `locked` below.
        if (!sealer && key.size() == SecretKey::aes256Size)
            sealer = SealedBox::Keyed::make(key.view());
        auto sealed = sealer ? sealer->seal(record.data, PrepHistoryStore::sealContextBytes(record.id, workspace.id, record.revisionID))
                             : std::nullopt;
        if (!sealed)
            return historyFailure(AdaptiveError::locked);
        sealedRecords.push_back(std::move(*sealed));
        // Collected before anything is written, so that step 9.3 can recognise a dependency that
        // comes later in the same list.
        saved.insert(record.id);
    }

    // 6. Each envelope, addressed to the workspace or to its sync partition.
    const std::optional<QUuid> partition = workspace.syncPolicy ? workspace.syncPolicy->partitionID : std::nullopt;
    std::vector<QByteArray> sealedEnvelopes;
    for (const SyncEnvelope& envelope : outbox) {
        // An empty `partition` equals no id, so without a sync partition only the workspace's own
        // id passes.
        if (envelope.workspaceID != workspace.id && envelope.workspaceID != partition)
            return scope();
        auto json = canonicalBytes(envelope);
        if (!json)
            return Failure{json.error()};
        // The context is the id as text, the same text that goes into the id column, because
        // `outbox` opens the payload with what it reads from that column.
        auto sealed = sealBounded(*json, key, uuidText(envelope.id));
        if (!sealed)
            return Failure{sealed.error()};
        sealedEnvelopes.push_back(std::move(*sealed));
    }

    // Immediate, so that the write lock is held before step 7 reads. With a deferred one, another
    // process could save between the comparison and the upsert, and its change would be lost.
    auto transaction = Sqlite::Transaction::begin(connection(), Sqlite::Transaction::Kind::immediate);
    if (!transaction)
        return storage();

    // 7. The stored workspace must still be the one the caller started from.
    if (expected) {
        if (expected->id != workspace.id)
            return scope();
        auto stored = workspaceRow(workspace.id);
        if (!stored)
            return Failure{stored.error()};
        // The caller started from a stored workspace that is gone now, so this is an outdated view
        // and not a first save.
        if (!*stored)
            return historyFailure(AdaptiveError::stale);
        auto current = openWorkspace(**stored, key);
        if (!current)
            return Failure{current.error()};
        // Compared by decoded content, not by revision. A save in between that stored equal
        // content under a new revision does not make the caller stale.
        if (!(*current == *expected))
            return historyFailure(AdaptiveError::stale);
    }

    // 8. The workspace row.
    {
        // Comes before the records, whose foreign key needs the workspace row. A conflict updates
        // the row in place, which keeps the rowid that `workspacePage` pages by.
        auto upsert = connection().prepare("INSERT INTO workspaces VALUES(?,?,?) ON CONFLICT(id) DO UPDATE SET "
                                           "revision_id=excluded.revision_id,payload=excluded.payload");
        if (!upsert || !upsert->bind(1, workspaceText) || !upsert->bind(2, uuidText(revision))
            || !upsert->bind(3, *sealedWorkspace) || !upsert->run())
            return storage();
    }

    // 9. The records, skipping tombstoned ids, each with its edges.
    auto owner = connection().prepare("SELECT workspace_id FROM records WHERE id=?");
    // The statements are prepared once and reused for each record. Each needs a reset before it is
    // bound again, since SQLite refuses to bind a statement that has been stepped and not reset.
    auto tombstone = connection().prepare("SELECT 1 FROM tombstones WHERE workspace_id=? AND record_id=?");
    auto present = connection().prepare("SELECT 1 FROM records WHERE workspace_id=? AND id=?");
    // When the row belongs to another workspace, the final WHERE makes the upsert change nothing
    // and still succeed. Step 9.1 is what turns that case into an error.
    auto insert = connection().prepare(
        "INSERT INTO records VALUES(?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET revision_id=excluded.revision_id,"
        "payload=excluded.payload,expires_at=excluded.expires_at WHERE records.workspace_id=excluded.workspace_id");
    auto edge = connection().prepare("INSERT OR IGNORE INTO edges VALUES(?,?,?)");
    if (!owner || !tombstone || !present || !insert || !edge)
        return storage();
    for (std::size_t index = 0; index < records.size(); ++index) {
        const HistoryRecord& record = records[index];
        const QString recordText = uuidText(record.id);

        // 9.1 An id another workspace owns is refused.
        owner->reset();
        if (!owner->bind(1, recordText))
            return storage();
        auto owned = owner->step();
        if (!owned)
            return storage();
        // The id alone is the primary key of records, so the same id cannot exist in two
        // workspaces.
        if (*owned && owner->text(0) != workspaceText)
            return scope();

        // 9.2 A deleted id stays deleted.
        tombstone->reset();
        if (!tombstone->bind(1, workspaceText) || !tombstone->bind(2, recordText))
            return storage();
        auto buried = tombstone->step();
        if (!buried)
            return storage();
        // Neither the row nor its edges are written, and the save still succeeds. Payloads are
        // looked up by index, so skipping a record does not misalign the ones after it.
        if (*buried)
            continue;

        // 9.3 Each dependency is stored already or comes in this save.
        for (const QUuid& dependency : record.dependencies) {
            present->reset();
            if (!present->bind(1, workspaceText) || !present->bind(2, uuidText(dependency)))
                return storage();
            auto found = present->step();
            if (!found)
                return storage();
            // The list may be in any order. If A depends on B and A comes first, B has no row yet
            // when A is checked, but `saved` already holds it. A dependency found in neither place
            // refuses the whole save.
            if (!*found && !saved.contains(dependency))
                return scope();
        }

        // 9.4 The row; an existing one keeps its kind and creation time.
        insert->reset();
        if (!insert->bind(1, recordText) || !insert->bind(2, workspaceText) || !insert->bind(3, uuidText(record.revisionID))
            || !insert->bind(4, QString::fromLatin1(rawValue(record.kind)))
            || !insert->bind(5, sealedRecords[index]) || !insert->bind(6, unixSeconds(record.createdAt)))
            return storage();
        // NULL is bound explicitly, because an SQLite reset keeps earlier bindings and the
        // previous record's expiry would otherwise carry over to this one.
        if (record.expiresAt ? !insert->bind(7, unixSeconds(*record.expiresAt)) : !insert->bindNull(7))
            return storage();
        if (!insert->run())
            return storage();

        // 9.5 Its edges.
        for (const QUuid& dependency : record.dependencies) {
            // An edge that is already stored is ignored. Saving only adds edges; they are removed
            // in `deleteRecords`.
            edge->reset();
            if (!edge->bind(1, workspaceText) || !edge->bind(2, recordText) || !edge->bind(3, uuidText(dependency))
                || !edge->run())
                return storage();
        }
    }

    // 10. The envelopes; one already queued keeps its row.
    {
        auto queue = connection().prepare("INSERT OR IGNORE INTO outbox VALUES(?,?,?,?,?)");
        if (!queue)
            return storage();
        for (std::size_t index = 0; index < outbox.size(); ++index) {
            const SyncEnvelope& envelope = outbox[index];
            // The row is filed under the workspace even when the envelope is addressed to the
            // partition, so `outbox` finds both kinds with one workspace id.
            queue->reset();
            if (!queue->bind(1, uuidText(envelope.id)) || !queue->bind(2, workspaceText)
                || !queue->bind(3, envelope.accountNamespace) || !queue->bind(4, envelope.operation)
                || !queue->bind(5, sealedEnvelopes[index]) || !queue->run())
                return storage();
        }
    }

    // 11. All of it, or none.
    if (!transaction->commit())
        return storage();
    return Success{};
}

HistoryStoreResult<void> HistoryDatabase::purgeExpired(Instant now)
{
    // 1. The expired records, by workspace.
    std::map<QUuid, std::set<QUuid>> expired;
    {
        // A record expires at its instant, not after it: with an expiry of 100, a purge at 100
        // takes it. A NULL expiry never satisfies the comparison, so records without one are not
        // selected here.
        auto statement = connection().prepare("SELECT id,workspace_id FROM records WHERE expires_at<=?");
        if (!statement || !statement->bind(1, unixSeconds(now)))
            return storage();
        auto read = eachRow(*statement, [&]() -> HistoryStoreResult<void> {
            const auto id = uuidColumn(*statement, 0);
            const auto workspace = uuidColumn(*statement, 1);
            // A row whose ids cannot be parsed is passed over, so it does not keep the others from
            // being purged.
            if (id && workspace)
                expired[*workspace].insert(*id);
            return Success{};
        });
        if (!read)
            return read;
    }
    // 2. Each workspace's in a transaction of its own; the first failure stops.
    for (auto& [workspace, ids] : expired) {
        // Deleting takes dependent records along, even those that have not expired themselves.
        // Workspaces already finished stay purged when a later one fails, and a repeated call
        // picks up what is left.
        if (auto deleted = deleteRecords(workspace, std::move(ids), now, QLatin1String(PrepHistoryStore::localEpoch)); !deleted)
            return deleted;
    }
    return Success{};
}

HistoryStoreResult<std::vector<HistoryRecord>> HistoryDatabase::records(const QUuid& workspaceID, const SecretKey& key)
{
    // 4. The newest rows that fit in the budget, 5. each opened under its own
    // row's context straight from the row, without a copy of its sealed bytes.
    std::vector<HistoryRecord> records;
    // Newest first, so that the limit of 500 rows and the size budget both cut off the oldest.
    auto statement = connection().prepare("SELECT id,revision_id,kind,payload,created_at,expires_at FROM records "
                                          "WHERE workspace_id=? ORDER BY created_at DESC LIMIT 500");
    if (!statement || !statement->bind(1, uuidText(workspaceID)))
        return storage();
    // One cipher context for the whole read, made at the first row: the key
    // schedule is made once, not once a row.
    std::optional<SealedBox::Keyed> opener;
    qint64 total = 0;
    bool full = false;
    auto read = eachRow(*statement, [&]() -> HistoryStoreResult<void> {
        // Once full, the remaining rows are stepped over without being read, even if a smaller one
        // would still fit. Against a budget of 100, sizes of 60, 50 and 10 give only the first
        // record.
        if (full)
            return Success{};
        const auto id = uuidColumn(*statement, 0);
        const auto revision = uuidColumn(*statement, 1);
        const auto kind = enumFromRaw<HistoryKind>(statement->text(2));
        if (!id || !revision || !kind)
            return corrupt();
        // An older row past the budget ends the read: what came before still fits.
        const qint64 size = statement->isNull(3) ? 0 : statement->byteCount(3);
        if (total + size > readBudget) {
            full = true;
            return Success{};
        }
        if (statement->isNull(3) || size < minimumPayload || size > maximumPayload)
            return corrupt();
        total += size;
        if (!opener && key.size() == SecretKey::aes256Size)
            opener = SealedBox::Keyed::make(key.view());
        // A key of the wrong size ends here as `corrupt`, but only when there is a row to open; a
        // workspace without records gives an empty list with any key.
        if (!opener)
            return corrupt();
        // The view points into SQLite's own memory for the current row and is valid only until the
        // next step, so it is used at once and not kept.
        auto data = opener->open(statement->bytesView(3), PrepHistoryStore::sealContextBytes(*id, workspaceID, *revision));
        if (!data)
            return corrupt();
        std::optional<Instant> expiresAt;
        if (!statement->isNull(5))
            expiresAt = Instant::fromUnixSeconds(statement->real(5));
        // The last member is left empty, since the edges table is not read here.
        records.push_back(HistoryRecord{*id, workspaceID, *revision, *kind, std::move(*data), expiresAt,
            Instant::fromUnixSeconds(statement->real(4)), {}});
        return Success{};
    });
    if (!read)
        return Failure{read.error()};
    return records;
}

// The set is taken by value because it grows to include dependents. Each id in it gets a tombstone
// whether or not a record exists, so an id deleted before it was ever stored here is skipped by a
// later `save` too.
HistoryStoreResult<void> HistoryDatabase::deleteRecords(const QUuid& workspaceID, std::set<QUuid> ids, Instant at,
    const QString& epoch)
{
    const QString workspaceText = uuidText(workspaceID);

    // 2. Widened by every record that depends on one in the set, until nothing is added.
    auto edges = connection().prepare("SELECT from_id,to_id FROM edges WHERE workspace_id=?");
    if (!edges || !edges->bind(1, workspaceText))
        return storage();
    // One pass can miss a chain, because rows come in no fixed order. Take A depending on B and B
    // on C, read in that order, with C to delete: the first pass adds B, the second adds A, and
    // the third adds nothing and ends the loop. A cycle ends as well, since an id already in the
    // set does not count as growth.
    for (bool grew = true; grew;) {
        grew = false;
        edges->reset();
        auto read = eachRow(*edges, [&]() -> HistoryStoreResult<void> {
            const auto from = uuidColumn(*edges, 0);
            const auto to = uuidColumn(*edges, 1);
            if (from && to && ids.contains(*to) && ids.insert(*from).second)
                grew = true;
            return Success{};
        });
        if (!read)
            return read;
    }

    // 3. A tombstone, the row and its edges for each, in one transaction.
    auto transaction = Sqlite::Transaction::begin(connection(), Sqlite::Transaction::Kind::immediate);
    if (!transaction)
        return storage();
    // An existing tombstone wins, so deleting an id again keeps the first deletion time and epoch.
    auto bury = connection().prepare("INSERT OR IGNORE INTO tombstones VALUES(?,?,?,?)");
    auto remove = connection().prepare("DELETE FROM records WHERE workspace_id=? AND id=?");
    auto unlink = connection().prepare("DELETE FROM edges WHERE workspace_id=? AND (from_id=? OR to_id=?)");
    if (!bury || !remove || !unlink)
        return storage();
    for (const QUuid& id : ids) {
        const QString idText = uuidText(id);
        bury->reset();
        remove->reset();
        unlink->reset();
        if (!bury->bind(1, workspaceText) || !bury->bind(2, idText) || !bury->bind(3, unixSeconds(at)) || !bury->bind(4, epoch)
            || !bury->run())
            return storage();
        if (!remove->bind(1, workspaceText) || !remove->bind(2, idText) || !remove->run())
            return storage();
        // Edges are removed in both directions, so none is left naming a deleted record at either
        // end.
        if (!unlink->bind(1, workspaceText) || !unlink->bind(2, idText) || !unlink->bind(3, idText) || !unlink->run())
            return storage();
    }
    if (!transaction->commit())
        return storage();
    return Success{};
}

// Without an instant, gives all the workspace's record ids. With one, gives only those that have
// an expiry and were created strictly before it; a record that never expires is left out however
// old it is.
HistoryStoreResult<std::set<QUuid>> HistoryDatabase::recordIDs(const QUuid& workspaceID,
    std::optional<Instant> expiringCreatedBefore)
{
    auto statement = expiringCreatedBefore
        ? connection().prepare("SELECT id FROM records WHERE workspace_id=? AND expires_at IS NOT NULL AND created_at<?")
        : connection().prepare("SELECT id FROM records WHERE workspace_id=?");
    if (!statement || !statement->bind(1, uuidText(workspaceID)))
        return storage();
    if (expiringCreatedBefore && !statement->bind(2, unixSeconds(*expiringCreatedBefore)))
        return storage();
    std::set<QUuid> ids;
    auto read = eachRow(*statement, [&]() -> HistoryStoreResult<void> {
        if (const auto id = uuidColumn(*statement, 0))
            ids.insert(*id);
        return Success{};
    });
    if (!read)
        return Failure{read.error()};
    return ids;
}

// Rows are collected first and opened afterwards, so the statement is finished before any
// decryption starts. Envelopes that were decoded in the previous read are reused from
// `m_decodedOutbox`.
HistoryStoreResult<std::vector<SyncEnvelope>> HistoryDatabase::outbox(const QString& accountNamespace,
    const QUuid& workspaceID, const SecretKey& key)
{
    // 3. The rows of the namespace and workspace, in table order.
    std::vector<std::pair<QString, QByteArray>> rows;
    {
        auto statement = connection().prepare("SELECT id,payload FROM outbox WHERE namespace=? AND workspace_id=?");
        if (!statement || !statement->bind(1, accountNamespace) || !statement->bind(2, uuidText(workspaceID)))
            return storage();
        auto read = eachRow(*statement, [&]() -> HistoryStoreResult<void> {
            auto payload = boundedBlob(*statement, 1);
            if (!payload)
                return corrupt();
            rows.emplace_back(statement->text(0), std::move(*payload));
            return Success{};
        });
        if (!read)
            return Failure{read.error()};
    }
    // 4. Each opened with its id as context; any failure fails the read. The
    // same bytes under the same key decode as they did last time.
    if (!m_decodedOutboxKey || !(*m_decodedOutboxKey == key)) {
        // Reuse depends on the key as well as the bytes: another key must not be given envelopes
        // that only the earlier one could open.
        m_decodedOutbox.clear();
        m_decodedOutboxKey = key.clone();
    }
    std::map<QString, DecodedRow> decodedNow;
    std::vector<SyncEnvelope> envelopes;
    envelopes.reserve(rows.size());
    for (auto& [id, payload] : rows) {
        const auto known = m_decodedOutbox.find(id);
        // The id alone is not enough, because a row deleted and queued again under the same id can
        // hold other bytes.
        if (known != m_decodedOutbox.end() && known->second.payload == payload) {
            envelopes.push_back(known->second.envelope);
            // Moves the whole map node, sealed bytes and envelope included, without copying. If a
            // later row fails, the nodes moved so far are lost with `decodedNow`, and the next
            // read decodes those rows again.
            decodedNow.insert(m_decodedOutbox.extract(known));
            continue;
        }
        auto json = PrepHistoryStore::unseal(payload, key, id);
        if (!json)
            return corrupt();
        auto envelope = decoded<SyncEnvelope>(*json);
        if (!envelope)
            return Failure{envelope.error()};
        ++m_outboxDecodes;
        envelopes.push_back(*envelope);
        // The id and payload are moved from last, after the id has served as the context for
        // opening the row.
        decodedNow.insert_or_assign(std::move(id), DecodedRow{std::move(payload), std::move(*envelope)});
    }
    // Only this read's rows are kept, so what is kept never outgrows the outbox.
    m_decodedOutbox = std::move(decodedNow);
    return envelopes;
}

HistoryStoreResult<void> HistoryDatabase::deleteOutbox(const std::vector<QUuid>& ids)
{
    // One transaction: each on its own would wait for the disk once per row.
    auto transaction = Sqlite::Transaction::begin(connection(), Sqlite::Transaction::Kind::immediate);
    if (!transaction)
        return storage();
    // One statement for every row: a sending round deletes hundreds.
    auto statement = connection().prepare("DELETE FROM outbox WHERE id=?");
    if (!statement)
        return storage();
    // An id that is not queued deletes nothing and is no error, so repeating a deletion succeeds.
    for (const QUuid& id : ids) {
        statement->reset();
        if (!statement->bind(1, uuidText(id)) || !statement->run())
            return storage();
    }
    if (!transaction->commit())
        return storage();
    // Only after the commit: if the transaction fails, the rows are still in the table and their
    // decoded copies remain valid.
    for (const QUuid& id : ids)
        m_decodedOutbox.erase(uuidText(id));
    return Success{};
}

HistoryStoreResult<void> HistoryDatabase::saveSyncState(const QString& accountNamespace, const QByteArray& payload,
    const SecretKey& key)
{
    // Sealed with the namespace as context, so whoever opens what `syncStatePayload` returns must
    // pass the same namespace.
    auto sealed = sealBounded(payload, key, accountNamespace);
    if (!sealed)
        return Failure{sealed.error()};
    auto statement = connection().prepare(
        "INSERT INTO sync_state VALUES(?,?) ON CONFLICT(namespace) DO UPDATE SET payload=excluded.payload");
    if (!statement || !statement->bind(1, accountNamespace) || !statement->bind(2, *sealed) || !statement->run())
        return storage();
    return Success{};
}

// Returns the bytes still sealed and takes no key. A namespace never saved gives an empty success,
// while a payload outside the size limits is `corrupt`.
HistoryStoreResult<std::optional<QByteArray>> HistoryDatabase::syncStatePayload(const QString& accountNamespace)
{
    auto statement = connection().prepare("SELECT payload FROM sync_state WHERE namespace=?");
    if (!statement || !statement->bind(1, accountNamespace))
        return storage();
    auto row = statement->step();
    if (!row)
        return storage();
    if (!*row)
        return std::optional<QByteArray>();
    auto payload = boundedBlob(*statement, 0);
    if (!payload)
        return corrupt();
    return std::optional(std::move(*payload));
}

HistoryStoreResult<HistoryDatabase::Settings> HistoryDatabase::settings()
{
    Settings settings;
    for (const auto& [pragma, apply] : std::initializer_list<std::pair<std::string_view, std::function<void(Sqlite::Statement&)>>>{
             {"PRAGMA foreign_keys", [&](Sqlite::Statement& row) { settings.foreignKeys = row.integer(0); }},
             {"PRAGMA journal_mode", [&](Sqlite::Statement& row) { settings.journalMode = row.text(0); }},
             {"PRAGMA synchronous", [&](Sqlite::Statement& row) { settings.synchronous = row.integer(0); }},
             {"PRAGMA secure_delete", [&](Sqlite::Statement& row) { settings.secureDelete = row.integer(0); }},
         }) {
        auto statement = connection().prepare(pragma);
        if (!statement)
            return storage();
        auto row = statement->step();
        if (!row || !*row)
            return storage();
        apply(*statement);
    }
    return settings;
}

HistoryStoreResult<void> HistoryDatabase::backup(const QString& destination)
{
    // 2. The destination, made 0600 and never reached through a link.
    auto target = Sqlite::Connection::open(destination, Sqlite::Connection::Mode::create);
    if (!target)
        return storage();
    // 3. Every page in one step.
    {
        // The payloads are copied as they are stored, so the copy is sealed under the same keys.
        // Any step result but SQLITE_DONE, a busy or locked database included, means an incomplete
        // copy and fails. The block ends the backup object before the mode is set and before
        // `target` closes.
        auto copy = Sqlite::Backup::start(*target, "main", connection(), "main");
        if (!copy || copy->step(-1) != SQLITE_DONE || copy->finish() != SQLITE_OK)
            return storage();
    }
    // 4. Only this user may read the copy.
    return setFileMode(destination, 0600);
}

} // namespace tarnwick
