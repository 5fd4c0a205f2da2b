/*
 * Ties adaptive sync to a WebDAV folder: it finds the account, makes engines for it and runs the
 * setup that signs this computer in. The account is loaded on first need from the preferences and
 * the keyring, then kept in m_account beside the client for its folder; queries load it
 * themselves, while makeEngine() needs it loaded already. Setup proves the account, the server and
 * the passphrase before it stores anything here, and replaces the account in use last. A coroutine
 * may resume after the container has gone, so those that use members after a server or keyring
 * wait first test a weak copy of m_alive.
 */
#include "AdaptiveStorage/WebDavSyncContainer.h"

#include "AdaptiveStorage/DavClient.h"
#include "AdaptiveStorage/SyncZoneClaim.h"
#include "AdaptiveStorage/WebDavSyncEngine.h"

#include "AdaptivePrep/SyncZoneManifest.h"
#include "Platform/BackgroundWork.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QThreadPool>

#include <algorithm>
#include <functional>

namespace tarnwick {

namespace {

constexpr qsizetype maximumAnswerBytes = 64 * 1024;

bool accountRefused(int status) { return status == 401 || status == 403; }
// A server in maintenance (Nextcloud answers 503) or overloaded: not a wrong address.
bool serverBusy(int status) { return status >= 500 || status == 429; }

// For a request that brought no status to judge: offline and timedOut both become offline,
// unavailable stays itself, and the rest count as the server's fault.
SyncSetupProblem setupProblemOf(DavError error)
{
    if (error == DavError::unavailable)
        return SyncSetupProblem::unavailable;
    return error == DavError::offline || error == DavError::timedOut ? SyncSetupProblem::offline : SyncSetupProblem::server;
}

// A setup answer that is not what was asked for.
SyncSetupProblem setupProblemOf(int status)
{
    // 503 and 429 become unavailable; a 200 or 404 where another answer was wanted becomes server.
    return serverBusy(status) ? SyncSetupProblem::unavailable : SyncSetupProblem::server;
}

// scrypt takes a noticeable moment and 128 MiB: never on the main thread.
// The key travels back shared, since a future copies its results.
QCoro::Task<std::optional<SyncKey>> deriveInBackground(QString passphrase, SyncKdfParameters kdf)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    auto deriving = inBackground(pool, [passphrase = std::move(passphrase), kdf = std::move(kdf)]() mutable {
        auto key = SyncKey::derive(passphrase, kdf);
        passphrase.fill(QChar(u'\0'));
        return key ? std::make_shared<SyncKey>(std::move(*key)) : std::shared_ptr<SyncKey>();
    });
    const std::shared_ptr<SyncKey> derived = co_await deriving;
    // The result is already in, so this waits only for the worker to finish its task before the
    // local pool goes.
    pool.waitForDone();
    if (!derived)
        co_return std::nullopt;
    co_return std::optional<SyncKey>(std::move(*derived));
}

} // namespace

// Looks among the account's cached keys first, then on the keyring. Only a key that was found is
// cached, so a keyring that was locked is asked again on the next call. The answer is null when
// the zone is not a UUID, there is no secrets store, or the keyring gave nothing. The account is
// taken as a shared pointer by value, which keeps it alive across the wait even if a setup
// replaces it meanwhile.
QCoro::Task<std::shared_ptr<const StoredSyncKey>> zoneKey(std::shared_ptr<WebDavAccount> account, QString zone)
{
    if (const auto held = account->keys.find(zone); held != account->keys.end())
        co_return std::shared_ptr<const StoredSyncKey>(held->second); // a copy: QCoro moves from lvalues
    const QUuid partition = QUuid::fromString(zone);
    if (partition.isNull() || !account->secrets)
        co_return std::shared_ptr<const StoredSyncKey>();
    auto reading = account->secrets->key(partition);
    std::optional<StoredSyncKey> stored = co_await std::move(reading);
    if (!stored)
        co_return std::shared_ptr<const StoredSyncKey>();
    auto shared = std::make_shared<const StoredSyncKey>(std::move(*stored));
    account->keys[zone] = shared;
    co_return shared;
}

WebDavSyncContainer::WebDavSyncContainer(Services services) : m_services(std::move(services))
{
    // The callbacks get a weak copy: a strong one would keep the flag from expiring, and their
    // test would still pass after the container had gone.
    const std::weak_ptr<bool> alive = m_alive;
    if (m_services.sleepWake)
        m_sleepWatch = m_services.sleepWake->observe([] {}, [this, alive] {
            if (!alive.expired())
                nudgeEngines();
        });
    // wasOnline starts without a value, and an empty optional does not equal false. Reports of
    // true, false, true therefore nudge once, at the third, and a first report of true nudges
    // nothing. It sits behind a shared pointer so that copies of the callback share one history.
    if (m_services.network)
        m_networkWatch = m_services.network->observe([this, alive, wasOnline = std::make_shared<std::optional<bool>>()](bool online) {
            if (alive.expired())
                return;
            // Only a return counts: the first answer says how things stand.
            const bool returned = online && *wasOnline == false;
            *wasOnline = online;
            if (returned)
                nudgeEngines();
        });
}

WebDavSyncContainer::~WebDavSyncContainer()
{
    m_thread.check();
    // Dropped here, while the members that nudgeEngines() uses still exist, whatever order the
    // members are declared in.
    m_sleepWatch.reset();
    m_networkWatch.reset();
}

QCoro::Task<std::shared_ptr<WebDavAccount>> WebDavSyncContainer::account()
{
    const std::weak_ptr<bool> alive = m_alive;
    // Read again while there is none: the keyring may have been locked before.
    if (m_account)
        co_return std::shared_ptr<WebDavAccount>(m_account); // a copy: QCoro moves from lvalues
    if (!m_services.preferences || !m_services.secrets)
        co_return std::shared_ptr<WebDavAccount>();
    const auto stored = m_services.preferences->read();
    if (!stored)
        co_return std::shared_ptr<WebDavAccount>();
    auto folder = SyncFolder::make(stored->address, stored->login);
    if (!folder)
        co_return std::shared_ptr<WebDavAccount>();
    auto reading = m_services.secrets->appPassword(folder->keyringAccount());
    std::optional<QString> password = co_await std::move(reading);
    if (alive.expired() || !password)
        co_return std::shared_ptr<WebDavAccount>();
    // A setup that finished meanwhile wins.
    if (m_account)
        co_return std::shared_ptr<WebDavAccount>(m_account); // a copy: QCoro moves from lvalues
    // The account and its client are set together with no wait between them. The queries use
    // m_client unchecked once they have an account, so one must not be set without the other.
    m_account = std::make_shared<WebDavAccount>(WebDavAccount{*folder, *password, m_services.secrets, {}});
    m_client = std::make_unique<DavClient>(m_account->folder, m_account->appPassword, m_services.schedule.requestTimeout);
    co_return std::shared_ptr<WebDavAccount>(m_account); // a copy: QCoro moves from lvalues
}

QCoro::Task<Result<std::shared_ptr<WebDavAccount>, SyncEngineError>> WebDavSyncContainer::signedIn()
{
    const std::weak_ptr<bool> alive = m_alive;
    auto reading = account();
    auto current = co_await std::move(reading);
    // Tested before the null check, because account() also answers null when the container has
    // gone, and that must come out as cancelled rather than signed out.
    if (alive.expired())
        co_return Failure{SyncEngineError::cancelled};
    if (!current)
        co_return Failure{SyncEngineError::signedOut};
    co_return std::move(current);
}

QCoro::Task<Result<SyncAccountStatus, SyncEngineError>> WebDavSyncContainer::accountStatus()
{
    m_thread.check();
    const std::weak_ptr<bool> alive = m_alive;
    auto reading = signedIn();
    const auto current = co_await std::move(reading);
    // Being signed out is an answer here, not a failure, so it is told apart from the errors that
    // are passed on.
    if (!current && current.error() == SyncEngineError::signedOut)
        co_return SyncAccountStatus::signedOut;
    if (!current)
        co_return Failure{current.error()};
    // Depth 0 asks about the folder alone, not its contents, and 207 is the success status of a
    // PROPFIND. From the other answers, 401 gives the status refused, 503 fails with the error
    // unavailable so the caller may ask again, and 404 gives the status unavailable.
    auto asking = m_client->propfind((*current)->folder.address, 0, maximumAnswerBytes);
    auto answer = co_await std::move(asking);
    if (alive.expired())
        co_return Failure{SyncEngineError::cancelled};
    if (!answer)
        co_return Failure{WebDavSyncEngine::errorOf(answer.error())};
    if (answer->status == 207)
        co_return SyncAccountStatus::available;
    if (accountRefused(answer->status))
        co_return SyncAccountStatus::refused;
    if (serverBusy(answer->status))
        co_return Failure{SyncEngineError::unavailable};
    co_return SyncAccountStatus::unavailable;
}

QCoro::Task<Result<QString, SyncEngineError>> WebDavSyncContainer::accountID(QString zone)
{
    m_thread.check();
    const std::weak_ptr<bool> alive = m_alive;
    auto reading = signedIn();
    const auto current = co_await std::move(reading);
    if (!current)
        co_return Failure{current.error()};
    // The zone's key holds the salt every computer of the folder joined
    // with, whichever spelling of its address each was given.
    auto finding = zoneKey(*current, std::move(zone));
    const std::shared_ptr<const StoredSyncKey> key = co_await std::move(finding);
    if (alive.expired())
        co_return Failure{SyncEngineError::cancelled};
    // Without the key there is no salt to work the ID out from, so a zone not joined here, or one
    // whose key the keyring will not give, reads as signed out even when the account itself works.
    if (!key)
        co_return Failure{SyncEngineError::signedOut};
    co_return (*current)->folder.accountID(key->kdf.salt);
}

// Answers from the account already loaded and reads neither preferences nor keyring, so it is none
// until account() or connect() has set one.
std::optional<QString> WebDavSyncContainer::earlierAccountID() const
{
    if (!m_account)
        return std::nullopt;
    return m_account->folder.spelledAccountID();
}

QCoro::Task<Result<std::optional<QUuid>, SyncEngineError>> WebDavSyncContainer::zoneEpoch(QString zone)
{
    m_thread.check();
    const std::weak_ptr<bool> alive = m_alive;
    auto reading = signedIn();
    const auto current = co_await std::move(reading);
    if (!current)
        co_return Failure{current.error()};
    auto asking = m_client->get((*current)->folder.manifest(zone), std::nullopt, maximumAnswerBytes);
    auto answer = co_await std::move(asking);
    if (alive.expired())
        co_return Failure{SyncEngineError::cancelled};
    if (!answer)
        co_return Failure{WebDavSyncEngine::errorOf(answer.error())};
    // No settings file is a success without an epoch. A file that is there but does not decode is
    // a server error further down, so damaged settings are not taken for missing ones.
    if (answer->status == 404)
        co_return std::optional<QUuid>();
    if (accountRefused(answer->status))
        co_return Failure{SyncEngineError::signedOut};
    if (serverBusy(answer->status))
        co_return Failure{SyncEngineError::unavailable};
    if (answer->status != 200)
        co_return Failure{SyncEngineError::server};
    const auto manifest = SyncZoneManifest::decode(answer->body);
    if (!manifest)
        co_return Failure{SyncEngineError::server};
    co_return std::optional<QUuid>(manifest->epoch);
}

std::shared_ptr<PrepSyncEngine> WebDavSyncContainer::makeEngine(std::optional<QByteArray> state,
    std::weak_ptr<PrepSyncEngineDelegate> delegate)
{
    m_thread.check();
    // Asked only after the account answered; without one nothing can run.
    if (!m_account)
        return nullptr;
    // The engine is given the account in use now. A later connect() with other credentials puts a
    // new object in m_account and leaves this one unaltered.
    auto engine = std::make_shared<WebDavSyncEngine>(WebDavSyncEngine::Key(), m_account, m_services.schedule,
        std::move(state), std::move(delegate));
    // Engines are held weakly, so the list does not keep one alive; the entries of those that have
    // gone are swept out whenever a new one is made.
    std::erase_if(m_engines, [](const std::weak_ptr<WebDavSyncEngine>& held) { return held.expired(); });
    m_engines.push_back(engine);
    return engine;
}

void WebDavSyncContainer::nudgeEngines()
{
    m_thread.check();
    for (const auto& engine : liveEngines())
        engine->nudge();
}

QCoro::Task<> WebDavSyncContainer::settle()
{
    m_thread.check();
    const std::function<bool()> busy = [this] {
        const auto engines = liveEngines();
        return std::any_of(engines.begin(), engines.end(), [](const auto& engine) { return engine->isBusy(); });
    };
    // The live engines are collected anew on each round, so one made during the wait is waited for
    // too, and one that has gone no longer counts. With no engine busy this returns without
    // sleeping.
    while (busy()) {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(2));
        co_await std::move(pause);
    }
}

// Gathers strong pointers before the caller does anything with them, so an engine cannot go away
// in the middle of a loop, and a makeEngine() call made during the loop changes m_engines without
// disturbing it.
std::vector<std::shared_ptr<WebDavSyncEngine>> WebDavSyncContainer::liveEngines()
{
    std::vector<std::shared_ptr<WebDavSyncEngine>> live;
    for (const auto& held : m_engines)
        if (auto engine = held.lock())
            live.push_back(std::move(engine));
    return live;
}

// ---- Setup -------------------------------------------------------------------------------------

QCoro::Task<SyncSetupForm> WebDavSyncContainer::storedForm()
{
    m_thread.check();
    const std::weak_ptr<bool> alive = m_alive;
    SyncSetupForm form;
    if (!m_services.preferences)
        co_return form;
    const auto stored = m_services.preferences->read();
    if (!stored)
        co_return form;
    // The form is filled as far as it can be: the address and login are returned even when they
    // make no valid folder or the password cannot be read. The passphrase fields stay as they were
    // constructed, since only the key derived from a passphrase is stored.
    form.address = stored->address;
    form.login = stored->login;
    if (const auto folder = SyncFolder::make(stored->address, stored->login); folder && m_services.secrets) {
        auto reading = m_services.secrets->appPassword(folder->keyringAccount());
        const std::optional<QString> password = co_await std::move(reading);
        if (alive.expired())
            co_return form;
        form.appPassword = password.value_or(QString());
    }
    co_return form;
}

// Each numbered step runs only when those before it have passed, and nothing is saved on this
// computer before step 5. A failure earlier on leaves the account in use, the keyring and the
// preferences as they were, though the partition may already exist on the server; trying again
// then joins it.
QCoro::Task<Result<void, SyncSetupProblem>> WebDavSyncContainer::connect(SyncSetupForm form, QString zone, QUuid epoch)
{
    m_thread.check();
    const std::weak_ptr<bool> alive = m_alive;
    // 1. What can be told without the server.
    const auto folder = SyncFolder::make(form.address.trimmed(), form.login.trimmed());
    if (!folder)
        co_return Failure{folder.error() == SyncFolderError::noLogin ? SyncSetupProblem::login : SyncSetupProblem::address};
    if (form.appPassword.isEmpty())
        co_return Failure{SyncSetupProblem::login};
    if (!SyncKey::passphraseLongEnough(form.passphrase))
        co_return Failure{SyncSetupProblem::passphraseTooShort};

    // 2. The account.
    DavClient client(*folder, form.appPassword, m_services.schedule.requestTimeout);
    // Asked through a local client built from the form, so m_client and the engines go on with the
    // old account while the new one is tried.
    auto asking = client.propfind(folder->address, 0, maximumAnswerBytes);
    auto answer = co_await std::move(asking);
    if (alive.expired())
        co_return Failure{SyncSetupProblem::offline};
    if (!answer)
        co_return Failure{setupProblemOf(answer.error())};
    if (accountRefused(answer->status))
        co_return Failure{SyncSetupProblem::signedOut};
    if (answer->status != 207)
        co_return Failure{setupProblemOf(answer->status)};

    // 3. The server keeps two computers from writing over each other.
    auto checking = checkWriteConditions(client, *folder);
    const auto checked = co_await std::move(checking);
    if (alive.expired())
        co_return Failure{SyncSetupProblem::offline};
    if (!checked)
        co_return Failure{checked.error()};

    // 4. The partition's settings, and the passphrase against them.
    std::shared_ptr<StoredSyncKey> key;
    auto joining = joinPartition(client, *folder, form, zone, epoch, key);
    auto joined = co_await std::move(joining);
    if (alive.expired())
        co_return Failure{SyncSetupProblem::offline};
    if (!joined)
        co_return Failure{joined.error()};

    // 5. The secrets on the keyring, the rest in the preferences; then this account is the one in use.
    if (!m_services.secrets || !m_services.preferences)
        co_return Failure{SyncSetupProblem::keyring};
    auto storingPassword = m_services.secrets->storeAppPassword(folder->keyringAccount(), form.appPassword);
    const bool passwordStored = co_await std::move(storingPassword);
    if (alive.expired())
        co_return Failure{SyncSetupProblem::keyring};
    // The key is cloned because storeKey() takes its argument over, while `key` is still needed
    // for the cache below. The optional can be dereferenced unchecked: the bytes come from a
    // SyncKey derived at exactly 32 bytes, the one thing of() tests.
    auto storingKey = m_services.secrets->storeKey(QUuid::fromString(zone), StoredSyncKey{*SyncKey::of(key->key.secret().clone()), key->kdf});
    const bool keyStored = co_await std::move(storingKey);
    if (alive.expired())
        co_return Failure{SyncSetupProblem::keyring};
    if (!passwordStored || !keyStored)
        co_return Failure{SyncSetupProblem::keyring};
    // Written only once both secrets are stored, so the preferences are not switched to an account
    // whose password or key the keyring refused.
    if (!m_services.preferences->write({folder->address.toString(), folder->login}))
        co_return Failure{SyncSetupProblem::keyring};

    // Setting up again with the same folder and password keeps the account object and the keys it
    // has cached for other zones. A change in either makes a new account with an empty cache and a
    // client to match.
    const bool sameAccount = m_account && m_account->folder == *folder && m_account->appPassword == form.appPassword;
    if (!sameAccount) {
        m_account = std::make_shared<WebDavAccount>(WebDavAccount{*folder, form.appPassword, m_services.secrets, {}});
        m_client = std::make_unique<DavClient>(*folder, form.appPassword, m_services.schedule.requestTimeout);
    }
    // Placed in the cache directly, so zoneKey() finds it without a keyring read and a key cached
    // earlier for this zone is replaced.
    m_account->keys[zone] = std::move(key);
    co_return Success{};
}

QCoro::Task<Result<void, SyncSetupProblem>> WebDavSyncContainer::checkWriteConditions(DavClient& client,
    SyncFolder folder)
{
    // A partition is claimed by making its collection, or by writing its
    // settings only where none are (If-None-Match: *). A server that honours
    // neither lets two computers each claim one partition: tried here on a
    // scratch collection of its own, removed afterwards.
    const QUrl scratch = folder.address.resolved(
        QUrl(QStringLiteral(".pellmoor-check-%1/").arg(QUuid::createUuid().toString(QUuid::WithoutBraces))));
    // The slash at the end of the scratch address matters: without it, resolving "check" would
    // replace the last path segment and name a file beside the scratch collection instead of
    // inside it.
    const QUrl file = scratch.resolved(QUrl(QStringLiteral("check")));
    const std::function<std::optional<SyncSetupProblem>(const Result<DavAnswer, DavError>&)> problemOf
        = [](const Result<DavAnswer, DavError>& answer) -> std::optional<SyncSetupProblem> {
        if (!answer)
            return setupProblemOf(answer.error());
        if (accountRefused(answer->status))
            return SyncSetupProblem::signedOut;
        return std::nullopt;
    };
    auto making = client.mkcol(scratch);
    const auto made = co_await std::move(making);
    if (const auto problem = problemOf(made))
        co_return Failure{*problem};
    // The name is a fresh UUID, so nothing can be there yet and a working server answers 201.
    // Nothing has been made when it does not, so returning at once leaves nothing to remove.
    if (made->status != 201)
        co_return Failure{setupProblemOf(made->status)};
    // From here on a problem is remembered instead of returned, so that the scratch collection is
    // removed whatever the tests find.
    std::optional<SyncSetupProblem> problem;
    auto makingAgain = client.mkcol(scratch);
    const auto again = co_await std::move(makingAgain);
    problem = problemOf(again);
    // A server that answers 201 and then 405 lets one computer win the collection, and the writes
    // are skipped. One that answers 201 twice must refuse the second conditional write: 201 then
    // 412 passes, while 201 then 204 gives conditionsIgnored.
    if (!problem && again->status >= 200 && again->status < 300) {
        // Made twice: only a write condition that holds can claim then.
        auto first = client.put(file, QByteArrayLiteral("1"), true);
        const auto wrote = co_await std::move(first);
        problem = problemOf(wrote);
        if (!problem) {
            auto second = client.put(file, QByteArrayLiteral("2"), true);
            const auto wroteAgain = co_await std::move(second);
            problem = problemOf(wroteAgain);
            if (!problem && wroteAgain->status != 412)
                problem = SyncSetupProblem::conditionsIgnored;
        }
    }
    auto removing = client.remove(scratch);
    // The outcome is not looked at: a scratch collection left behind does not change what the
    // tests showed.
    [[maybe_unused]] const auto removed = co_await std::move(removing);
    if (problem)
        co_return Failure{*problem};
    co_return Success{};
}

// Joins the partition's settings when the server has them, and otherwise makes the partition.
// `key` is set only on success. The reference parameters belong to connect(), which waits for this
// coroutine, so they outlive it.
QCoro::Task<Result<void, SyncSetupProblem>> WebDavSyncContainer::joinPartition(DavClient& client,
    const SyncFolder& folder, const SyncSetupForm& form, const QString& zone, const QUuid& epoch,
    std::shared_ptr<StoredSyncKey>& key)
{
    const std::weak_ptr<bool> alive = m_alive;
    auto reading = client.get(folder.manifest(zone), std::nullopt, maximumAnswerBytes);
    auto read = co_await std::move(reading);
    if (alive.expired())
        co_return Failure{SyncSetupProblem::offline};
    if (!read)
        co_return Failure{setupProblemOf(read.error())};
    if (accountRefused(read->status))
        co_return Failure{SyncSetupProblem::signedOut};
    // Settings that exist are joined as they are, so the repeated passphrase is not asked for: the
    // check stored with them finds a typing mistake.
    if (read->status == 200) {
        auto joining = joinExisting(form.passphrase, zone, read->body, key);
        co_return co_await std::move(joining);
    }
    if (read->status != 404)
        co_return Failure{setupProblemOf(read->status)};

    // A partition this computer synced in this very folder, its collection
    // removed on the server: made again with the settings it had, so the
    // workspace keeps its identity, once the passphrase gives the key kept
    // here. An empty folder elsewhere gets settings of its own.
    std::optional<StoredSyncKey> kept;
    const auto inUse = m_services.preferences ? m_services.preferences->read() : std::nullopt;
    // Missing preferences are turned into a failed folder so that one test below covers both
    // cases; the error value itself is not read.
    const auto usedFolder = inUse ? SyncFolder::make(inUse->address, inUse->login) : Failure{SyncFolderError::notAnAddress};
    if (m_services.secrets && usedFolder && *usedFolder == folder) {
        auto readingKey = m_services.secrets->key(QUuid::fromString(zone));
        kept = co_await std::move(readingKey);
        if (alive.expired())
            co_return Failure{SyncSetupProblem::offline};
    }
    // A new partition: the passphrase typed twice, a fresh salt, the collection and its settings.
    if (!kept && form.repeatedPassphrase.isEmpty())
        co_return Failure{SyncSetupProblem::repeatNeeded};
    if (!kept && form.repeatedPassphrase != form.passphrase)
        co_return Failure{SyncSetupProblem::repeatMismatch};
    // Kept parameters are reused whole, because another salt or cost would derive another key from
    // the same passphrase. A new partition takes the struct's defaults and a fresh salt.
    SyncKdfParameters kdf;
    if (kept)
        kdf = kept->kdf;
    else
        kdf.salt = SyncKey::newSalt();
    // newSalt() answers with an empty array when the random generator fails, and no key may be
    // derived from that.
    if (kdf.salt.isEmpty())
        co_return Failure{SyncSetupProblem::keyring};
    auto deriving = deriveInBackground(form.passphrase, kdf);
    std::optional<SyncKey> derived = co_await std::move(deriving);
    if (alive.expired())
        co_return Failure{SyncSetupProblem::offline};
    if (!derived)
        co_return Failure{SyncSetupProblem::keyring};
    // With a kept key no repeated passphrase is required, so this comparison does that work: a
    // mistyped passphrase derives another key and stops here, before settings made with it reach
    // the server.
    if (kept && !(derived->secret() == kept->key.secret()))
        co_return Failure{SyncSetupProblem::passphraseMismatch};
    // A known text sealed under the new key goes into the settings, and joinExisting() opens it to
    // tell whether a passphrase fits. It has to be opened with the same zone and epoch as it is
    // sealed with here.
    const auto check = derived->seal(QByteArrayView(SyncZoneManifest::checkText),
        SyncZoneManifest::checkAdditionalData(zone, epoch));
    if (!check)
        co_return Failure{SyncSetupProblem::keyring};

    auto claiming = claimSyncZone(client, folder, zone, SyncZoneManifest{*check, epoch, kdf}.encoded());
    auto claim = co_await std::move(claiming);
    if (alive.expired())
        co_return Failure{SyncSetupProblem::offline};
    if (!claim)
        co_return Failure{setupProblemOf(claim.error())};
    // Only now is the key derived above the partition's key, since the stored settings carry the
    // salt it came from. Settings made by another computer have their own, so that branch derives
    // afresh from the passphrase.
    if (std::holds_alternative<SyncZoneClaims::Made>(*claim)) {
        key = std::make_shared<StoredSyncKey>(StoredSyncKey{std::move(*derived), kdf});
        co_return Success{};
    }
    if (const auto* theirs = std::get_if<SyncZoneClaims::Theirs>(&*claim)) {
        // Another computer made it first: its settings, and the passphrase checked against them.
        auto joining = joinExisting(form.passphrase, zone, theirs->manifest, key);
        co_return co_await std::move(joining);
    }
    if (std::holds_alternative<SyncZoneClaims::Refused>(*claim))
        co_return Failure{SyncSetupProblem::signedOut};
    co_return Failure{SyncSetupProblem::server};
}

// Derives a key with the parameters in the stored settings, not with this computer's own, and
// accepts it only if it opens the check sealed there.
QCoro::Task<Result<void, SyncSetupProblem>> WebDavSyncContainer::joinExisting(QString passphrase, QString zone,
    QByteArray stored, std::shared_ptr<StoredSyncKey>& key)
{
    const std::weak_ptr<bool> alive = m_alive;
    // Its parameters bounded before anything is derived from them.
    const auto manifest = SyncZoneManifest::decode(stored);
    if (!manifest)
        co_return Failure{SyncSetupProblem::manifest};
    auto deriving = deriveInBackground(std::move(passphrase), manifest->kdf);
    std::optional<SyncKey> derived = co_await std::move(deriving);
    if (alive.expired())
        co_return Failure{SyncSetupProblem::offline};
    // Reported as a fault of the settings, because the parameters came from them; joinPartition()
    // reports a failed derivation as keyring, since there they are this computer's own.
    if (!derived)
        co_return Failure{SyncSetupProblem::manifest};
    const auto opened = derived->open(manifest->check, SyncZoneManifest::checkAdditionalData(zone, manifest->epoch));
    // A wrong passphrase gives another key, under which the box does not open. The comparison
    // covers a box that opens but holds some other text.
    if (!opened || *opened != QByteArrayView(SyncZoneManifest::checkText))
        co_return Failure{SyncSetupProblem::passphraseMismatch};
    // The settings' own parameters are kept beside the key, so accountID() works from the same
    // salt as on the other computers that joined.
    key = std::make_shared<StoredSyncKey>(StoredSyncKey{std::move(*derived), manifest->kdf});
    co_return Success{};
}

} // namespace tarnwick
