/*
 * Tests the agent preparation pane: choosing an assistant, work folder and executable, editing and
 * resetting profiles, and importing a reviewed source inventory. BriefSettingsModel supplies the
 * stored profiles, the chosen paths and the answer to a confirmation, and records alerts and
 * saves. A test sets these up, builds a ShownPane over the fixture, finds controls by their
 * visible text or accessible name, and compares the stored profiles, the pane's draft and the
 * agent stage. Permission checks run on real files and folders in a temporary directory, because
 * the outcome depends on their modes.
 */
#include "SettingsViews/AgentPrepSettings.h"

#include "AssistantRuntimes/WorkFolderTrust.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// These texts are written out and not taken from the application, so a change of wording there
// must be repeated here.
const QString invalidReviewFile = QStringLiteral("Invalid non-secret review file.");
const QString policyNeedsReview = QStringLiteral("This policy needs more review or a confirmed account label.");

// Throws when nothing matches, so a renamed button fails the test with the missing title in the
// message. With equal titles the first one found is returned.
QPushButton& paneButton(QWidget& pane, const QString& title)
{
    for (QPushButton* found : pane.findChildren<QPushButton*>())
        if (found->text() == title)
            return *found;
    throw std::runtime_error("no button " + title.toStdString());
}

// Matches the accessible name, so a field that loses its label for screen readers can no longer be
// found by the tests.
QLineEdit& paneField(QWidget& pane, const QString& title)
{
    for (QLineEdit* found : pane.findChildren<QLineEdit*>())
        if (found->accessibleName() == title)
            return *found;
    throw std::runtime_error("no field " + title.toStdString());
}

// isVisibleTo() asks whether the label would show if the pane did, so a label in a hidden row does
// not count even when its text matches.
bool paneShows(QWidget& pane, const QString& text)
{
    for (QLabel* found : pane.findChildren<QLabel*>())
        if (found->text() == text && found->isVisibleTo(&pane))
            return true;
    return false;
}

// Shown, and read as what it shows by a screen reader.
bool paneReads(QWidget& pane, const QString& text)
{
    for (QLabel* found : pane.findChildren<QLabel*>()) {
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(found);
        if (found->text() == text && found->isVisibleTo(&pane) && read && read->text(QAccessible::Name) == text)
            return true;
    }
    return false;
}

// Sends key presses and not setText(), because only edits made as a user makes them emit
// textEdited. The key code is 0 since the line edit inserts the event's text.
void typeIntoPaneField(QLineEdit& field, const QString& text)
{
    for (const QChar letter : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(&field, &press);
    }
}

void pressOnPaneField(QLineEdit& field, Qt::Key key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&field, &event);
}

// Everything not passed in keeps its default, among it trust, sources and executable; a test adds
// only the fields it is about.
ContextProfile storedProfile(PrepAssistant provider, QString model)
{
    ContextProfile made;
    made.provider = provider;
    made.model = std::move(model);
    return made;
}

// A file of `bytes` with `mode`, made in `dir`.
QString writeTestFile(const QString& dir, const QString& name, const QByteArray& bytes, mode_t mode = 0600)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    // The mode is set after closing, by chmod, because the mode a new file gets is cut by the
    // process's umask. chmod applies the requested bits exactly.
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

QString makeTestFolder(const QString& dir, const QString& name, mode_t mode = 0700)
{
    const QString path = dir + QLatin1Char('/') + name;
    // mkpath() is subject to the umask too: with 022, a folder meant to be 0770 could not keep its
    // group write bit, and the sharing cases would test an ordinary folder.
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

// A pane over the fixture, shown as the settings window shows it.
struct ShownPane {
    // The view is built from the fixture's model and services, so the fixture must be declared
    // first and outlive the pane. Stored profiles are set before this point, since the first
    // display loads them.
    explicit ShownPane(BriefSettingsModel& fixture) : view(AgentPrepSettings::Model::of(*fixture.model), fixture.services()) { view.show(); }
    AgentPrepSettings view;
};

// Puts the test's folder first on the search path for the one test.
class ProgramSearchPath {
public:
    // PATH is replaced and not extended, so a program of the same name installed on the machine
    // cannot be found through it. The old value is saved before the body overwrites it, and the
    // change holds for the whole process until destruction.
    explicit ProgramSearchPath(const QString& folder) : m_saved(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(folder)); }
    ~ProgramSearchPath() { qputenv("PATH", m_saved); }

private:
    QByteArray m_saved;
};

} // namespace

TEST(AgentPrepSettings, ThePickerResetsPreparationAndLoadsTheOtherProfileOnlyWhenChanged)
{
    BriefSettingsModel fixture;
    fixture.storedProfiles = {storedProfile(PrepAssistant::codex, "gpt-x"), storedProfile(PrepAssistant::claude, "opus")};
    // Set before the pane exists, so that the first display would be caught if it treated filling
    // the picker as a change of assistant.
    fixture.model->assistantState().setAgentParticipationStale({QStringLiteral("meeting")});
    ShownPane pane(fixture);

    // The first display loads the stored profile and resets nothing.
    EXPECT_EQ(pane.view.draft().model, "gpt-x");
    EXPECT_EQ(paneField(pane.view, "Model (empty uses runtime default)").text(), "gpt-x");
    EXPECT_FALSE(fixture.model->assistantState().agentParticipationStale().isEmpty());
    EXPECT_FALSE(paneShows(pane.view, "Use the installed assistant’s existing login. Connected sources still require "
                                      "an exact read-only inventory and compatibility checks."));

    auto* picker = pane.view.findChild<QComboBox*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->accessibleName(), "Assistant");
    EXPECT_EQ(picker->itemText(0), "OpenAI Codex");
    EXPECT_EQ(picker->itemText(1), "Claude");
    picker->setCurrentIndex(1);
    // Moving the index in code does not emit activated, so the signal that stands for a user's
    // choice is sent as well.
    Q_EMIT picker->activated(1);

    EXPECT_EQ(fixture.settings().prepAssistant, PrepAssistant::claude);
    EXPECT_TRUE(fixture.model->assistantState().agentParticipationStale().isEmpty());
    // The draft now comes from the second stored profile: the model name goes from gpt-x to opus,
    // with nothing carried over from the first.
    EXPECT_EQ(pane.view.draft().model, "opus");
    EXPECT_EQ(pane.view.draft().provider, PrepAssistant::claude);
    EXPECT_FALSE(paneField(pane.view, "Native profile name (Codex only)").isEnabled());
    EXPECT_TRUE(paneShows(pane.view, "Use the installed assistant’s existing login. Connected sources still require "
                                     "an exact read-only inventory and compatibility checks."));
    // The readiness is the stored profile's, withdrawn to unchecked when loaded.
    EXPECT_TRUE(paneShows(pane.view, "runtimeReady"));
}

TEST(AgentPrepSettings, ChecksNeedAWorkFolderAndLocalAssistants)
{
    BriefSettingsModel fixture;
    // Whether local assistants are allowed depends on the build, so the expectations are derived
    // from it and the test holds either way. The case without a folder expects disabled buttons in
    // both.
    const bool allowed = fixture.model->localAgentsAllowed();
    ContextProfile withFolder = storedProfile(PrepAssistant::codex, {});
    withFolder.executable = "/usr/bin/codex";
    withFolder.workDirectory = "/home/someone/work";
    struct Case {
        const char* name;
        std::vector<ContextProfile> stored;
        bool enabled;
    } cases[] = {
        {"executable without a folder", {[] { auto p = storedProfile(PrepAssistant::codex, {}); p.executable = "/usr/bin/codex"; return p; }()}, false},
        {"with a work folder", {withFolder}, allowed},
    };
    for (const auto& c : cases) {
        // Each case gets a model of its own, so no profile or stage is left over from the case
        // before.
        BriefSettingsModel each;
        each.storedProfiles = c.stored;
        ShownPane pane(each);
        EXPECT_EQ(paneButton(pane.view, "Check connection").isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(paneButton(pane.view, "Check work context…").isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(paneShows(pane.view, "Local assistant support is unavailable in this build."), !allowed) << c.name;
    }
}

TEST(AgentPrepSettings, TrustingAFolderSavesItWithTheDiscoveredExecutableWhenThatIsSafe)
{
    struct Case {
        const char* name;
        // The mode of the program found on the search path, the answer to the trust question,
        // whether a profile is stored, and whether that profile names the program.
        mode_t programMode;
        bool trusted;
        bool saved;
        bool discovered;
    } cases[] = {
        {"owner-only program", 0700, true, true, true},
        {"group-writable program is not taken", 0770, true, true, false},
        {"trust declined", 0700, false, false, false},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString bin = makeTestFolder(dir.path(), "bin");
        const QString program = writeTestFile(bin, "codex", "#!/bin/sh\n", c.programMode);
        const QString work = makeTestFolder(dir.path(), "work");
        // Must be in place before the button is clicked, as the search happens while the folder is
        // being trusted. It is destroyed before the temporary folder, so PATH is restored before
        // the folder is removed.
        const ProgramSearchPath path(bin);
        BriefSettingsModel fixture;
        fixture.chosenDirectory = work;
        fixture.confirmAnswer = c.trusted;
        ShownPane pane(fixture);

        paneButton(pane.view, "Choose work folder…").click();

        ASSERT_EQ(fixture.alerts.size(), 1u) << c.name;
        EXPECT_EQ(fixture.alerts[0].message, "Trust this assistant work folder?");
        EXPECT_EQ(fixture.alerts[0].button, "Trust selected folder");
        EXPECT_EQ(fixture.storedProfiles.size(), c.saved ? 1u : 0u) << c.name;
        // A declined question must leave the store empty, so there is no profile to look into.
        if (!c.saved)
            continue;
        const ContextProfile& stored = fixture.storedProfiles.front();
        EXPECT_EQ(stored.workDirectory, work) << c.name;
        EXPECT_TRUE(stored.workBookmark) << c.name;
        EXPECT_EQ(stored.trustAcknowledgedAt, fixture.model->clock().now()) << c.name;
        EXPECT_EQ(stored.readiness, ContextReadiness::runtimeReady);
        // In the 0770 case the folder is still saved but the program is left out: path and
        // bookmark are both empty. A program that fails the check does not undo the trust given to
        // the folder.
        EXPECT_EQ(stored.executable, c.discovered ? program : QString()) << c.name;
        EXPECT_EQ(stored.executableBookmark.has_value(), c.discovered) << c.name;
        // The pane shows the last part of the path, not the whole temporary path, and the label's
        // accessible name must be the same.
        EXPECT_TRUE(paneReads(pane.view, "work")) << c.name;
    }
}

TEST(AgentPrepSettings, AFolderOthersCanChangeIsRefusedBeforeTrustIsAsked)
{
    struct Case {
        const char* name;
        mode_t mode;
        bool foreignGroup; // the folder's group is not the user's primary group
    } cases[] = {
        {"writable by others", 0707, false},
        {"writable by another group", 0770, true},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        BriefSettingsModel fixture;
        const QString folder = makeTestFolder(dir.path(), "shared", c.mode);
        // Only an account that may give the folder another group can make this case.
        if (c.foreignGroup && ::chown(QFile::encodeName(folder).constData(), uid_t(-1), ::getgid() + 1) != 0)
            continue;
        fixture.chosenDirectory = folder;
        // A yes is ready, so an unsaved folder can only be due to the check before the question,
        // never to a declined one.
        fixture.confirmAnswer = true;
        ShownPane pane(fixture);

        pane.view.chooseLocation(true);

        EXPECT_EQ(fixture.model->assistantState().agentStage(), WorkFolderTrust::refusedStage) << c.name;
        // No alert and no save together show that the refusal came first: the user is not asked to
        // trust a folder that will be turned down.
        EXPECT_TRUE(fixture.alerts.empty()) << c.name;
        EXPECT_EQ(fixture.profileSaves, 0) << c.name;
        EXPECT_TRUE(pane.view.draft().workDirectory.isEmpty()) << c.name;
    }
}

TEST(AgentPrepSettings, AChosenExecutableMustBeRunnableAndOnlyTheOwnersToChange)
{
    const QString missing = message(AgentPrepFailure::missingExecutable);
    struct Case {
        const char* name;
        mode_t mode;
        bool saved;
        bool withReason; // the stage adds the check's reason after the message
    } cases[] = {
        {"owner-only program", 0700, true, false},
        {"group-writable program", 0770, false, true},
        {"not executable", 0600, false, false},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        BriefSettingsModel fixture;
        const QString program = writeTestFile(dir.path(), "codex", "#!/bin/sh\n", c.mode);
        fixture.chosenFile = program;
        ShownPane pane(fixture);

        paneButton(pane.view, "Choose executable…").click();

        EXPECT_EQ(fixture.storedProfiles.size(), c.saved ? 1u : 0u) << c.name;
        if (c.saved) {
            EXPECT_EQ(fixture.storedProfiles.front().executable, program);
            EXPECT_TRUE(fixture.storedProfiles.front().executableBookmark);
            EXPECT_TRUE(paneShows(pane.view, "codex"));
            continue;
        }
        // The two refusals differ. Mode 0600 gives the plain message; mode 0770 gives the message,
        // a space and a reason. The size check demands at least one character after that space,
        // without fixing the reason's wording.
        const QString& stage = fixture.model->assistantState().agentStage();
        if (c.withReason)
            EXPECT_TRUE(stage.startsWith(missing + QLatin1Char(' ')) && stage.size() > missing.size() + 1) << stage.toStdString();
        else
            EXPECT_EQ(stage, missing) << c.name;
        EXPECT_TRUE(pane.view.draft().executable.isEmpty()) << c.name;
        EXPECT_TRUE(paneShows(pane.view, "Executable not selected")) << c.name;
    }
}

TEST(AgentPrepSettings, AClearedNativeProfileIsStoredAsNoneByTheNextSave)
{
    BriefSettingsModel fixture;
    ContextProfile stored = storedProfile(PrepAssistant::codex, {});
    stored.nativeProfile = "work";
    fixture.storedProfiles = {stored};
    ShownPane pane(fixture);
    QLineEdit& native = paneField(pane.view, "Native profile name (Codex only)");
    EXPECT_EQ(native.text(), "work");
    EXPECT_TRUE(native.isEnabled());

    // Cleared by selection and Backspace, as a user would do it, so the field reports an edit to
    // the pane.
    native.selectAll();
    pressOnPaneField(native, Qt::Key_Backspace);
    EXPECT_EQ(fixture.profileSaves, 0) << "an edit of the native profile saves nothing";
    QLineEdit& account = paneField(pane.view, "Confirmed account label");
    typeIntoPaneField(account, "me@work");
    // Return in the account field saves the whole draft, so the earlier edit of the native profile
    // goes with it. The empty text must be stored as no value and not as an empty string.
    pressOnPaneField(account, Qt::Key_Return);

    ASSERT_EQ(fixture.storedProfiles.size(), 1u);
    EXPECT_EQ(fixture.storedProfiles.front().nativeProfile, std::nullopt);
    EXPECT_EQ(fixture.storedProfiles.front().accountBinding, "me@work");
    // The same id and a single profile show that the save updated the stored one and did not add a
    // second.
    EXPECT_EQ(fixture.storedProfiles.front().id, stored.id);
}

TEST(AgentPrepSettings, ResetConnectionForgetsOnlyTheSelectedAssistantsProfile)
{
    BriefSettingsModel fixture;
    const ContextProfile codex = storedProfile(PrepAssistant::codex, "gpt-x");
    const ContextProfile claude = storedProfile(PrepAssistant::claude, "opus");
    fixture.storedProfiles = {codex, claude};
    ShownPane pane(fixture);
    // Marked stale after the pane is shown, so that only the reset can be what clears it.
    fixture.model->assistantState().setAgentParticipationStale({QStringLiteral("meeting")});

    paneButton(pane.view, "Reset connection").click();

    ASSERT_EQ(fixture.storedProfiles.size(), 1u);
    EXPECT_EQ(fixture.storedProfiles.front().id, claude.id);
    // The model keeps its own list beside the stored one, and the reset has to take the profile
    // out of both.
    ASSERT_EQ(fixture.model->assistantState().agentProfiles().size(), 1u);
    EXPECT_EQ(fixture.model->assistantState().agentProfiles().front().id, claude.id);
    EXPECT_TRUE(fixture.model->assistantState().agentParticipationStale().isEmpty());
    // The draft is replaced by a fresh one for the same assistant. With the old id, a later save
    // would bring back the identity just forgotten.
    EXPECT_NE(pane.view.draft().id, codex.id);
    EXPECT_EQ(pane.view.draft().provider, PrepAssistant::codex);
    EXPECT_TRUE(pane.view.draft().model.isEmpty());
    EXPECT_TRUE(paneShows(pane.view, "Not configured"));
}

TEST(AgentPrepSettings, ReviewAccessListsEachSourceOrExplainsThatNoneIsReviewed)
{
    ContextProfile reviewed = storedProfile(PrepAssistant::codex, {});
    // Tools are expected in the order given here, not sorted. The second source has neither tools
    // nor hosts, so both its lines must end right after the colon and space, while a blank line
    // parts it from the first.
    reviewed.sources = {SourcePolicy{"slack", "runlayer", {"read_thread", "list_channels"}, "f", true, true, true, {"slack.com"}},
                        SourcePolicy{"notes", "granola", {}, "f", true, true, false, {}}};
    struct Case {
        const char* name;
        std::vector<ContextProfile> stored;
        QString informative;
    } cases[] = {
        {"no sources", {},
         "No source inventory is reviewed. Import a non-secret reviewed profile using Connection configuration. Tools "
         "named search are not inherently safe: exact methods, full inventory, schema fingerprints and upstream "
         "read-only authorization are required. No credentials are imported."},
        {"two sources, one with empty lists", {reviewed},
         "slack: read_thread, list_channels\nAllowed link hosts: slack.com\n\nnotes: \nAllowed link hosts: "},
    };
    for (const auto& c : cases) {
        BriefSettingsModel fixture;
        fixture.storedProfiles = c.stored;
        ShownPane pane(fixture);
        paneButton(pane.view, "Review access…").click();
        ASSERT_EQ(fixture.alerts.size(), 1u) << c.name;
        EXPECT_EQ(fixture.alerts[0].message, "Approved access") << c.name;
        EXPECT_EQ(fixture.alerts[0].informative, c.informative) << c.name;
        EXPECT_EQ(fixture.alerts[0].button, "Done") << c.name;
        EXPECT_EQ(fixture.profileSaves, 0) << c.name;
    }
}

TEST(AgentPrepSettings, LegacyRowsShowOnlyWhileBriefsAreOffAndClearingSaysWhatWasCleared)
{
    for (const bool briefsOn : {true, false}) {
        BriefSettingsModel fixture;
        fixture.changeConfiguration([briefsOn](BriefConfiguration& c) { c.enabled = briefsOn; });
        ShownPane pane(fixture);
        pane.view.refresh();
        QPushButton& clear = paneButton(pane.view, "Clear meeting prep");
        EXPECT_EQ(clear.isVisibleTo(&pane.view), !briefsOn);
        EXPECT_EQ(paneButton(pane.view, "Open topic-library suggestions").isVisibleTo(&pane.view), !briefsOn);
        // Collected over all switches, so it stays false both when the row is hidden and when no
        // such switch exists.
        bool backgroundShown = false;
        for (SettingsSwitch* found : pane.view.findChildren<SettingsSwitch*>())
            backgroundShown |= found->text() == "Prepare next two meetings in background" && found->isVisibleTo(&pane.view);
        EXPECT_EQ(backgroundShown, !briefsOn);
        EXPECT_TRUE(paneButton(pane.view, "Review access…").isVisibleTo(&pane.view)) << "the work context stays";
        if (briefsOn)
            continue;
        // Reached only with briefs off, where the button can be seen. The notice must land in the
        // stage and in a visible label, and the preparation must be gone.
        clear.click();
        const QString cleared =
            QStringLiteral("Cleared Pellmoor Calendar’s copies only. Assistant-owned histories/memory are unchanged.");
        EXPECT_EQ(fixture.model->assistantState().agentStage(), cleared);
        EXPECT_TRUE(paneShows(pane.view, cleared));
        EXPECT_FALSE(fixture.model->preparationState().prep());
    }
}

// ---- The reviewed source inventory, imported from real files ---------------------

namespace {

// The extra text goes in just before the last closing brace, so it must begin with a comma to keep
// the JSON valid. The inventory holds three methods for one server and four for the other, seven
// in all, which the confirmation text repeats later.
QByteArray reviewJson(const char* extra = "")
{
    return QByteArray(R"({"sources": [{"sourceID": "slack", "serverID": "runlayer", "exactTools": ["read_thread"],
        "schemaFingerprint": "sha256:1", "reviewedReadSemantics": true, "upstreamReadOnly": true, "required": true,
        "approvedHosts": ["slack.com"]}],
        "inventory": {"runlayer": ["read_thread", "list_channels", "get_user"], "granola": ["a", "b", "c", "d"]})")
        + extra + "}";
}

// JSON allows white space after the value, so spaces change the file's size and not its meaning.
// The size asked for must not be below the text's own length.
QByteArray paddedReview(QByteArray json, qsizetype size)
{
    json.append(QByteArray(size - json.size(), ' '));
    return json;
}

} // namespace

TEST(ReviewedInventoryImport, ReadsOnlyARegularFileWithinTheLimitThatDecodes)
{
    const QString overflow = message(AgentPrepFailure::overflow);
    QTemporaryDir dir;
    const QString good = writeTestFile(dir.path(), "good.json", reviewJson());
    // The link leads to a regular file and is expected to be accepted, so the kind of file is
    // judged after following it.
    QFile::link(good, dir.path() + "/link.json");
    ::mkfifo(QFile::encodeName(dir.path() + "/pipe").constData(), 0600);
    QByteArray missingKey = reviewJson();
    // These replacements must match the text in reviewJson() to the letter, spaces included. If
    // that text changes, replace() finds nothing and the case silently tests a valid file.
    missingKey.replace(R"("schemaFingerprint": "sha256:1", )", "");
    QByteArray requiredAsText = reviewJson();
    requiredAsText.replace(R"("required": true)", R"("required": "true")");

    struct Case {
        const char* name;
        QString path;
        std::optional<QString> stage; // none: the admission alert is asked
    } cases[] = {
        {"exactly the limit", writeTestFile(dir.path(), "full.json", paddedReview(reviewJson(), 131072)), std::nullopt},
        {"one byte more", writeTestFile(dir.path(), "over.json", paddedReview(reviewJson(), 131073)), overflow},
        {"a FIFO with no writer", dir.path() + "/pipe", invalidReviewFile},
        {"a folder", dir.path(), invalidReviewFile},
        {"a link to a good file", dir.path() + "/link.json", std::nullopt},
        {"a source missing a key", writeTestFile(dir.path(), "missing.json", missingKey), invalidReviewFile},
        {"required as a string", writeTestFile(dir.path(), "text.json", requiredAsText), invalidReviewFile},
        {"not JSON", writeTestFile(dir.path(), "broken.json", "{\"sources\": ["), invalidReviewFile},
    };
    for (const auto& c : cases) {
        BriefSettingsModel fixture;
        // The pipe has no writer, and an ordinary blocking open for reading would wait for one
        // without end; the import has to refuse it and return. The size limit is inclusive: 131072
        // bytes reach the question, 131073 give the overflow message.
        fixture.chosenFile = c.path;
        // Declined on purpose: the alert alone shows that a file was read and decoded, and even an
        // accepted file must then leave no save, no sources and no stage.
        fixture.confirmAnswer = false;
        ShownPane pane(fixture);

        paneButton(pane.view, "Import reviewed source inventory…").click();

        EXPECT_EQ(fixture.alerts.size(), c.stage ? 0u : 1u) << c.name;
        EXPECT_EQ(fixture.model->assistantState().agentStage(), c.stage.value_or(QString())) << c.name;
        EXPECT_EQ(fixture.profileSaves, 0) << c.name;
        EXPECT_TRUE(pane.view.draft().sources.empty()) << c.name;
    }
}

TEST(ReviewedInventoryImport, AnAdmittedInventoryReplacesTheReviewAndIsStoredWhetherOrNotItCompiles)
{
    QTemporaryDir dir;
    // The added key is not part of a review. It is there to be looked for in the saved profile at
    // the end of the test.
    const QString file = writeTestFile(dir.path(), "review.json", reviewJson(R"(, "token": "secret-credential")"));
    struct Case {
        const char* name;
        QString account;
        // Both profiles carry a trust time, so the account label alone decides whether the policy
        // compiles. The inventory is expected in the store in both cases.
        bool compiles;
    } cases[] = {
        {"no confirmed account", {}, false},
        {"a trusted, labelled profile", "me@work", true},
    };
    for (const auto& c : cases) {
        BriefSettingsModel fixture;
        ContextProfile stored = storedProfile(PrepAssistant::codex, {});
        stored.accountBinding = c.account;
        stored.trustAcknowledgedAt = Instant{1000};
        // An older source and inventory are stored first, to tell replacing from merging:
        // afterwards one source and two servers must remain, and the old entry must be gone.
        stored.sources = {SourcePolicy{"old", "old", {"x"}, "f", true, true, false, {}}};
        stored.reviewInventory = {{"old", {"x"}}};
        fixture.storedProfiles = {stored};
        fixture.chosenFile = file;
        fixture.confirmAnswer = true;
        ShownPane pane(fixture);

        paneButton(pane.view, "Import reviewed source inventory…").click();

        ASSERT_EQ(fixture.alerts.size(), 1u) << c.name;
        EXPECT_EQ(fixture.alerts[0].message, "Admit this reviewed source inventory?");
        EXPECT_EQ(fixture.alerts[0].button, "Use reviewed inventory");
        // The counts come from the imported file: one entry under sources, and 3 + 4 = 7 methods
        // across the two servers of the inventory, not just the one method the source names.
        EXPECT_TRUE(fixture.alerts[0].informative.startsWith("This profile lists 1 sources and 7 exact methods. You must "
                                                             "have reviewed actual read semantics"))
            << fixture.alerts[0].informative.toStdString();
        // A compiling policy leaves the stage as the save left it.
        EXPECT_EQ(fixture.model->assistantState().agentStage() == policyNeedsReview, !c.compiles) << c.name;
        ASSERT_EQ(fixture.storedProfiles.size(), 1u) << c.name;
        const ContextProfile& saved = fixture.storedProfiles.front();
        ASSERT_EQ(saved.sources.size(), 1u) << c.name;
        EXPECT_EQ(saved.sources[0].sourceID, "slack");
        EXPECT_EQ(saved.reviewInventory.size(), 2u) << "nothing merged";
        EXPECT_FALSE(saved.reviewInventory.contains("old"));
        EXPECT_TRUE(saved.configurationScopesReviewed);
        EXPECT_EQ(saved.readiness, ContextReadiness::runtimeReady);
        EXPECT_FALSE(saved.checkedAt);
        EXPECT_EQ(saved.authMode, stored.authMode) << "the trial's API mode is not kept";
        // The whole encoded profile is searched and not a single field, so the unknown key's value
        // would be found wherever it had been kept.
        const auto encoded = json::encode(saved);
        EXPECT_FALSE(QString::fromStdString(*encoded).contains("secret-credential")) << c.name;
    }
}
