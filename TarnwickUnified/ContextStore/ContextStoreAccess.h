#pragma once

#include "ContextStore/ContextRepositoryError.h"
#include "ContextStore/SqliteContextStore.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace tarnwick {

// One operation's account: its namespace and the clear counter read when the
// operation began.
struct ContextAccount {
    QUuid namespaceID;
    int epoch = 0;
};

// The steps every repository operation shares. Operations run on the main
// thread and hand each body to the store's one thread, so bodies of all
// operations run one at a time; an operation suspends only between bodies,
// chiefly while its key is requested. A body that runs after a suspension
// first checks that the caller did not stop the operation and that the
// account was not cleared since the operation entered it.
//
// A copy shares the store, so a store stays open while any operation on it
// still runs.
class ContextStoreAccess {
public:
    // `keys`, when given, is the store's key provider, kept alive by every
    // copy so an operation never outlives it.
    explicit ContextStoreAccess(std::shared_ptr<SqliteContextStore> store, std::shared_ptr<AdaptiveKeys> keys = {})
        : m_keys(std::move(keys)), m_store(std::move(store))
    {
    }

    SqliteContextStore& store() const { return *m_store; }

    // The binding's namespace and its clear counter, read on the store's thread.
    QCoro::Task<ContextAccount> enter(QString binding) const;
    // Whether the account holds no row of any entity, in a session of its own
    // that is never saved: a key may be created only then.
    ContextTask<bool> holdsNothing(ContextAccount account) const;
    // The key of an operation that adds rows: created only for an account
    // that holds nothing yet, never in place of one its rows were sealed with.
    ContextTask<SecretKey> keyForWriting(ContextAccount account, std::stop_token stop) const;
    // The account's key from the store's provider, requested on the calling
    // thread outside any session; the provider's error passed on.
    ContextTask<SecretKey> key(ContextAccount account, bool create, std::stop_token stop) const;

    // Runs `work(storage)` on the store's thread right after the check: a
    // requested stop ends the operation with `ContextOperationCancelled`, a
    // changed clear counter with `MeetingContextError::scope`. `work` gives a
    // `ContextResult`.
    template <class Work>
    auto checked(ContextAccount account, std::stop_token stop, Work work) const
        -> QCoro::Task<std::invoke_result_t<Work&, NativeContextStorage&>>
    {
        using Value = std::invoke_result_t<Work&, NativeContextStorage&>;
        return awaited(m_store->perform(
            [account, stop = std::move(stop), work = std::move(work)](NativeContextStorage& storage) mutable -> Value {
                if (auto refused = check(account, stop, storage))
                    return Failure{std::move(*refused)};
                return work(storage);
            }));
    }

    // Runs `work(storage)` on the store's thread without any check.
    template <class Work>
    auto run(Work work) const -> QCoro::Task<std::invoke_result_t<Work&, NativeContextStorage&>>
    {
        return awaited(m_store->perform(std::move(work)));
    }

    // The check itself, for a body that must make it more than once.
    static std::optional<ContextRepositoryError> check(const ContextAccount& account, const std::stop_token& stop,
        NativeContextStorage& storage);

private:
    // The only coroutine of the two above: its frame holds the future alone,
    // never the body, which may be a lambda local to a source file (and may
    // hold a key GCC 12 would destroy twice as a temporary of a co_await).
    template <class Value>
    static QCoro::Task<Value> awaited(QFuture<Value> done)
    {
        co_return co_await done;
    }

    std::shared_ptr<AdaptiveKeys> m_keys; // before the store, which refers to it
    std::shared_ptr<SqliteContextStore> m_store;
};

} // namespace tarnwick
