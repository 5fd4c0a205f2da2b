/*
 * Hands one event to a weakly held delegate, dropping answers that cancellation overtakes.
 */
#include "AdaptiveStorage/PrepSyncEngine.h"

namespace tarnwick {

QCoro::Task<std::optional<std::size_t>> reportSyncEvent(std::weak_ptr<PrepSyncEngineDelegate> delegate,
    std::function<bool()> current, SyncEngineEvent event)
{
    if (!current())
        co_return std::nullopt;
    // The strong reference stays in the coroutine frame, so the delegate outlives the await below.
    const auto handler = delegate.lock();
    if (!handler)
        co_return std::nullopt;
    auto handling = handler->handle(std::move(event));
    const std::size_t answer = co_await std::move(handling);
    if (!current())
        co_return std::nullopt;
    co_return answer;
}

} // namespace tarnwick
