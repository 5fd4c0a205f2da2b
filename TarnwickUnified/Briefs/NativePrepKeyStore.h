#pragma once

#include "AdaptiveStorage/SecretKey.h"
#include "Briefs/PrepKeyProviding.h"
#include "Briefs/PrepKeyResolving.h"
#include "Platform/SerialWorker.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stop_token>

namespace tarnwick {

// The prep caches' key, held in memory once read, as a serial object on the
// worker the caches share: its state is touched only on that worker's
// thread, where the caches call `key()` synchronously and where the
// resolver's blocking keyring calls run, one at a time. The main thread
// reaches it through the awaited tasks, each of which keeps the store alive
// until its work has run.
//
// Locked until a key of exactly 32 bytes has been read; nothing locks it
// again, the key stays until the program quits.
class NativePrepKeyStore final : public PrepKeyProviding, public std::enable_shared_from_this<NativePrepKeyStore> {
public:
    NativePrepKeyStore(std::shared_ptr<SerialWorker> worker, std::unique_ptr<PrepKeyResolving> resolver);
    NativePrepKeyStore(const NativePrepKeyStore&) = delete;
    NativePrepKeyStore& operator=(const NativePrepKeyStore&) = delete;

    // On the worker's thread only: a copy of the key, which the caller wipes,
    // or `cacheUnavailable` while locked.
    Result<QByteArray, AgentPrepFailure> key() override;

    QCoro::Task<bool> isUnlocked();
    // The start-up read of an existing key: tried once per store, success or
    // not, and it never creates one. Nothing found leaves the store locked
    // without an error.
    QCoro::Task<Result<void, AgentPrepFailure>> restoreExistingKey(std::stop_token stop = {});
    // The user's enabling of the encrypted cache: reads the key, creating it
    // when there is none. A failure may be retried.
    QCoro::Task<Result<void, AgentPrepFailure>> unlock(std::stop_token stop = {});

private:
    // Keeps a key of exactly 32 bytes; a stop asked for while the resolver
    // worked discards it.
    Result<void, AgentPrepFailure> keep(SecretKey key, const std::stop_token& stop);
    Result<void, AgentPrepFailure> restoreNow(const std::stop_token& stop);
    Result<void, AgentPrepFailure> unlockNow(const std::stop_token& stop);

    const std::shared_ptr<SerialWorker> m_worker;
    const std::unique_ptr<PrepKeyResolving> m_resolver;
    std::optional<SecretKey> m_unlockedKey; // always 32 bytes when present
    bool m_restoreAttempted = false;
};

} // namespace tarnwick
