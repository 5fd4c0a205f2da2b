/*
 * Offers the assistant choices in a combo box and writes the chosen one into a configuration. The
 * public constructors lead to a private one, whose draft pointer decides where a choice goes: into
 * the host's draft or, when null, into the feature. A choice runs through choose, which builds the
 * new configuration, puts it in place and then has refresh redraw the combo box and the summary
 * line from it.
 */
#include "SettingsViews/AssistantPreferencePicker.h"

#include "Briefs/BriefFeature.h"
#include "MeetingBriefs/AssistantPreference.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/WriterReadinessRecords.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tarnwick {

AssistantPreferencePicker::AssistantPreferencePicker(BriefFeature& feature, QWidget* parent)
    : AssistantPreferencePicker(feature, nullptr, parent)
{
}

AssistantPreferencePicker::AssistantPreferencePicker(BriefFeature& feature, BriefConfiguration& draft, QWidget* parent)
    : AssistantPreferencePicker(feature, &draft, parent)
{
}

AssistantPreferencePicker::AssistantPreferencePicker(BriefFeature& feature, BriefConfiguration* draft, QWidget* parent)
    : QWidget(parent),
      m_feature(feature),
      m_draft(draft)
{
    const QString title = QStringLiteral("Preferred assistant");
    auto* column = new QVBoxLayout(this); // owned by the picker
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* row = new QHBoxLayout; // owned by the column
    m_label = new QLabel(title, this);
    m_picker = new QComboBox(this);
    // Each item carries the raw text of its value: choose receives it as the tag, and refresh
    // finds the item by it.
    for (const auto& option : EnumTraits<AssistantChoice>::entries)
        m_picker->addItem(enumTitle(option.value), rawText(option.value));
    m_picker->setAccessibleName(title);
    m_label->setBuddy(m_picker);
    row->addWidget(m_label);
    row->addWidget(m_picker, 1);
    column->addLayout(row);
    m_summary = SettingsStyle::caption(QString(), this);
    column->addWidget(m_summary);

    // Only the user's choices are stored, never the refresh's own.
    connect(m_picker, &QComboBox::activated, this,
        [this](int index) { choose(m_picker->itemData(index).toString()); });
    refresh();
}

void AssistantPreferencePicker::setLabelHidden(bool hidden) { m_label->setHidden(hidden); }

const BriefConfiguration& AssistantPreferencePicker::working() const
{
    return m_draft ? *m_draft : m_feature.configuration();
}

void AssistantPreferencePicker::choose(const QString& tag)
{
    // 1-3. The working configuration with the choice.
    BriefConfiguration next = AssistantPreference::select(working(), tag);
    if (m_draft) {
        // 4. A draft changes and nothing else.
        *m_draft = std::move(next);
        // The picker is redrawn before the signal goes out, so a listener finds draft and picker
        // in agreement.
        refresh();
        Q_EMIT draftChanged();
        return;
    }
    // 5. Live: stored, and for automatic ordering the installed assistants looked at again.
    m_feature.setConfiguration(std::move(next));
    // The choice is stored first, so discovery starts with automatic ordering already in the
    // configuration.
    if (tag == rawText(AssistantChoice::automatic))
        m_feature.discoverAssistants(Instant::now());
    refresh();
}

void AssistantPreferencePicker::refresh()
{
    const BriefConfiguration& configuration = working();
    {
        // "none" matches no option: nothing is shown as chosen.
        const QSignalBlocker quiet(m_picker);
        // findData gives -1 for a tag that is not in the list, and setting index -1 clears the
        // combo box.
        const int index = m_picker->findData(AssistantPreference::selection(configuration));
        if (m_picker->currentIndex() != index)
            m_picker->setCurrentIndex(index);
    }
    const bool automatic = configuration.automaticAssistantPriority;
    if (automatic) {
        const QString summary = AssistantPreference::summary(configuration, writerReadinessRecords(m_feature));
        if (m_summary->text() != summary)
            m_summary->setText(summary);
    }
    // isHidden reads the label's own flag, not whether its window is on screen, so this also works
    // before the page is shown. Equal values mean a mismatch: hidden while automatic, or shown
    // while not.
    if (m_summary->isHidden() == automatic)
        m_summary->setVisible(automatic);
}

} // namespace tarnwick
