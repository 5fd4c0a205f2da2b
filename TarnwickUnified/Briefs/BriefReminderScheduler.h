#pragma once

#include "Platform/BriefReminderCenter.h"
#include "Briefs/FeatureTask.h"
#include "MeetingBriefs/BriefReminder.h"
#include "Support/Instant.h"
#include "Support/ThreadAffinity.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

// Brings the centre's pending meeting-brief reminders in line with the ones
// wanted, each time it is handed a new list. An unchanged reminder is left
// alone, a changed one replaced under its identifier, one already posted
// neither withdrawn nor posted again, and a past one kept only while its
// pending request still has its signature. Snoozes are never touched.
//
// Reconciliations form a chain: a new update cancels the one running and
// waits for it to end, so two never talk to the centre at once. Main thread.
class BriefReminderScheduler {
public:
    using Clock = std::function<Instant()>;

    // `clock` is read anew for every comparison with a fire date.
    BriefReminderScheduler(std::shared_ptr<BriefReminderCenter> center, Clock clock);
    // Cancels the reconciliation in progress.
    ~BriefReminderScheduler();
    BriefReminderScheduler(const BriefReminderScheduler&) = delete;
    BriefReminderScheduler& operator=(const BriefReminderScheduler&) = delete;

    // Starts a reconciliation towards `reminders` (in the order wanted) and
    // returns at once. Disabled, every pending reminder is withdrawn.
    // `onFailure` runs on the main thread for each reminder the centre would
    // not take, unless the reconciliation was cancelled meanwhile.
    void update(std::vector<BriefReminder> reminders, bool enabled, std::function<void()> onFailure);
    // Cancels the reconciliation in progress, if any.
    void cancel();
    // No reconciliation is in progress.
    bool idle() const { return !m_task || m_task->finished(); }

private:
    // What one reconciliation works on; it keeps its own copies, so it never
    // needs the scheduler once started.
    struct Pass {
        std::shared_ptr<BriefReminderCenter> center;
        Clock clock;
        std::vector<BriefReminder> wanted;
        bool enabled = false;
        std::function<void()> onFailure;
    };
    static QCoro::Task<> reconcile(Pass pass, std::optional<FeatureTask> previous, std::stop_token stop);

    ThreadAffinity m_thread;
    std::shared_ptr<BriefReminderCenter> m_center;
    Clock m_clock;
    std::optional<FeatureTask> m_task;
};

} // namespace tarnwick
