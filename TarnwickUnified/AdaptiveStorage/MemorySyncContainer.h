#pragma once

#include "AdaptiveStorage/MemorySyncServer.h"
#include "AdaptiveStorage/PrepSyncEngine.h"

#include "Support/ThreadAffinity.h"

#include <QSet>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class MemorySyncEngine;

// One computer's sync account on a shared in-memory server, with hooks for
// tests to take it offline, switch its account and make saves fail. Lives on
// the thread that made it, as do its engines.
class MemorySyncContainer final : public PrepSyncContainer {
public:
    // Whether its engines send and fetch on their own as well.
    enum class Automatic { off, on };

    MemorySyncContainer(std::shared_ptr<MemorySyncServer> server, std::optional<QString> account, Automatic automatic);
    // Engines that outlive their container do nothing more.
    ~MemorySyncContainer() override;
    MemorySyncContainer(const MemorySyncContainer&) = delete;
    MemorySyncContainer& operator=(const MemorySyncContainer&) = delete;

    QCoro::Task<Result<SyncAccountStatus, SyncEngineError>> accountStatus() override;
    QCoro::Task<Result<QString, SyncEngineError>> accountID(QString zone) override;
    QCoro::Task<Result<std::optional<QUuid>, SyncEngineError>> zoneEpoch(QString zone) override;
    std::shared_ptr<PrepSyncEngine> makeEngine(std::optional<QByteArray> state,
        std::weak_ptr<PrepSyncEngineDelegate> delegate) override;

    // Test hooks.
    // Back online, every automatic engine with pending work sends, then fetches.
    void setOffline(bool offline);
    // Every engine reports the change; from then on the other account's data is used.
    void switchAccount(std::optional<QString> account);
    // Saves of these record names fail until the list is replaced; empty: none fail.
    void failRecordSaves(QStringList names);
    // Completes once no engine of this container has an operation scheduled or running.
    QCoro::Task<> settle();

    // What its engines read.
    MemorySyncServer& server() const { return *m_server; }
    const std::optional<QString>& account() const { return m_account; }
    bool isOffline() const { return m_offline; }
    bool isAutomatic() const { return m_automatic == Automatic::on; }
    // The author of this computer's saves.
    const QUuid& id() const { return m_id; }
    bool failsSaveOf(const QString& recordName) const { return m_failingSaves.contains(recordName); }

private:
    // The engines still alive, oldest first.
    std::vector<std::shared_ptr<MemorySyncEngine>> liveEngines();
    bool anyEngineBusy();

    ThreadAffinity m_thread;
    std::shared_ptr<MemorySyncServer> m_server;
    std::optional<QString> m_account;
    Automatic m_automatic;
    QUuid m_id = QUuid::createUuid();
    bool m_offline = false;
    QSet<QString> m_failingSaves;
    std::vector<std::weak_ptr<MemorySyncEngine>> m_engines;
    std::shared_ptr<bool> m_listening = std::make_shared<bool>(true);
};

} // namespace tarnwick
