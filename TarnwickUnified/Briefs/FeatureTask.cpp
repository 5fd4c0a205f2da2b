#include "Briefs/FeatureTask.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tarnwick {

FeatureTask FeatureTask::start(Body body)
{
    FeatureTask task = make(std::move(body));
    task.begin();
    return task;
}

void FeatureTask::startIn(std::optional<FeatureTask>& slot, Body body)
{
    const FeatureTask task = make(std::move(body));
    slot = task;
    task.begin();
}

FeatureTask FeatureTask::make(Body body)
{
    auto state = std::make_shared<State>();
    state->body = std::move(body);
    return FeatureTask(std::move(state));
}

void FeatureTask::begin() const
{
    Q_ASSERT(!m_state->begun);
    m_state->begun = true;
    run(m_state); // detached: the frame ends itself when the body has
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
