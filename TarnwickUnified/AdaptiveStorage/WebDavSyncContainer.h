#pragma once

#include "AdaptiveStorage/PrepSyncAccountSetup.h"
#include "AdaptiveStorage/PrepSyncEngine.h"
#include "AdaptiveStorage/SyncKey.h"
#include "AdaptiveStorage/SyncSecrets.h"

#include "AdaptivePrep/SyncFolder.h"
#include "Platform/SystemObservers.h"
#include "Support/ThreadAffinity.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class DavClient;
class WebDavSyncEngine;

// When an engine talks to the folder on its own.
struct WebDavSyncSchedule {
    std::chrono::milliseconds sendDelay{2000};
    std::chrono::milliseconds fetchInterval{std::chrono::minutes(10)};
    std::chrono::milliseconds firstBackoff{std::chrono::seconds(30)};
    std::chrono::milliseconds maximumBackoff{std::chrono::minutes(15)};
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(30)};
};

// Where the folder address and login are kept: the preferences. Never a secret.
class SyncAccountPreferences {
public:
    struct Account {
        QString address;
        QString login;
    };
    virtual ~SyncAccountPreferences() = default;
    virtual std::optional<Account> read() const = 0;
    virtual bool write(const Account& account) = 0;
};

// One folder, as its engines use it: the address and login, the app
// password, and the keys of the partitions set up on this computer.
struct WebDavAccount {
    SyncFolder folder;
    QString appPassword;
    std::shared_ptr<SyncSecrets> secrets;
    // Partition keys read so far, by zone name; a setup puts its key here.
    std::map<QString, std::shared_ptr<const StoredSyncKey>> keys;
};

// The partition key of `zone`: one read before or set up here, else the
// keyring's, kept from then on; none when this computer holds none.
QCoro::Task<std::shared_ptr<const StoredSyncKey>> zoneKey(std::shared_ptr<WebDavAccount> account, QString zone);

// The user's WebDAV folder (a Nextcloud or ownCloud folder, or any server
// with WebDAV) as the sync account: each partition is a collection with its
// settings file, each record a file sealed on this computer. Its engines
// run automatically on `schedule`, at wake and when the network returns.
// Main thread only.
class WebDavSyncContainer final : public PrepSyncContainer, public PrepSyncAccountSetup {
public:
    struct Services {
        std::shared_ptr<SyncSecrets> secrets;
        std::shared_ptr<SyncAccountPreferences> preferences;
        std::unique_ptr<SleepWakeSource> sleepWake;      // none: not observed
        std::unique_ptr<NetworkPathSource> network;      // none: not observed
        WebDavSyncSchedule schedule;
    };

    explicit WebDavSyncContainer(Services services);
    ~WebDavSyncContainer() override;
    WebDavSyncContainer(const WebDavSyncContainer&) = delete;
    WebDavSyncContainer& operator=(const WebDavSyncContainer&) = delete;

    QCoro::Task<Result<SyncAccountStatus, SyncEngineError>> accountStatus() override;
    QCoro::Task<Result<QString, SyncEngineError>> accountID(QString zone) override;
    std::optional<QString> earlierAccountID() const override;
    QCoro::Task<Result<std::optional<QUuid>, SyncEngineError>> zoneEpoch(QString zone) override;
    std::shared_ptr<PrepSyncEngine> makeEngine(std::optional<QByteArray> state,
        std::weak_ptr<PrepSyncEngineDelegate> delegate) override;

    QCoro::Task<SyncSetupForm> storedForm() override;
    QCoro::Task<Result<void, SyncSetupProblem>> connect(SyncSetupForm form, QString zone, QUuid epoch) override;

    // The engines fetch now (and send what waits): the machine woke or the
    // network came back.
    void nudgeEngines();
    // Completes once no engine has an operation running or a send due; for tests.
    QCoro::Task<> settle();

private:
    // The account in use, read from the preferences and keyring until there is one; none until set up.
    QCoro::Task<std::shared_ptr<WebDavAccount>> account();
    // The account, or why there is none (`signedOut`, or `cancelled` when this went meanwhile).
    QCoro::Task<Result<std::shared_ptr<WebDavAccount>, SyncEngineError>> signedIn();
    // `conditionsIgnored` when the server lets a collection be made twice and
    // writes over a file despite If-None-Match: *.
    static QCoro::Task<Result<void, SyncSetupProblem>> checkWriteConditions(DavClient& client, SyncFolder folder);
    QCoro::Task<Result<void, SyncSetupProblem>> joinPartition(DavClient& client, const SyncFolder& folder,
        const SyncSetupForm& form, const QString& zone, const QUuid& epoch, std::shared_ptr<StoredSyncKey>& key);
    // Joins a partition whose "zone.json" is `stored`, when the passphrase opens its check.
    QCoro::Task<Result<void, SyncSetupProblem>> joinExisting(QString passphrase, QString zone, QByteArray stored,
        std::shared_ptr<StoredSyncKey>& key);
    std::vector<std::shared_ptr<WebDavSyncEngine>> liveEngines();

    ThreadAffinity m_thread;
    Services m_services;
    std::shared_ptr<WebDavAccount> m_account;
    std::unique_ptr<DavClient> m_client; // the account's own questions
    std::vector<std::weak_ptr<WebDavSyncEngine>> m_engines;
    std::unique_ptr<ObservationToken> m_sleepWatch;
    std::unique_ptr<ObservationToken> m_networkWatch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarnwick
