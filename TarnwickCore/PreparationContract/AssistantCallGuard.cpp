/*
 * Loads the call policy from storage, lets operations change it and stores each change before it
 * takes effect. Methods that change the policy, reset() aside, go through apply(), which runs the
 * operation on a copy, saves the copy and only then makes it live. With no live policy, or one
 * whose observed time is too far ahead, calls get a block with the storage reason. load() and the
 * constructor decide whether there is a live policy, and reset() is the way back when there is
 * none.
 */
#include "PreparationContract/AssistantCallGuard.h"

#include "Support/JsonInput.h"

namespace tarnwick {

namespace {

AssistantCallBlock storageBlock(AssistantCallPool pool)
{
    return AssistantCallBlock{AssistantCallBlock::Reason::storage, pool, std::nullopt};
}

} // namespace

Result<std::optional<QByteArray>, GuardStorageError> InMemoryAssistantCallGuardStorage::read()
{
    if (failReads)
        return Failure{GuardStorageError{QStringLiteral("read failed")}};
    return bytes;
}

Result<void, GuardStorageError> InMemoryAssistantCallGuardStorage::write(const QByteArray& data)
{
    // Fails before touching anything, so bytes and the writes count still show the last successful
    // write.
    if (failWrites)
        return Failure{GuardStorageError{QStringLiteral("write failed")}};
    bytes = data;
    ++writes;
    return Success{};
}

AssistantCallGuard::AssistantCallGuard(AssistantCallGuardStorage& storage, const Clock& clock, LeftRunning leftRunning)
    : m_storage(storage), m_clock(clock)
{
    const Instant now = m_clock.now();
    auto policy = load(now);
    if (!policy)
        return;
    // Closing happens before the save, so the stored document and the live policy agree on which
    // calls are still running.
    if (leftRunning == LeftRunning::close)
        policy->recoverAfterRestart(now);
    // Without a successful write the guard stays without a policy and refuses calls, since it
    // could not record them either.
    if (!save(*policy))
        return;
    m_policy = std::move(policy);
}

bool AssistantCallGuard::reload()
{
    m_policy = load(m_clock.now());
    return m_policy.has_value();
}

std::optional<AssistantCallPolicy> AssistantCallGuard::load(Instant now)
{
    auto stored = m_storage.read();
    if (!stored)
        return std::nullopt;
    if (!stored->has_value())
        return AssistantCallPolicy{};
    const QByteArray& bytes = **stored;
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    // The size is tested first, so an oversized document is not scanned or decoded.
    if (bytes.size() > maximumDocumentBytes || json::hasBytesOutsideJson(text) || json::nestsTooDeep(text))
        return std::nullopt;
    auto decoded = json::decode<AssistantCallPolicy>(text);
    if (!decoded)
        return std::nullopt;
    // Kept before the validity check, so reset() can still rescue the limits of a document that
    // decodes but is refused for another reason.
    m_storedLimits = std::pair{decoded->externalLimits, decoded->localLimits};
    if (!decoded->valid() || decoded->lastObserved > now + futureTolerance)
        return std::nullopt;
    return std::move(*decoded);
}

bool AssistantCallGuard::save(const AssistantCallPolicy& policy)
{
    auto text = json::encode(policy);
    if (!text)
        return false;
    return bool(m_storage.write(QByteArray::fromStdString(*text)));
}

bool AssistantCallGuard::usable(Instant now) const
{
    // A clock that ran far ahead while the program ran, then came back, would
    // otherwise hold every window at that future time.
    return m_policy && !(m_policy->lastObserved > now + futureTolerance);
}

template <class T, class Operation>
Result<T, AssistantCallBlock> AssistantCallGuard::apply(AssistantCallPool pool, Operation&& operation)
{
    if (!usable(m_clock.now()))
        return Failure{storageBlock(pool)};
    // The change counts only once it is stored: a call admitted but not
    // written down would be forgotten by the next start.
    AssistantCallPolicy changed = *m_policy;
    // A refusal can change the copy too: begin() moves the observed time and prunes old records
    // before it refuses. That change is saved and the refusal is still returned.
    Result<T, AssistantCallBlock> result = operation(changed, m_clock.now());
    // Nothing to store, for example when pausing twice or finishing an unknown id.
    if (changed == *m_policy)
        return result;
    // The storage block replaces even a successful result, and the old policy stays live.
    if (!save(changed))
        return Failure{storageBlock(pool)};
    m_policy = std::move(changed);
    return result;
}

std::optional<AssistantCallBlock> AssistantCallGuard::block(AssistantCallPool pool) const
{
    if (!usable(m_clock.now()))
        return storageBlock(pool);
    return m_policy->block(pool, m_clock.now());
}

Result<QUuid, AssistantCallBlock> AssistantCallGuard::begin(AssistantCallPool pool, const QUuid& id, std::optional<QUuid> morningPermit,
                                                            std::optional<QUuid> meetingPermit)
{
    return apply<QUuid>(pool, [&](AssistantCallPolicy& p, Instant now) { return p.begin(pool, now, id, morningPermit, meetingPermit); });
}

Result<void, AssistantCallBlock> AssistantCallGuard::finish(const QUuid& id, AssistantCallPolicy::Outcome outcome)
{
    // The pool named here only labels a storage refusal; the policy takes the call's real pool
    // from its record.
    return apply<void>(AssistantCallPool::external, [&](AssistantCallPolicy& p, Instant now) -> Result<void, AssistantCallBlock> {
        p.finish(id, outcome, now);
        return Success{};
    });
}

Result<void, AssistantCallBlock> AssistantCallGuard::reportFailure(AssistantCallPool pool)
{
    return apply<void>(pool, [&](AssistantCallPolicy& p, Instant now) -> Result<void, AssistantCallBlock> {
        p.reportFailure(pool, now);
        return Success{};
    });
}

Result<void, AssistantCallBlock> AssistantCallGuard::pause()
{
    return apply<void>(AssistantCallPool::external, [](AssistantCallPolicy& p, Instant) -> Result<void, AssistantCallBlock> {
        p.pause();
        return Success{};
    });
}

Result<void, AssistantCallBlock> AssistantCallGuard::resume()
{
    return apply<void>(AssistantCallPool::external, [](AssistantCallPolicy& p, Instant) -> Result<void, AssistantCallBlock> {
        p.resume();
        return Success{};
    });
}

Result<std::optional<QUuid>, AssistantCallBlock> AssistantCallGuard::reserveManualMeeting()
{
    // Success with an empty value means an allowance is already open, and no new token is given.
    return apply<std::optional<QUuid>>(AssistantCallPool::external, [](AssistantCallPolicy& p, Instant now) { return p.reserveManualMeeting(now); });
}

Result<QUuid, AssistantCallBlock> AssistantCallGuard::reserveMorningRun()
{
    return apply<QUuid>(AssistantCallPool::external, [](AssistantCallPolicy& p, Instant now) { return p.reserveMorningRun(now); });
}

Result<std::optional<QUuid>, AssistantCallBlock> AssistantCallGuard::reserveEmptyMorning(const QTimeZone& zone, bool manualRecovery)
{
    return apply<std::optional<QUuid>>(AssistantCallPool::external, [&](AssistantCallPolicy& p, Instant now) {
        return p.reserveEmptyMorning(now, zone, manualRecovery);
    });
}

Result<void, AssistantCallBlock> AssistantCallGuard::setExternalLimits(const AssistantCallLimits& limits)
{
    return apply<void>(AssistantCallPool::external, [&](AssistantCallPolicy& p, Instant) -> Result<void, AssistantCallBlock> {
        // Limits outside the range of AssistantCallLimits::valid() would be saved here and make
        // the next load() refuse the document.
        p.externalLimits = limits;
        return Success{};
    });
}

Result<void, AssistantCallBlock> AssistantCallGuard::reset()
{
    // Does not use apply(), which refuses in just the state this is meant to repair.
    AssistantCallPolicy fresh;
    // The live limits come first, because m_storedLimits is set only by load() and can be older
    // than a later setExternalLimits().
    if (m_policy) {
        fresh.externalLimits = m_policy->externalLimits;
        fresh.localLimits = m_policy->localLimits;
    } else if (m_storedLimits && m_storedLimits->first.valid() && m_storedLimits->second.valid()) {
        fresh.externalLimits = m_storedLimits->first;
        fresh.localLimits = m_storedLimits->second;
    }
    if (!save(fresh))
        return Failure{storageBlock(AssistantCallPool::external)};
    m_policy = std::move(fresh);
    return Success{};
}

} // namespace tarnwick
