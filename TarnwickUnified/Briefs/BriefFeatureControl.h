#pragma once

#include "AssistantRuntimes/BriefReadiness.h"
#include "Briefs/BriefDiagnosticRecord.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/BriefWriter.h"
#include "Support/Instant.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace tarnwick {

// What the brief feature announces to the windows that follow it.
class BriefFeatureChanges final : public QObject {
    Q_OBJECT

Q_SIGNALS:
    // Briefs were turned on or off, or made automatic.
    void configurationChanged();
    // A brief's content was saved, replaced or removed.
    void contentChanged();
    // A brief began or ended being prepared.
    void runningChanged();
};

// The meeting briefs as the app model and the windows use them.
class BriefFeatureControl {
public:
    virtual ~BriefFeatureControl() = default;
    BriefFeatureChanges& changes() { return m_changes; }
    virtual void resetForCalendarChange() = 0;
    virtual void resetRunState() = 0;
    virtual void updateReminders() = 0;
    // The user skipped the meeting from a reminder: it gets none while the
    // feature lives, and its pending one is withdrawn.
    virtual void skipNotifications(const QString& eventID) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Brings the queue and the saved briefs in line with the loaded meetings.
    virtual void reconcile() = 0;
    // Adds one record to the diagnostic log; a failed write shows in
    // `diagnosticStatus` and is not passed on.
    virtual void recordDiagnostic(const std::optional<DiagnosticFailure>& failure, BriefWriter provider,
        const QString& phase, Instant time) = 0;
    virtual QString diagnosticStatus() const = 0;

    // Preparation paused while the machine sleeps or is offline.
    virtual void pauseForEnvironment() = 0;
    virtual void resumeAfterEnvironment() = 0;
    // Set by a pause until the environment is good again.
    virtual bool environmentInterrupted() const = 0;
    // Restarts the briefs a pause or a crash interrupted.
    virtual void resumeInterrupted() = 0;
    // A meeting brief is being prepared now.
    virtual bool running() const = 0;
    // Ends when the brief being prepared now has ended; at once when none is.
    virtual QCoro::Task<> waitForRun() = 0;
    // The saved configuration: briefs are on, and prepared automatically.
    virtual bool enabled() const = 0;
    virtual bool automatic() const = 0;
    // Ends when a pending save of the configuration has finished.
    virtual QCoro::Task<> waitForConfiguration() = 0;

    // Asks for a meeting's brief; a writer of none means the configured order.
    virtual void requestPreparation(Event event, QString reason, std::optional<BriefWriter> writer) = 0;
    // Asks for a meeting's brief by hand unless one is saved for it.
    virtual void requestUnlessSaved(Event event, std::optional<BriefWriter> writer)
    {
        if (!document(event.id))
            requestPreparation(std::move(event), QStringLiteral("Manual refresh"), writer);
    }
    // The next meetings to prepare, at most three.
    virtual std::vector<Event> nextCandidates() const = 0;
    // The loaded saved brief of a meeting.
    virtual std::optional<BriefDocument> document(const QString& eventID) const = 0;
    // Writes the meeting the briefs show into the model's selection.
    virtual void syncSelectedEvent() = 0;
    // The meeting whose brief is open; none when no brief is.
    virtual std::optional<Event> selectedEvent() const { return std::nullopt; }
    // The last outcome or refusal, as the user reads it.
    virtual const QString& message() const = 0;
    // The meeting's brief in memory is the one in the briefs folder.
    virtual bool isPersisted(const QString& /*eventID*/) const { return false; }
    // Why the meeting's last preparation failed, as shown with it; none after a success.
    virtual std::optional<QString> failureNotice(const QString& /*eventID*/) const { return std::nullopt; }
    // One connection check of a writer; never fails. `force` skips reusing a
    // recent or degraded result; the permits are copied into the writer.
    virtual QCoro::Task<BriefReadiness> checkConnection(BriefWriter writer, bool force,
        std::optional<QUuid> morningPermit = std::nullopt, std::optional<QUuid> meetingPermit = std::nullopt) = 0;

private:
    BriefFeatureChanges m_changes;
};

} // namespace tarnwick
