/*
 * Records calls in public counters and a list instead of producing a brief. Refreshes and
 * scheduling do no work beyond counting and clearing the resume flag, and the two ways of
 * cancelling, like suspension, clear the busy flag. No method sets isBusy to true, so a busy state
 * has to be assigned from outside, as do unread and unreadBrief.
 */
#pragma once

#include "Morning/MorningBriefFeature.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tarnwick {

// Keeps no brief and counts what it was asked; its ledger is two fields.
class MemoryMorningBriefFeature final : public MorningBriefFeature {
public:
    void reset() override { ++resets; }
    bool busy() const override { return isBusy; }
    bool shouldResumeAfterInterruption() const override { return resumeAfterInterruption; }
    void cancelRefreshForInterruption() override
    {
        ++interruptions;
        isBusy = false;
        resumeAfterInterruption = true;
    }
    void cancelRefresh(bool resume, std::optional<QString> reason, bool flag) override
    {
        cancellations.push_back({resume, std::move(reason), flag});
        isBusy = false;
        // Overwrites the flag, so cancelling with resume false also withdraws a resumption left by
        // an earlier interruption.
        resumeAfterInterruption = resume;
    }
    void refresh(bool automatic) override
    {
        // The conditional yields the counter itself, so exactly one of the two goes up.
        ++(automatic ? automaticRefreshes : manualRefreshes);
        resumeAfterInterruption = false;
    }
    void scheduleAutomaticRefresh() override
    {
        ++scheduledRefreshes;
        resumeAfterInterruption = false;
    }
    void refreshIfDue() override { ++dueChecks; }
    QCoro::Task<> suspendForTermination() override
    {
        ++suspensions;
        isBusy = false;
        co_return;
    }
    // The time and zone are ignored; contentMatchesToday stands in for the date comparison, and
    // unreadBrief is not consulted.
    bool unreadBriefReady(Instant, const QTimeZone&) const override { return unread && contentMatchesToday; }
    void showPlaceholderContent() override { ++placeholders; }
    void reloadContent() override { ++contentReloads; }
    std::optional<QString> unreadID() const override { return unreadBrief; }
    std::optional<QString> notifiedID() const override { return notifiedBrief; }
    void submitReadinessCheck(const QString& id) override
    {
        ++readinessChecks;
        // An empty optional equals no id, so nothing is marked without an unread brief. With
        // unreadBrief "a", checking "a" sets notifiedBrief to "a", while checking "b" only raises
        // the count.
        if (unreadBrief == id && notifiedBrief != id)
            notifiedBrief = id;
    }

    struct Cancellation {
        bool resume = false;
        std::optional<QString> reason;
        bool flag = false;
        bool operator==(const Cancellation&) const = default;
    };
    std::vector<Cancellation> cancellations;
    int resets = 0;
    int interruptions = 0;
    int manualRefreshes = 0;
    int automaticRefreshes = 0;
    int scheduledRefreshes = 0;
    int dueChecks = 0;
    int suspensions = 0;
    int placeholders = 0;
    int contentReloads = 0;
    bool isBusy = false;
    bool resumeAfterInterruption = false;
    bool unread = false;
    bool contentMatchesToday = true;
    std::optional<QString> unreadBrief;
    std::optional<QString> notifiedBrief;
    int readinessChecks = 0;
};

} // namespace tarnwick
