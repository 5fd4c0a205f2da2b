/*
 * Keeps a text editor, a menu of saved versions and a message line in step with one
 * MorningBriefFeature. Typing is passed to the feature at once, the buttons ask it to save or
 * reset, and its signals bring text, versions and message back into the widgets. The feature holds
 * the text, while the page remembers only which version ids its menu lists. The functions that
 * show text and versions compare before they write, so repeated calls disturb neither the cursor
 * nor the menu.
 */
#include "SettingsViews/MorningPromptSettings.h"

#include "BriefViews/ReadableFailureText.h"
#include "Morning/MorningBriefFeature.h"
#include "SettingsViews/SettingsStyle.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <ranges>

namespace tarnwick {

namespace {

QPushButton* promptButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent); // owned by the parent
    button->setAccessibleName(text);
    // Inside a dialog, an auto-default button could be pressed by Enter while the focus is
    // elsewhere.
    button->setAutoDefault(false);
    return button;
}

} // namespace

MorningPromptSettings::MorningPromptSettings(MorningBriefFeature& feature, QWidget* parent)
    : BriefSettingsSection(parent), m_feature(feature)
{
    setObjectName(QStringLiteral("morningPromptSettings"));
    auto* column = new QVBoxLayout(this); // owned by the page
    column->setContentsMargins(0, 0, 0, 0);

    auto* group = new SettingsGroup(QStringLiteral("Brief instructions"), this);
    group->add(SettingsStyle::label(QStringLiteral("Adjust the focus and writing style for future morning briefs. "
                                                   "Your current saved briefs stay unchanged."),
        TextStyle::callout, SettingsStyle::secondaryText(), group));

    m_editor = new QPlainTextEdit(group); // owned by the group
    m_editor->setFixedHeight(180);
    m_editor->setAccessibleName(QStringLiteral("Morning brief editorial instructions"));
    m_editor->setFont(TimelineTypeface::systemFont(TextStyle::body));
    // Tab moves on to the buttons; the instructions need no tab characters.
    m_editor->setTabChangesFocus(true);
    group->add(m_editor);

    auto* actions = new QHBoxLayout; // owned by the group's column
    actions->setSpacing(8);
    auto* save = promptButton(QStringLiteral("Save instructions"), group);
    auto* reset = promptButton(QStringLiteral("Reset to default"), group);
    m_versions = new QToolButton(group); // owned by the group
    m_versions->setText(QStringLiteral("Previous versions"));
    m_versions->setAccessibleName(QStringLiteral("Previous versions"));
    m_versions->setPopupMode(QToolButton::InstantPopup);
    m_versions->setFocusPolicy(Qt::StrongFocus);
    m_menu = new QMenu(m_versions); // owned by the button
    m_menu->setAccessibleName(QStringLiteral("Previous versions"));
    m_versions->setMenu(m_menu);
    actions->addWidget(save, 0, Qt::AlignVCenter);
    actions->addWidget(reset, 0, Qt::AlignVCenter);
    actions->addWidget(m_versions, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    group->add(actions);

    m_message = SettingsStyle::selectableCaption(QString(), group);
    m_message->setObjectName(QStringLiteral("morningPromptMessage"));
    group->add(m_message);
    column->addWidget(group);

    // Each edit sends the whole text to the feature. If that is answered with promptTextChanged,
    // showPromptText finds equal text and stops, so the two do not loop.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_feature.setPromptText(m_editor->toPlainText()); });
    connect(save, &QPushButton::clicked, this, [this] { m_feature.savePrompt(); });
    connect(reset, &QPushButton::clicked, this, [this] { m_feature.resetPrompt(); });
    connect(&m_feature, &MorningBriefFeature::promptTextChanged, this, &MorningPromptSettings::showPromptText);
    connect(&m_feature, &MorningBriefFeature::ledgerChanged, this, &MorningPromptSettings::showVersions);
    connect(&m_feature, &MorningBriefFeature::messageChanged, this, &MorningPromptSettings::refresh);
    refresh();
}

MorningPromptSettings::~MorningPromptSettings() = default;

void MorningPromptSettings::refresh()
{
    showPromptText();
    showVersions();
    const QString& message = m_feature.message();
    showReadableFailure(*m_message, message);
    m_message->setVisible(!message.isEmpty());
}

void MorningPromptSettings::showPromptText()
{
    const QString& text = m_feature.promptText();
    // This also protects the user's typing: setPlainText clears the undo history and puts the
    // cursor at the start.
    if (m_editor->toPlainText() == text)
        return;
    const int position = m_editor->textCursor().position();
    // Without the blocker, setPlainText would emit textChanged and send the feature's own text
    // back to it as if the user had typed it.
    const QSignalBlocker quiet(m_editor);
    m_editor->setPlainText(text);
    // The old position is cut to the new length, since a position past the end is out of range: a
    // cursor at 120 lands at 80 in a text of 80 characters.
    QTextCursor cursor = m_editor->textCursor();
    cursor.setPosition(std::min(position, int(text.size())));
    m_editor->setTextCursor(cursor);
}

void MorningPromptSettings::showVersions()
{
    const std::vector<MorningPromptVersion>& prompts = m_feature.ledger().prompts;
    // Set before the early return below: with no versions at first, both id lists are empty and
    // equal, and the button must still be disabled.
    m_versions->setEnabled(!prompts.empty());
    std::vector<QUuid> newestFirst;
    newestFirst.reserve(prompts.size());
    for (const MorningPromptVersion& version : std::views::reverse(prompts))
        newestFirst.push_back(version.id);
    if (newestFirst == m_listed)
        return;
    m_listed = std::move(newestFirst);
    m_menu->clear();
    // Every handler holds its own copy of the version's text, so an entry does not depend on the
    // ledger's vector staying in place.
    for (const MorningPromptVersion& version : std::views::reverse(prompts)) {
        const QString title = QLocale().toString(version.createdAt.toDateTime().toLocalTime(), QLocale::ShortFormat);
        QAction* action = m_menu->addAction(title); // owned by the menu
        // Versions saved close together can share a short date title, while the id still tells
        // their entries apart.
        action->setData(version.id);
        // Only the editor changes; saving is the user's next step.
        connect(action, &QAction::triggered, this, [this, text = version.text] { m_feature.setPromptText(text); });
    }
}

void MorningPromptSettings::showEvent(QShowEvent* event)
{
    BriefSettingsSection::showEvent(event);
    m_feature.load();
    // Shows what the feature holds after load(), even when that emitted none of the signals
    // followed here.
    refresh();
}

} // namespace tarnwick
