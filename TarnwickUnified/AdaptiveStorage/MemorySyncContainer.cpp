/*
 * Plays one computer's sync account against a server object that several containers can share.
 * Engines made here refer back to the container for account, offline state and failing names,
 * while the container holds them only weakly. Server changes and the test hooks reach the engines
 * through a fresh list of those still alive. Everything runs on the container's own thread.
 */
#include "AdaptiveStorage/MemorySyncContainer.h"

#include "AdaptiveStorage/MemorySyncEngine.h"

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>

namespace tarnwick {

MemorySyncContainer::MemorySyncContainer(std::shared_ptr<MemorySyncServer> server, std::optional<QString> account,
    Automatic automatic)
    : m_server(std::move(server)), m_account(std::move(account)), m_automatic(automatic)
{
    // Another computer's change reaches automatic engines as a push does.
    m_server->listen(m_listening, [this](const QString& changed, const std::optional<QUuid>& author) {
        // A signed-out container matches no account and ignores every change. A change without an
        // author never equals this id, so it is passed on.
        if (m_account != changed || author == m_id || m_offline)
            return;
        for (const auto& engine : liveEngines())
            engine->changesOnServer();
    });
}

MemorySyncContainer::~MemorySyncContainer()
{
    // Engines hold a reference to this container and may be kept alive by others, so they must be
    // detached before it goes.
    m_thread.check();
    for (const auto& engine : liveEngines())
        engine->detachFromContainer();
}

QCoro::Task<Result<SyncAccountStatus, SyncEngineError>> MemorySyncContainer::accountStatus()
{
    m_thread.check();
    if (m_offline)
        co_return Failure{SyncEngineError::offline};
    // Being signed out is a normal answer here, whereas the account id and zone epoch requests
    // fail with it.
    co_return m_account ? SyncAccountStatus::available : SyncAccountStatus::signedOut;
}

QCoro::Task<Result<QString, SyncEngineError>> MemorySyncContainer::accountID(QString /*zone*/)
{
    m_thread.check();
    if (m_offline)
        co_return Failure{SyncEngineError::offline};
    if (!m_account)
        co_return Failure{SyncEngineError::signedOut};
    // A copy: QCoro moves from an lvalue handed to co_return.
    co_return QString(*m_account);
}

QCoro::Task<Result<std::optional<QUuid>, SyncEngineError>> MemorySyncContainer::zoneEpoch(QString zone)
{
    m_thread.check();
    if (m_offline)
        co_return Failure{SyncEngineError::offline};
    if (!m_account)
        co_return Failure{SyncEngineError::signedOut};
    co_return m_server->zoneEpoch(*m_account, zone);
}

std::shared_ptr<PrepSyncEngine> MemorySyncContainer::makeEngine(std::optional<QByteArray> state,
    std::weak_ptr<PrepSyncEngineDelegate> delegate)
{
    m_thread.check();
    auto engine = std::make_shared<MemorySyncEngine>(MemorySyncEngine::Key(), *this, std::move(state), std::move(delegate));
    // Dropping dead entries at each creation keeps the list from growing; appending keeps it
    // oldest first.
    std::erase_if(m_engines, [](const std::weak_ptr<MemorySyncEngine>& held) { return held.expired(); });
    m_engines.push_back(engine);
    return engine;
}

void MemorySyncContainer::setOffline(bool offline)
{
    m_thread.check();
    // Worked out before the flag is overwritten, so a repeated call with false resumes nothing.
    // The flag is then set before the engines resume, because they read it from here.
    const bool backOnline = m_offline && !offline;
    m_offline = offline;
    if (!backOnline)
        return;
    for (const auto& engine : liveEngines())
        engine->resumeOnline();
}

void MemorySyncContainer::switchAccount(std::optional<QString> account)
{
    m_thread.check();
    // Set before the reports, so an engine that asks for the account while reporting sees the new
    // one.
    m_account = std::move(account);
    for (const auto& engine : liveEngines())
        engine->reportAccountChange();
}

void MemorySyncContainer::failRecordSaves(QStringList names)
{
    m_thread.check();
    m_failingSaves = QSet<QString>(names.begin(), names.end());
}

QCoro::Task<> MemorySyncContainer::settle()
{
    m_thread.check();
    // The engines share this thread, so each pause lets them run. The list is read again every
    // round, which includes engines made while waiting; with none busy it completes without a
    // pause.
    while (anyEngineBusy()) {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(1));
        co_await std::move(pause);
    }
}

bool MemorySyncContainer::anyEngineBusy()
{
    const auto engines = liveEngines();
    return std::any_of(engines.begin(), engines.end(), [](const auto& engine) { return engine->isBusy(); });
}

std::vector<std::shared_ptr<MemorySyncEngine>> MemorySyncContainer::liveEngines()
{
    // The strong references keep each engine alive while a caller loops, and a separate list stays
    // valid if a call to an engine changes the held one.
    std::vector<std::shared_ptr<MemorySyncEngine>> live;
    for (const auto& held : m_engines)
        if (auto engine = held.lock())
            live.push_back(std::move(engine));
    return live;
}

} // namespace tarnwick
