#pragma once

#include "AdaptiveStorage/HistoryStoreError.h"
#include "AdaptiveStorage/SecretKey.h"

#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "AdaptivePrep/HistoryRecord.h"
#include "AdaptivePrep/SyncEnvelope.h"
#include "Platform/Sqlite.h"

#include <QString>
#include <QUuid>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick {

// The adaptive history file and what is done to it in one go: the
// connection, the schema, sealing, and each read or write that needs no
// key from outside. Used by `PrepHistoryStore` on its worker thread only.
class HistoryDatabase {
public:
    // Every stored payload is at least a box's overhead and at most this.
    static constexpr qsizetype minimumPayload = 28;
    static constexpr qsizetype maximumPayload = 2097152;
    // One read of a workspace's history.
    static constexpr int readRows = 500;
    static constexpr qint64 readBudget = 16777216;
    // Workspace rows looked at per page while a binding is searched.
    static constexpr int lookupPage = 100;
    static constexpr int schemaVersion = 2;

    struct WorkspaceRow {
        qint64 rowid = 0;
        QUuid id;
        QUuid revision;
        QByteArray payload;
    };

    // A file database at `path`, or ":memory:" without one.
    explicit HistoryDatabase(std::optional<QString> path);

    // Opens when closed: the folder (0700, set again each time), the file
    // (never through a link), the PRAGMAs, the schema, then the file's 0600.
    HistoryStoreResult<void> open();
    void close();
    // Takes the store folder's lock, which one process holds at a time, until
    // `unlockLookups`; nothing for a store in memory. Open first.
    HistoryStoreResult<void> lockLookups();
    void unlockLookups() { m_lookupLock.reset(); }
    bool isOpen() const { return m_connection.has_value(); }

    // Up to `lookupPage` rows after `afterRowid`, in row order.
    HistoryStoreResult<std::vector<WorkspaceRow>> workspacePage(qint64 afterRowid);
    // None when there is no row or its revision is not a UUID.
    HistoryStoreResult<std::optional<WorkspaceRow>> workspaceRow(const QUuid& id);
    HistoryStoreResult<bool> workspaceExists(const QUuid& id);

    // Seals and writes a workspace with its records and envelopes in one
    // immediate transaction, refusing a stale `expected`.
    HistoryStoreResult<void> save(const AdaptiveWorkspace& workspace, const std::optional<AdaptiveWorkspace>& expected,
        const std::vector<HistoryRecord>& records, const std::vector<SyncEnvelope>& outbox, const SecretKey& key);

    HistoryStoreResult<void> purgeExpired(Instant now);
    // The newest rows, opened; at most `readRows`, and only as many of the
    // newest as fit in `readBudget` stored bytes.
    HistoryStoreResult<std::vector<HistoryRecord>> records(const QUuid& workspaceID, const SecretKey& key);
    // Deletes the records and every record that depends on them, with a
    // tombstone for each, in one transaction.
    HistoryStoreResult<void> deleteRecords(const QUuid& workspaceID, std::set<QUuid> ids, Instant at, const QString& epoch);
    // Every record of the workspace, or only those with an expiry created
    // before `cutoff`, selected in SQL over all rows.
    HistoryStoreResult<std::set<QUuid>> recordIDs(const QUuid& workspaceID, std::optional<Instant> expiringCreatedBefore);

    // A row read before with the same stored bytes and key is not opened and
    // decoded again: a sending round reads the outbox more than once.
    HistoryStoreResult<std::vector<SyncEnvelope>> outbox(const QString& accountNamespace, const QUuid& workspaceID,
        const SecretKey& key);
    // How many outbox rows were opened and decoded since this was made.
    std::size_t outboxDecodes() const { return m_outboxDecodes; }
    HistoryStoreResult<void> deleteOutbox(const std::vector<QUuid>& ids);
    HistoryStoreResult<void> saveSyncState(const QString& accountNamespace, const QByteArray& payload, const SecretKey& key);
    HistoryStoreResult<std::optional<QByteArray>> syncStatePayload(const QString& accountNamespace);

    // A complete copy of the database in a new or existing file, mode 0600.
    HistoryStoreResult<void> backup(const QString& destination);

    // The connection's settings as SQLite reports them.
    struct Settings {
        qint64 foreignKeys = 0;
        QString journalMode;
        qint64 synchronous = 0;
        qint64 secureDelete = 0;
        bool operator==(const Settings&) const = default;
    };
    HistoryStoreResult<Settings> settings();

    // The stored workspace of a row, opened and decoded.
    static HistoryStoreResult<AdaptiveWorkspace> openWorkspace(const WorkspaceRow& row, const SecretKey& key);

private:
    HistoryStoreResult<void> openConnection();
    Sqlite::Connection& connection() { return *m_connection; }

    const std::optional<QString> m_path;
    std::optional<QString> m_file; // the path SQLite opened, once open
    std::optional<PrivateFiles::FolderLock> m_lookupLock;
    std::optional<Sqlite::Connection> m_connection;

    // The envelopes of the last outbox read, by row id, with the bytes they came from.
    struct DecodedRow {
        QByteArray payload;
        SyncEnvelope envelope;
    };
    std::map<QString, DecodedRow> m_decodedOutbox;
    std::optional<SecretKey> m_decodedOutboxKey;
    std::size_t m_outboxDecodes = 0;
};

} // namespace tarnwick
