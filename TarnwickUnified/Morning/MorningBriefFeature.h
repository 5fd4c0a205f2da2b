#pragma once

#include "AssistantRuntimes/BriefCLI.h"
#include "Briefs/FeatureTask.h"
#include "ContextStore/ContextRepositoryError.h"
#include "DomainModel/CalendarInfo.h"
#include "DomainModel/ManualPersistenceBarrier.h"
#include "Briefs/MorningBriefControl.h"
#include "Morning/MorningGeneration.h"
#include "Morning/MorningRunError.h"
#include "MorningBrief/MorningContentSnapshot.h"
#include "MorningBrief/MorningLedger.h"
#include "MorningBrief/MorningRecovery.h"
#include "MorningBrief/MorningRunFailure.h"
#include "PreparationContract/ContextProfile.h"
#include "Support/Result.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class MorningFeatureHost;
class MeetingContextRepository;

// Where the history export and restore ask the user for a place; none: the
// user cancelled.
struct MorningHistoryDialogs {
    // A file to write, proposing `name`, with `message` explaining the export.
    std::function<std::optional<QString>(const QString& name, const QString& message)> chooseExport;
    // One file or one folder to read.
    std::function<std::optional<QString>(const QString& message)> chooseRestore;

    // Qt's own dialogs over the active window.
    static MorningHistoryDialogs native();
};

// The morning brief's controller: its published state and its copy of the
// account's stored ledger; which account a brief is prepared for; starting,
// retrying, cancelling and suspending refreshes; the weekday automatic run;
// what the panel and the settings pages show; the editable instructions; and
// the private history export and restore.
//
// Everything runs on the main thread. Every task it starts carries the
// `epoch` it belongs to and publishes only while the epoch is unchanged (and,
// after awaiting the store, while the account still validates to the same
// binding), so a late task never overwrites newer state.
class MorningBriefFeature final : public QObject, public MorningBriefControl {
    Q_OBJECT

public:
    // The account of a failed manual refresh and when to try it again.
    struct ManualRecovery {
        QString scope;      // the account binding the refresh ran for
        QString day;        // its delivery day key
        std::int64_t revision = 0; // the briefs' morning configuration revision then
        std::vector<ContextProfile> profiles; // the agent profiles then
        int attempt = 0;    // retries scheduled so far; handed to the retry
        Instant after;      // the earliest moment of the retry

        bool operator==(const ManualRecovery&) const = default;
    };
    // The automatic attempt the running refresh holds in the stored ledger.
    struct Reservation {
        QString binding;
        QUuid id;

        bool operator==(const Reservation&) const = default;
    };

    // `runtime` replaces the assistant call of every generation stage;
    // `generation` runs a refresh (none: a generation that is not built).
    MorningBriefFeature(std::weak_ptr<MorningFeatureHost> host, std::optional<MorningGenerationRuntime> runtime = std::nullopt,
        std::shared_ptr<MorningGenerating> generation = nullptr, MorningHistoryDialogs dialogs = MorningHistoryDialogs::native());
    ~MorningBriefFeature() override;

    // ---- Published state ---------------------------------------------------------------
    const QString& message() const { return m_message; }
    bool busy() const override { return m_busy; }
    const std::optional<QString>& failureDetails() const { return m_failureDetails; }
    const MorningLedger& ledger() const { return m_ledger; }
    const QString& historyText() const { return m_historyText; }
    void setHistoryText(QString text);
    const QString& promptText() const { return m_promptText; }
    // The editor's text; nothing is stored until the prompt is saved.
    void setPromptText(QString text);
    std::int64_t epoch() const { return m_epoch; }
    const std::optional<FeatureTask>& task() const { return m_task; }
    const QString& failureStage() const { return m_failureStage; }
    void setFailureStage(QString stage) { m_failureStage = std::move(stage); }
    bool shouldResumeAfterInterruption() const override { return m_shouldResumeAfterInterruption; }
    const std::optional<MorningGenerationRuntime>& runtime() const { return m_runtime; }
    const std::optional<ManualRecovery>& manualRecovery() const { return m_manualRecovery; }
    void setManualRecovery(std::optional<ManualRecovery> recovery);
    const std::optional<Reservation>& reservedAutomatic() const { return m_reservedAutomatic; }
    void setReservedAutomatic(std::optional<Reservation> reservation) { m_reservedAutomatic = std::move(reservation); }

    // ---- The account -------------------------------------------------------------------
    // The calendars whose role is not disabled, in the model's order.
    std::vector<CalendarInfo> selectedCalendars() const;
    // The one account of the selected calendars.
    Result<QString, MorningRunError> validatedAccount() const;
    // The work binding of that account, which keys the stored ledger.
    Result<QString, MorningRunError> contextBinding() const;
    std::vector<QString> calendarBindings(const std::vector<CalendarInfo>& calendars) const;
    // Each calendar's mail address in lower case; calendars without one are
    // skipped, repeats stay.
    static std::vector<QString> accountIDs(const std::vector<CalendarInfo>& calendars);
    // The upper-case work-profile id of a binding, which names its history.
    static QString profileID(const QString& binding);
    // Whether a failure message is one of the account checks' refusals,
    // which the calendar settings answer.
    static bool isCalendarChoiceFailure(const QString& message);

    // ---- Generation stages ---------------------------------------------------------------
    // One stage through the runtime hook, else through `cli` with a
    // diagnostic record of its duration.
    QCoro::Task<Result<BriefProviderOutput, MorningRunError>> runStage(MorningGenerationStage stage, QString prompt, BriefCLI cli,
        std::int64_t timeout, std::stop_token stop = {});
    // The common end of a run whose epoch is still current.
    void finishRun(std::int64_t epoch, const std::optional<MorningAutomaticAttempt>& attempt);
    void reset() override;

    // ---- Refresh control -----------------------------------------------------------------
    void refresh(std::optional<MorningAutomaticAttempt> automatic, int recoveryAttempt) override;
    void refreshIfDue() override;
    void cancelRefresh(bool resume, std::optional<QString> message, bool settingsChanged) override;
    bool hasPendingRecovery() const { return m_manualRecovery.has_value(); }
    QCoro::Task<> suspendForTermination() override;

    // ---- Loading and texts ---------------------------------------------------------------
    void load() override;
    static MorningContentSnapshot emptySnapshot(Instant now);
    // A publication the panel cannot show keeps the content as it was and
    // says so in `message`.
    std::optional<MorningContentSnapshot> snapshot(const MorningPublication& publication);
    void presentLastFailure(const MorningLedger& ledger);
    // "HH:mm" today, else "d MMM · HH:mm", in the model's zone.
    QString timeText(Instant date) const;

    // ---- Automatic schedule --------------------------------------------------------------
    void scheduleAutomaticRefresh() override;

    // ---- Failures ------------------------------------------------------------------------
    MorningRunFailure runFailure(const MorningRunError& error, const QString& stage, std::optional<BriefWriter> provider,
        Instant date) const;
    // The three writes of a failed run: its failure (only while its epoch is
    // current), the closing of its run and the end of its automatic attempt.
    // Never fails; each write is tried whatever became of the one before.
    static QCoro::Task<> recordRunFailure(std::int64_t runEpoch, QPointer<MorningBriefFeature> controller, MorningRunError error,
        MeetingContextRepository& store, MorningRunFailure failure, std::shared_ptr<std::optional<QString>> runToken,
        QString binding, bool stopAutomatic, std::optional<MorningAutomaticAttempt> automatic);

    // ---- Instructions --------------------------------------------------------------------
    void savePrompt();
    void resetPrompt();
    QCoro::Task<Result<void, MorningRunError>> savePromptVersion(QString text, bool usesDefault);
    // The run's ledger with the built-in prompt recorded when it is missing
    // or outdated; `stillCurrent` is the run's currency check.
    QCoro::Task<Result<MorningLedger, MorningRunError>> ledgerWithDefaultPrompt(MeetingContextRepository& store, QString binding,
        std::function<Result<void, MorningRunError>()> stillCurrent, std::stop_token stop = {});
    bool unreadBriefReady(Instant now, const QTimeZone& zone) const override;
    std::optional<QString> unreadID() const override;
    std::optional<QString> notifiedID() const override;
    void submitReadinessCheck(const QString& id) override;
    QCoro::Task<Result<void, MorningRunError>> markNotified(QUuid id);

    // ---- History -------------------------------------------------------------------------
    QCoro::Task<> loadHistory();
    void exportHistory();
    QCoro::Task<Result<void, MorningRunError>> writeHistory(QString path);
    void importHistory();
    QCoro::Task<Result<void, MorningRunError>> restoreHistory(QString path);

Q_SIGNALS:
    void messageChanged();
    void busyChanged();
    void failureDetailsChanged();
    void ledgerChanged();
    void historyTextChanged();
    void promptTextChanged();
    void manualRecoveryChanged();

public:
    // Setters of the published fields, each announcing its change; for the
    // generation run.
    void setMessage(QString message);
    void setBusy(bool busy);
    void setFailureDetails(std::optional<QString> details);
    void setLedger(MorningLedger ledger);
    void setTask(std::optional<FeatureTask> task) { m_task = std::move(task); }
    std::shared_ptr<MorningFeatureHost> host() const { return m_host.lock(); }

private:
    // Queues one of the morning edits behind earlier edits under `key`; it
    // does nothing once the controller has gone.
    using MorningEdit = std::function<QCoro::Task<Result<void, MorningRunError>>(MorningBriefFeature&)>;
    void submitMorningEdit(const QString& key, MorningEdit edit);
    // The load task and the steps it repeats.
    QCoro::Task<> loadLedger(std::int64_t epoch, std::stop_token stop);
    void reportLoadError(std::int64_t epoch, const MorningRunError& error);
    // The cancellation's completion task.
    QCoro::Task<> completeCancellation(std::int64_t epoch, std::optional<FeatureTask> cancelled,
        std::optional<Reservation> reservation, bool resume, std::optional<QString> message, bool settingsChanged);
    // The automatic check's task and its end.
    struct AutomaticCheck {
        std::int64_t epoch = 0;
        QString binding;
        std::int64_t revision = 0;
        QString day;
        int minutes = 0;
    };
    QCoro::Task<> automaticCheck(AutomaticCheck check, std::stop_token stop);
    bool automaticCheckCurrent(const AutomaticCheck& check, std::stop_token stop, std::optional<MorningRunError>& error) const;
    QCoro::Task<> automaticStorageFailure(const AutomaticCheck& check, MorningRunError error);
    void finishAutomaticCheck(std::int64_t epoch, std::optional<MorningAutomaticAttempt> attempt);
    // Whether `epoch` is current and the account validates to `binding`;
    // a validation failure lands in `error`.
    bool sameAccount(const QString& binding, std::optional<MorningRunError>& error) const;
    // Sets `message` to the error's sentence and gives the error back.
    MorningRunError reported(MorningRunError error);
    // After a store call: none while its result may be shown (the epoch
    // unchanged, the account still `binding`); else how the operation ends,
    // quietly for a newer state or with the account's failure, reported.
    std::optional<Result<void, MorningRunError>> superseded(std::int64_t epoch, const QString& binding);
    void startGeneration(std::optional<MorningAutomaticAttempt> automatic, int recoveryAttempt);

    std::weak_ptr<MorningFeatureHost> m_host;
    QString m_message;
    bool m_busy = false;
    std::optional<QString> m_failureDetails;
    MorningLedger m_ledger;
    QString m_historyText;
    QString m_promptText;
    std::optional<FeatureTask> m_task;
    std::int64_t m_epoch = 0;
    QString m_failureStage = QStringLiteral("connections");
    bool m_shouldResumeAfterInterruption = false;
    const std::optional<MorningGenerationRuntime> m_runtime;
    std::optional<ManualRecovery> m_manualRecovery;
    std::optional<Reservation> m_reservedAutomatic;
    // The error a load put in `message`; a later load that succeeds takes
    // it back, so a mended account no longer reads as failing.
    std::optional<QString> m_loadError;
    std::shared_ptr<MorningGenerating> m_generation;
    MorningHistoryDialogs m_dialogs;
};

} // namespace tarnwick
