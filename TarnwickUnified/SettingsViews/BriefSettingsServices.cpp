/*
 * Supplies the desktop's alerts, choosers and folder opening as callables in one struct, so a
 * caller can be given other functions in their place. The alerts block in exec() until they are
 * closed, and the two that ask a question return true only for the accepting button. A cancelled
 * chooser gives no value instead of an empty path.
 */
#include "SettingsViews/BriefSettingsServices.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace tarnwick {

namespace {

bool askConsent(QWidget* parent)
{
    // The alert is attached to the top-level window, not to the widget that asked, so window
    // modality blocks the whole settings window. A null parent gives an alert without an owner.
    QMessageBox alert(parent ? parent->window() : nullptr);
    alert.setWindowModality(Qt::WindowModal);
    alert.setIcon(QMessageBox::Question);
    alert.setWindowTitle(QStringLiteral("Pellmoor Calendar"));
    alert.setText(QStringLiteral("Allow CLI meeting preparation?"));
    alert.setInformativeText(QStringLiteral(
        "Meeting titles, times, attendee names/emails and minimized notes are shared through your installed Claude or "
        "Codex login. These CLIs can contact their providers and consume usage. Native hooks and runtime configuration "
        "execute trusted local code. Claude can research relevant Slack conversations and Granola meeting notes through "
        "its existing connected services. Only selected read operations are permitted; Codex can prepare calendar "
        "context alone; connected sources require a reviewed context profile. Briefs are saved as private plaintext "
        "Markdown on this computer."));
    // The Part's order: the allowing button first, and the default.
    QPushButton* allow = alert.addButton(QStringLiteral("Allow CLI preparation"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(allow);
    alert.exec();
    // Only the allowing button counts as consent; Cancel, Escape and closing the alert all give
    // false.
    return alert.clickedButton() == allow;
}

// Qt's file dialogs report a cancel as an empty string, which is mapped to no value here so that
// it cannot be taken for a path.
std::optional<QString> orNone(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// Asks a question in the caller's words. The confirming button is the default, so Enter confirms;
// any other way out gives false.
bool confirmAlert(QWidget* parent, const QString& message, const QString& informative, const QString& confirmTitle)
{
    QMessageBox alert(parent ? parent->window() : nullptr);
    alert.setWindowModality(Qt::WindowModal);
    alert.setIcon(QMessageBox::Question);
    alert.setWindowTitle(QStringLiteral("Pellmoor Calendar"));
    alert.setText(message);
    alert.setInformativeText(informative);
    QPushButton* confirm = alert.addButton(confirmTitle, QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(confirm);
    alert.exec();
    return alert.clickedButton() == confirm;
}

// With one button there is no answer to return, but the call still waits until the alert is
// closed.
void informAlert(QWidget* parent, const QString& message, const QString& informative)
{
    QMessageBox alert(parent ? parent->window() : nullptr);
    alert.setWindowModality(Qt::WindowModal);
    alert.setIcon(QMessageBox::Information);
    alert.setWindowTitle(QStringLiteral("Pellmoor Calendar"));
    alert.setText(message);
    alert.setInformativeText(informative);
    alert.setDefaultButton(alert.addButton(QStringLiteral("Done"), QMessageBox::AcceptRole));
    alert.exec();
}

} // namespace

BriefSettingsServices BriefSettingsServices::desktop()
{
    // The designators must keep the order in which the struct declares its members.
    // agentMachineFolders is not named and so takes its default from the header.
    return BriefSettingsServices{
        .askSharingConsent = askConsent,
        .openFolder = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); },
        .chooseFolder = [](QWidget* parent) -> std::optional<QString> {
            const QString chosen = QFileDialog::getExistingDirectory(parent);
            if (chosen.isEmpty())
                return std::nullopt;
            return chosen;
        },
        .chooseFile = [](QWidget* parent) { return orNone(QFileDialog::getOpenFileName(parent)); },
        .chooseDirectory = [](QWidget* parent) { return orNone(QFileDialog::getExistingDirectory(parent)); },
        .confirm = confirmAlert,
        .inform = informAlert,
    };
}

} // namespace tarnwick
