#include "ContextStore/NativeContextKeys.h"

#include "Platform/CryptoLibrary.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <memory>
#include <utility>

namespace tarnwick {

NativeContextKeys::NativeContextKeys(Reader read) : m_read(std::move(read))
{
    m_worker.setMaxThreadCount(1);
}

// The worker's pending reads finish before the pool goes.
NativeContextKeys::~NativeContextKeys() = default;

QCoro::Task<Result<SecretKey, ContextKeyError>> NativeContextKeys::readOnWorker(QUuid owner, bool create)
{
    // A future's value is copied out, and a key is not copyable: it travels in a shared box.
    using Outcome = std::shared_ptr<Result<SecretKey, ContextKeyError>>;
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> done = promise->future();
    promise->start();
    m_worker.start([promise, read = m_read, owner, create] {
        promise->addResult(std::make_shared<Result<SecretKey, ContextKeyError>>(read(owner, create)));
        // The pool ends its thread when it likes, at exit too late for OpenSSL to
        // free the thread's random generator: freed here, made again on next use.
        CryptoLibrary::stopThread();
        promise->finish();
    });
    // Awaited from a named variable: GCC 12 destroys a co_await's temporaries twice.
    const Outcome outcome = co_await done;
    co_return std::move(*outcome);
}

QCoro::Task<Result<void, ContextKeyError>> NativeContextKeys::authorize(QUuid owner, std::stop_token stop)
{
    m_thread.check();
    // 1. A stopped caller reads nothing.
    if (stop.stop_requested())
        co_return Failure<ContextKeyError>{KeyRequestCancelled{}};

    // 2. The key as it stands, never created here.
    const std::weak_ptr<bool> alive = m_alive;
    auto read = co_await readOnWorker(owner, false);
    if (alive.expired())
        co_return Failure<ContextKeyError>{KeyRequestCancelled{}};
    m_thread.check();
    if (!read)
        co_return Failure<ContextKeyError>{read.error()};

    // 3. A caller that stopped meanwhile gets no key, and none is kept.
    if (stop.stop_requested())
        co_return Failure<ContextKeyError>{KeyRequestCancelled{}};

    // 4. Kept for the life of this object, replacing an earlier check.
    m_authorized.insert_or_assign(owner, std::move(read).value());
    co_return Success{};
}

QCoro::Task<Result<SecretKey, AdaptiveKeyError>> NativeContextKeys::key(QUuid owner, bool create, std::stop_token stop)
{
    m_thread.check();
    // 1. A key checked up front, served from memory.
    if (const auto checked = m_authorized.find(owner); checked != m_authorized.end())
        co_return checked->second.clone();
    if (stop.stop_requested())
        co_return Failure<AdaptiveKeyError>{KeyRequestCancelled{}};

    // 2. Otherwise read, and created when the caller allows it.
    const std::weak_ptr<bool> alive = m_alive;
    auto read = co_await readOnWorker(owner, create);
    if (alive.expired())
        co_return Failure<AdaptiveKeyError>{KeyRequestCancelled{}};
    m_thread.check();
    if (stop.stop_requested())
        co_return Failure<AdaptiveKeyError>{KeyRequestCancelled{}};
    if (read)
        co_return std::move(read).value();

    // 3. An existing key that cannot be read is `locked` to the store.
    if (const auto* store = std::get_if<MeetingContextError>(&read.error()))
        co_return Failure<AdaptiveKeyError>{*store};
    if (std::holds_alternative<KeyRequestCancelled>(read.error()))
        co_return Failure<AdaptiveKeyError>{KeyRequestCancelled{}};
    co_return Failure<AdaptiveKeyError>{MeetingContextError::locked};
}

} // namespace tarnwick
