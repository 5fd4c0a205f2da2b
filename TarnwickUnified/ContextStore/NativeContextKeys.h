#pragma once

#include "AdaptiveStorage/AdaptiveKeys.h"
#include "AdaptiveStorage/SecretKey.h"
#include "ContextStore/NativeContextKeyAccessError.h"

#include "Support/Result.h"
#include "Support/ThreadAffinity.h"

#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <stop_token>

namespace tarnwick {

// The meeting-context store's per-account keys: each account namespace's 32
// bytes, read from the keyring without ever prompting, created there only
// when the caller allows it, and remembered once checked up front.
//
// Lives on the thread that made it (the main thread) and must outlive its
// tasks. Reads run on a worker of its own, one at a time, never on the
// owner's thread; while one read is under way a second request reads again,
// since concurrent reads of one namespace are not merged.
class NativeContextKeys final : public AdaptiveKeys {
public:
    // Reads or creates one namespace's key; `NativeContextKeyReader` in the
    // program. Called on the worker thread only.
    using Reader = std::function<Result<SecretKey, ContextKeyError>(const QUuid& owner, bool create)>;

    explicit NativeContextKeys(Reader read);
    ~NativeContextKeys() override;
    NativeContextKeys(const NativeContextKeys&) = delete;
    NativeContextKeys& operator=(const NativeContextKeys&) = delete;

    // Checks the account's key up front, without creating it, and keeps it for
    // the life of this object. The reader's error comes back as it is, so an
    // unreadable key keeps its detailed text.
    QCoro::Task<Result<void, ContextKeyError>> authorize(QUuid owner, std::stop_token stop);

    // The key checked by `authorize` when there is one (the keyring is not
    // asked again and `create` does not matter); otherwise a read with the
    // caller's `create`, not kept. An existing key that cannot be read is
    // `MeetingContextError::locked` here.
    QCoro::Task<Result<SecretKey, AdaptiveKeyError>> key(QUuid owner, bool create, std::stop_token stop) override;

private:
    QCoro::Task<Result<SecretKey, ContextKeyError>> readOnWorker(QUuid owner, bool create);

    ThreadAffinity m_thread;
    Reader m_read;
    // In memory only, never written anywhere; entries are added or replaced,
    // never removed.
    std::map<QUuid, SecretKey> m_authorized;
    // One thread, so the keyring is read by one call at a time.
    QThreadPool m_worker;
    // Expires with this object; a request resumed after it ends touches nothing of it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarnwick
