/*
 * Builds the settings section that picks an assistant and configures the work folder, executable
 * and reviewed sources it prepares from. Edits collect in m_draft, which loadDraft fills from the
 * selected assistant's profile and saveDraft hands to the agent lifecycle. Files and folders
 * chosen in the panels are checked on the way there, and most refusals are told as the agent
 * stage. refresh copies settings, draft and model state into the widgets, and runs again when the
 * assistant state reports changes. Profiles must be loaded before the draft, and the widgets must
 * exist before the first refresh.
 */
#include "SettingsViews/AgentPrepSettings.h"

#include "AppModel/AppModel.h"
#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AppModel/AgentFeatures.h"
#include "AppModel/PreparationLifecycle.h"
#include "AssistantRuntimes/ContextProfileStore.h"
#include "AssistantRuntimes/ReviewedInventoryFile.h"
#include "AssistantRuntimes/RuntimeDiscovery.h"
#include "AssistantRuntimes/ToolPolicyCompiler.h"
#include "AssistantRuntimes/WorkFolderTrust.h"
#include "BriefViews/BriefChromeColors.h"
#include "Briefs/AgentContextCheck.h"
#include "Briefs/AgentLifecycle.h"
#include "Briefs/BriefFeatureControl.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "OnDevice/MeetingIntelligence.h"
#include "SettingsViews/AdaptivePrepSettings.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/SettingsSwitch.h"
#include "Support/AppStorageNamespace.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <unistd.h>

namespace tarnwick {

namespace {

// The stage bookmarkInto sets for a work folder or an executable. A runtime home is accepted
// without a bookmark and does not use it.
const QString notBookmarked = QStringLiteral("The selection could not be bookmarked. Choose it again.");

QPushButton* button(const QString& title, QWidget* parent)
{
    auto* made = new QPushButton(title, parent); // owned by `parent`
    made->setAccessibleName(title);
    made->setFocusPolicy(Qt::StrongFocus);
    return made;
}

// A text field under its label, which names it for screen readers.
QLineEdit* labelledField(const QString& title, QVBoxLayout& column, QWidget* parent)
{
    // The title serves as label, accessible name and placeholder, so an empty field still tells
    // what belongs in it. The column only places the two widgets; `parent` owns them.
    QLabel* label = SettingsStyle::body(title, parent);
    auto* field = new QLineEdit(parent); // owned by `parent`
    field->setAccessibleName(title);
    field->setPlaceholderText(title);
    label->setBuddy(field);
    column.addWidget(label);
    column.addWidget(field);
    return field;
}

void setTextIfChanged(QLineEdit& field, const QString& text)
{
    // QLineEdit::setText moves the cursor to the end and clears the undo history. refresh can run
    // while the user is typing, so a field that already holds the text must be left alone.
    if (field.text() != text)
        field.setText(text);
}

void setColour(QLabel& label, const QColor& colour)
{
    // refresh calls this on each run, so an equal colour returns before a palette is built and set
    // again. Starting from the label's own palette keeps its other roles as they are.
    if (label.palette().color(QPalette::WindowText) == colour)
        return;
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

// The rows show just the name: "/srv/plans/week" becomes "week". The draft keeps the full path.
QString lastComponent(const QString& path) { return QFileInfo(path).fileName(); }

} // namespace

AgentPrepSettings::AgentPrepSettings(AppModel& model, BriefSettingsServices services, QWidget* parent)
    : BriefSettingsSection(parent),
      m_model(model),
      m_services(std::move(services))
{
    auto* column = new QVBoxLayout(this); // owned by the pane
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    // Adaptive preparation governs meetings while next-three briefs are off.
    m_adaptive = new AdaptivePrepSettings(model.settingsPersistence(), model.adaptiveLifecycle(), model.adaptiveFeatures(),
        [&model](QWidget& host) { return AdaptiveSheetBinding::recipeEditor(host, model); }, this);
    column->addWidget(m_adaptive);

    // The assistant picker: its options in a fixed order, by raw value.
    auto* pickerRow = new QHBoxLayout; // owned by the column
    const QString pickerTitle = QStringLiteral("Assistant");
    auto* pickerLabel = new QLabel(pickerTitle, this);
    m_assistant = new QComboBox(this);
    // The raw text travels with each item as its data. chooseAssistant and refresh find the
    // assistant through it, so neither depends on the title shown or on the item's position.
    for (const PrepAssistant option : {PrepAssistant::codex, PrepAssistant::claude})
        m_assistant->addItem(enumTitle(option), rawText(option));
    m_assistant->setAccessibleName(pickerTitle);
    pickerLabel->setBuddy(m_assistant);
    pickerRow->addWidget(pickerLabel);
    pickerRow->addWidget(m_assistant, 1);
    column->addLayout(pickerRow);

    m_demo = SettingsStyle::caption(
        QStringLiteral("Synthetic work context · 1 observed source, 1 unavailable source. No provider calls."), this);
    column->addWidget(m_demo);
    // One widget holds the whole block, so that refresh can swap it with the demo caption: exactly
    // one of the two is set visible.
    m_workContext = makeWorkContext();
    column->addWidget(m_workContext);

    // Background preparation, which only the legacy preparation offers.
    m_background = new QWidget(this);
    auto* background = new QVBoxLayout(m_background); // owned by the row
    background->setContentsMargins(0, 0, 0, 0);
    m_backgroundSwitch = new SettingsSwitch(
        QStringLiteral("Prepare next two meetings in background"), SettingsSwitch::Title::visible, m_background);
    background->addWidget(m_backgroundSwitch);
    background->addWidget(SettingsStyle::caption(
        QStringLiteral("Opt-in after setup and sharing consent. Runs one at a time; Refresh preparation retrieves "
                       "current context again. Local orchestration can contact your AI provider and work services; "
                       "usage limits or charges apply."),
        m_background));
    column->addWidget(m_background);

    m_stage = SettingsStyle::selectableCaption(QString(), this);
    column->addWidget(m_stage);
    m_onDevice = SettingsStyle::caption(QString(), this);
    column->addWidget(m_onDevice);

    m_legacyButtons = new QWidget(this);
    auto* legacy = new QHBoxLayout(m_legacyButtons); // owned by the row
    legacy->setContentsMargins(0, 0, 0, 0);
    QPushButton* suggestions = button(QStringLiteral("Open topic-library suggestions"), m_legacyButtons);
    QPushButton* clear = button(QStringLiteral("Clear meeting prep"), m_legacyButtons);
    legacy->addWidget(suggestions);
    legacy->addWidget(clear);
    legacy->addStretch(1);
    column->addWidget(m_legacyButtons);

    // Only the user's choice resets preparation, never the pane's own display.
    connect(m_assistant, &QComboBox::activated, this, &AgentPrepSettings::chooseAssistant);
    // QCheckBox::toggled also fires when code changes the box, not just on a click. That is why
    // refresh goes through setCheckedQuietly here: displaying a stored value must not count as the
    // user's choice.
    connect(m_backgroundSwitch, &QCheckBox::toggled, this, [this](bool on) { m_model.agentLifecycle().setBackgroundPreparation(on); });
    connect(suggestions, &QPushButton::clicked, this, &AgentPrepSettings::openTopicLibrarySuggestions);
    connect(clear, &QPushButton::clicked, this, &AgentPrepSettings::clearMeetingPrep);
    // The stage, the failure and the stored profiles are the agent state's.
    connect(&m_model.assistantState(), &AgentFeatureState::changes, this, &AgentPrepSettings::refresh);
    // Must come last, because refresh dereferences the widgets made above. The draft is still as
    // it was constructed; showEvent brings in the stored profile.
    refresh();
}

// Creates the rows and connects their buttons but shows no values yet: the labels start empty and
// the first refresh fills them from the draft. The caller adds the returned block to the pane's
// column.
QWidget* AgentPrepSettings::makeWorkContext()
{
    auto* block = new QWidget(this); // owned by the pane
    auto* column = new QVBoxLayout(block); // owned by the block
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* folderRow = new QHBoxLayout; // owned by the column
    const QString folderTitle = QStringLiteral("Work context");
    auto* folderLabel = SettingsStyle::body(folderTitle, block);
    // Read as its text: a name of its own would hide the folder from a screen reader.
    m_workFolder = SettingsStyle::body(QString(), block);
    folderRow->addWidget(folderLabel);
    folderRow->addStretch(1);
    folderRow->addWidget(m_workFolder);
    column->addLayout(folderRow);

    QPushButton* chooseFolder = button(QStringLiteral("Choose work folder…"), block);
    column->addWidget(chooseFolder, 0, Qt::AlignLeft);

    auto* checks = new QHBoxLayout; // owned by the column
    m_checkConnection = button(QStringLiteral("Check connection"), block);
    m_checkWorkContext = button(QStringLiteral("Check work context…"), block);
    checks->addStretch(1);
    checks->addWidget(m_checkConnection);
    checks->addWidget(m_checkWorkContext);
    checks->addStretch(1);
    column->addLayout(checks);

    QPushButton* review = button(QStringLiteral("Review access…"), block);
    column->addWidget(review, 0, Qt::AlignLeft);
    m_readiness = SettingsStyle::caption(QString(), block);
    column->addWidget(m_readiness);
    column->addWidget(makeConnectionConfiguration(block));

    m_unavailable = SettingsStyle::caption(QStringLiteral("Local assistant support is unavailable in this build."), block);
    setColour(*m_unavailable, BriefChromeColors::orange(SettingsStyle::windowPalette()));
    column->addWidget(m_unavailable);
    // Why, and what would change it: a package decides once; a development
    // build takes the switch at start.
    m_unavailableWhy = SettingsStyle::selectableCaption(BuildIdentity::compiled().identifier
            ? QStringLiteral("This package was built without work-folder preparation by the installed assistants. Meeting "
                             "briefs still use them while sharing is on.")
            : QStringLiteral("A development build prepares from a work folder with the installed assistants only when "
                             "started with --local-agent-development. Meeting briefs use them without it while sharing is on."),
        block);
    m_unavailableWhy->setWordWrap(true);
    column->addWidget(m_unavailableWhy);
    m_claudeNote = SettingsStyle::caption(
        QStringLiteral("Use the installed assistant’s existing login. Connected sources still require an exact "
                       "read-only inventory and compatibility checks."),
        block);
    column->addWidget(m_claudeNote);

    // True asks for a work folder. The button in the connection group passes false to the same
    // method and gets an executable file.
    connect(chooseFolder, &QPushButton::clicked, this, [this] { chooseLocation(true); });
    // A check always runs on the profile as edited: saved first.
    connect(m_checkConnection, &QPushButton::clicked, this, [this] {
        saveDraft();
        checkConnection(false);
    });
    connect(m_checkWorkContext, &QPushButton::clicked, this, [this] {
        saveDraft();
        checkConnection(true);
    });
    connect(review, &QPushButton::clicked, this, &AgentPrepSettings::showApprovedAccess);
    return block;
}

// The text fields and the draft feed each other without a loop: typing emits textEdited, which
// writes m_draft, and refresh writes m_draft back with setText, which does not emit textEdited.
// Connecting textChanged instead would also react to refresh.
QWidget* AgentPrepSettings::makeConnectionConfiguration(QWidget* parent)
{
    auto* group = new SettingsGroup(QStringLiteral("Connection configuration"), parent); // owned by `parent`
    QVBoxLayout& column = group->content();
    column.setSpacing(8);
    // Adds 8 to the top margin and keeps the other three: margins of 0, 4, 0, 0 would become 0,
    // 12, 0, 0.
    column.setContentsMargins(column.contentsMargins() + QMargins(0, 8, 0, 0));

    m_executable = SettingsStyle::caption(QString(), group);
    column.addWidget(m_executable);
    QPushButton* chooseExecutable = button(QStringLiteral("Choose executable…"), group);
    column.addWidget(chooseExecutable, 0, Qt::AlignLeft);
    m_modelField = labelledField(QStringLiteral("Model (empty uses runtime default)"), column, group);
    m_account = labelledField(QStringLiteral("Confirmed account label"), column, group);
    m_nativeProfile = labelledField(QStringLiteral("Native profile name (Codex only)"), column, group);
    QPushButton* runtimeHome = button(QStringLiteral("Choose existing runtime home…"), group);
    column.addWidget(runtimeHome, 0, Qt::AlignLeft);
    QPushButton* import = button(QStringLiteral("Import reviewed source inventory…"), group);
    column.addWidget(import, 0, Qt::AlignLeft);
    column.addWidget(SettingsStyle::caption(
        QStringLiteral("Exact read tools, schema fingerprints and read-only upstream authorization must be reviewed. "
                       "Unsupported managed/plugin scopes and inherited broad allows stop preparation. Recheck after "
                       "sign-in/account changes."),
        group));
    QPushButton* reset = button(QStringLiteral("Reset connection"), group);
    column.addWidget(reset, 0, Qt::AlignLeft);

    connect(chooseExecutable, &QPushButton::clicked, this, [this] { chooseLocation(false); });
    // The fields edit the draft as typed; the model and account are stored
    // when submitted, the native profile by the next save.
    connect(m_modelField, &QLineEdit::textEdited, this, [this](const QString& text) { m_draft.model = text; });
    connect(m_modelField, &QLineEdit::returnPressed, this, &AgentPrepSettings::saveDraft);
    connect(m_account, &QLineEdit::textEdited, this, [this](const QString& text) { m_draft.accountBinding = text; });
    connect(m_account, &QLineEdit::returnPressed, this, &AgentPrepSettings::saveDraft);
    connect(m_nativeProfile, &QLineEdit::textEdited, this, [this](const QString& text) {
        // An empty field means no native profile, stored as nullopt and not as an empty name.
        // refresh does the reverse and shows nullopt as empty text.
        m_draft.nativeProfile = text.isEmpty() ? std::nullopt : std::optional(text);
    });
    connect(runtimeHome, &QPushButton::clicked, this, &AgentPrepSettings::chooseRuntimeHome);
    connect(import, &QPushButton::clicked, this, &AgentPrepSettings::importReviewedInventory);
    connect(reset, &QPushButton::clicked, this, &AgentPrepSettings::resetConnection);
    return group;
}

// The profiles must be loaded before loadDraft asks for the selected one. Each show starts the
// draft afresh from the stored profile, so text that was typed but not saved is replaced.
void AgentPrepSettings::showEvent(QShowEvent* event)
{
    BriefSettingsSection::showEvent(event);
    m_model.agentLifecycle().loadProfilesIfNeeded();
    loadDraft();
}

void AgentPrepSettings::loadDraft()
{
    // With no stored profile the draft starts from a default one. Its provider need not match the
    // picker, so the next line sets it from the settings in both cases.
    m_draft = m_model.agentLifecycle().selectedProfile().value_or(ContextProfile());
    m_draft.provider = m_model.settings().prepAssistant;
    refresh();
}

// The single way a draft gets stored. An earlier check no longer vouches for an edited profile, so
// its time is cleared and the readiness goes back to runtimeReady before the save; a check that
// follows starts from there.
void AgentPrepSettings::saveDraft()
{
    m_draft.checkedAt = std::nullopt;
    m_draft.readiness = ContextReadiness::runtimeReady;
    m_model.agentLifecycle().saveProfile(m_draft);
    refresh();
}

void AgentPrepSettings::chooseAssistant(int index)
{
    // QComboBox::activated also fires when the user picks the item already selected. Without the
    // comparison below, that would reset the preparation although nothing had changed.
    const auto chosen = enumFromRaw<PrepAssistant>(m_assistant->itemData(index).toString().toStdString());
    if (!chosen || *chosen == m_model.settings().prepAssistant)
        return;
    // The order matters: the new assistant must be in the settings before loadDraft runs, since
    // loadDraft takes the draft's provider from there. The preparation made under the previous
    // assistant is reset in between.
    Settings next = m_model.settings();
    next.prepAssistant = *chosen;
    m_model.setSettings(next);
    m_model.agentLifecycle().resetPreparation();
    loadDraft();
}

// Returns the text to show when the file can't be used, or nullopt when it passes. A failed
// configuration check adds its own reason after the general message; a file that merely lacks
// execute permission gets the general message alone.
std::optional<QString> AgentPrepSettings::executableRefusal(const QString& path)
{
    if (const auto checked = BriefConfiguration::checkExecutable(path); !checked)
        return message(AgentPrepFailure::missingExecutable) + QLatin1Char(' ') + checked.error();
    // access asks the system about this process's real user, which covers owner, group and other
    // permissions in one call. encodeName turns the path into the bytes the file system expects.
    if (::access(QFile::encodeName(path).constData(), X_OK) != 0)
        return message(AgentPrepFailure::missingExecutable);
    return std::nullopt;
}

// Writes `field` only after the bookmark was made, so a failure leaves its previous value, sets
// the stage and returns false. Callers must then stop before saveDraft.
bool AgentPrepSettings::bookmarkInto(std::optional<QByteArray>& field, const QString& path)
{
    auto bookmark = ContextProfileStore::bookmark(path);
    if (!bookmark) {
        m_model.assistantState().setAgentStage(notBookmarked);
        return false;
    }
    field = std::move(*bookmark);
    return true;
}

// An empty path counts as a cancel, like no path at all. True leads to the work folder, false to
// the executable.
void AgentPrepSettings::chooseLocation(bool directory)
{
    // 1. The panel; a cancel changes nothing.
    const auto chosen = directory ? m_services.chooseDirectory(this) : m_services.chooseFile(this);
    if (!chosen || chosen->isEmpty())
        return;
    if (directory)
        chooseWorkFolder(*chosen);
    else
        chooseExecutable(*chosen);
    // Runs after a refusal as well, where saveDraft and its own refresh were not reached.
    refresh();
}

void AgentPrepSettings::chooseExecutable(const QString& path)
{
    // 1. Only a file this account may run, that no other account can change.
    if (const auto refusal = executableRefusal(path)) {
        m_model.assistantState().setAgentStage(*refusal);
        return;
    }
    // 2-3. The path and its bookmark.
    m_draft.executable = path;
    if (!bookmarkInto(m_draft.executableBookmark, path))
        return;
    // 4. Stored.
    saveDraft();
}

void AgentPrepSettings::chooseWorkFolder(const QString& path)
{
    // 1. A folder another account can change could plant hooks: refused before trust is asked.
    if (!WorkFolderTrust::onlyOwnerCanChange(path)) {
        m_model.assistantState().setAgentStage(WorkFolderTrust::refusedStage);
        return;
    }
    // 2. The user trusts it, or nothing changes.
    const bool trusted = m_services.confirm(this, QStringLiteral("Trust this assistant work folder?"),
        QStringLiteral("The selected runtime can load instructions, memory, hooks and connector processes from this "
                       "folder and inherited configuration. Hooks run trusted local code; the model’s read-only tool "
                       "policy does not sandbox them. This is not access to every ChatGPT or Claude conversation."),
        QStringLiteral("Trust selected folder"));
    if (!trusted)
        return;
    // 3. The folder, its bookmark and the moment of trust.
    m_draft.workDirectory = path;
    if (!bookmarkInto(m_draft.workBookmark, path))
        return;
    // Taken from the model's clock, and only after the user confirmed, so the time in the profile
    // marks a consent to this folder. Choosing another folder asks again and replaces it.
    m_draft.trustAcknowledgedAt = m_model.clock().now();
    // 4. Without an executable, the installed one when it passes the same test as a chosen one.
    if (m_draft.executable.isEmpty()) {
        // Runs only while no executable is set, so one the user chose is not replaced. The search
        // is for the draft's provider: with Claude selected it looks for Claude's executable.
        const auto found = RuntimeDiscovery::findExecutable(m_draft.provider, RuntimeDiscovery::defaultHome(),
            RuntimeDiscovery::defaultEnvironment(), RuntimeDiscovery::defaultIsExecutable, m_services.agentMachineFolders);
        // Nothing found, or a file that fails the test, is no error here: the folder is still
        // saved without an executable, and the user can choose one in the connection group.
        if (found && !executableRefusal(*found)) {
            m_draft.executable = *found;
            if (!bookmarkInto(m_draft.executableBookmark, *found))
                return;
        }
    }
    // 5. Stored.
    saveDraft();
}

void AgentPrepSettings::chooseRuntimeHome()
{
    const auto chosen = m_services.chooseDirectory(this);
    if (!chosen || chosen->isEmpty())
        return;
    m_draft.runtimeHome = *chosen;
    // A home without a bookmark is still kept; the runtime resolves it by path.
    auto bookmark = ContextProfileStore::bookmark(*chosen);
    // A failed bookmark must clear the field. Keeping the old value would pair the new path with a
    // bookmark of the previous home.
    m_draft.runtimeHomeBookmark = bookmark ? std::optional(std::move(*bookmark)) : std::nullopt;
    saveDraft();
}

// Only informs: it reads the draft's sources and changes nothing. A source "docs" with the tools
// "get" and "list" gives the line "docs: get, list" and below it the allowed link hosts. Sources
// are separated by a blank line, and with none reviewed the text explains how to import them.
void AgentPrepSettings::showApprovedAccess()
{
    QStringList paragraphs;
    for (const SourcePolicy& source : m_draft.sources)
        paragraphs << source.sourceID + QStringLiteral(": ") + source.exactTools.join(QStringLiteral(", "))
                + QStringLiteral("\nAllowed link hosts: ") + source.approvedHosts.join(QStringLiteral(", "));
    const QString informative = paragraphs.isEmpty()
        ? QStringLiteral("No source inventory is reviewed. Import a non-secret reviewed profile using Connection "
                         "configuration. Tools named search are not inherently safe: exact methods, full inventory, "
                         "schema fingerprints and upstream read-only authorization are required. No credentials are "
                         "imported.")
        : paragraphs.join(QStringLiteral("\n\n"));
    m_services.inform(this, QStringLiteral("Approved access"), informative);
}

void AgentPrepSettings::importReviewedInventory()
{
    // 1. The file; a cancel changes nothing.
    const auto chosen = m_services.chooseFile(this);
    if (!chosen || chosen->isEmpty())
        return;
    // 2-3. Read within the limit and decoded; a refusal changes nothing else.
    const auto loaded = ReviewedInventoryFile::load(*chosen);
    // A file that can't be loaded ends the import before the user is asked, with the reason as the
    // stage. Sources admitted earlier stay in the draft.
    if (!loaded) {
        m_model.assistantState().setAgentStage(ReviewedInventoryFile::message(loaded.error()));
        return;
    }
    // 4. The user admits it, or nothing changes.
    const QString informative =
        QStringLiteral("This profile lists %1 sources and %2 exact methods. You must have reviewed actual read "
                       "semantics, current schemas, upstream read-only authorization and all inherited native "
                       "configuration. App policy does not trust tool names/hints alone. No runtime configuration is "
                       "changed.")
            .arg(loaded->sources.size())
            .arg(loaded->methodCount());
    // The text carries the counts of what is about to be admitted: an inventory of 2 sources with
    // 5 methods reads "lists 2 sources and 5 exact methods". The draft is not written until the
    // user agrees.
    if (!m_services.confirm(this, QStringLiteral("Admit this reviewed source inventory?"), informative,
            QStringLiteral("Use reviewed inventory")))
        return;
    // 5-6. Replaces the previous review whole, and stored.
    m_draft.sources = loaded->sources;
    // Sources, inventory and the reviewed mark belong together and are set in one go. The mark
    // rests on the confirmation just given, so it must not be set on a path that skips the
    // question.
    m_draft.reviewInventory = loaded->inventory;
    m_draft.configurationScopesReviewed = true;
    saveDraft();
    // 7. Whether it would compile as an API profile; the admitted inventory stays either way.
    ContextProfile trial = m_draft;
    // Set on a copy, so the trial's mode never reaches the draft or the stored profile. Only
    // success or failure of the compilation counts; the result itself is dropped.
    trial.authMode = QStringLiteral("api");
    if (!ToolPolicyCompiler::compile(trial))
        m_model.assistantState().setAgentStage(QStringLiteral("This policy needs more review or a confirmed account label."));
}

// Removes one assistant's profile by keeping the rest: with profiles for Codex and Claude and
// Codex selected, `kept` holds just Claude's.
void AgentPrepSettings::resetConnection()
{
    // 1-2. The selected assistant's profile goes; the other assistant's stays stored.
    const PrepAssistant selected = m_model.settings().prepAssistant;
    std::vector<ContextProfile> kept;
    for (const ContextProfile& profile : m_model.assistantState().agentProfiles())
        if (profile.provider != selected)
            kept.push_back(profile);
    m_model.assistantState().setAgentProfiles(kept);
    // The model's list is replaced first, then the same list is written out. Without a save
    // function the removal stays in memory.
    if (const auto& save = m_model.agentServices().saveProfiles)
        save(kept);
    // 3-4. Preparation under it ends and a new draft starts.
    m_model.agentLifecycle().resetPreparation();
    // Needed after the removal: m_draft still holds the old connection, and the next saveDraft
    // would store it again.
    loadDraft();
}

void AgentPrepSettings::openTopicLibrarySuggestions()
{
    // 1. The next meeting, else the first eligible one, else nothing.
    const std::vector<Event>& eligible = m_model.eligibleEvents();
    // `eligible` refers to the model's own list, while `upcoming` is a local one. `event` may
    // point into either: with nothing upcoming it is the first eligible event, and with both lists
    // empty it is null and the method ends.
    const std::vector<Event> upcoming = TimelineEngine::next(eligible, m_model.currentDate());
    const Event* event = !upcoming.empty() ? &upcoming.front() : !eligible.empty() ? &eligible.front() : nullptr;
    if (!event)
        return;
    // 2-3. The calendar and topic-library preparation, without an agent brief.
    const Event chosen = *event;
    // The event was copied above because `event` may point into the model's list, which the calls
    // from here on could change. The agent brief is cleared first, so an earlier one does not stay
    // beside the new preparation.
    m_model.assistantState().setAgentBrief(std::nullopt);
    m_model.preparationLifecycle().prepare(chosen, false);
}

// Ends the running preparation before the local copies are cleared, so the work being stopped
// comes first and the clearing second.
void AgentPrepSettings::clearMeetingPrep()
{
    m_model.agentLifecycle().resetPreparation();
    m_model.preparationLifecycle().clearLocalCopies();
    // Set last, so that this message is what the pane shows, whatever stage the two calls before
    // it left behind.
    m_model.assistantState().setAgentStage(
        QStringLiteral("Cleared Pellmoor Calendar’s copies only. Assistant-owned histories/memory are unchanged."));
}

// False checks the connection alone, true the work context. Nothing is returned: what the check
// publishes in the assistant state reaches the pane through the changes signal and refresh.
void AgentPrepSettings::checkConnection(bool workContext) { m_model.agentFeatures().contextCheck().start(workContext); }

// Brings the widgets in line with the settings, the draft and the model. It runs from the
// assistant state's own changes signal, so it must only read the model: a write from here could
// emit the signal again and call refresh without end.
void AgentPrepSettings::refresh()
{
    const Settings& settings = m_model.settings();
    // The older preparation is offered only while the brief feature is off. This one flag shows or
    // hides the adaptive block, the background switch and the two buttons at the bottom together.
    const bool legacy = !m_model.briefFeature().enabled();
    const bool demo = m_model.demo();
    {
        // Keeps the combo box silent while its selection is corrected, so the display can't pass
        // for a choice. It holds to the end of this block only.
        const QSignalBlocker quiet(m_assistant);
        // findData gives -1 when no item carries the stored value, and the picker then shows no
        // selection.
        const int index = m_assistant->findData(rawText(settings.prepAssistant));
        if (m_assistant->currentIndex() != index)
            m_assistant->setCurrentIndex(index);
    }
    m_demo->setVisible(demo);
    m_workContext->setVisible(!demo);

    // The work-context block, from the draft; readiness from the stored profile.
    SettingsStyle::setText(*m_workFolder,
        m_draft.workDirectory.isEmpty() ? QStringLiteral("Not selected") : lastComponent(m_draft.workDirectory));
    // A check needs both a work folder in the draft and a build that allows local agents. With
    // either missing, both buttons are greyed out.
    const bool checkable = !m_draft.workDirectory.isEmpty() && m_model.localAgentsAllowed();
    m_checkConnection->setEnabled(checkable);
    m_checkWorkContext->setEnabled(checkable);
    const auto stored = m_model.agentLifecycle().selectedProfile();
    // The label tells a missing profile from one that exists but is not ready: "Not configured"
    // appears only when nothing is stored for the selected assistant.
    SettingsStyle::setText(*m_readiness, stored ? rawText(stored->readiness) : QStringLiteral("Not configured"));
    SettingsStyle::setText(*m_executable,
        m_draft.executable.isEmpty() ? QStringLiteral("Executable not selected") : lastComponent(m_draft.executable));
    setTextIfChanged(*m_modelField, m_draft.model);
    setTextIfChanged(*m_account, m_draft.accountBinding);
    setTextIfChanged(*m_nativeProfile, m_draft.nativeProfile.value_or(QString()));
    // The field stays visible but locked for Claude, as its label limits it to Codex. Its text is
    // not cleared.
    m_nativeProfile->setEnabled(m_draft.provider == PrepAssistant::codex);
    m_unavailable->setVisible(!m_model.localAgentsAllowed());
    // The explanation speaks of briefs while sharing is on, so it also needs the assistant
    // setting. With local agents disallowed and that setting off, only the orange line above it
    // shows.
    m_unavailableWhy->setVisible(!m_model.localAgentsAllowed() && m_model.settings().assistantEnabled);
    m_claudeNote->setVisible(m_draft.provider == PrepAssistant::claude);

    m_adaptive->setVisible(legacy);
    m_background->setVisible(legacy);
    m_backgroundSwitch->setCheckedQuietly(settings.prepBackgroundNextTwo);

    // The stage turns orange while it reports a failure.
    const QString& stage = m_model.assistantState().agentStage();
    SettingsStyle::setText(*m_stage, stage);
    // An empty stage hides the label, so it leaves no gap in the column.
    m_stage->setVisible(!stage.isEmpty());
    // Set on each run in both directions: without the second colour the label would stay orange
    // after a failure has been cleared.
    setColour(*m_stage, m_model.assistantState().agentFailure()
            ? BriefChromeColors::orange(SettingsStyle::windowPalette())
            : SettingsStyle::secondaryText());
    SettingsStyle::setText(*m_onDevice, m_model.intelligence().statusText());
    m_legacyButtons->setVisible(legacy);
}

} // namespace tarnwick
