/*
 * Builds the storage and diagnostics controls of a settings section and keeps them in step with
 * the feature's configuration. The constructor makes the widgets once, connects them and ends with
 * refresh(), which fills them in. Values travel back the other way as whole configurations: a
 * handler copies the current one, changes a single field and passes the copy to
 * setConfiguration(). Folder dialogs and the file browser are reached through the injected
 * services, while moving the folder and revealing the log are left to the feature.
 */
#include "SettingsViews/BriefStorageSection.h"

#include "BriefViews/BriefChromeColors.h"
#include "Briefs/BriefFeature.h"
#include "Briefs/NotesFolderBookmark.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TimelineViews/TimelineSymbols.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QPushButton* storageButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent); // owned by the parent
    button->setAccessibleName(title);
    // Inside a dialog, push buttons are auto-default unless told otherwise, and Return pressed in
    // one of the text fields could then click one of them.
    button->setAutoDefault(false);
    return button;
}

QLineEdit* storageField(const QString& title, QWidget* parent)
{
    auto* field = new QLineEdit(parent); // owned by the parent
    field->setPlaceholderText(title);
    // The placeholder disappears as soon as the field holds text, so the accessible name is what
    // still tells a screen reader which field this is.
    field->setAccessibleName(title);
    return field;
}

} // namespace

BriefStorageSection::BriefStorageSection(SettingsPageModel model, BriefFeature& feature, const BriefSettingsServices& services,
    QWidget* parent)
    : BriefSettingsSection(parent), m_model(std::move(model)), m_feature(feature), m_services(services)
{
    auto* column = new QVBoxLayout(this); // owned by the section
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // A. Storage & matching.
    auto* storage = new SettingsGroup(QStringLiteral("Storage & matching"), this);
    auto* folderRow = new QVBoxLayout; // owned by the group's column
    folderRow->setSpacing(2);
    folderRow->addWidget(SettingsStyle::body(QStringLiteral("Briefs folder"), storage));
    // Created empty, like the diagnostic status below; refresh() supplies the text.
    m_folder = SettingsStyle::selectableCaption(QString(), storage);
    m_folder->setAccessibleName(QStringLiteral("Briefs folder"));
    folderRow->addWidget(m_folder);
    storage->add(folderRow);

    auto* folderButtons = new QHBoxLayout; // owned by the group's column
    m_move = storageButton(QStringLiteral("Move folder…"), storage);
    m_open = storageButton(QStringLiteral("Open folder"), storage);
    folderButtons->addWidget(m_move);
    folderButtons->addWidget(m_open);
    folderButtons->addStretch(1);
    storage->add(folderButtons);
    storage->add(SettingsStyle::caption(QStringLiteral("Saved briefs are plaintext Markdown files, restricted to your "
                                                       "user account. One previous version and redacted activity are "
                                                       "retained. The optional encrypted summary cache is separate."),
        storage));
    m_backup = new SettingsSwitch(QStringLiteral("Include briefs in backups"), SettingsSwitch::Title::visible, storage);
    storage->add(m_backup);
    m_domain = storageField(QStringLiteral("Company email domain (optional)"), storage);
    storage->add(m_domain);
    m_manager = storageField(QStringLiteral("Manager’s email (optional)"), storage);
    storage->add(m_manager);

    auto* notesButtons = new QHBoxLayout; // owned by the group's column
    m_notes = storageButton(QStringLiteral("Choose optional notes folder…"), storage);
    m_disconnect = storageButton(QStringLiteral("Disconnect notes"), storage);
    notesButtons->addWidget(m_notes);
    notesButtons->addWidget(m_disconnect);
    notesButtons->addStretch(1);
    storage->add(notesButtons);
    storage->add(SettingsStyle::caption(QStringLiteral("Notes are read only. A Markdown filename must uniquely match the "
                                                       "full attendee name, email or meeting title; ambiguous matches "
                                                       "are skipped."),
        storage));
    column->addWidget(storage);

    // B. Diagnostics.
    auto* diagnostics = new QVBoxLayout; // owned by the section's column
    diagnostics->setSpacing(5);
    m_reveal = storageButton(QStringLiteral("Reveal diagnostic logs"), this);
    // The symbol is drawn in device pixels and then tagged with the scale, so it keeps its logical
    // size and stays sharp. At a scale of 1.5 it is requested at int(14 * 1.5) = 21 pixels and
    // shown as 14.
    const qreal scale = devicePixelRatioF();
    QPixmap symbol = QPixmap::fromImage(
        TimelineSymbols::image(QStringLiteral("doc.text.magnifyingglass"), int(14 * scale), SettingsStyle::primaryText()));
    // Must come before the QIcon is made: the icon takes its own copy of the pixmap, and a ratio
    // set afterwards would not reach it.
    symbol.setDevicePixelRatio(scale);
    m_reveal->setIcon(QIcon(symbol));
    diagnostics->addWidget(m_reveal, 0, Qt::AlignLeft);
    diagnostics->addWidget(SettingsStyle::caption(
        QStringLiteral("Failures and recovery only · private on this computer · up to 30 days / two 256 KB files. No "
                       "meeting content, names, prompts or credentials."),
        this));
    m_diagnosticStatus = SettingsStyle::caption(QString(), this);
    // A copy of the label's own palette with one colour replaced, so its other colour roles stay
    // as they were.
    QPalette orange = m_diagnosticStatus->palette();
    orange.setColor(QPalette::WindowText, BriefChromeColors::orange(SettingsStyle::windowPalette()));
    m_diagnosticStatus->setPalette(orange);
    diagnostics->addWidget(m_diagnosticStatus);
    column->addLayout(diagnostics);

    // The handler has no check of its own. It relies on refresh() disabling the button in demo
    // mode and while the feature has a task.
    connect(m_move, &QPushButton::clicked, this, [this] { m_feature.moveBriefsFolder(); });
    connect(m_open, &QPushButton::clicked, this, &BriefStorageSection::openBriefsFolder);
    connect(m_backup, &QCheckBox::toggled, this, [this](bool on) {
        // Copied afresh at each toggle rather than kept from construction: setConfiguration()
        // takes the whole configuration, so an old copy would undo changes made to other fields
        // since.
        BriefConfiguration next = m_feature.configuration();
        next.includeInBackup = on;
        m_feature.setConfiguration(std::move(next));
    });
    // Keystroke by keystroke, unchecked: matching only compares the text.
    connect(m_domain, &QLineEdit::textEdited, this, [this](const QString& text) {
        BriefConfiguration next = m_feature.configuration();
        next.companyDomain = text;
        m_feature.setConfiguration(std::move(next));
    });
    connect(m_manager, &QLineEdit::textEdited, this, [this](const QString& text) {
        BriefConfiguration next = m_feature.configuration();
        next.managerEmail = text;
        m_feature.setConfiguration(std::move(next));
    });
    connect(m_notes, &QPushButton::clicked, this, &BriefStorageSection::chooseNotesFolder);
    connect(m_disconnect, &QPushButton::clicked, this, &BriefStorageSection::disconnectNotes);
    connect(m_reveal, &QPushButton::clicked, this, [this] { m_feature.revealDiagnosticLog(); });
    // Comes last because refresh() dereferences the widgets made above. The class is final, so
    // this virtual call from the constructor reaches the version meant.
    refresh();
}

void BriefStorageSection::openBriefsFolder()
{
    // 1. Nothing in demo mode.
    if (m_model.demo)
        return;
    // 2. The folder in the file browser; what it makes of it is its own.
    if (m_services.openFolder)
        m_services.openFolder(QDir::cleanPath(m_feature.configuration().rootPath()));
}

void BriefStorageSection::chooseNotesFolder()
{
    // 1. Nothing in demo mode.
    if (m_model.demo || !m_services.chooseFolder)
        return;
    // 2-3. A folder, or nothing when cancelled.
    const std::optional<QString> chosen = m_services.chooseFolder(this);
    // An empty path is treated like a cancelled dialog: no message appears and the connected
    // folder stays.
    if (!chosen || chosen->isEmpty())
        return;
    // 4. Its path and identity; the earlier folder stays when this one fails.
    auto bookmark = NotesFolderBookmark::make(*chosen);
    // Checked before the configuration is touched, so a failure leaves the stored bookmark alone
    // and only sets the feature's message.
    if (!bookmark) {
        m_feature.setMessage(QStringLiteral("The notes folder could not be connected. The previous choice is kept."));
        return;
    }
    // 5. Stored with the rest of the configuration.
    BriefConfiguration next = m_feature.configuration();
    // Replaces any earlier bookmark, since the configuration holds at most one. Once it is set,
    // refresh() offers to change the folder and shows the disconnect button.
    next.notesBookmark = std::move(bookmark.value());
    m_feature.setConfiguration(std::move(next));
}

void BriefStorageSection::disconnectNotes()
{
    BriefConfiguration next = m_feature.configuration();
    // An empty optional is what "not connected" means here: refresh() reads has_value() to hide
    // this button and to restore the "Choose optional notes folder…" title.
    next.notesBookmark.reset();
    m_feature.setConfiguration(std::move(next));
}

// Copies the feature's state into the existing widgets and creates nothing, so it can run as often
// as needed. Controls that write on a change are set in ways that do not send the shown value back
// as if the user had entered it.
void BriefStorageSection::refresh()
{
    const BriefConfiguration& configuration = m_feature.configuration();
    const bool demo = m_model.demo;
    SettingsStyle::setText(*m_folder, configuration.root);
    // Moving needs both conditions: not in demo mode, and no task in the feature. "Open folder" is
    // not disabled here, because openBriefsFolder() itself does nothing in demo mode.
    m_move->setEnabled(!demo && !m_feature.task());
    // A plain setChecked() would emit toggled on a difference and run the handler that writes the
    // configuration.
    m_backup->setCheckedQuietly(configuration.includeInBackup);
    // While the user types, the configuration already equals the field, so nothing is set. An
    // unconditional setText() would throw the cursor to the end and clear the undo history at each
    // refresh. When the text does differ, setText() emits textChanged but not textEdited, so the
    // write handler stays quiet.
    if (m_domain->text() != configuration.companyDomain)
        m_domain->setText(configuration.companyDomain);
    if (m_manager->text() != configuration.managerEmail)
        m_manager->setText(configuration.managerEmail);
    const bool connected = configuration.notesBookmark.has_value();
    const QString notesTitle =
        connected ? QStringLiteral("Change notes folder…") : QStringLiteral("Choose optional notes folder…");
    // storageButton() gave the button an explicit accessible name, which does not follow its text,
    // so both are changed together.
    if (m_notes->text() != notesTitle) {
        m_notes->setText(notesTitle);
        m_notes->setAccessibleName(notesTitle);
    }
    m_notes->setEnabled(!demo);
    m_disconnect->setVisible(connected);
    const QString status = m_feature.diagnosticStatus();
    SettingsStyle::setText(*m_diagnosticStatus, status);
    // Hidden when there is nothing to report, so the empty label takes no space in the column.
    m_diagnosticStatus->setVisible(!status.isEmpty());
}

} // namespace tarnwick
