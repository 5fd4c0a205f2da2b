#include "Briefs/FeatureTask.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tarnwick {

FeatureTask FeatureTask::start(Body body)
{
    auto state = std::make_shared<State>();
    state->body = std::move(body);
    FeatureTask task(state);
    run(std::move(state)); // detached: the frame ends itself when the body has
    return task;
}

void FeatureTask::startIn(std::optional<FeatureTask>& slot, Body body)
{
    auto state = std::make_shared<State>();
    state->body = std::move(body);
    slot = FeatureTask(state);
    run(std::move(state)); // detached, as in `start`
}

QCoro::Task<> FeatureTask::run(std::shared_ptr<State> state)
{
    // Held in a local: awaiting the temporary trips an older compiler.
    QCoro::Task<> body = state->body(state->stop.get_token());
    co_await body;
    state->finished = true;
    // Waiters resume from the event loop, never inside the ending body.
    for (const auto waiter : std::exchange(state->waiters, {}))
        QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

} // namespace tarnwick
