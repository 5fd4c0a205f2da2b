#include "Windows/PrepPanelAlerts.h"

#include "Platform/NameOnlyFileIcons.h"
#include "Windows/PrepPanel.h"
#include "Windows/SyncSetupDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace tarnwick {

namespace {

// Hands a dialog's answer to its callback once. Made a child of the dialog,
// so a dialog destroyed unanswered (with the panel it is modal over) still
// answers, with `unanswered`.
template <typename Answer>
class OnceDialogAnswer final : public QObject {
public:
    OnceDialogAnswer(QDialog& dialog, std::function<void(Answer)> deliver, Answer unanswered)
        : QObject(&dialog)
        , m_deliver(std::move(deliver))
        , m_unanswered(std::move(unanswered))
    {
    }

    ~OnceDialogAnswer() override
    {
        if (!m_deliver || !QCoreApplication::instance())
            return;
        // After the teardown that destroyed the dialog, never from inside it.
        QTimer::singleShot(0, QCoreApplication::instance(),
            [deliver = std::move(m_deliver), answer = std::move(m_unanswered)] { deliver(answer); });
    }

    OnceDialogAnswer(const OnceDialogAnswer&) = delete;
    OnceDialogAnswer& operator=(const OnceDialogAnswer&) = delete;

    void deliver(Answer answer)
    {
        // Taken first: the callback may destroy the dialog, and this with it.
        if (auto callback = std::exchange(m_deliver, nullptr))
            callback(std::move(answer));
    }

private:
    std::function<void(Answer)> m_deliver;
    Answer m_unanswered;
};

// Shows the dialog without a nested event loop: a sheet of the prep panel,
// window-modal over another window, or application-modal without one.
void presentAlertDialog(QDialog& dialog, QWidget* panel)
{
    if (auto* prepPanel = qobject_cast<PrepPanel*>(panel)) {
        prepPanel->beginSheet(&dialog);
        return;
    }
    if (panel) {
        dialog.setParent(panel, dialog.windowFlags() | Qt::Dialog);
        dialog.open();
        return;
    }
    // `open()` would make a parentless dialog window-modal, which blocks nothing.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
}

// The alert's texts, all plain, and its two buttons; gives the first.
QPushButton* fillQuestion(QMessageBox& box, const AgentPrepAlert& alert)
{
    box.setWindowTitle(QGuiApplication::applicationDisplayName());
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.message);
    box.setInformativeText(alert.informativeText);
    // Qt 6.4 gives the text format to the message's label alone; the
    // informative label would still take HTML-looking text as rich text.
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    box.setAccessibleName(alert.message);
    box.setAccessibleDescription(alert.informativeText);
    QPushButton* confirm = box.addButton(alert.confirmTitle, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(alert.cancelTitle, QMessageBox::RejectRole);
    box.setDefaultButton(confirm);
    box.setEscapeButton(cancel);
    return confirm;
}

// The user's documents folder, or the home folder where there is none.
QString proposedSaveFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

} // namespace

PrepPanelAlerts::PrepPanelAlerts(std::function<QWidget*()> panelWindow)
    : m_panelWindow(std::move(panelWindow))
{
}

QWidget* PrepPanelAlerts::shownPanel() const
{
    QWidget* panel = m_panelWindow ? m_panelWindow() : nullptr;
    if (!panel)
        return nullptr;
    panel = panel->window();
    return panel->isVisible() ? panel : nullptr;
}

void PrepPanelAlerts::ask(const AgentPrepAlert& alert, std::function<void(bool)> answered)
{
    m_thread.check();
    QWidget* panel = shownPanel();
    auto* box = new QMessageBox(panel);
    QPushButton* confirm = fillQuestion(*box, alert);

    auto* answer = new OnceDialogAnswer<bool>(*box, std::move(answered), false);
    presentAlertDialog(*box, panel);
    // Escape, the window's close button and `done()` without a click all
    // leave another button, or none, clicked: no.
    QObject::connect(box, &QDialog::finished, answer, [box, confirm, answer] {
        const bool confirmed = box->clickedButton() == confirm;
        box->deleteLater();
        answer->deliver(confirmed);
    });
}

void PrepPanelAlerts::askForText(const AgentPrepAlert& alert, const QString& placeholder,
    std::function<void(std::optional<QString>)> answered)
{
    m_thread.check();
    QWidget* panel = shownPanel();
    // A message box has no place for a field above its buttons: the same
    // question, laid out by hand.
    auto* dialog = new QDialog(panel);
    dialog->setWindowTitle(QGuiApplication::applicationDisplayName());
    dialog->setAccessibleName(alert.message);
    dialog->setAccessibleDescription(alert.informativeText);
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(alert.message, dialog);
    message->setTextFormat(Qt::PlainText);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setWordWrap(true);
    auto* information = new QLabel(alert.informativeText, dialog);
    information->setTextFormat(Qt::PlainText);
    information->setWordWrap(true);
    auto* field = new QLineEdit(dialog);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setFixedSize(340, 24);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* confirm = buttons->addButton(alert.confirmTitle, QDialogButtonBox::AcceptRole);
    buttons->addButton(alert.cancelTitle, QDialogButtonBox::RejectRole);
    confirm->setDefault(true);
    layout->addWidget(message);
    layout->addWidget(information);
    layout->addWidget(field);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    auto* answer = new OnceDialogAnswer<std::optional<QString>>(*dialog, std::move(answered), std::nullopt);
    presentAlertDialog(*dialog, panel);
    field->setFocus();
    // Escape and the window's close button reject: nothing entered.
    QObject::connect(dialog, &QDialog::finished, answer, [dialog, field, answer](int result) {
        std::optional<QString> typed;
        if (result == QDialog::Accepted)
            typed = field->text();
        dialog->deleteLater();
        answer->deliver(std::move(typed));
    });
}

void PrepPanelAlerts::askForSyncSetup(const AgentPrepAlert& alert, const SyncSetupPartition& partition,
    const SyncSetupForm& form, SyncSetupCheck check, std::function<void(std::optional<QString>)> answered)
{
    m_thread.check();
    QWidget* panel = shownPanel();
    auto* dialog = new SyncSetupDialog(alert, partition, form, std::move(check), panel);
    auto* answer = new OnceDialogAnswer<std::optional<QString>>(*dialog, std::move(answered), std::nullopt);
    presentAlertDialog(*dialog, panel);
    // Accepted only after the check passed; Escape and closing reject.
    QObject::connect(dialog, &QDialog::finished, answer, [dialog, answer](int result) {
        std::optional<QString> typed;
        if (result == QDialog::Accepted)
            typed = dialog->partitionText();
        dialog->deleteLater();
        answer->deliver(std::move(typed));
    });
}

void PrepPanelAlerts::chooseSaveFile(const QString& fileName, std::function<void(std::optional<QString>)> chosen)
{
    m_thread.check();
    QWidget* panel = shownPanel();
    auto* dialog = new QFileDialog(panel, QString(), proposedSaveFolder());
    nameFileTypesOnly(*dialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // A name typed without the proposed one's extension still gets it.
    if (const QString suffix = QFileInfo(fileName).suffix(); !suffix.isEmpty())
        dialog->setDefaultSuffix(suffix);
    dialog->selectFile(fileName);

    auto* answer = new OnceDialogAnswer<std::optional<QString>>(*dialog, std::move(chosen), std::nullopt);
    presentAlertDialog(*dialog, panel);
    QObject::connect(dialog, &QDialog::finished, answer, [dialog, answer](int result) {
        const QStringList files = dialog->selectedFiles();
        std::optional<QString> path;
        if (result == QDialog::Accepted && !files.isEmpty())
            path = files.front();
        dialog->deleteLater();
        answer->deliver(std::move(path));
    });
}

} // namespace tarnwick
