#pragma once

#include "Briefs/BriefDiagnosticLog.h"
#include "Briefs/BriefFeatureControl.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tarnwick {

// Keeps the briefs a test hands it, records the requests and counts what
// it was asked; its diagnostics go to the
// log of the given folder (the logs folder), or to memory without one.
class RecordingBriefFeature final : public BriefFeatureControl {
public:
    explicit RecordingBriefFeature(std::optional<QString> diagnosticsFolder = std::nullopt, DiagnosticBuild build = {})
        : diagnostics(std::move(diagnosticsFolder)), m_build(std::move(build))
    {
    }

    void resetForCalendarChange() override { ++calendarResets; }
    void resetRunState() override { ++runStateResets; }
    void updateReminders() override { ++reminderUpdates; }
    void skipNotifications(const QString& eventID) override { skippedNotifications.insert(eventID); }
    void start() override { ++starts; }
    void stop() override { ++stops; }
    void reconcile() override { ++reconciles; }
    // Returns at once; the status follows when the log has written the record.
    void recordDiagnostic(const std::optional<DiagnosticFailure>& failure, BriefWriter provider, const QString& phase,
        Instant time) override
    {
        ++m_pendingDiagnostics;
        QCoro::connect(diagnostics.append(BriefDiagnosticRecord::of(failure, provider, phase, time, m_build.build, m_build.version)), &m_context,
            [this](const Result<void, BriefStorageError>& written) {
                --m_pendingDiagnostics;
                m_diagnosticStatus = written
                    ? QString()
                    : QStringLiteral("Diagnostic log could not be saved. Meeting preparation remains available.");
            });
    }
    QString diagnosticStatus() const override { return m_diagnosticStatus; }
    // Records handed to the log whose write has not been reported yet.
    int pendingDiagnostics() const { return m_pendingDiagnostics; }

    void pauseForEnvironment() override
    {
        ++environmentPauses;
        interrupted = true;
    }
    void resumeAfterEnvironment() override
    {
        ++environmentResumes;
        interrupted = false;
    }
    bool environmentInterrupted() const override { return interrupted; }
    void resumeInterrupted() override { ++interruptedResumes; }
    bool running() const override { return isRunning; }
    QCoro::Task<> waitForRun() override { co_return; }
    bool enabled() const override { return isEnabled; }
    bool automatic() const override { return isAutomatic; }
    QCoro::Task<> waitForConfiguration() override
    {
        ++configurationWaits;
        co_return;
    }

    struct Request {
        Event event;
        QString reason;
        std::optional<BriefWriter> writer;
        bool operator==(const Request&) const = default;
    };
    // Runs after each request is recorded, as a run of the real feature would.
    std::function<void(const Request&)> onRequest;
    void requestPreparation(Event event, QString reason, std::optional<BriefWriter> writer) override
    {
        requests.push_back({std::move(event), std::move(reason), writer});
        if (onRequest)
            onRequest(requests.back());
    }
    std::vector<Event> nextCandidates() const override { return candidates; }
    std::optional<BriefDocument> document(const QString& eventID) const override
    {
        if (const auto found = documents.find(eventID); found != documents.end())
            return found->second;
        return std::nullopt;
    }
    void syncSelectedEvent() override { ++selectionSyncs; }
    std::optional<Event> selectedEvent() const override { return selected; }
    const QString& message() const override { return currentMessage; }
    bool isPersisted(const QString& eventID) const override { return persisted.contains(eventID); }
    std::optional<QString> failureNotice(const QString& eventID) const override
    {
        if (const auto found = failureNotices.find(eventID); found != failureNotices.end())
            return found->second;
        return std::nullopt;
    }
    // Answers from `readiness`, or not ready with the writer's raw value.
    QCoro::Task<BriefReadiness> checkConnection(BriefWriter writer, bool force, std::optional<QUuid> morningPermit,
        std::optional<QUuid> meetingPermit) override
    {
        connectionChecks.push_back({writer, force, morningPermit, meetingPermit});
        if (const auto found = readiness.find(writer); found != readiness.end())
            co_return found->second;
        co_return BriefReadiness{.reason = rawText(writer)};
    }
    struct ConnectionCheck {
        BriefWriter writer;
        bool force;
        std::optional<QUuid> morningPermit;
        std::optional<QUuid> meetingPermit;
        bool operator==(const ConnectionCheck&) const = default;
    };
    std::vector<ConnectionCheck> connectionChecks;
    std::map<BriefWriter, BriefReadiness> readiness;

    BriefDiagnosticLog diagnostics;
    std::vector<Request> requests;
    std::vector<Event> candidates;
    std::optional<Event> selected;
    std::map<QString, BriefDocument> documents;
    QString currentMessage;
    std::set<QString> persisted;                 // meetings whose brief in memory is the saved one
    std::map<QString, QString> failureNotices;
    std::set<QString> skippedNotifications;
    int selectionSyncs = 0;
    int calendarResets = 0;
    int runStateResets = 0;
    int reminderUpdates = 0;
    int starts = 0;
    int stops = 0;
    int reconciles = 0;
    int environmentPauses = 0;
    int environmentResumes = 0;
    int interruptedResumes = 0;
    int configurationWaits = 0;
    bool interrupted = false;
    bool isRunning = false;
    bool isEnabled = false;
    bool isAutomatic = false;

private:
    QString m_diagnosticStatus;
    int m_pendingDiagnostics = 0;
    DiagnosticBuild m_build;
    // Ends the reports of writes still running with the feature.
    QObject m_context;
};

} // namespace tarnwick
