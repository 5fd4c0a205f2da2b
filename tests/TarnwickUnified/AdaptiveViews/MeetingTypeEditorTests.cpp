/*
 * Drives the recipe editor through its own controls and then checks the draft it holds, the
 * message it shows and the workspace its store has published. Saves finish later than the click
 * that starts them, so tests call settle() before reading published(), while refusals made by the
 * editor itself are read at once. The file panels and the export question are callbacks answered
 * from fixture members, so a test sets its answers before it imports or exports. Import and export
 * work on real files in a temporary folder.
 */
#include "AdaptiveViews/MeetingTypeEditor.h"
#include "BriefViews/BriefSheetPalette.h"
#include "AdaptiveViews/AdaptiveSheetBinding.h"

#include "AdaptivePrep/RecipeFile.h"
#include "AdaptiveViews/DisclosureButton.h"
#include "AdaptiveViewsModel.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

namespace tarnwick::testing {
namespace {

// The editor over a model whose adaptive history is a real store in memory,
// with file panels and the export question answered by the test.
struct RecipeEditorTest : ::testing::Test {
    AdaptiveEditingModel fixture;
    // Refers into the fixture above, so it must stay declared after it: members are initialised in
    // declaration order.
    AppModel& model = *fixture.model;
    QTemporaryDir files;
    std::optional<QString> openAnswer;
    std::optional<QString> saveAnswer;
    bool exportAnswer = true;
    QString askedInformation;
    // Declared last so that it is destroyed first, while the model and the answers captured by its
    // prompts still exist.
    std::unique_ptr<MeetingTypeEditor> editor;

    RecipeEditorTest()
    {
        fixture.adaptive().setEditor(true);
        // The prompts capture this and read the members when they are called, so a test can change
        // an answer between two exports without building a new editor.
        editor = std::make_unique<MeetingTypeEditor>(AdaptiveSheetBinding::sources(model), nullptr,
            MeetingTypeEditor::Prompts{.openPath = [this](QWidget*) { return openAnswer; },
                .savePath = [this](QWidget*, const QString&) { return saveAnswer; },
                .confirmExport = [this](QWidget*, const QString&, const QString& information) {
                    askedInformation = information;
                    return exportAnswer;
                }});
    }

    // Needs a loaded workspace, since the optional is dereferenced unchecked. It returns a
    // reference, so a test that compares before and after has to take a copy.
    const AdaptiveWorkspace& published() const { return *fixture.adaptive().adaptiveWorkspace(); }

    // Inserting over a full selection replaces the text as typing would, whereas setPlainText
    // would also clear the undo history.
    static void type(QPlainTextEdit& editor, const QString& text)
    {
        editor.selectAll();
        editor.insertPlainText(text);
    }
    static void type(QLineEdit& field, const QString& text)
    {
        field.selectAll();
        field.insert(text);
    }
};

TEST_F(RecipeEditorTest, OpensOnTheGeneralRecipeWithEveryGroupClosedAndEveryControlNamed)
{
    EXPECT_EQ(editor->size(), QSize(840, 700));
    // Made over no window, with Qt's light default: dark like the other sheets.
    EXPECT_EQ(editor->palette().color(QPalette::Window), briefSheetPalette(QPalette()).color(QPalette::Window));
    EXPECT_EQ(editor->nameField().palette().color(QPalette::Base), briefSheetPalette(QPalette()).color(QPalette::Base));
    // Lightness runs from 0 to 255. The comparison above would still hold if the shared palette
    // itself turned light, so this pins the field to a dark colour.
    EXPECT_LT(editor->nameField().palette().color(QPalette::Base).lightness(), 100);
    ASSERT_NE(editor->recipeList().currentItem(), nullptr);
    // The list item keeps the recipe id in its user role and the recipe name as its text, so the
    // selection is checked by id.
    EXPECT_EQ(editor->recipeList().currentItem()->data(Qt::UserRole).toString(), QStringLiteral("general"));
    EXPECT_EQ(editor->nameField().text(), editor->draft().recipe->name);
    EXPECT_TRUE(editor->focusLine().text().startsWith(QStringLiteral("Focus: ")));
    for (DisclosureGroup* group : {&editor->rulesGroup(), &editor->instructionsGroup(), &editor->relationshipsGroup(),
             &editor->revisionsGroup(), &editor->proposalsGroup()})
        EXPECT_FALSE(group->expanded()) << group->title().text().toStdString();
    // isHidden() reads the widget's own flag. isVisible() is false for every child of a window
    // that is not on screen, so it would prove nothing here.
    EXPECT_TRUE(editor->autoTuneBox().isHidden());
    EXPECT_TRUE(editor->message().isHidden());
    EXPECT_TRUE(editor->previewText().isHidden());

    const QStringList lengths{editor->lengthPicker().itemText(0), editor->lengthPicker().itemText(1), editor->lengthPicker().itemText(2)};
    EXPECT_EQ(lengths, (QStringList{QStringLiteral("Short"), QStringLiteral("Standard"), QStringLiteral("Detailed")}));
    EXPECT_EQ(editor->rolePicker().itemText(0), QStringLiteral("direct report"));
    EXPECT_EQ(editor->matchPicker().count(), 6);
    EXPECT_EQ(editor->priorityStepper().text(), QStringLiteral("Priority 10"));

    // Every control a reader reaches has a name, and the stepper stops at its ends.
    for (QWidget* control : std::initializer_list<QWidget*>{&editor->nameField(), &editor->purposeEditor(),
             &editor->instructionsEditor(), &editor->workspaceInstructionsEditor(), &editor->seriesInstructionsEditor(),
             &editor->ruleField(), &editor->priorityStepper(), &editor->personField(), &editor->lengthPicker(),
             &editor->learningPicker(), &editor->matchPicker(), &editor->rolePicker(), &editor->recipeList()}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(face, nullptr);
        EXPECT_FALSE(face->text(QAccessible::Name).isEmpty()) << control->metaObject()->className();
        // Strong and wheel focus include the tab bit and click focus does not, so a control
        // reachable only by mouse fails here.
        EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0) << control->metaObject()->className();
    }
    // Values past an end are clamped, not ignored: from 10, a 250 gives 100 and then -3 gives 0.
    // Reading the draft also shows that the stepper writes through to it.
    editor->priorityStepper().setValue(250);
    EXPECT_EQ(editor->draft().rulePriority, 100);
    editor->priorityStepper().setValue(-3);
    EXPECT_EQ(editor->draft().rulePriority, 0);
}

TEST_F(RecipeEditorTest, ChoosingAutoTuneShowsItsTogglesWhichOtherChoicesOnlyHide)
{
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sets the index and then sends the signal itself.
    editor->learningPicker().setCurrentIndex(2);
    Q_EMIT editor->learningPicker().activated(2);
    EXPECT_FALSE(editor->autoTuneBox().isHidden());
    editor->allowLengthToggle().setChecked(true);
    editor->learningPicker().setCurrentIndex(0);
    Q_EMIT editor->learningPicker().activated(0);
    EXPECT_TRUE(editor->autoTuneBox().isHidden());
    // Hiding the toggles leaves their values in the draft, so passing through another learning
    // choice loses nothing.
    EXPECT_TRUE(editor->draft().allowLength);
}

TEST_F(RecipeEditorTest, SaveStoresTheTypedDraftAsANewRevisionAndCloses)
{
    type(editor->purposeEditor(), QStringLiteral("Agree the launch date"));
    editor->saveButton().click();
    // The click only starts the save. Without this wait the checks below would read the state from
    // before it finished.
    fixture.settle();
    EXPECT_FALSE(fixture.adaptive().editor());
    ASSERT_FALSE(published().recipes.empty());
    // New revisions are appended, so the last entry is the one just saved, and it keeps the id of
    // the recipe being edited.
    const MeetingRecipe& saved = published().recipes.back();
    EXPECT_EQ(saved.id, QStringLiteral("general"));
    EXPECT_EQ(saved.intent, QStringLiteral("Agree the launch date"));
    EXPECT_EQ(saved.author, QStringLiteral("user"));
}

TEST_F(RecipeEditorTest, ASaveThatIsRefusedOrTooLargeToKeepLeavesTheEditorOpenWithTheDraft)
{
    // Instructions the store cannot keep: the workspace would not read back.
    const QString huge(1200 * 1024, QLatin1Char('x'));
    editor->workspaceInstructionsEditor().setPlainText(huge + huge);
    editor->save();
    fixture.settle();
    EXPECT_TRUE(fixture.adaptive().editor());
    EXPECT_EQ(editor->message().text(), RecipeEditorDraft::saveFailedMessage);
    EXPECT_TRUE(published().recipes.empty());
    // All 2,457,600 characters (1200 × 1024, twice) are still in the field, so a refused save
    // costs the user no text.
    EXPECT_EQ(editor->workspaceInstructionsEditor().toPlainText().size(), huge.size() * 2);

    // An update being prepared refuses it too.
    model.manualPersistence().discardFailures();
    editor->workspaceInstructionsEditor().setPlainText(QStringLiteral("Keep it short"));
    // Cleared so that the same failure text, expected again below, can only come from the second
    // save.
    editor->message().clear();
    // After the drain the queue turns new work away until resume() is called, which is how the
    // test stands in for an update in preparation.
    EXPECT_TRUE(runTask(model.manualPersistence().drain()));
    editor->save();
    fixture.settle();
    EXPECT_TRUE(fixture.adaptive().editor());
    EXPECT_EQ(editor->message().text(), RecipeEditorDraft::saveFailedMessage);
    // Accepting work again matters for the last step: an empty queue there must come from the
    // draft check and not from a queue that is still closed.
    model.manualPersistence().resume();
    model.manualPersistence().discardFailures();

    // An unknown variable never reaches the store.
    editor->workspaceInstructionsEditor().setPlainText(QStringLiteral("Hello {{ meeting.title }}"));
    // No settle() follows, because the draft is checked inside save() before anything is queued.
    editor->save();
    EXPECT_EQ(editor->message().text(), RecipeEditorDraft::invalidMessage);
    EXPECT_EQ(model.manualPersistence().pendingCount(), 0);
}

TEST_F(RecipeEditorTest, RulesAndRelationshipsAreSavedAtOnceAndListedAsPublished)
{
    editor->rulesGroup().setExpanded(true);
    EXPECT_FALSE(editor->addRuleButton().isEnabled());
    type(editor->ruleField(), QStringLiteral("Weekly sync"));
    EXPECT_TRUE(editor->addRuleButton().isEnabled());
    editor->addRuleButton().click();
    // Typed while the first rule saves: the completion keeps it.
    type(editor->ruleField(), QStringLiteral("Standup"));
    fixture.settle();
    EXPECT_EQ(editor->ruleField().text(), QStringLiteral("Standup"));
    ASSERT_EQ(published().rules.size(), 1U);
    // The row is worded from the recipe name and the untouched default priority, not from the text
    // that was matched.
    EXPECT_EQ(editor->ruleRows(), QStringList{QStringLiteral("Use %1 · priority 10").arg(editor->draft().name)});

    // This time the field still holds the submitted text when the save completes, so it is
    // emptied. Together with the step above, this shows that only text already saved is cleared.
    editor->addRuleButton().click();
    fixture.settle();
    EXPECT_TRUE(editor->ruleField().text().isEmpty());
    EXPECT_EQ(editor->ruleRows().size(), 2);
    // Rows follow the order of saving, so the first Remove button belongs to "Weekly sync" and
    // "Standup" is the rule left.
    editor->rowButtons(QStringLiteral("rules"), QStringLiteral("Remove")).front()->click();
    fixture.settle();
    ASSERT_EQ(published().rules.size(), 1U);
    EXPECT_EQ(published().rules.front().all.front().values, QStringList{QStringLiteral("Standup")});

    // A purpose that is not a raw value is refused and nothing is written.
    editor->matchPicker().setCurrentIndex(2);
    Q_EMIT editor->matchPicker().activated(2);
    type(editor->ruleField(), QStringLiteral("One on one"));
    editor->addRuleButton().click();
    EXPECT_EQ(editor->message().text(), RecipeEditorDraft::ruleRefusedMessage);
    EXPECT_EQ(model.manualPersistence().pendingCount(), 0);

    // Typed with capitals and listed in lower case, so the same person entered in different case
    // gives the same text.
    type(editor->personField(), QStringLiteral("Ana@Example.org"));
    editor->confirmRelationshipButton().click();
    fixture.settle();
    EXPECT_TRUE(editor->personField().text().isEmpty());
    EXPECT_EQ(editor->relationshipRows(), QStringList{QStringLiteral("ana@example.org · unknown")});
}

TEST_F(RecipeEditorTest, ARestoredRevisionFillsTheDraftAndBecomesActive)
{
    type(editor->nameField(), QStringLiteral("First name"));
    editor->save();
    fixture.settle();
    // A successful save lowers the editor flag, so it is raised again before the second edit.
    fixture.adaptive().setEditor(true);
    type(editor->nameField(), QStringLiteral("Second name"));
    editor->save();
    fixture.settle();
    ASSERT_EQ(editor->revisionRows(), (QStringList{QStringLiteral("user · User edited recipe"), QStringLiteral("user · User edited recipe")}));

    // Both revisions read the same in the list. The name that comes back shows that the first
    // Restore button belongs to the older one.
    editor->rowButtons(QStringLiteral("revisions"), QStringLiteral("Restore")).front()->click();
    // Checked before settle(): the draft is filled at once, while the activation is written later.
    EXPECT_EQ(editor->nameField().text(), QStringLiteral("First name"));
    fixture.settle();
    // A restore adds an activation at the end of the history and gives its own reason, so it can
    // be told from an ordinary save.
    EXPECT_EQ(published().activations.back().reason, QStringLiteral("User rollback"));
    EXPECT_EQ(editor->recipeList().currentItem()->text(), QStringLiteral("First name"));
}

TEST_F(RecipeEditorTest, BuildingFromThePurposeGivesTheDeterministicDraftFromTheSavedInstructions)
{
    // Copied before typing, because the build starts from the saved instructions. The result is
    // this text, a line break and the goal line, with the typed instructions gone.
    const QString saved = editor->draft().recipe->customInstructions;
    type(editor->instructionsEditor(), QStringLiteral("typed and discarded"));
    type(editor->purposeEditor(), QStringLiteral("Close the hiring loop"));
    editor->buildButton().click();
    // Lets the result of the build be delivered. The button's usual title and enabled state,
    // checked below, show that the build has ended.
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->instructionsEditor().toPlainText(), saved + QStringLiteral("\nPreparation goal: Close the hiring loop"));
    EXPECT_EQ(editor->message().text(), RecipeEditorDraft::deterministicDraftMessage);
    EXPECT_EQ(editor->buildButton().text(), QStringLiteral("Build instructions from purpose…"));
    EXPECT_TRUE(editor->buildButton().isEnabled());
}

TEST_F(RecipeEditorTest, TheLocalPreviewShowsTheSampleMeetingAndStoresNothing)
{
    // A copy, since published() returns a reference and comparing that with itself would always
    // succeed.
    const AdaptiveWorkspace before = published();
    editor->previewButton().click();
    EXPECT_EQ(editor->message().text(), RecipeEditorDraft::previewMessage);
    EXPECT_FALSE(editor->previewText().isHidden());
    EXPECT_TRUE(editor->previewText().toPlainText().contains(QStringLiteral("Sample meeting")));
    EXPECT_EQ(model.manualPersistence().pendingCount(), 0);
    EXPECT_EQ(published(), before);
}

TEST_F(RecipeEditorTest, ExportWritesAPrivateFileThatImportsBackAsAnInactiveDraft)
{
    type(editor->instructionsEditor(), QStringLiteral("Private notes about the team"));
    const QString exportedName = editor->nameField().text();
    const QString path = files.filePath(QStringLiteral("Meeting recipe.json"));
    saveAnswer = path;
    editor->exportRecipe();
    // The question quotes the custom text itself, so the user sees which private words would leave
    // with the file.
    EXPECT_EQ(askedInformation,
        QStringLiteral("Includes custom text: Private notes about the team. History, participant mappings and runtime "
                       "configuration are excluded."));
    ASSERT_TRUE(QFileInfo::exists(path));
    struct stat written {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &written), 0);
    // The mask drops the file type bits and keeps the permissions. 0600 lets the owner read and
    // write and gives group and others nothing.
    EXPECT_EQ(written.st_mode & 0777, 0600U);
    EXPECT_TRUE(editor->message().isHidden());

    // Declined: no file.
    exportAnswer = false;
    // A path not used before, so the file from the first export cannot be mistaken for one written
    // after the refusal.
    saveAnswer = files.filePath(QStringLiteral("declined.json"));
    editor->exportRecipe();
    EXPECT_FALSE(QFileInfo::exists(*saveAnswer));

    // The name is changed first, so finding the exported name again proves that the import
    // replaced the draft.
    type(editor->nameField(), QStringLiteral("Changed meanwhile"));
    openAnswer = path;
    editor->importRecipe();
    EXPECT_EQ(editor->message().text(), RecipeEditorDraft::importedMessage);
    EXPECT_EQ(editor->nameField().text(), exportedName);
    EXPECT_EQ(editor->instructionsEditor().toPlainText(), QStringLiteral("Private notes about the team"));
    EXPECT_EQ(editor->draft().recipe->author, QStringLiteral("imported"));
    // The import takes an id of its own, so saving it would not add a revision to the general
    // recipe. The selection stays on general, as the next check shows.
    EXPECT_NE(editor->draft().recipe->id, QStringLiteral("general"));
    EXPECT_EQ(editor->draft().selected, QStringLiteral("general"));
}

TEST_F(RecipeEditorTest, AnImportThatIsNotARecipeFileLeavesTheDraftAsItWas)
{
    const QString fifo = files.filePath(QStringLiteral("pipe"));
    // Opening a pipe for reading normally blocks until a writer appears, and there is none here,
    // so an import that opened it like a plain file would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString text = files.filePath(QStringLiteral("notes.json"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Well-formed JSON that lacks the rest of a recipe, so parsing alone is not enough to accept a
    // file.
    file.write("{\"name\": \"only a name\"}");
    file.close();

    type(editor->nameField(), QStringLiteral("Mine"));
    const RecipeEditorDraft before = editor->draft();
    // The three paths fail in different ways: a pipe, a readable file with the wrong content, and
    // a folder.
    for (const QString& path : {fifo, text, files.path()}) {
        openAnswer = path;
        editor->importRecipe();
        EXPECT_EQ(editor->message().text(), RecipeEditorDraft::importFailedMessage) << path.toStdString();
        EXPECT_EQ(editor->draft().recipe, before.recipe);
        EXPECT_EQ(editor->nameField().text(), QStringLiteral("Mine"));
    }
}

} // namespace
} // namespace tarnwick::testing
