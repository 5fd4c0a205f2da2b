#include "AssistantRuntimes/LiveAssistantCallGuard.h"

#include "AssistantRuntimes/AssistantCallGuardFile.h"
#include "Platform/PrivateFiles.h"
#include "Support/FileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace tarnwick {

namespace {

using Outcome = AssistantCallPolicy::Outcome;

bool memoryOnlyFor(const QStringList& arguments)
{
    const auto any = [&](auto&& test) { return std::any_of(arguments.begin(), arguments.end(), test); };
    if (any([](const QString& a) { return a == QLatin1String("--check-installed-assistant"); }))
        return false;
    return any([](const QString& a) {
        return a.startsWith(QLatin1String("--check-")) || a == QLatin1String("--fixture") || a.startsWith(QLatin1String("--performance-"));
    });
}

} // namespace

// Not anonymous: the guard's storage, which has linkage, holds it.
inline namespace LiveAssistantCallGuardParts {

// Held shared by every live guard of one file for as long as it lives. A
// start that can take it exclusively knows no other guard runs, so the calls
// the file shows running were left by a process that is gone.
class GuardPresence {
public:
    static GuardPresence claim(const QString& guardFile)
    {
        GuardPresence presence;
        const QByteArray path = QFile::encodeName(guardFile + QStringLiteral(".lock"));
        presence.m_fd.reset(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!presence.m_fd)
            return presence;
        int taken = 0;
        do
            taken = ::flock(presence.m_fd.get(), LOCK_EX | LOCK_NB);
        while (taken != 0 && errno == EINTR);
        presence.m_alone = taken == 0;
        // Shared from now on, so that the next start sees this one alive.
        while (::flock(presence.m_fd.get(), LOCK_SH) != 0 && errno == EINTR) {
        }
        return presence;
    }

    // False also when the lock could not be taken at all: then nothing proves
    // the other processes gone.
    bool alone() const { return m_alone; }

    // Whether another guard holds the file now. The caller holds the folder's
    // lock, so no start comes between giving up the shared lock and taking
    // it back.
    bool othersAlive()
    {
        if (!m_fd)
            return true;
        int taken = 0;
        do
            taken = ::flock(m_fd.get(), LOCK_EX | LOCK_NB);
        while (taken != 0 && errno == EINTR);
        const bool others = taken != 0;
        while (::flock(m_fd.get(), LOCK_SH) != 0 && errno == EINTR) {
        }
        return others;
    }

private:
    FileDescriptor m_fd;
    bool m_alone = false;
};

} // namespace LiveAssistantCallGuardParts

namespace {

} // namespace

QString AssistantCallLimitsError::message() const
{
    return QStringLiteral("Limits must allow 1 to 1,000 calls per ten minutes, 1 to 5,000 per hour and 1 to 10,000 per day.");
}

// The ledger's storage as the core guard sees it: the file (or memory for a
// memory-only guard), noting every failed write so that the live guard can
// tell a refused save from a refusal of the ledger itself.
class LiveAssistantCallGuard::Storage final : public AssistantCallGuardStorage {
public:
    explicit Storage(std::optional<QString> path)
    {
        if (path)
            file.emplace(*path);
    }

    Result<std::optional<QByteArray>, GuardStorageError> read() override { return file ? file->read() : memory.read(); }

    Result<void, GuardStorageError> write(const QByteArray& bytes) override
    {
        auto written = file ? file->write(bytes) : memory.write(bytes);
        if (!written)
            writeFailed = true;
        return written;
    }

    // Takes the folder's lock for one read, change and write; writes go
    // through it until `unlock`. A memory-only ledger needs none.
    bool lock()
    {
        if (!file)
            return true;
        auto acquired = PrivateFiles::FolderLock::acquire(PrivateFiles::folderOf(file->path()));
        if (!acquired)
            return false;
        held.emplace(std::move(*acquired));
        file->writeUnder(&*held);
        return true;
    }

    void unlock()
    {
        if (file)
            file->writeUnder(nullptr);
        held.reset();
    }

    std::optional<AssistantCallGuardFile> file;
    InMemoryAssistantCallGuardStorage memory;
    std::optional<PrivateFiles::FolderLock> held;
    bool writeFailed = false;
    // The stored file as last looked at by a running call's check: every
    // save replaces it, so a new stamp means a new ledger.
    std::optional<std::array<std::int64_t, 5>> seen;
    std::optional<GuardPresence> presence;
};

Result<std::unique_ptr<LiveAssistantCallGuard>, LiveGuardSetupError> LiveAssistantCallGuard::make(const QStringList& arguments, Setup setup)
{
    // 1. Persistent unless a check, fixture or performance run says otherwise.
    const bool memoryOnly = memoryOnlyFor(arguments);
    std::optional<QString> path;
    if (!memoryOnly) {
        path = setup.path.value_or(AssistantCallGuardFile::defaultPath());
        if (!QDir::isAbsolutePath(*path))
            return Failure{LiveGuardSetupError{QStringLiteral("The call guard file must be an absolute path: %1").arg(*path)}};
    }
    std::unique_ptr<Clock> clock = setup.clock ? std::move(setup.clock) : std::make_unique<SystemClock>();
    return std::make_unique<LiveAssistantCallGuard>(Key(), std::move(clock), std::move(path), memoryOnly);
}

LiveAssistantCallGuard::LiveAssistantCallGuard(Key, std::unique_ptr<Clock> clock, std::optional<QString> path, bool disabled)
    : m_clock(std::move(clock)), m_storage(std::make_unique<Storage>(path)), m_disabled(disabled)
{
    // 2. Loading, under the folder's lock, so that no other start or change
    //    comes between reading the file and closing what it shows running.
    using LeftRunning = AssistantCallGuard::LeftRunning;
    if (!path) {
        m_core = std::make_unique<AssistantCallGuard>(*m_storage, *m_clock, LeftRunning::close);
        m_storageFailed = !m_core->trusted();
        return;
    }
    const bool locked = m_storage->lock();
    m_storage->presence = GuardPresence::claim(*path);
    const bool alone = locked && m_storage->presence->alone();
    m_core = std::make_unique<AssistantCallGuard>(*m_storage, *m_clock, alone ? LeftRunning::close : LeftRunning::keep);
    m_storage->unlock();
    m_storageFailed = !locked || !m_core->trusted();
}

LiveAssistantCallGuard::~LiveAssistantCallGuard() = default;

bool LiveAssistantCallGuard::othersAlive()
{
    m_thread.check();
    if (!m_storage->file)
        return false;
    if (!m_storage->presence || !m_storage->lock())
        return true;
    const auto unlocked = qScopeGuard([this] { m_storage->unlock(); });
    return m_storage->presence->othersAlive();
}

std::optional<QString> LiveAssistantCallGuard::path() const
{
    if (!m_storage->file)
        return std::nullopt;
    return m_storage->file->path();
}

template <class T>
Result<T, AssistantCallBlock> LiveAssistantCallGuard::change(AssistantCallPool pool,
                                                             const std::function<Result<T, AssistantCallBlock>(AssistantCallGuard&)>& change)
{
    if (m_storageFailed)
        return Failure{storageBlock(pool)};
    if (!m_storage->lock()) {
        latch();
        return Failure{storageBlock(pool)};
    }
    const auto unlocked = qScopeGuard([this] { m_storage->unlock(); });
    // What another process stored since our last change counts too.
    if (!m_core->reload()) {
        latch();
        return Failure{storageBlock(pool)};
    }
    m_storage->writeFailed = false;
    Result<T, AssistantCallBlock> result = change(*m_core);
    if (m_storage->writeFailed) {
        latch();
        return Failure{storageBlock(pool)};
    }
    return result;
}

void LiveAssistantCallGuard::latch()
{
    // Every running call is stale from here on; its watcher stops it.
    m_storageFailed = true;
    ++m_epoch;
}

bool LiveAssistantCallGuard::stillCurrent(const QUuid& id)
{
    if (!isCurrent(id) || !m_storage->file)
        return isCurrent(id);
    struct stat info {};
    std::optional<std::array<std::int64_t, 5>> stamp;
    if (::stat(QFile::encodeName(m_storage->file->path()).constData(), &info) == 0)
        stamp = std::array<std::int64_t, 5>{std::int64_t(info.st_dev), std::int64_t(info.st_ino), std::int64_t(info.st_size),
                                            std::int64_t(info.st_mtim.tv_sec), std::int64_t(info.st_mtim.tv_nsec)};
    if (stamp && stamp == m_storage->seen)
        return true;
    m_storage->seen = stamp;
    // Read as a change reads it: a ledger no longer trusted latches.
    if (!m_core->reload())
        latch();
    return isCurrent(id);
}

bool LiveAssistantCallGuard::paused() const
{
    const auto& policy = m_core->policy();
    return policy && policy->paused;
}

int LiveAssistantCallGuard::activeIn(AssistantCallPool pool) const
{
    return int(std::count_if(m_active.begin(), m_active.end(), [&](const auto& entry) { return entry.second.pool == pool; }));
}

LiveAssistantCallGuard::Snapshot LiveAssistantCallGuard::snapshot() const
{
    m_thread.check();
    const auto blockOf = [&](AssistantCallPool pool) -> std::optional<AssistantCallBlock> {
        if (m_storageFailed)
            return storageBlock(pool);
        return m_core->block(pool);
    };
    return Snapshot{
        .policy = m_core->policy().value_or(AssistantCallPolicy{}),
        .externalBlock = blockOf(AssistantCallPool::external),
        .localBlock = blockOf(AssistantCallPool::onDevice),
        .activeCount = std::int64_t(m_active.size()),
    };
}

void LiveAssistantCallGuard::interruptActiveCalls()
{
    m_thread.check();
    ++m_epoch;
    if (m_active.empty())
        return;
    (void)change<void>(AssistantCallPool::external, [&](AssistantCallGuard& core) -> Result<void, AssistantCallBlock> {
        for (const auto& [id, entry] : m_active)
            (void)core.finish(id, Outcome::interrupted);
        return Success{};
    });
}

Result<void, AssistantCallBlock> LiveAssistantCallGuard::pause()
{
    m_thread.check();
    // The pause stops running calls whether or not it can be stored.
    ++m_epoch;
    return change<void>(AssistantCallPool::external, [](AssistantCallGuard& core) { return core.pause(); });
}

Result<void, AssistantCallBlock> LiveAssistantCallGuard::resume()
{
    m_thread.check();
    return change<void>(AssistantCallPool::external, [](AssistantCallGuard& core) { return core.resume(); });
}

Result<void, AssistantCallLimitsUpdateError> LiveAssistantCallGuard::updateLimits(const AssistantCallLimits& limits)
{
    m_thread.check();
    if (!limits.valid())
        return Failure{AssistantCallLimitsUpdateError(AssistantCallLimitsError{})};
    auto updated = change<void>(AssistantCallPool::external, [&](AssistantCallGuard& core) { return core.setExternalLimits(limits); });
    if (!updated)
        return Failure{AssistantCallLimitsUpdateError(updated.error())};
    return Success{};
}

void LiveAssistantCallGuard::reportFailure(AssistantCallPool pool)
{
    m_thread.check();
    if (m_disabled)
        return;
    (void)change<void>(pool, [&](AssistantCallGuard& core) { return core.reportFailure(pool); });
}

Result<std::optional<QUuid>, AssistantCallBlock> LiveAssistantCallGuard::reserveMorningRun(const QTimeZone& zone, bool strict,
                                                                                          bool manualRecovery)
{
    m_thread.check();
    // 1. Disabled: no permit is needed.
    if (m_disabled)
        return std::optional<QUuid>();
    constexpr auto pool = AssistantCallPool::external;
    return change<std::optional<QUuid>>(pool, [&](AssistantCallGuard& core) -> Result<std::optional<QUuid>, AssistantCallBlock> {
        // 2. A strict run takes any block; a lenient one lets a rate limit pass.
        const auto blocked = core.block(pool);
        if (blocked && (strict || blocked->reason != AssistantCallBlock::Reason::rate))
            return Failure{*blocked};
        // 3. One agent call at a time.
        if (activeIn(pool) >= maximumExternalCalls)
            return Failure{busyBlock(pool)};
        // 4. The run's allowance, or the day's empty morning under a rate limit.
        if (!core.block(pool)) {
            auto token = core.reserveMorningRun();
            if (!token)
                return Failure{token.error()};
            return std::optional<QUuid>(*token);
        }
        return core.reserveEmptyMorning(zone, manualRecovery);
    });
}

Result<std::optional<QUuid>, AssistantCallBlock> LiveAssistantCallGuard::reserveManualMeeting()
{
    m_thread.check();
    // 1. Disabled: no permit is needed.
    if (m_disabled)
        return std::optional<QUuid>();
    constexpr auto pool = AssistantCallPool::external;
    return change<std::optional<QUuid>>(pool, [&](AssistantCallGuard& core) -> Result<std::optional<QUuid>, AssistantCallBlock> {
        // 2. One agent call at a time.
        if (activeIn(pool) >= maximumExternalCalls)
            return Failure{busyBlock(pool)};
        // 3. The ledger's meeting allowance.
        return core.reserveManualMeeting();
    });
}

Result<void, AssistantCallBlock> LiveAssistantCallGuard::reset()
{
    m_thread.check();
    if (!m_storage->lock())
        return Failure{storageBlock(AssistantCallPool::external)};
    const auto unlocked = qScopeGuard([this] { m_storage->unlock(); });
    if (auto fresh = m_core->reset(); !fresh)
        return fresh;
    m_storageFailed = false;
    return Success{};
}

Result<QUuid, AssistantCallBlock> LiveAssistantCallGuard::begin(AssistantCallPool pool, std::optional<QUuid> morningPermit,
                                                               std::optional<QUuid> meetingPermit)
{
    m_thread.check();
    // 1. A latched ledger admits nothing.
    if (m_storageFailed)
        return Failure{storageBlock(pool)};
    // 2. The pool's simultaneous calls.
    const int limit = pool == AssistantCallPool::external ? maximumExternalCalls : maximumOnDeviceCalls;
    if (activeIn(pool) >= limit)
        return Failure{busyBlock(pool)};
    // 3. The ledger's admission, saved before the call counts as active.
    auto admitted = change<QUuid>(pool, [&](AssistantCallGuard& core) {
        return core.begin(pool, QUuid::createUuid(), morningPermit, meetingPermit);
    });
    if (!admitted)
        return admitted;
    // 4. Active in the present epoch.
    m_active[*admitted] = Active{pool, m_epoch};
    return admitted;
}

bool LiveAssistantCallGuard::isCurrent(const QUuid& id) const
{
    m_thread.check();
    const auto entry = m_active.find(id);
    return entry != m_active.end() && entry->second.epoch == m_epoch && !paused() && !m_storageFailed;
}

void LiveAssistantCallGuard::finish(const QUuid& id, AssistantCallPolicy::Outcome outcome)
{
    m_thread.check();
    // 1. Current or not, before anything changes.
    const bool current = isCurrent(id);
    // 2. Only an active call ends.
    if (m_active.erase(id) == 0)
        return;
    // 3. Recorded with its outcome, or cancelled when it was no longer current.
    (void)change<void>(AssistantCallPool::external, [&](AssistantCallGuard& core) { return core.finish(id, current ? outcome : Outcome::cancelled); });
}

} // namespace tarnwick
