/*
 * Keeps each account's zones in nested maps and gives every zone a change log that sync engines
 * read by sequence number. Saves and deletions update the zone's records, append to its log and
 * only then call the listeners, so a listener that reads the server at once already finds the
 * change.
 */
#include "AdaptiveStorage/MemorySyncServer.h"

namespace tarnwick {

const std::map<QString, MemorySyncZone>* MemorySyncServer::zones(const QString& account) const
{
    const auto found = m_accounts.find(account);
    return found == m_accounts.end() ? nullptr : &found->second;
}

const MemorySyncZone* MemorySyncServer::zone(const QString& account, const QString& zone) const
{
    const auto* accountZones = zones(account);
    if (!accountZones)
        return nullptr;
    const auto found = accountZones->find(zone);
    return found == accountZones->end() ? nullptr : &found->second;
}

MemorySyncZone* MemorySyncServer::mutableZone(const QString& account, const QString& zone)
{
    // Uses find rather than operator[], so a write aimed at an unknown account does not create it.
    const auto found = m_accounts.find(account);
    if (found == m_accounts.end())
        return nullptr;
    const auto held = found->second.find(zone);
    return held == found->second.end() ? nullptr : &held->second;
}

void MemorySyncServer::createZone(const QString& account, const QString& zone, const QUuid& epoch)
{
    // The first zone creates the account's entry. An existing zone keeps its epoch, records and
    // log, because try_emplace does nothing then.
    m_accounts[account].try_emplace(zone, MemorySyncZone{.epoch = epoch});
}

void MemorySyncServer::saveRecord(const QString& account, const QString& zone, const SyncRecord& record, const QUuid& author)
{
    auto* saved = mutableZone(account, zone);
    Q_ASSERT(saved);
    if (!saved)
        return;
    saved->records.insert_or_assign(record.name, record);
    // The counter is shared by all accounts and zones and is raised before use: a save in one zone
    // gets 1, the next in another zone gets 2. Position 0 therefore precedes every change.
    saved->changes.push_back(
        MemorySyncChange{.sequence = ++m_lastSequence, .recordName = record.name, .record = record, .author = author});
    announce(account, author);
}

void MemorySyncServer::deleteRecord(const QString& account, const QString& zone, const QString& name)
{
    auto* holder = mutableZone(account, zone);
    // A name that is not held adds no log entry and wakes no listener.
    if (!holder || holder->records.erase(name) == 0)
        return;
    holder->changes.push_back(MemorySyncChange{.sequence = ++m_lastSequence, .recordName = name});
    announce(account, std::nullopt);
}

void MemorySyncServer::listen(std::weak_ptr<void> alive, Listener listener)
{
    m_listeners.emplace_back(std::move(alive), std::move(listener));
}

void MemorySyncServer::announce(const QString& account, const std::optional<QUuid>& author)
{
    std::erase_if(m_listeners, [](const auto& entry) { return entry.first.expired(); });
    // A copy: a listener may add another.
    const auto listeners = m_listeners;
    for (const auto& [alive, listener] : listeners) {
        // Checked again for each entry, since an earlier listener may have ended the life of a
        // later one's owner.
        if (!alive.expired())
            listener(account, author);
    }
}

void MemorySyncServer::deleteZone(const QString& account, const QString& zone)
{
    const auto found = m_accounts.find(account);
    if (found != m_accounts.end())
        found->second.erase(zone);
}

std::vector<SyncRecord> MemorySyncServer::records(const QString& account, const QString& zone) const
{
    std::vector<SyncRecord> held;
    // The parameter hides the method of the same name, hence the explicit this.
    if (const auto* holder = this->zone(account, zone))
        for (const auto& [name, record] : holder->records)
            held.push_back(record);
    return held;
}

std::optional<QUuid> MemorySyncServer::zoneEpoch(const QString& account, const QString& zone) const
{
    const auto* holder = this->zone(account, zone);
    return holder ? std::optional(holder->epoch) : std::nullopt;
}

} // namespace tarnwick
