/*
 * Edits a note draft that belongs to the panel. Typed text goes there through setNote(), and
 * refresh() copies the panel's note and saving state, and the lifecycle's message, back into the
 * controls. Closing and saving are requests to the panel, so the sheet keeps no state beyond its
 * widgets. Signals from the panel, the lifecycle and the preparation state lead to refresh().
 */
#include "AdaptiveViews/OneToOneNoteSheet.h"

#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AdaptiveViews/OneToOnePrepView.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/PreparationFeatureState.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefPlainLabel.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick {

OneToOneNoteSheet::OneToOneNoteSheet(const AdaptiveViewSources& sources, OneToOnePrepView& panel, QWidget* parent)
    : QDialog(parent)
    , m_sources(sources)
    , m_panel(panel)
{
    setObjectName(QStringLiteral("oneToOneNoteSheet"));
    AdaptiveSheetBinding::adoptLook(*this, title, parent);
    setFixedWidth(420);
    const QColor secondary = BriefChromeColors::secondary(palette());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(makePlainBriefLabel(title, TimelineTypeface::systemFont(TextStyle::title2), std::nullopt, this));
    m_notice = makePlainBriefLabel(QString(), TimelineTypeface::systemFont(TextStyle::callout), secondary, this);
    column->addWidget(m_notice);
    m_editor = new QPlainTextEdit(this);
    m_editor->setAccessibleName(editorName);
    m_editor->setFixedHeight(130);
    m_editor->setTabChangesFocus(true);
    // Puts back a draft left from an earlier opening. This runs before textChanged is connected,
    // so filling the editor does not write to the panel.
    m_editor->setPlainText(panel.note());
    column->addWidget(m_editor);
    m_message = makePlainBriefLabel(QString(), TimelineTypeface::systemFont(TextStyle::caption), secondary, this, true);
    column->addWidget(m_message);
    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAccessibleName(m_cancel->text());
    m_save = new QPushButton(saveTitle, this);
    // No keyboard shortcuts: Return in the editor types a line.
    for (QPushButton* button : {m_cancel, m_save}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        m_panel.setNote(m_editor->toPlainText());
        refresh();
    });
    // The typed text stays with the panel for the next opening.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_panel.setNoteOpen(false); });
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        // The button's enabled state dates from the last refresh(), so the conditions are asked
        // again at the click. saveNote() itself checks the event but not blank text or staleness.
        if (m_panel.canSaveNote())
            m_panel.saveNote();
    });
    connect(&panel, &OneToOnePrepView::noteStateChanged, this, &OneToOneNoteSheet::refresh);
    connect(&sources.lifecycle, &AdaptiveLifecycle::changes, this, &OneToOneNoteSheet::refresh);
    connect(&sources.preparation, &PreparationFeatureState::changes, this, &OneToOneNoteSheet::refresh);
    refresh();
}

QString OneToOneNoteSheet::noticeText(int days)
{
    return QStringLiteral("Saved locally without sharing with your assistant. Expires after %1 days.").arg(days);
}

void OneToOneNoteSheet::refresh()
{
    const std::optional<AdaptiveWorkspace>& workspace = m_sources.lifecycle.adaptiveWorkspace();
    // Without a workspace the notice falls back to 7: "Expires after 7 days."
    m_notice->setText(noticeText(workspace ? workspace->retentionDays : 7));
    // A save that cleared the draft empties the editor too.
    if (m_editor->toPlainText() != m_panel.note()) {
        // Reached only when the texts differ, so ordinary typing keeps its cursor and undo
        // history, which setPlainText() resets. The blocker stops textChanged from sending the
        // text back to the panel and calling refresh() again.
        const QSignalBlocker quiet(m_editor);
        m_editor->setPlainText(m_panel.note());
    }
    const QString& message = m_sources.lifecycle.message();
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    const bool saving = m_panel.noteSaving();
    // While a save runs Cancel is off, and canSaveNote() is false too, so neither button acts
    // until the outcome arrives.
    m_cancel->setEnabled(!saving);
    m_save->setText(saving ? savingTitle : saveTitle);
    m_save->setAccessibleName(m_save->text());
    m_save->setEnabled(m_panel.canSaveNote());
}

} // namespace tarnwick
