#pragma once

#include "Briefs/MorningBriefControl.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tarnwick {

// Keeps no brief and counts what it was asked; its ledger is two fields.
class MemoryMorningBriefFeature final : public MorningBriefControl {
public:
    void reset() override { ++resets; }
    bool busy() const override { return isBusy; }
    bool shouldResumeAfterInterruption() const override { return resumeAfterInterruption; }
    void cancelRefresh(bool resume, std::optional<QString> message, bool settingsChanged) override
    {
        if (resume)
            ++interruptions;
        cancellations.push_back({resume, std::move(message), settingsChanged});
        isBusy = false;
        resumeAfterInterruption = resume;
    }
    void refresh(std::optional<MorningAutomaticAttempt> automatic, int) override
    {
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
    void load() override { ++loads; }
    bool unreadBriefReady(Instant, const QTimeZone&) const override { return unread && contentMatchesToday; }
    std::optional<QString> unreadID() const override { return unreadBrief; }
    std::optional<QString> notifiedID() const override { return notifiedBrief; }
    void submitReadinessCheck(const QString& id) override
    {
        ++readinessChecks;
        if (unreadBrief == id && notifiedBrief != id)
            notifiedBrief = id;
    }

    struct Cancellation {
        bool resume = false;
        std::optional<QString> message;
        bool settingsChanged = false;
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
    int loads = 0;
    bool isBusy = false;
    bool resumeAfterInterruption = false;
    bool unread = false;
    bool contentMatchesToday = true;
    std::optional<QString> unreadBrief;
    std::optional<QString> notifiedBrief;
    int readinessChecks = 0;
};

} // namespace tarnwick
