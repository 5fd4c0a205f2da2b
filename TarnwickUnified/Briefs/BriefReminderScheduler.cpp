#include "Briefs/BriefReminderScheduler.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <functional>

namespace tarnwick {

BriefReminderScheduler::BriefReminderScheduler(std::shared_ptr<BriefReminderCenter> center, Clock clock)
    : m_center(std::move(center)), m_clock(std::move(clock))
{
}

BriefReminderScheduler::~BriefReminderScheduler()
{
    // A body still waiting on the centre sees its stop and touches nothing more.
    if (m_task)
        m_task->cancel();
}

void BriefReminderScheduler::update(std::vector<BriefReminder> reminders, bool enabled, std::function<void()> onFailure)
{
    m_thread.check();
    std::optional<FeatureTask> previous = std::exchange(m_task, std::nullopt);
    if (previous)
        previous->cancel();
    Pass pass{.center = m_center, .clock = m_clock, .wanted = std::move(reminders), .enabled = enabled,
        .onFailure = std::move(onFailure)};
    // The body hands its captures over when it starts: a kept `previous`
    // would chain every earlier reconciliation to the newest.
    m_task = FeatureTask::start([pass = std::move(pass), previous = std::move(previous)](std::stop_token stop) mutable {
        return reconcile(std::move(pass), std::exchange(previous, std::nullopt), std::move(stop));
    });
}

void BriefReminderScheduler::cancel()
{
    m_thread.check();
    if (m_task)
        m_task->cancel();
}

QCoro::Task<> BriefReminderScheduler::reconcile(Pass pass, std::optional<FeatureTask> previous, std::stop_token stop)
{
    BriefReminderCenter& center = *pass.center;
    const std::function<bool(const BriefReminder&)> isFuture = [&pass](const BriefReminder& reminder) { return reminder.fireDate > pass.clock(); };

    // 1. The replaced reconciliation ends first.
    if (previous)
        co_await *previous;
    previous.reset();

    // 2. Cancelled while waiting, or the scheduler is gone.
    if (stop.stop_requested())
        co_return;

    // 3. Without authorization nothing is touched.
    if (pass.enabled) {
        auto asking = center.authorized();
        const bool authorized = co_await std::move(asking);
        if (!authorized || stop.stop_requested())
            co_return;
    }

    // 4. The pending reminders and their signatures.
    auto reading = center.pending();
    const std::map<QString, std::optional<QString>> pending = co_await std::move(reading);
    if (stop.stop_requested())
        co_return;
    const std::function<bool(const BriefReminder&)> pendingWithSignature = [&pending](const BriefReminder& reminder) {
        const auto found = pending.find(reminder.identifier());
        return found != pending.end() && found->second == reminder.signature();
    };

    // 5. Candidates: the wanted ones not posted yet; none while disabled.
    std::vector<BriefReminder> candidates;
    if (pass.enabled) {
        auto listing = center.delivered();
        const std::set<QString> delivered = co_await std::move(listing);
        std::ranges::copy_if(pass.wanted, std::back_inserter(candidates),
            [&delivered](const BriefReminder& reminder) { return !delivered.contains(reminder.identifier()); });
    }
    if (stop.stop_requested())
        co_return;

    // 6. The ones still ahead, to add.
    std::vector<BriefReminder> future;
    std::ranges::copy_if(candidates, std::back_inserter(future), isFuture);

    // 7. The ones to keep: ahead, or past and still pending as they are.
    std::set<QString> keep;
    for (const BriefReminder& reminder : candidates) {
        if (isFuture(reminder) || pendingWithSignature(reminder))
            keep.insert(reminder.identifier());
    }

    // 8. Every other pending reminder goes; the call is made even for none.
    std::vector<QString> withdrawn;
    for (const auto& [identifier, signature] : pending) {
        if (!keep.contains(identifier))
            withdrawn.push_back(identifier);
    }
    center.remove(withdrawn);

    // 9. Add what is still ahead and not pending as it is; a refusal is
    // reported and the others still go.
    for (const BriefReminder& reminder : future) {
        if (stop.stop_requested())
            co_return;
        if (!isFuture(reminder) || pendingWithSignature(reminder))
            continue;
        auto adding = center.add(reminder);
        const Result<void, QString> added = co_await std::move(adding);
        if (!added && !stop.stop_requested() && pass.onFailure)
            pass.onFailure();
    }
}

} // namespace tarnwick
