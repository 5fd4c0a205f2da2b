/*
 * Edits the two morning model IDs in the brief configuration, one row for Claude and one for
 * Codex. A row keeps its mode and its typed text to itself until apply() passes a valid ID to
 * store(); going back to the runtime default clears the stored ID straight away. Each action ends
 * in refresh(), which works out visibility, the Apply button and the warning from the mode, the
 * field and the configuration, without changing the mode or the text. rebuildFromStored() resets
 * both from the configuration, at construction and whenever the view is shown.
 */
#include "SettingsViews/MorningModelSettings.h"

#include "BriefViews/BriefChromeColors.h"
#include "Briefs/BriefFeature.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "SettingsViews/SettingsStyle.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Any writer other than claude counts as Codex here and in row(), storedID() and store(), so the
// four tests have to change together.
QString morningModelTitle(BriefWriter writer)
{
    return writer == BriefWriter::claude ? QStringLiteral("Claude model") : QStringLiteral("Codex model");
}

} // namespace

MorningModelSettings::MorningModelSettings(BriefFeature& feature, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this); // owned by the view
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The order is fixed by row(), which takes index 0 for claude and 1 for the other.
    m_rows = {new MorningModelRow(feature, BriefWriter::claude, this), new MorningModelRow(feature, BriefWriter::codex, this)};
    for (MorningModelRow* row : m_rows)
        column->addWidget(row);
    column->addWidget(SettingsStyle::caption(
        QStringLiteral("Applies to morning research, writing and review. Your preferred assistant stays the same. "
                       "Runtime default uses the reviewed profile’s model when configured; otherwise the assistant "
                       "chooses. Custom models must be available through your existing login."),
        this));
    for (MorningModelRow* row : m_rows)
        row->rebuildFromStored();
}

MorningModelSettings::~MorningModelSettings() = default;

MorningModelRow& MorningModelSettings::row(BriefWriter writer)
{
    return *m_rows[writer == BriefWriter::claude ? 0 : 1];
}

void MorningModelSettings::refresh()
{
    for (MorningModelRow* row : m_rows)
        row->refresh();
}

void MorningModelSettings::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    for (MorningModelRow* row : m_rows)
        row->rebuildFromStored();
}

// Builds the widgets but does not call refresh(), so the picker, note, custom row and warning are
// not yet in step; the creator has to call rebuildFromStored() afterwards.
MorningModelRow::MorningModelRow(BriefFeature& feature, BriefWriter writer, QWidget* parent)
    : QWidget(parent), m_feature(feature), m_writer(writer)
{
    const QString title = morningModelTitle(writer);
    auto* column = new QVBoxLayout(this); // owned by the row
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // 1. The picker, found by screen readers through its label.
    auto* pickerRow = new QHBoxLayout; // owned by the row's column
    auto* label = SettingsStyle::body(title, this);
    label->setWordWrap(false);
    m_picker = new QComboBox(this);
    // The item data carries the mode for setCustom(), while refresh() selects by position, so the
    // default must stay at index 0 and the custom entry at 1.
    m_picker->addItem(QStringLiteral("Runtime default"), false);
    m_picker->addItem(QStringLiteral("Custom model ID"), true);
    m_picker->setAccessibleName(title);
    label->setBuddy(m_picker);
    pickerRow->addWidget(label);
    pickerRow->addWidget(m_picker);
    pickerRow->addStretch(1);
    column->addLayout(pickerRow);

    // 2. What the runtime default uses.
    m_note = SettingsStyle::caption(QString(), this);
    column->addWidget(m_note);

    // 3. The ID and its "Apply".
    m_customRow = new QWidget(this);
    auto* customRow = new QHBoxLayout(m_customRow); // owned by its widget
    customRow->setContentsMargins(0, 0, 0, 0);
    m_field = new QLineEdit(m_customRow);
    m_field->setPlaceholderText(QStringLiteral("Model ID from your assistant"));
    m_field->setAccessibleName(title + QStringLiteral(" ID"));
    m_apply = new QPushButton(QStringLiteral("Apply"), m_customRow);
    m_apply->setAccessibleName(QStringLiteral("Apply"));
    m_apply->setAutoDefault(false);
    customRow->addWidget(m_field, 1);
    customRow->addWidget(m_apply);
    column->addWidget(m_customRow);

    // 4. The rule, in orange, while the typed text breaks it.
    m_warning = new QLabel(QStringLiteral("Use a model ID up to 128 characters, with letters, numbers, periods, hyphens, "
                                          "underscores, colons or slashes."),
        this);
    m_warning->setTextFormat(Qt::PlainText);
    m_warning->setWordWrap(true);
    m_warning->setFont(TimelineTypeface::systemFont(TextStyle::caption));
    QPalette orange = m_warning->palette();
    orange.setColor(QPalette::WindowText, BriefChromeColors::orange(SettingsStyle::windowPalette()));
    m_warning->setPalette(orange);
    column->addWidget(m_warning);

    // activated comes from the user's choice and not from setCurrentIndex, and textEdited likewise
    // skips setText and clear, so refreshing or rebuilding the row does not run these handlers.
    connect(m_picker, &QComboBox::activated, this, [this](int index) { setCustom(m_picker->itemData(index).toBool()); });
    connect(m_field, &QLineEdit::textEdited, this, &MorningModelRow::refresh);
    connect(m_field, &QLineEdit::returnPressed, this, &MorningModelRow::apply);
    connect(m_apply, &QPushButton::clicked, this, &MorningModelRow::apply);
}

// Returns a reference into the feature's current configuration, so it is read anew at each use and
// not held across store().
const QString& MorningModelRow::storedID() const
{
    const BriefConfiguration& configuration = m_feature.configuration();
    return m_writer == BriefWriter::claude ? configuration.morningClaudeModel : configuration.morningCodexModel;
}

void MorningModelRow::store(const QString& id)
{
    // The whole configuration is copied and handed back, so the other assistant's ID and the
    // remaining fields survive.
    BriefConfiguration next = m_feature.configuration();
    (m_writer == BriefWriter::claude ? next.morningClaudeModel : next.morningCodexModel) = id;
    m_feature.setConfiguration(std::move(next));
}

void MorningModelRow::rebuildFromStored()
{
    // 1. The field holds the stored ID. 2. Custom exactly when there is one.
    m_field->setText(storedID());
    m_custom = !storedID().isEmpty();
    refresh();
}

void MorningModelRow::setCustom(bool custom)
{
    // 1. The mode.
    m_custom = custom;
    // 2. The runtime default erases the stored ID at once, the typed text too.
    if (!custom) {
        if (!storedID().isEmpty())
            store(QString());
        m_field->clear();
    }
    refresh();
}

// Return reaches this even while the Apply button is disabled, so validity and change are checked
// again here. With "abc" stored, typing " abc " stores nothing, while " abd " stores "abd" and
// leaves the spaces in the field.
void MorningModelRow::apply()
{
    // 1. Spaces and line breaks around the ID are not part of it.
    const QString trimmed = m_field->text().trimmed();
    // 2. Only a valid ID is stored; the field keeps the text as typed.
    if (BriefConfiguration::validModelIdentifier(trimmed) && trimmed != storedID())
        store(trimmed);
    refresh();
}

void MorningModelRow::refresh()
{
    {
        // Silences currentIndexChanged for outside listeners of picker(); the inner braces end the
        // block right after the index is set.
        const QSignalBlocker quiet(m_picker);
        m_picker->setCurrentIndex(m_custom ? 1 : 0);
    }
    const std::optional<QString> resolved = m_feature.writerModel(m_writer);
    SettingsStyle::setText(*m_note, resolved
            ? QStringLiteral("Selected by your reviewed profile: ") + *resolved
            : QStringLiteral("Chosen by the assistant at runtime; no model ID is configured in Pellmoor."));
    m_note->setVisible(!m_custom);
    m_customRow->setVisible(m_custom);
    const QString trimmed = m_field->text().trimmed();
    const bool valid = BriefConfiguration::validModelIdentifier(trimmed);
    m_apply->setEnabled(valid && trimmed != storedID());
    // An empty field shows no warning, so choosing custom mode does not open with a complaint.
    m_warning->setVisible(m_custom && !m_field->text().isEmpty() && !valid);
}

} // namespace tarnwick
