/*
 * Shows the saved morning briefs and starts their export or restore, leaving the storage work to
 * the feature. The buttons call the feature, and its busy and message signals lead back to
 * refresh(), which sets the restore button and the message line. Reading takes a path of its own:
 * viewSavedBriefs() empties the feature's text, starts the load and opens a dialog that listens
 * for the text itself. Because m_sheet is a QPointer, it turns null when the closed dialog is
 * deleted, and the next request builds a new one.
 */
#include "SettingsViews/MorningHistorySettings.h"

#include "BriefViews/ReadableFailureText.h"
#include "Morning/MorningBriefFeature.h"
#include "SettingsViews/SettingsStyle.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

QPushButton* historyButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent); // owned by the parent
    button->setAccessibleName(text);
    // Qt makes push buttons in a dialog auto-default, so Return could press one; with this off, an
    // export or restore takes a deliberate press.
    button->setAutoDefault(false);
    return button;
}

} // namespace

MorningHistorySettings::MorningHistorySettings(MorningBriefFeature& feature, QWidget* parent)
    : BriefSettingsSection(parent), m_feature(feature)
{
    setObjectName(QStringLiteral("morningHistorySettings"));
    auto* column = new QVBoxLayout(this); // owned by the page
    column->setContentsMargins(0, 0, 0, 0);

    auto* group = new SettingsGroup(QStringLiteral("Saved morning briefs"), this);
    group->add(SettingsStyle::label(QStringLiteral("Review previous briefs or transfer your private history."),
        TextStyle::callout, SettingsStyle::secondaryText(), group));
    auto* view = historyButton(QStringLiteral("View saved briefs…"), group);
    group->content().addWidget(view, 0, Qt::AlignLeft);

    auto* transfer = new QHBoxLayout; // owned by the group's column
    transfer->setSpacing(8);
    auto* exportButton = historyButton(QStringLiteral("Export history…"), group);
    // Kept as a member because refresh() enables and disables it; the other two buttons stay as
    // they are built here.
    m_restore = historyButton(QStringLiteral("Restore history…"), group);
    transfer->addWidget(exportButton, 0, Qt::AlignVCenter);
    transfer->addWidget(m_restore, 0, Qt::AlignVCenter);
    transfer->addStretch(1);
    group->add(transfer);

    m_message = SettingsStyle::selectableCaption(QString(), group);
    m_message->setObjectName(QStringLiteral("morningHistoryMessage"));
    group->add(m_message);
    column->addWidget(group);

    connect(view, &QPushButton::clicked, this, &MorningHistorySettings::viewSavedBriefs);
    connect(exportButton, &QPushButton::clicked, this, [this] { m_feature.exportHistory(); });
    connect(m_restore, &QPushButton::clicked, this, [this] { m_feature.importHistory(); });
    // Both signals have the same member pointer type, which the braced list needs; a signal with
    // other parameters would have to be connected on its own.
    for (auto signal : {&MorningBriefFeature::busyChanged, &MorningBriefFeature::messageChanged})
        connect(&m_feature, signal, this, &MorningHistorySettings::refresh);
    refresh();
}

MorningHistorySettings::~MorningHistorySettings() = default;

void MorningHistorySettings::refresh()
{
    // A restore would replace the ledger a running refresh writes to.
    m_restore->setEnabled(!m_feature.busy());
    const QString& message = m_feature.message();
    showReadableFailure(*m_message, message);
    m_message->setVisible(!message.isEmpty());
}

// A closed dialog is hidden first and deleted later from the event loop, so a non-null pointer
// alone does not mean the sheet is open.
bool MorningHistorySettings::showingHistory() const { return m_sheet && m_sheet->isVisible(); }

// Clearing has to come before loading: in the other order a load that finished at once would have
// its text wiped.
void MorningHistorySettings::viewSavedBriefs()
{
    // 1. No earlier history shows while the new load runs.
    m_feature.setHistoryText({});
    // 2. The load fills the text; it is not kept, and closing the sheet does not stop it.
    static_cast<void>(m_feature.loadHistory());
    // 3. The sheet opens at once.
    openSheet();
}

void MorningHistorySettings::openSheet()
{
    if (showingHistory()) {
        m_sheet->raise();
        return;
    }
    auto* sheet = new QDialog(this); // owned by the page until it closes
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("Saved morning briefs"));
    sheet->setObjectName(QStringLiteral("morningHistorySheet"));
    sheet->setFixedSize(600, 500);
    auto* column = new QVBoxLayout(sheet); // owned by the sheet
    column->setContentsMargins(20, 20, 20, 20);

    auto* title = new QLabel(QStringLiteral("Saved morning briefs"), sheet); // owned by the sheet
    title->setTextFormat(Qt::PlainText);
    title->setFont(TimelineTypeface::systemFont(TextStyle::headline));
    column->addWidget(title, 0, Qt::AlignLeft);

    auto* text = new QPlainTextEdit(sheet); // owned by the sheet
    text->setReadOnly(true);
    // Set after setReadOnly, which replaces the interaction flags and would drop keyboard
    // selection.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setFont(TimelineTypeface::systemFont(TextStyle::body));
    text->setAccessibleName(QStringLiteral("Saved morning briefs"));
    text->setObjectName(QStringLiteral("morningHistoryText"));
    text->setPlainText(m_feature.historyText());
    column->addWidget(text, 1);
    // The text follows the load, which may end after the sheet opened.
    connect(&m_feature, &MorningBriefFeature::historyTextChanged, text, [this, text] {
        // setPlainText resets the cursor, the selection and the scroll position, so equal text is
        // left alone. The connection ends with the text widget, its context object.
        if (text->toPlainText() != m_feature.historyText())
            text->setPlainText(m_feature.historyText());
    });

    auto* done = new QPushButton(QStringLiteral("Done"), sheet); // owned by the sheet
    done->setAccessibleName(QStringLiteral("Done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    column->addWidget(done, 0, Qt::AlignRight);

    m_sheet = sheet;
    sheet->open();
}

void MorningHistorySettings::showEvent(QShowEvent* event)
{
    BriefSettingsSection::showEvent(event);
    // Loads before refresh() reads the busy state and the message, so the rows show what the load
    // has changed by then.
    m_feature.load();
    refresh();
}

} // namespace tarnwick
