#pragma once

#include "Briefs/AgentPrepAlerts.h"

#include <QDialog>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnwick {

// The sync setup question: the partition to join, and the WebDAV folder,
// login, app password and passphrase. Confirming checks them while the
// dialog stays open; a problem is shown under the fields, and a new
// partition asks for the passphrase a second time. It closes accepted only
// once the check passed. Every text is plain.
class SyncSetupDialog final : public QDialog {
    Q_OBJECT
public:
    SyncSetupDialog(const AgentPrepAlert& alert, const QString& placeholder, const SyncSetupForm& form,
        AgentPrepAlerts::SyncSetupCheck check, QWidget* parent = nullptr);
    ~SyncSetupDialog() override;

    QString partitionText() const;
    SyncSetupForm form() const;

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
    QLineEdit* m_address = nullptr;
    QLineEdit* m_login = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_passphrase = nullptr;
    QLineEdit* m_repeat = nullptr;
    QFormLayout* m_fields = nullptr;
    QLabel* m_problem = nullptr;
    QPushButton* m_confirm = nullptr;
    bool m_checking = false;
};

} // namespace tarnwick
