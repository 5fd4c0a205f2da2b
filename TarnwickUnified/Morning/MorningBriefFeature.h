#pragma once

#include "Support/Instant.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace tarnwick {

// The morning brief as the app model and the timeline use it.
class MorningBriefFeature {
public:
    virtual ~MorningBriefFeature() = default;
    virtual void reset() = 0;
    // A morning brief refresh runs now.
    virtual bool busy() const = 0;
    // A refresh was cut short by sleep or a lost network and should run again.
    virtual bool shouldResumeAfterInterruption() const = 0;
    // Cancels the running refresh, remembering to resume it.
    virtual void cancelRefreshForInterruption() = 0;
    // Cancels the running refresh for another reason. Without `resume` the
    // panel shows `reason` (or its own default); `flag` goes with the record
    // of the interrupted run.
    virtual void cancelRefresh(bool resume, std::optional<QString> reason, bool flag) = 0;
    virtual void refresh(bool automatic) = 0;
    virtual void scheduleAutomaticRefresh() = 0;
    // Starts the automatic refresh when it is due now; each automation pass
    // of the briefs asks first.
    virtual void refreshIfDue() = 0;
    // Cancels a running refresh before the program quits or updates.
    virtual QCoro::Task<> suspendForTermination() = 0;
    // A published brief is unread and its content is the delivery of `now`
    // in `zone`; the content is looked at only while a brief is unread.
    virtual bool unreadBriefReady(Instant now, const QTimeZone& zone) const = 0;
    // Puts the placeholder content in the panel when it shows none yet.
    virtual void showPlaceholderContent() = 0;
    // Loads the saved brief and its content again, unless a run is busy.
    virtual void reloadContent() = 0;
    // The morning ledger: the published brief not opened yet, and the brief
    // whose arrival was announced last. A feature without a ledger has
    // neither.
    virtual std::optional<QString> unreadID() const { return std::nullopt; }
    virtual std::optional<QString> notifiedID() const { return std::nullopt; }
    // Records the brief's arrival as announced, so it is announced once;
    // ignored unless `id` is unread and not announced yet.
    virtual void submitReadinessCheck(const QString& id) { (void)id; }
};

} // namespace tarnwick
