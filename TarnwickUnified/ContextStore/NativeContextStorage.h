#pragma once

#include "ContextStore/NativeContextSession.h"

#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <utility>

namespace tarnwick {

class AdaptiveKeys;

// The store that owns the rows: its key provider, the clear counters of its
// namespaces and its sessions. Every member but `keys` runs on the store's one
// thread (its serial executor), which the store's owner enters before it
// calls any; keys are awaited outside any session.
class NativeContextStorage {
public:
    NativeContextStorage() = default;
    NativeContextStorage(const NativeContextStorage&) = delete;
    NativeContextStorage& operator=(const NativeContextStorage&) = delete;
    virtual ~NativeContextStorage() = default;

    // The account key provider given at creation.
    virtual AdaptiveKeys& keys() = 0;
    // How often each namespace was cleared since this store was made; a
    // namespace without an entry counts 0. Memory only.
    virtual std::map<QUuid, int>& epochs() = 0;

    // Runs `body` with a session over the store's one connection and returns
    // what it returns. Neither saves nor rolls back.
    template <class Body>
    auto withSession(Body&& body) -> std::invoke_result_t<Body&, NativeContextSession&>
    {
        using Value = std::invoke_result_t<Body&, NativeContextSession&>;
        if constexpr (std::is_void_v<Value>) {
            runSession([&](NativeContextSession& session) { body(session); });
        } else {
            std::optional<Value> value;
            runSession([&](NativeContextSession& session) { value.emplace(body(session)); });
            return std::move(*value);
        }
    }

    // Gives the existing store files mode 0600 again; nothing for a store in
    // memory.
    virtual NativeContextResult<void> protectStoreFiles() = 0;

protected:
    virtual void runSession(const std::function<void(NativeContextSession&)>& body) = 0;
};

} // namespace tarnwick
