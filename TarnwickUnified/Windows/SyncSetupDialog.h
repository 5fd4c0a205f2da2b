#pragma once

#include "Briefs/AgentPrepAlerts.h"

#include <QDialog>
#include <QTimer>

#include <chrono>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnwick {

// The sync setup question: the partition to join, with the ID of the
// workspace this computer syncs shown to copy onto the others, and the
// WebDAV folder, login, app password and passphrase. Confirming checks them while the
// dialog stays open; a problem is shown under the fields, and a new
// partition asks for the passphrase a second time. It closes accepted only
// once the check passed. A problem that may pass later (a server in
// maintenance) is checked again on its own, after 30 s, then longer each
// time up to 15 minutes, while the dialog is open. Every text is plain.
class SyncSetupDialog final : public QDialog {
    Q_OBJECT
public:
    SyncSetupDialog(const AgentPrepAlert& alert, const SyncSetupPartition& partition, const SyncSetupForm& form,
        AgentPrepAlerts::SyncSetupCheck check, QWidget* parent = nullptr);
    ~SyncSetupDialog() override;

    QString partitionText() const;
    // The workspace ID shown to copy; none without one.
    QLabel* workspaceIDField() const { return m_workspaceID; }
    SyncSetupForm form() const;
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);

    static inline const QString joinLabel = QStringLiteral("Workspace ID to join");
    // In lines of its own: a wrapping label would squeeze the fields below it.
    static inline const QString joinHint = QStringLiteral(
        "Leave it blank on the first computer. On each other computer, enter\n"
        "the first computer's Workspace ID, shown in this dialog and under Sync there.");
    static inline const QString workspaceIDLabel = QStringLiteral("Workspace ID");
    static inline const QString addressLabel = QStringLiteral("Folder address");
    static inline const QString loginLabel = QStringLiteral("Login");
    static inline const QString passwordLabel = QStringLiteral("App password");
    static inline const QString passphraseLabel = QStringLiteral("Sync passphrase");
    static inline const QString repeatLabel = QStringLiteral("Repeat passphrase");
    static inline const QString checkingText = QStringLiteral("Checking the folder…");

private:
    QCoro::Task<void> runCheck();
    void showProblem(const QString& text);

    AgentPrepAlerts::SyncSetupCheck m_check;
    QLineEdit* m_partition = nullptr;
    QLabel* m_workspaceID = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_login = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_passphrase = nullptr;
    QLineEdit* m_repeat = nullptr;
    QFormLayout* m_fields = nullptr;
    QLabel* m_problem = nullptr;
    QPushButton* m_confirm = nullptr;
    bool m_checking = false;
    std::chrono::milliseconds m_firstRetry{std::chrono::seconds(30)};
    std::chrono::milliseconds m_longestRetry{std::chrono::minutes(15)};
    std::chrono::milliseconds m_nextRetry{0};
    QTimer m_retry;
};

} // namespace tarnwick
