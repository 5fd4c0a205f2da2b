#pragma once

#include "MorningBrief/MorningAutomaticAttempt.h"
#include "Support/Instant.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace tarnwick {

// The morning brief as the app model, the meeting briefs and the timeline use it.
class MorningBriefControl {
public:
    virtual ~MorningBriefControl() = default;
    // Cancels what runs and returns to the empty ledger, prompt and texts.
    virtual void reset() = 0;
    // A refresh, an automatic check or a cancellation is under way.
    virtual bool busy() const = 0;
    // A refresh was cut short by sleep or a lost network and should run again.
    virtual bool shouldResumeAfterInterruption() const = 0;
    // Stops the running refresh. With `resume` it is to run again when the
    // machine is back; else the panel shows `message` (or its own default).
    // `settingsChanged` records a reserved automatic attempt as failed by a
    // settings change rather than stopped.
    virtual void cancelRefresh(bool resume, std::optional<QString> message, bool settingsChanged) = 0;
    // A manual refresh without `automatic`; `recoveryAttempt` counts the
    // retries of a failed manual refresh.
    virtual void refresh(std::optional<MorningAutomaticAttempt> automatic, int recoveryAttempt) = 0;
    virtual void scheduleAutomaticRefresh() = 0;
    // Runs the scheduled retry of a failed manual refresh once it is due.
    virtual void refreshIfDue() = 0;
    // Cancels a running refresh before the program quits or updates, and
    // ends once its interruption is recorded.
    virtual QCoro::Task<> suspendForTermination() = 0;
    // Shows the placeholder when nothing is shown and loads the saved ledger.
    virtual void load() = 0;
    // A published brief is unread and the shown content is the delivery of
    // `now` in `zone`.
    virtual bool unreadBriefReady(Instant now, const QTimeZone& zone) const = 0;
    // The published brief not opened yet, and the brief whose arrival was
    // announced last.
    virtual std::optional<QString> unreadID() const { return std::nullopt; }
    virtual std::optional<QString> notifiedID() const { return std::nullopt; }
    // Records the brief's arrival as announced, so it is announced once;
    // ignored unless `id` is unread and not announced yet.
    virtual void submitReadinessCheck(const QString& id) { (void)id; }
};

} // namespace tarnwick
