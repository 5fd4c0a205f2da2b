#pragma once

#include <functional>

#include "AdaptiveStorage/PrepSyncEngine.h"

#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace tarnwick {

// One change of a zone's log.
struct MemorySyncChange {
    // Counts every change of the server, so the changes of several zones
    // still have one order between them.
    quint64 sequence = 0;
    QString recordName;
    std::optional<SyncRecord> record; // none: the record was deleted
    std::optional<QUuid> author;      // the container that saved it; none: the server itself
};

struct MemorySyncZone {
    QUuid epoch;
    std::map<QString, SyncRecord> records; // by name
    std::vector<MemorySyncChange> changes; // append-only, oldest first
};

// A sync server in memory, shared by the containers of several computers.
// Accounts never see each other's zones.
class MemorySyncServer {
public:
    // The account's zones by name; none: the account has none.
    const std::map<QString, MemorySyncZone>* zones(const QString& account) const;
    const MemorySyncZone* zone(const QString& account, const QString& zone) const;
    void createZone(const QString& account, const QString& zone, const QUuid& epoch);
    // Replaces the record of the same name and logs the save. The zone must exist.
    void saveRecord(const QString& account, const QString& zone, const SyncRecord& record, const QUuid& author);

    // Test hooks: changes made on the server itself, and what it holds.
    void deleteRecord(const QString& account, const QString& zone, const QString& name);
    void deleteZone(const QString& account, const QString& zone);
    std::vector<SyncRecord> records(const QString& account, const QString& zone) const; // by name
    std::optional<QUuid> zoneEpoch(const QString& account, const QString& zone) const;

    // Told of every change of an account's zones, with its author (none: the
    // server itself), while `alive` lives: the push a real server sends.
    using Listener = std::function<void(const QString& account, const std::optional<QUuid>& author)>;
    void listen(std::weak_ptr<void> alive, Listener listener);

private:
    void announce(const QString& account, const std::optional<QUuid>& author);
    MemorySyncZone* mutableZone(const QString& account, const QString& zone);

    std::map<QString, std::map<QString, MemorySyncZone>> m_accounts;
    quint64 m_lastSequence = 0;
    std::vector<std::pair<std::weak_ptr<void>, Listener>> m_listeners;
};

} // namespace tarnwick
