#include "AdaptiveStorage/MemorySyncEngine.h"

#include "AdaptiveStorage/MemorySyncContainer.h"

#include "Support/ThreadAffinity.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <map>
#include <set>
#include <utility>

namespace tarnwick {

namespace {

using SyncOutcome = Result<void, SyncEngineError>;
// Zone name → sequence number of the last change taken from it; 0: none yet.
using SyncPositions = std::map<QString, quint64>;

// Unreadable bytes, or a value that is not a whole non-negative number,
// start the engine from the beginning: changes come again rather than never.
SyncPositions memorySyncPositionsFrom(const std::optional<QByteArray>& state)
{
    if (!state)
        return {};
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(*state, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    SyncPositions positions;
    const auto object = document.object();
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        const double position = entry.value().toDouble(-1);
        if (position < 0 || position != double(quint64(position)))
            return {};
        positions.emplace(entry.key(), quint64(position));
    }
    return positions;
}

QByteArray memorySyncStateBytes(const SyncPositions& positions)
{
    QJsonObject object;
    for (const auto& [zone, position] : positions)
        object.insert(zone, double(position));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

struct MemorySyncEngine::Core : std::enable_shared_from_this<MemorySyncEngine::Core> {
    enum class Operation { send, fetch, accountChange };

    struct PendingZoneSave {
        QString zone;
        QUuid epoch;
    };
    struct PendingRecordSave {
        QString name;
        QString zone;
    };
    struct NewChange {
        QString zone;
        MemorySyncChange change;
    };

    ThreadAffinity thread;
    MemorySyncContainer* container; // null once the engine or its container is gone
    std::weak_ptr<PrepSyncEngineDelegate> delegate;
    SyncPositions positions;
    std::vector<PendingZoneSave> pendingZones;
    std::vector<PendingRecordSave> pendingRecords; // by name, in the order first asked
    // The zone last named; a record the delegate sends without it being pending goes there.
    std::optional<QString> lastZone;
    // Every zone named to the engine; it fetches these and no other.
    std::set<QString> zones;
    // Each cancel moves it on; an operation asked under an older one ends as cancelled.
    quint64 generation = 0;
    int operations = 0;             // asked and not yet ended, waiting ones included
    std::optional<bool> scheduled;  // an automatic run not yet started; true: it sends before fetching
    bool turnTaken = false;
    std::deque<std::coroutine_handle<>> waitingForTurn;

    Core(MemorySyncContainer& container, SyncPositions positions, std::weak_ptr<PrepSyncEngineDelegate> delegate)
        : container(&container), delegate(std::move(delegate)), positions(std::move(positions))
    {
        // A resumed engine goes on fetching the zones its state came from.
        for (const auto& [zone, position] : this->positions)
            zones.insert(zone);
    }

    bool hasPendingWork() const { return !pendingZones.empty() || !pendingRecords.empty(); }

    std::optional<SyncEngineError> stale(quint64 asked) const
    {
        if (!container || generation != asked || delegate.expired())
            return SyncEngineError::cancelled;
        return std::nullopt;
    }

    // Why the server cannot be asked now.
    std::optional<SyncEngineError> unreachable() const
    {
        if (!container)
            return SyncEngineError::cancelled;
        if (container->isOffline())
            return SyncEngineError::offline;
        if (!container->account())
            return SyncEngineError::signedOut;
        return std::nullopt;
    }

    void close()
    {
        container = nullptr;
        ++generation;
        scheduled.reset();
    }

    // Waits until every operation asked before has ended.
    struct TakeTurn {
        Core& core;
        bool await_ready() noexcept { return !std::exchange(core.turnTaken, true); }
        void await_suspend(std::coroutine_handle<> waiting) { core.waitingForTurn.push_back(waiting); }
        void await_resume() noexcept {}
    };

    // The next waiting operation runs now, before the caller goes on; the
    // turn stays taken on its behalf.
    void passTurn()
    {
        if (waitingForTurn.empty()) {
            turnTaken = false;
            return;
        }
        const auto next = waitingForTurn.front();
        waitingForTurn.pop_front();
        next.resume();
    }

    // At most one automatic run waits to start; new work joins it.
    void schedule(bool sendFirst)
    {
        if (!container || !container->isAutomatic() || delegate.expired())
            return;
        if (scheduled) {
            *scheduled = *scheduled || sendFirst;
            return;
        }
        scheduled = sendFirst;
        QTimer::singleShot(0, [weak = weak_from_this(), asked = generation] {
            const auto core = weak.lock();
            if (!core || core->generation != asked || !core->scheduled)
                return;
            const bool sends = *std::exchange(core->scheduled, std::nullopt);
            auto detached = runAutomatically(core, sends, asked);
        });
    }

    // Its failures leave the work pending for the next run; nobody awaits it.
    static QCoro::Task<> runAutomatically(std::shared_ptr<Core> core, bool sendFirst, quint64 asked)
    {
        ++core->operations;
        if (sendFirst) {
            auto sending = run(core, Operation::send, asked);
            [[maybe_unused]] const auto sent = co_await std::move(sending);
        }
        auto fetching = run(core, Operation::fetch, asked);
        [[maybe_unused]] const auto fetched = co_await std::move(fetching);
        --core->operations;
    }

    static QCoro::Task<SyncOutcome> run(std::shared_ptr<Core> core, Operation operation, quint64 asked)
    {
        ++core->operations;
        co_await TakeTurn{*core};
        SyncOutcome outcome = Failure{SyncEngineError::cancelled};
        if (!core->stale(asked)) {
            switch (operation) {
            case Operation::send: {
                auto sending = send(core, asked);
                outcome = co_await std::move(sending);
                break;
            }
            case Operation::fetch: {
                auto fetching = fetch(core, asked);
                outcome = co_await std::move(fetching);
                break;
            }
            case Operation::accountChange: {
                auto reporting = reportLast(core, asked, SyncEngineEvents::AccountChange{});
                outcome = co_await std::move(reporting);
                break;
            }
            }
        }
        core->passTurn();
        --core->operations;
        co_return outcome;
    }

    // The delegate's answer; none: the operation was cancelled, or the
    // delegate went away, before or during the call.
    static QCoro::Task<std::optional<std::size_t>> report(std::shared_ptr<Core> core, quint64 asked, SyncEngineEvent event)
    {
        auto reporting = reportSyncEvent(core->delegate, [core, asked] { return !core->stale(asked); }, std::move(event));
        co_return co_await std::move(reporting);
    }

    // An operation's last event. A cancel while the delegate handles it
    // leaves nothing of the operation undone, so the operation has
    // succeeded: a delegate that stops the engine in reply to a failed zone
    // does not turn the send that reported it into a failure.
    static QCoro::Task<SyncOutcome> reportLast(std::shared_ptr<Core> core, quint64 asked, SyncEngineEvent event)
    {
        if (const auto error = core->stale(asked))
            co_return Failure{*error};
        auto reporting = report(core, asked, std::move(event));
        [[maybe_unused]] const auto answer = co_await std::move(reporting);
        co_return Success{};
    }

    static QCoro::Task<SyncOutcome> send(std::shared_ptr<Core> core, quint64 asked)
    {
        if (const auto error = core->unreachable())
            co_return Failure{*error};

        // 1. Zone saves, each made with its epoch or matched against the one kept.
        const bool hadZoneSaves = !core->pendingZones.empty();
        QStringList failedZones;
        for (const auto& save : std::exchange(core->pendingZones, {})) {
            auto& server = core->container->server();
            const QString& account = *core->container->account();
            if (const auto epoch = server.zoneEpoch(account, save.zone); !epoch)
                server.createZone(account, save.zone, save.epoch);
            else if (*epoch != save.epoch)
                failedZones.push_back(save.zone);
        }
        if (!failedZones.isEmpty()) {
            // The records wait for the delegate to settle the zone.
            auto reporting = reportLast(core, asked, SyncEngineEvents::SentZones{failedZones});
            co_return co_await std::move(reporting);
        }
        if (core->pendingRecords.empty() && !hadZoneSaves)
            co_return Success{};

        // 2. The records the delegate has for the pending names.
        std::optional<SyncRecordBatch> batch;
        {
            const auto supplier = core->delegate.lock();
            if (!supplier)
                co_return Failure{SyncEngineError::cancelled};
            auto asking = supplier->nextBatch();
            batch = co_await std::move(asking);
        }
        if (const auto error = core->stale(asked))
            co_return Failure{*error};
        if (const auto error = core->unreachable())
            co_return Failure{*error};
        if (!batch || batch->saves.empty())
            co_return Success{};

        // 3. Record saves, each into its zone, which must exist.
        auto& server = core->container->server();
        const QString account = *core->container->account();
        SyncEngineEvents::SentRecords sent;
        for (const auto& record : batch->saves) {
            const auto zone = core->zoneOf(record.name);
            if (!zone || !server.zone(account, *zone) || core->container->failsSaveOf(record.name)) {
                sent.failed.push_back(record.name);
                continue;
            }
            server.saveRecord(account, *zone, record, core->container->id());
            sent.saved.push_back(record.name);
        }
        std::erase_if(core->pendingRecords, [&](const PendingRecordSave& pending) { return sent.saved.contains(pending.name); });
        auto reporting = reportLast(core, asked, std::move(sent));
        co_return co_await std::move(reporting);
    }

    std::optional<QString> zoneOf(const QString& recordName) const
    {
        const auto pending = std::find_if(pendingRecords.begin(), pendingRecords.end(),
            [&](const PendingRecordSave& save) { return save.name == recordName; });
        return pending != pendingRecords.end() ? std::optional(pending->zone) : lastZone;
    }

    static QCoro::Task<SyncOutcome> fetch(std::shared_ptr<Core> core, quint64 asked)
    {
        if (const auto error = core->unreachable())
            co_return Failure{*error};

        // 1. Every change after the engine's position in each zone, in server order.
        std::vector<NewChange> changes;
        if (const auto* zones = core->container->server().zones(*core->container->account()))
            for (const auto& [name, zone] : *zones) {
                if (!core->zones.contains(name))
                    continue;
                const quint64 position = core->positions.contains(name) ? core->positions.at(name) : 0;
                for (const auto& change : zone.changes)
                    if (change.sequence > position)
                        changes.push_back(NewChange{name, change});
            }
        std::sort(changes.begin(), changes.end(),
            [](const NewChange& a, const NewChange& b) { return a.change.sequence < b.change.sequence; });

        // 2. The other computers' changes, reported once; a computer never receives its own saves.
        SyncEngineEvents::FetchedChanges fetched;
        std::vector<quint64> modificationSequences;
        const QUuid self = core->container->id();
        for (const auto& [zone, change] : changes) {
            if (change.author == self)
                continue;
            if (change.record) {
                fetched.modifications.push_back(*change.record);
                modificationSequences.push_back(change.sequence);
            } else {
                fetched.deletions.push_back(change.recordName);
            }
        }
        // The first modification not taken, and everything after it, comes again.
        std::optional<quint64> firstRefused;
        if (!fetched.modifications.empty() || !fetched.deletions.isEmpty()) {
            auto reporting = report(core, asked, std::move(fetched));
            const auto accepted = co_await std::move(reporting);
            if (!accepted)
                co_return Failure{SyncEngineError::cancelled};
            if (*accepted < modificationSequences.size())
                firstRefused = modificationSequences[*accepted];
        }

        // 3. The position passes every change before the first refused one.
        auto moved = core->positions;
        for (const auto& [zone, change] : changes) {
            if (firstRefused && change.sequence >= *firstRefused)
                break;
            moved[zone] = change.sequence;
        }
        if (moved == core->positions)
            co_return Success{};
        core->positions = std::move(moved);
        auto reporting = reportLast(core, asked, SyncEngineEvents::StateUpdate{memorySyncStateBytes(core->positions)});
        co_return co_await std::move(reporting);
    }
};

MemorySyncEngine::MemorySyncEngine(Key, MemorySyncContainer& container, std::optional<QByteArray> state,
    std::weak_ptr<PrepSyncEngineDelegate> delegate)
    : m_core(std::make_shared<Core>(container, memorySyncPositionsFrom(state), std::move(delegate)))
{
    m_core->schedule(false);
}

MemorySyncEngine::~MemorySyncEngine()
{
    m_core->thread.check();
    m_core->close();
}

void MemorySyncEngine::addPendingZoneSave(const QString& zone, const QUuid& epoch)
{
    m_core->thread.check();
    auto& zones = m_core->pendingZones;
    const auto held = std::find_if(zones.begin(), zones.end(),
        [&](const Core::PendingZoneSave& save) { return save.zone == zone; });
    if (held != zones.end())
        held->epoch = epoch;
    else
        zones.push_back(Core::PendingZoneSave{zone, epoch});
    m_core->lastZone = zone;
    m_core->zones.insert(zone);
    m_core->schedule(true);
}

void MemorySyncEngine::addPendingRecordSaves(const QString& zone, const QStringList& names)
{
    m_core->thread.check();
    auto& records = m_core->pendingRecords;
    for (const auto& name : names) {
        const auto held = std::find_if(records.begin(), records.end(),
            [&](const Core::PendingRecordSave& save) { return save.name == name; });
        if (held != records.end())
            held->zone = zone;
        else
            records.push_back(Core::PendingRecordSave{name, zone});
    }
    m_core->lastZone = zone;
    m_core->zones.insert(zone);
    if (!names.isEmpty())
        m_core->schedule(true);
}

QCoro::Task<void> MemorySyncEngine::cancelOperations()
{
    m_core->thread.check();
    // Operations asked before this see the new generation at their next
    // resumption, and every report checks it first.
    ++m_core->generation;
    m_core->scheduled.reset();
    co_return;
}

QCoro::Task<Result<void, SyncEngineError>> MemorySyncEngine::sendChanges()
{
    m_core->thread.check();
    return Core::run(m_core, Core::Operation::send, m_core->generation);
}

QCoro::Task<Result<void, SyncEngineError>> MemorySyncEngine::fetchChanges()
{
    m_core->thread.check();
    return Core::run(m_core, Core::Operation::fetch, m_core->generation);
}

void MemorySyncEngine::reportAccountChange()
{
    auto detached = Core::run(m_core, Core::Operation::accountChange, m_core->generation);
}

void MemorySyncEngine::resumeOnline()
{
    if (m_core->hasPendingWork())
        m_core->schedule(true);
}

void MemorySyncEngine::changesOnServer()
{
    m_core->schedule(false);
}

void MemorySyncEngine::detachFromContainer()
{
    m_core->close();
}

bool MemorySyncEngine::isBusy() const
{
    return m_core->scheduled || m_core->operations > 0;
}

} // namespace tarnwick
