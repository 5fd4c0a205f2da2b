/*
 * Publishes adaptive preparation state on a live model and reads the result back from the panel's
 * own widgets. Artifacts, messages and workspaces go in through the fixture's lifecycle object,
 * and clicks on the panel come back as changed flags, messages or button states. Some tests
 * publish first and then build a panel, which covers construction; others keep one panel and
 * change the model under it, which covers following. Saving a note finishes later, so that test
 * runs the event loop until a message appears. Each panel is a local of its test and goes away
 * before the fixture whose model it reads.
 */
#include "AdaptiveViews/AdaptivePrepContent.h"
#include "AppModel/AdaptiveFeatures.h"

#include "AdaptiveStorage/AdaptivePreparation.h"
#include "AdaptiveViews/AdaptiveHistoryView.h"
#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AdaptiveViews/EffectiveInstructionsView.h"
#include "BriefViews/BriefChromeColors.h"
#include "TestSupport/Coroutines.h"

#include "AdaptiveViewsModel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

class AdaptivePrepContentTest : public ::testing::Test {
protected:
    // Must stay above the reference below, because members are initialized in declaration order
    // and the reference is bound through this one.
    AdaptiveViewsModel fixture;
    AppModel& model = *fixture.model;

    // Builds a panel on the model as it stands at the call. Pass false for a panel embedded in a
    // host that opens the sheets itself.
    std::unique_ptr<AdaptivePrepContent> panel(bool managesSheets = true)
    {
        auto made = std::make_unique<AdaptivePrepContent>(AdaptiveSheetBinding::sources(model), managesSheets);
        made->resize(420, 900);
        return made;
    }

    // The first built-in recipe, so that the default workspace holds it.
    static MeetingRecipe builtIn() { return AdaptiveWorkspace().activeRecipes()->front(); }

    // Lets the caller alter the plan before it is rendered, so the summary and other rendered
    // parts can reflect the change. Fields set on the returned artifact instead bypass the
    // renderer.
    PrepArtifactV2 checklist(std::function<void(CompiledPrepPlan&)> change = {}) const
    {
        CompiledPrepPlan plan = fixture.planFor(QStringLiteral("review"));
        if (change)
            change(plan);
        return AdaptiveViewsModel::checklist(plan);
    }

    // Loads the meeting's real workspace from the model's store.
    void loadWorkspace(const QString& id = QStringLiteral("review"))
    {
        // A failed load ends only this helper, since a fatal assertion returns from the function
        // it stands in. The calling test goes on with a recorded failure and no workspace.
        model.preparationState().setPrepEvent(fixture.eligible(id));
        auto loaded = runTask(model.adaptiveFeatures().preparation().loadWorkspace(fixture.eligible(id)));
        ASSERT_TRUE(loaded);
    }

    // Polls a condition while running the event loop, for at most about ten seconds.
    template <class Done>
    static bool waitFor(Done done)
    {
        for (QDeadlineTimer deadline(10000); !done() && !deadline.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asks once more after the loop, so a condition met by the last batch of events still
        // counts even though the deadline has passed.
        return done();
    }
};

// Finds the first label at any depth whose whole text matches, or null. Callers assert on the
// result before using it.
QLabel* labelWithText(const QWidget& root, const QString& text)
{
    for (QLabel* label : root.findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

} // namespace

// Compares the complete ordered list of texts, so an extra, missing or misplaced line fails as
// well as a wrong one.
TEST_F(AdaptivePrepContentTest, ShowsTheChecklistOrOnlyThePreparingLineAndKeepsTheStatusLast)
{
    // The two notes lie one and two hours before the plan's compile time, which gives them
    // different captions.
    const LocalHistoryItem outcome = savedNote("Budget agreed.", planCompiledAt - 3600);
    LocalHistoryItem followUp = savedNote("Send the deck.", planCompiledAt - 7200);
    followUp.kind = HistoryKind::followup;
    followUp.state = FollowupState::dismissed;
    const QTimeZone utc = QTimeZone::utc();
    // Builds the expected caption with the default locale, so the comparison does not depend on
    // the machine's date format. The panel has to show the time in UTC to match.
    const auto caption = [&](const LocalHistoryItem& item) {
        return QLocale().toString(item.evidenceDate.toDateTime().toTimeZone(utc), QLocale::ShortFormat)
            + QStringLiteral(" · user_authored");
    };

    struct Case {
        const char* name;
        std::optional<PrepArtifactV2> artifact;
        QString message;
        QStringList texts;
    };
    // The second instruction is the preparation goal. Here it is empty, so no goal heading is
    // expected and "Be brief." is not shown either; the plan further down has the reverse pair and
    // expects "Leave with a date." under its heading.
    PrepArtifactV2 plain = checklist([](CompiledPrepPlan& plan) {
        plan.selection.explanation = QStringLiteral("Chosen by its title.");
        plan.instructions = {QStringLiteral("Be brief."), QString()};
    });
    plain.topics = {QStringLiteral("Dates"), QStringLiteral("Risks")};
    plain.questions = {QStringLiteral("Is the date firm?")};
    // A copy that differs in its mode alone, so the two cases can differ only in the line naming
    // how the checklist was made.
    PrepArtifactV2 assisted = plain;
    assisted.mode = QStringLiteral("local_assisted");
    PrepArtifactV2 empty = checklist([&](CompiledPrepPlan& plan) {
        plan.context.items = {outcome, followUp};
        plan.instructions = {QString(), QStringLiteral("Leave with a date.")};
    });
    // Empty lists drop their content but not their headings: "Focus" and "Suggested questions" are
    // still expected for this artifact.
    empty.topics.clear();
    empty.questions.clear();
    // Keeps the topics and questions of the plain artifact, so their absence from the expected
    // texts shows that the brief replaces them.
    PrepArtifactV2 researched = plain;
    researched.briefV1 = researchedBrief();
    const QString name = plain.plan.recipe.name;
    const QString local = AdaptivePrepContent::localChecklistText;
    const QString blank; // an empty label is not read

    const Case cases[] = {
        {"nothing yet", std::nullopt, QStringLiteral("Working."), {AdaptivePrepContent::preparingText}},
        {"a brief stands in for the checklist", researched, {}, {name, QStringLiteral("Chosen by its title.")}},
        {"a local checklist without notes or goal", plain, {},
            {name, QStringLiteral("Chosen by its title."), local, plain.summary, "Focus", "Dates · Risks",
                "Suggested questions", "• Is the date firm?"}},
        {"locally assisted", assisted, {},
            {name, QStringLiteral("Chosen by its title."), AdaptivePrepContent::localAssistedText, plain.summary, "Focus",
                "Dates · Risks", "Suggested questions", "• Is the date firm?"}},
        {"notes, goal and empty lists", empty, {},
            {name, local, empty.summary, "From your saved notes", "Budget agreed.", caption(outcome), "Send the deck.",
                caption(followUp) + " · status: dismissed", "Focus", "Suggested questions", "Your preparation goal",
                "Leave with a date."}},
    };
    // The state is published before the panel exists, so each case tests what a newly built panel
    // shows.
    for (const Case& c : cases) {
        fixture.adaptive().setAdaptiveArtifact(c.artifact);
        fixture.adaptive().setMessage(c.message);
        auto shown = panel();
        // The first case carries the message "Working." yet expects only the preparing line, so
        // the status line is not part of this list and is checked on its own below.
        EXPECT_EQ(shown->shownTexts(), c.texts) << c.name;
        // Visibility is asked relative to the panel because the panel is never shown here, and a
        // plain visibility query would be false for every child.
        EXPECT_EQ(shown->noteButton()->isVisibleTo(shown.get()), c.artifact.has_value()) << c.name;
        // The status line is the panel's last member, and only with a message.
        auto* column = shown->layout();
        EXPECT_EQ(column->itemAt(column->count() - 1)->widget(), shown->statusLine()) << c.name;
        EXPECT_EQ(shown->statusLine()->isVisibleTo(shown.get()), !c.message.isEmpty()) << c.name;
        EXPECT_EQ(shown->statusLine()->text(), c.message) << c.name;
    }
}

// A preparation is stale when a workspace is published and its recipe is missing there or has
// another revision. Without a workspace there is nothing to compare with, so no warning appears.
TEST_F(AdaptivePrepContentTest, MarksARecipeChangedSinceThePreparationAndAConflictingChoice)
{
    // Comes from a different default workspace than the one published below. The "same revision"
    // case therefore relies on built-in recipes having the same id and revision in every default
    // workspace.
    const MeetingRecipe active = builtIn();
    struct Case {
        const char* name;
        bool workspace;
        std::function<void(CompiledPrepPlan&)> plan;
        bool stale;
    } cases[] = {
        {"no workspace", false, [](CompiledPrepPlan&) {}, false},
        {"recipe removed", true, [](CompiledPrepPlan& plan) { plan.recipe.id = QStringLiteral("gone"); }, true},
        {"same revision", true, [&](CompiledPrepPlan& plan) { plan.recipe = active; }, false},
        {"older revision", true,
            [&](CompiledPrepPlan& plan) {
                plan.recipe = active;
                // Only the revision changes while the id still matches, which separates this case
                // from the removed recipe.
                plan.recipe.revisionID = QUuid::createUuid();
            },
            true},
    };
    for (const Case& c : cases) {
        const PrepArtifactV2 artifact = checklist(c.plan);
        fixture.adaptive().setAdaptiveWorkspace(c.workspace ? std::optional(AdaptiveWorkspace()) : std::nullopt);
        fixture.adaptive().setAdaptiveArtifact(artifact);
        auto shown = panel();
        EXPECT_EQ(shown->shownTexts().contains(AdaptivePrepContent::staleRecipeText), c.stale) << c.name;
        // Asks the static check directly as well, so the rule and the line on screen cannot drift
        // apart.
        EXPECT_EQ(AdaptivePrepContent::staleRecipe(artifact, fixture.adaptive().adaptiveWorkspace()), c.stale) << c.name;
    }

    for (const bool conflict : {false, true}) {
        fixture.adaptive().setAdaptiveArtifact(checklist([conflict](CompiledPrepPlan& plan) {
            plan.selection.explanation = QStringLiteral("Two rules match.");
            plan.selection.conflict = conflict;
        }));
        auto shown = panel();
        QLabel* explanation = labelWithText(*shown, QStringLiteral("Two rules match."));
        ASSERT_TRUE(explanation);
        // The expected colours are derived from the panel's own palette, so the check holds in a
        // light or a dark theme.
        const QPalette colours = shown->palette();
        EXPECT_EQ(explanation->palette().color(QPalette::WindowText),
            conflict ? BriefChromeColors::orange(colours) : BriefChromeColors::secondary(colours))
            << conflict;
    }
}

// Keeps one panel through the whole test, so what earlier steps leave behind, such as a closed
// editor, is the starting point for later ones.
TEST_F(AdaptivePrepContentTest, ControlsFollowTheMeetingTheWorkspaceAndTheDraft)
{
    fixture.adaptive().setAdaptiveArtifact(checklist());
    // Without a meeting or workspace.
    auto shown = panel();
    EXPECT_EQ(shown->noteButton()->text(), AdaptivePrepContent::noteTitle);
    EXPECT_TRUE(shown->changeMenu()->actions().isEmpty());
    // Seven days is what the panel states while no workspace is published. The workspace below
    // sets 30, and the line must then say 30.
    EXPECT_EQ(shown->retentionLine()->text(), AdaptivePrepContent::retentionText(7));
    EXPECT_FALSE(shown->shareToggle()->isEnabled()) << "no approved profile is selected";
    shown->localButton()->click(); // no meeting: nothing to prepare
    EXPECT_FALSE(model.preparationState().prepEvent());

    // "Change" lists each active recipe for the meeting, and for its series when it has one.
    AdaptiveWorkspace workspace;
    workspace.retentionDays = 30;
    const std::vector<MeetingRecipe> recipes = *workspace.activeRecipes();
    fixture.adaptive().setAdaptiveWorkspace(workspace);
    for (const bool series : {false, true}) {
        Event event = fixture.eligible(QStringLiteral("review"));
        if (series)
            event.seriesID = QStringLiteral("weekly");
        // The panel is not refreshed by hand here; its menu has to follow the new meeting by
        // itself.
        model.preparationState().setPrepEvent(event);
        const QList<QAction*> entries = shown->changeMenu()->actions();
        // With n active recipes the menu holds n entries, or 2n for a meeting in a series. The
        // entries alternate, so the first recipe fills positions 0 and 1 before the second recipe
        // begins.
        ASSERT_EQ(entries.size(), qsizetype(recipes.size() * (series ? 2 : 1))) << series;
        EXPECT_EQ(entries[0]->text(), recipes[0].name + " · this meeting");
        if (series) {
            EXPECT_EQ(entries[1]->text(), recipes[0].name + " · this series");
        }
        EXPECT_EQ(shown->seriesToggle()->isVisibleTo(shown.get()), false) << "the editor is closed";
        // Opens the editor to see the series switch, then the second click closes it so the next
        // pass starts from a closed editor again.
        shown->noteButton()->click();
        EXPECT_EQ(shown->seriesToggle()->isVisibleTo(shown.get()), series);
        shown->noteButton()->click();
    }
    EXPECT_EQ(shown->retentionLine()->text(), AdaptivePrepContent::retentionText(30));

    // A meeting that has ended takes an outcome.
    Event ended = fixture.eligible(QStringLiteral("review"));
    // One minute before the model's own clock, not the system clock, so the meeting counts as
    // ended whenever the test runs.
    ended.end = model.currentDate() - 60;
    model.preparationState().setPrepEvent(ended);
    shown->refresh();
    EXPECT_EQ(shown->noteButton()->text(), AdaptivePrepContent::outcomeTitle);

    // The note button toggles the editor and keeps the draft and switches.
    shown->noteButton()->click();
    // A mix of spaces, a newline and a tab: text that is not empty but has nothing in it to save.
    shown->noteEditor()->setPlainText(QStringLiteral(" \n\t "));
    EXPECT_FALSE(shown->saveNoteButton()->isEnabled()) << "blank text";
    shown->noteEditor()->setPlainText(QStringLiteral("Ask about the budget"));
    EXPECT_TRUE(shown->saveNoteButton()->isEnabled());
    shown->pinToggle()->setChecked(true);
    // The first click closes the editor and the second reopens it; the draft and the pin must
    // survive both.
    shown->noteButton()->click();
    shown->noteButton()->click();
    EXPECT_TRUE(shown->noteOpen());
    EXPECT_EQ(shown->noteEditor()->toPlainText(), "Ask about the budget");
    EXPECT_TRUE(shown->pinToggle()->isChecked());
}

// The typed text is cleared after a save only if it is still the text that was saved. Words added
// in the meantime stay in an open editor.
TEST_F(AdaptivePrepContentTest, ASavedNoteClosesTheEditorUnlessItWasEditedDuringTheSave)
{
    // Saving writes to the store, so the workspace has to be loaded from it and not merely
    // published by hand.
    loadWorkspace();
    fixture.adaptive().setAdaptiveArtifact(checklist());
    auto shown = panel();
    for (const bool editedMeanwhile : {false, true}) {
        // Without this the second pass would find the first pass's message and stop waiting before
        // its own save had finished.
        fixture.adaptive().setMessage({});
        // The first pass ends with the editor closed by its save, so the second has to open it
        // again.
        if (!shown->noteOpen())
            shown->noteButton()->click();
        shown->noteEditor()->setPlainText(QStringLiteral("Follow up on hiring"));
        shown->saveNoteButton()->click();
        // This edit comes after the click but before the event loop runs again, so it lands while
        // the save is still under way.
        if (editedMeanwhile)
            shown->noteEditor()->setPlainText(QStringLiteral("Follow up on hiring and budget"));
        ASSERT_TRUE(waitFor([&] { return !fixture.adaptive().message().isEmpty(); })) << editedMeanwhile;
        EXPECT_EQ(fixture.adaptive().message(), "Saved locally · expires in 7 days");
        EXPECT_EQ(shown->noteOpen(), editedMeanwhile);
        EXPECT_EQ(shown->noteEditor()->toPlainText(),
            editedMeanwhile ? QStringLiteral("Follow up on hiring and budget") : QString());
    }
    EXPECT_EQ(shown->statusLine()->text(), "Saved locally · expires in 7 days");
}

// Each sheet has a flag in the model. Buttons only set the flag; a managing panel opens or closes
// the sheet to match it.
TEST_F(AdaptivePrepContentTest, SheetsFollowTheModelOnlyWhereThePanelManagesThem)
{
    fixture.adaptive().setAdaptiveArtifact(checklist());
    auto host = panel(false);
    host->instructionsButton()->click();
    EXPECT_TRUE(fixture.adaptive().inspector()) << "the buttons set the flags either way";
    EXPECT_EQ(host->instructionsSheet().sheet(), nullptr);
    // Lowers the flag again so the managing panel below does not start with this sheet already
    // requested.
    fixture.adaptive().setInspector(false);

    auto managing = panel(true);
    managing->show();
    managing->historyButton()->click();
    QDialog* sheet = managing->historySheet().sheet();
    // The cast gives null for a missing dialog and for one of another class, so one assertion
    // covers both.
    ASSERT_TRUE(qobject_cast<AdaptiveHistoryView*>(sheet));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Escape dismisses it and writes the flag back.
    sheet->reject();
    EXPECT_FALSE(fixture.adaptive().historyVisible());
    // The binding has let go of the dialog by now, so the pointer taken above is not used after
    // this line.
    EXPECT_EQ(managing->historySheet().sheet(), nullptr);

    // Clearing the flag closes an open sheet.
    managing->instructionsButton()->click();
    ASSERT_TRUE(qobject_cast<EffectiveInstructionsView*>(managing->instructionsSheet().sheet()));
    fixture.adaptive().setInspector(false);
    EXPECT_EQ(managing->instructionsSheet().sheet(), nullptr);
}
