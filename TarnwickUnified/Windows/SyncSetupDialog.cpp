/*
 * Builds the sync setup form and keeps it open while an asynchronous check judges what was
 * entered. The confirm button and the retry timer both lead to runCheck, and m_checking lets them
 * start only one check at a time. The coroutine reads the fields, awaits the answer, then either
 * accepts the dialog or shows the problem, and for a problem that may pass it starts the timer
 * with a growing delay. Closing by the cancel button goes straight to reject, even during a check.
 */
#include "Windows/SyncSetupDialog.h"

#include "SettingsViews/SettingsStyle.h"

#include <QDialogButtonBox>
#include <QTimer>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // QLabel otherwise guesses the format, and a text that looks like markup would be rendered as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLineEdit* namedField(const QString& name, const QString& text, QWidget* parent, bool secret)
{
    auto* field = new QLineEdit(text, parent);
    field->setAccessibleName(name);
    if (secret) {
        field->setEchoMode(QLineEdit::Password);
        // Nothing typed here reaches the clipboard or an input method's memory.
        field->setAttribute(Qt::WA_InputMethodEnabled, false);
        field->setContextMenuPolicy(Qt::NoContextMenu);
    }
    return field;
}

} // namespace

SyncSetupDialog::SyncSetupDialog(const AgentPrepAlert& alert, const SyncSetupPartition& partition, const SyncSetupForm& form,
    AgentPrepAlerts::SyncSetupCheck check, QWidget* parent)
    : QDialog(parent), m_check(std::move(check))
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setAccessibleName(alert.message);
    setAccessibleDescription(alert.informativeText);
    // Dark like the settings it is opened from.
    SettingsStyle::apply(*this);
    auto* layout = new QVBoxLayout(this);
    // The dialog grows with the rows it shows later, instead of squeezing them.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    auto* message = plainLabel(alert.message, this);
    // font() gives a read-only reference, so a copy is changed and set back.
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    layout->addWidget(plainLabel(alert.informativeText, this));

    // What to enter, said beside the field: its placeholder goes once typed in.
    auto* joinTitle = plainLabel(joinLabel, this);
    layout->addWidget(joinTitle);
    m_partition = namedField(joinLabel, QString(), this, false);
    m_partition->setPlaceholderText(partition.placeholder);
    m_partition->setAccessibleDescription(joinHint);
    m_partition->setFixedSize(340, 24);
    joinTitle->setBuddy(m_partition);
    layout->addWidget(m_partition);
    QLabel* hint = SettingsStyle::caption(joinHint, this);
    hint->setWordWrap(false);
    layout->addWidget(hint);
    // The ID the other computers enter, to select and copy.
    if (partition.workspaceID) {
        auto* idRow = new QHBoxLayout; // owned by the layout
        idRow->addWidget(plainLabel(workspaceIDLabel + u':', this), 0);
        const QString id = partition.workspaceID->toString(QUuid::WithoutBraces);
        m_workspaceID = SettingsStyle::selectableCaption(id, this);
        m_workspaceID->setWordWrap(false);
        m_workspaceID->setObjectName(QStringLiteral("syncWorkspaceID"));
        m_workspaceID->setAccessibleName(workspaceIDLabel + QStringLiteral(": ") + id);
        // Lets the keyboard reach the ID by Tab, which a label does not allow by default.
        m_workspaceID->setFocusPolicy(Qt::StrongFocus);
        idRow->addWidget(m_workspaceID, 1);
        layout->addLayout(idRow);
    }

    m_fields = new QFormLayout;
    m_address = namedField(addressLabel, form.address, this, false);
    m_address->setPlaceholderText(QStringLiteral("https://cloud.example.org/remote.php/dav/files/you/Pellmoor/"));
    // Wide enough for an address of that length.
    m_address->setMinimumWidth(m_address->fontMetrics().horizontalAdvance(m_address->placeholderText()) + 24);
    m_login = namedField(loginLabel, form.login, this, false);
    m_password = namedField(passwordLabel, form.appPassword, this, true);
    // Starts empty even when the form brings the other values, which is why the focus goes here
    // once an address is known.
    m_passphrase = namedField(passphraseLabel, QString(), this, true);
    m_passphrase->setPlaceholderText(QStringLiteral("At least 12 characters, the same on each computer"));
    m_repeat = namedField(repeatLabel, QString(), this, true);
    m_fields->addRow(addressLabel, m_address);
    m_fields->addRow(loginLabel, m_login);
    m_fields->addRow(passwordLabel, m_password);
    m_fields->addRow(passphraseLabel, m_passphrase);
    m_fields->addRow(repeatLabel, m_repeat);
    // Only a new partition asks for it.
    m_fields->setRowVisible(m_repeat, false);
    layout->addLayout(m_fields);

    m_problem = plainLabel(QString(), this);
    m_problem->setAccessibleName(QStringLiteral("Sync setup problem"));
    // Takes no room until showProblem gives it a text; it carries the progress text as well as the
    // problems.
    m_problem->hide();
    layout->addWidget(m_problem);

    auto* buttons = new QDialogButtonBox(this);
    m_confirm = buttons->addButton(alert.confirmTitle, QDialogButtonBox::AcceptRole);
    buttons->addButton(alert.cancelTitle, QDialogButtonBox::RejectRole);
    m_confirm->setDefault(true);
    layout->addWidget(buttons);
    // Connected to the check rather than to QDialog::accept, so confirming does not close the
    // dialog by itself.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!m_checking)
            QCoro::connect(runCheck(), this, [] {});
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!m_checking)
            QCoro::connect(runCheck(), this, [] {});
    });
    (form.address.isEmpty() ? m_address : m_passphrase)->setFocus();
}

SyncSetupDialog::~SyncSetupDialog()
{
    // The typed secrets go with the dialog, not later with freed memory.
    for (QLineEdit* field : {m_password, m_passphrase, m_repeat})
        field->setText(QString(field->text().size(), QChar(u' ')));
}

QString SyncSetupDialog::partitionText() const { return m_partition->text(); }

void SyncSetupDialog::setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    // A timer already running keeps its interval. The first delay is used as given; only doubled
    // delays are held to the longest.
    m_firstRetry = first;
    m_longestRetry = longest;
}

SyncSetupForm SyncSetupDialog::form() const
{
    // While the repeat row is hidden its value is passed as empty, whatever the field holds.
    return {m_address->text(), m_login->text(), m_password->text(), m_passphrase->text(),
        m_fields->isRowVisible(m_repeat) ? m_repeat->text() : QString()};
}

void SyncSetupDialog::showProblem(const QString& text)
{
    m_problem->setText(text);
    m_problem->setVisible(!text.isEmpty());
}

QCoro::Task<void> SyncSetupDialog::runCheck()
{
    // The dialog can be destroyed while the check is awaited, so its survival is tracked from
    // outside the object.
    QPointer<SyncSetupDialog> self(this);
    m_checking = true;
    // A check started by hand replaces the scheduled one, which would otherwise follow it.
    m_retry.stop();
    m_confirm->setEnabled(false);
    showProblem(checkingText);
    // The fields are read once, here. They stay editable during the check, but a change counts
    // only from the next one.
    auto checking = m_check(partitionText(), form());
    const std::optional<SyncSetupProblem> problem = co_await std::move(checking);
    // From here on any member access needs the dialog alive, so this test must stay directly after
    // the await.
    if (!self)
        co_return;
    // Released before the outcome is handled, so that every path below leaves the dialog ready for
    // another check.
    m_checking = false;
    m_confirm->setEnabled(true);
    if (!problem) {
        showProblem(QString());
        accept();
        co_return;
    }
    showProblem(SyncSetupProblems::describe(*problem));
    if (SyncSetupProblems::passesLater(*problem)) {
        // With the default delays the waits run 30 s, 60 s, 120 s, 240 s, 480 s and then 900 s, as
        // the doubled 960 s is capped. Confirming by hand does not reset the series: another
        // passing problem simply takes the next step.
        m_nextRetry = m_nextRetry.count() == 0 ? m_firstRetry : std::min(m_nextRetry * 2, m_longestRetry);
        m_retry.start(m_nextRetry);
    } else {
        // Zero marks a fresh start: the next problem that may pass waits the first delay again.
        m_nextRetry = std::chrono::milliseconds(0);
    }
    if (*problem == SyncSetupProblem::repeatNeeded || *problem == SyncSetupProblem::repeatMismatch) {
        // The dialog is resized only when the row first appears; later mismatches just move the
        // focus back to it.
        if (!m_fields->isRowVisible(m_repeat)) {
            m_fields->setRowVisible(m_repeat, true);
            // The minimum size leaves out what the wrapped texts need beyond
            // one line, so the constraint alone grows the dialog by a few
            // pixels and squeezes every row: the dialog takes the height its
            // rows need at its width instead.
            layout()->activate();
            const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
            // Only ever grows: if the rows need 620 pixels and the dialog has 540 it becomes 620,
            // while one the user has made taller keeps its height.
            if (needed > height())
                resize(width(), needed);
        }
        m_repeat->setFocus();
    }
}

} // namespace tarnwick
