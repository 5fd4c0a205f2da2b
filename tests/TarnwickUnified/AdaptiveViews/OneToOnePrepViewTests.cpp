/*
 * Follows the one-to-one view of the prep panel from deciding that a meeting is one, through the
 * document built for it, to its menu, note sheet, full sheet and source links. Tests write
 * preparation, adaptive and assistant state straight into the model. The static document()
 * function builds its answer from that state on each call, while the panel's widgets are read
 * after a refresh. Work that finishes later is awaited by running the event loop until a condition
 * holds.
 */
#include "AdaptiveViews/OneToOnePrepView.h"

#include "AdaptiveStorage/AdaptivePreparation.h"
#include "AdaptiveViews/AdaptiveHistoryView.h"
#include "AdaptiveViews/AdaptivePrepContent.h"
#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AdaptiveViews/OneToOneFullSheet.h"
#include "AdaptiveViews/OneToOneNoteSheet.h"
#include "AppModel/PreparationFeatureState.h"
#include "BriefViews/BriefRefreshButton.h"
#include "BriefViews/CompactBriefIconButton.h"
#include "PrepViews/MeetingPrepView.h"

#include "AdaptiveViewsModel.h"
#include "AppModel/OneToOnePrep.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Kind = MeetingBriefReaderDocument::Status::Kind;

class OneToOnePrepViewTest : public ::testing::Test {
protected:
    AdaptiveViewsModel fixture;
    AppModel& model = *fixture.model;
    // Declared after the fixture so that the panel is destroyed before the model it was built on.
    std::unique_ptr<MeetingPrepView> panel;

    // The prep panel on `id`, which must read as a one-to-one.
    OneToOnePrepView& open(const QString& id = QStringLiteral("ines"))
    {
        // Set before the panel is made, so a new panel starts on this meeting. Later calls move
        // the same panel to another one.
        model.preparationState().setPrepEvent(fixture.eligible(id));
        if (!panel) {
            panel = std::make_unique<MeetingPrepView>(model);
            panel->resize(460, 640);
            panel->show();
        }
        prepPanelTurns();
        panel->refresh();
        EXPECT_EQ(panel->content(), MeetingPrepView::Content::oneToOne);
        // The view belongs to the panel, which may drop it when it moves to another meeting. Keep
        // the reference only while the panel stays here.
        return *panel->oneToOneView();
    }

    // Lists the entries in order, a separator as a dash and a disabled entry with a suffix. List
    // lookup compares whole strings, so looking for "Refresh preparation" does not find "Refresh
    // preparation (off)".
    static QStringList titles(QMenu& menu)
    {
        QStringList shown;
        for (QAction* action : menu.actions())
            shown << (action->isSeparator() ? QStringLiteral("—") : action->text() + (action->isEnabled() ? "" : " (off)"));
        return shown;
    }

    // Runs the event loop for up to ten seconds and stops as soon as the condition holds. The
    // condition is called repeatedly and once more for the result, so it must have no side
    // effects.
    template <class Done>
    static bool waitFor(Done done)
    {
        for (QDeadlineTimer deadline(10000); !done() && !deadline.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
};

// Flattens a document so that order, ids and text can be compared in one go. A section gives "# id
// heading" and an item gives "id [label] body", with a missing heading or label left empty.
QStringList sectionRows(const MeetingBriefReaderDocument& document)
{
    QStringList rows;
    for (const auto& section : document.sections) {
        rows << "# " + section.id + " " + section.heading.value_or(QString());
        for (const auto& item : section.items)
            rows << item.id + " [" + item.label.value_or(QString()) + "] " + item.body;
    }
    return rows;
}

} // namespace

TEST_F(OneToOnePrepViewTest, TheOneToOneTestReadsTheTitleTheTemplateAndTheShownRecipe)
{
    CompiledPrepPlan oneOnOne = fixture.planFor(QStringLiteral("review"));
    // Only the purpose changes. The meeting keeps its neutral title, so in the third case the
    // recipe is the only sign of a one-to-one.
    oneOnOne.recipe.purpose = PrepPurpose::one_on_one;
    struct Case {
        const char* name;
        std::optional<QString> event;
        std::optional<PrepArtifactV2> artifact;
        bool expected;
    } cases[] = {
        {"a one-to-one title", QStringLiteral("ines"), std::nullopt, true},
        {"a neutral title", QStringLiteral("review"), std::nullopt, false},
        {"a neutral title prepared with a one-to-one recipe", QStringLiteral("review"), AdaptiveViewsModel::checklist(oneOnOne), true},
        {"no meeting, a one-to-one recipe shown", std::nullopt, AdaptiveViewsModel::checklist(oneOnOne), false},
    };
    for (const Case& c : cases) {
        // Both the event and the artifact are set for each case, to nothing where the case has
        // none, so no case inherits state from the one before.
        model.preparationState().setPrepEvent(c.event ? std::optional(fixture.eligible(*c.event)) : std::nullopt);
        fixture.adaptive().setAdaptiveArtifact(c.artifact);
        EXPECT_EQ(OneToOnePrep::isOneOnOneMeeting(model.preparationState(), model.adaptiveLifecycle()), c.expected) << c.name;
    }
}

TEST_F(OneToOnePrepViewTest, APresentationBecomesSectionsWithoutSources)
{
    MeetingBriefReaderDocument base{.occurrenceID = "ines", .scopeID = "scope", .title = "1:1 with Ines"};
    // Put in so that the empty source list checked below shows a source being removed, not merely
    // one that was never there.
    base.sources.push_back({.id = "s", .scopeID = "scope", .title = "Dropped"});
    OneToOnePrepPresentation full;
    full.summary = "Catch up on goals.";
    full.summaryDetail = "Local checklist · external updates not checked";
    // Each entry is a label, a text and a detail. The detail goes on a second line of the body,
    // and an empty one adds no line, as point-1 shows.
    full.points = {{"Discuss", "Career plans", "Suggested focus"}, {"Question", "What blocks you?", ""}};
    full.context = {{"", "Wants a mentor.", "Saved note · 2 Mar 2025"}};
    full.sources = {{.id = "local", .title = "Meeting & saved notes", .detail = "Local checklist · external updates not checked"}};
    // Provenance numbers run on through the summary detail, the limitations and the sources,
    // giving 0, 1 and 2 here. With the limitation alone, that limitation becomes provenance-0.
    full.limitations = {"No calendar history."};
    OneToOnePrepPresentation limitationOnly;
    limitationOnly.limitations = {"Only one caveat."};

    struct Case {
        const char* name;
        OneToOnePrepPresentation presentation;
        QStringList rows;
    } cases[] = {
        {"empty", OneToOnePrepPresentation{}, {}},
        {"a limitation alone", limitationOnly, {"# provenance Preparation context", "provenance-0 [] Only one caveat."}},
        {"everything", full,
            {"# context Context", "summary [] Catch up on goals.", "# points Conversation points",
                "point-0 [Discuss] Career plans\nSuggested focus", "point-1 [Question] What blocks you?",
                "# context-notes Worth knowing", "context-0 [] Wants a mentor.\nSaved note · 2 Mar 2025",
                "# provenance Preparation context", "provenance-0 [] Local checklist · external updates not checked",
                "provenance-1 [] No calendar history.",
                "provenance-2 [] Meeting & saved notes · Local checklist · external updates not checked"}},
    };
    for (const Case& c : cases) {
        const MeetingBriefReaderDocument document = OneToOnePrepView::presentationDocument(c.presentation, base);
        // Sections with nothing to show are left out altogether, so the empty presentation gives
        // no rows, not even headings.
        EXPECT_EQ(sectionRows(document), c.rows) << c.name;
        EXPECT_TRUE(document.sources.empty()) << c.name;
        EXPECT_EQ(document.title, "1:1 with Ines");
    }
}

TEST_F(OneToOnePrepViewTest, ADocumentOfAnotherContextFailsAndLocksTheMenuButNotRefresh)
{
    // The preparation of another occurrence is on display.
    fixture.adaptive().setAdaptiveArtifact(AdaptiveViewsModel::checklist(fixture.planFor(QStringLiteral("review"))));
    OneToOnePrepView& view = open();
    // The document fails and has no sections, so text prepared for the other meeting is not shown
    // under this one.
    const MeetingBriefReaderDocument document = OneToOnePrepView::document(view.modelSources(), view.event());
    EXPECT_EQ(document.status, MeetingBriefReaderDocument::Status::failed(OneToOnePrepView::mismatchMessage));
    EXPECT_TRUE(document.sections.empty());
    EXPECT_FALSE(OneToOnePrepView::preparationMatchesEvent(view.modelSources(), view.event()));
    EXPECT_FALSE(view.menuButton()->isEnabled());
    // Refresh stays available because preparing again is the way out of the mismatch.
    EXPECT_TRUE(view.refreshButton()->isEnabled());

    // Its own preparation is ready; stale wins over work in progress.
    fixture.adaptive().setAdaptiveArtifact(AdaptiveViewsModel::checklist(fixture.planFor(QStringLiteral("ines"))));
    // The view was built while the preparation did not match, so the panel is refreshed before its
    // buttons are read again.
    panel->refresh();
    EXPECT_TRUE(view.menuButton()->isEnabled());
    EXPECT_NE(OneToOnePrepView::document(view.modelSources(), view.event()).status.kind(), Kind::failed);
    model.preparationState().setPrepBusy(true);
    EXPECT_EQ(OneToOnePrepView::document(view.modelSources(), view.event()).status.kind(), Kind::refreshing);
    panel->refresh();
    EXPECT_TRUE(view.progressRow()->isVisibleTo(&view));
    // Same occurrence with a new title: the preparation still belongs to the meeting but was made
    // from older details. The busy flag is still set, so the stale result shows which state takes
    // precedence.
    Event renamed = fixture.eligible(QStringLiteral("ines"));
    renamed.title = QStringLiteral("1:1 with Ines (moved)");
    model.preparationState().setPrepEvent(renamed);
    EXPECT_EQ(OneToOnePrepView::document(view.modelSources(), renamed).status.kind(), Kind::stale);
}

TEST_F(OneToOnePrepViewTest, TheActionsMenuOffersWhatTheHeldPreparationAllows)
{
    fixture.prepare(QStringLiteral("ines"));
    OneToOnePrepView& view = open();
    // A menu reflects the state at the moment it is made, so the test makes a new one after each
    // change.
    auto menu = view.makeMenu();
    EXPECT_EQ(titles(*menu), (QStringList{"Add a note", "Refresh preparation", "Full preparation & context…",
                                 "Copy full preparation", "Save full preparation…", "Open event details",
                                 "Meeting prep settings…"}));
    EXPECT_FALSE(menu->actions().front()->icon().isNull()) << "only Add a note carries a symbol";
    EXPECT_TRUE(menu->actions()[1]->icon().isNull());

    // A published adaptive preparation adds its instructions and history.
    fixture.adaptive().setAdaptiveArtifact(AdaptiveViewsModel::checklist(fixture.planFor(QStringLiteral("ines"))));
    menu = view.makeMenu();
    EXPECT_TRUE(titles(*menu).contains("Instructions…"));
    EXPECT_TRUE(titles(*menu).contains("History…"));
    // A local draft alone does not.
    fixture.adaptive().setAdaptiveLocalDraft(fixture.adaptive().adaptiveArtifact());
    fixture.adaptive().setAdaptiveArtifact(std::nullopt);
    menu = view.makeMenu();
    EXPECT_FALSE(titles(*menu).contains("Instructions…"));

    // With nothing held, nothing can be copied or saved.
    fixture.adaptive().setAdaptiveLocalDraft(std::nullopt);
    // The local draft and the stored preparation are both cleared, since either one would still be
    // something to copy or save.
    model.preparationState().setPrep(std::nullopt);
    menu = view.makeMenu();
    EXPECT_TRUE(titles(*menu).contains("Copy full preparation (off)"));
    EXPECT_TRUE(titles(*menu).contains("Save full preparation… (off)"));
    // Work under way disables refreshing from the menu.
    model.preparationState().setPrepBusy(true);
    menu = view.makeMenu();
    EXPECT_TRUE(titles(*menu).contains("Refresh preparation (off)"));
}

TEST_F(OneToOnePrepViewTest, AddANoteOpensTheSheetOnlyWhileThePanelStaysOnTheMeeting)
{
    // Moving on before the workspace has loaded: no sheet.
    const QPointer<OneToOnePrepView> first = &open();
    // No workspace is loaded yet, so the sheet has to wait for it. The next line changes the
    // meeting during that wait.
    first->addNote();
    model.preparationState().setPrepEvent(fixture.eligible(QStringLiteral("review")));
    // Waiting for the load matters: before it has finished, a missing sheet would prove nothing.
    ASSERT_TRUE(waitFor([&] { return fixture.adaptive().adaptiveWorkspace().has_value(); }));
    prepPanelTurns();
    // Either outcome is right: the view is gone, or it is still there with its note closed.
    EXPECT_TRUE(!first || !first->noteOpen());
    EXPECT_TRUE(panel->findChildren<OneToOneNoteSheet*>().isEmpty());

    OneToOnePrepView& again = open();
    again.addNote();
    ASSERT_TRUE(waitFor([&] { return again.noteOpen(); }));
    auto* sheet = qobject_cast<OneToOneNoteSheet*>(again.noteSheet().sheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->notice().text(), OneToOneNoteSheet::noticeText(7));
    EXPECT_EQ(sheet->editor().accessibleName(), "Private meeting note");

    // Blank text cannot be saved; Cancel keeps what was typed for next time.
    sheet->editor().setPlainText(QStringLiteral("  \n"));
    // Spaces and line breaks alone count as blank, although the text is not empty.
    EXPECT_FALSE(sheet->saveButton().isEnabled());
    sheet->editor().setPlainText(QStringLiteral("Ask about the offsite"));
    EXPECT_TRUE(sheet->saveButton().isEnabled());
    sheet->cancelButton().click();
    EXPECT_FALSE(again.noteOpen());
    EXPECT_EQ(again.noteSheet().sheet(), nullptr);
    again.setNoteOpen(true);
    // Closing drops the sheet and opening makes another, so the old pointer must not be used and
    // is fetched again. The typed text survives because the view holds the draft, not the sheet.
    sheet = qobject_cast<OneToOneNoteSheet*>(again.noteSheet().sheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->editor().toPlainText(), "Ask about the offsite");

    // Saving disables both buttons, then closes with an empty draft.
    sheet->saveButton().click();
    // Read straight after the click, before the event loop runs, so this is the state while the
    // save is under way. The note stays open until the save ends.
    EXPECT_TRUE(again.noteSaving());
    EXPECT_FALSE(sheet->cancelButton().isEnabled());
    EXPECT_FALSE(sheet->saveButton().isEnabled());
    EXPECT_EQ(sheet->saveButton().text(), OneToOneNoteSheet::savingTitle);
    ASSERT_TRUE(waitFor([&] { return !again.noteSaving(); }));
    EXPECT_FALSE(again.noteOpen());
    // The draft is emptied only after a successful save. Cancel above and the failed save in the
    // next test both keep it.
    EXPECT_TRUE(again.note().isEmpty());
    EXPECT_EQ(fixture.adaptive().message(), "Saved locally · expires in 7 days");

    // A workspace keeping 30 days says so.
    AdaptiveWorkspace longer = *fixture.adaptive().adaptiveWorkspace();
    longer.retentionDays = 30;
    fixture.adaptive().setAdaptiveWorkspace(longer);
    again.setNoteOpen(true);
    sheet = qobject_cast<OneToOneNoteSheet*>(again.noteSheet().sheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->notice().text(), OneToOneNoteSheet::noticeText(30));
}

TEST_F(OneToOnePrepViewTest, AFailedSaveKeepsTheDraftAndAnotherMeetingResetsIt)
{
    OneToOnePrepView& view = open();
    // No workspace was loaded: the model refuses the note.
    view.setNoteOpen(true);
    view.setNote(QStringLiteral("Keep this"));
    view.saveNote();
    prepPanelTurns();
    EXPECT_FALSE(view.noteSaving());
    EXPECT_TRUE(view.noteOpen());
    EXPECT_EQ(view.note(), "Keep this");

    // Opens the second sheet too, so that the change of meeting has both to close.
    view.setFullDetails(true);
    view.setEvent(fixture.eligible(QStringLiteral("review")));
    EXPECT_FALSE(view.noteOpen());
    EXPECT_FALSE(view.fullDetails());
    // A draft typed for one meeting is dropped on a change, so it cannot be saved under the next.
    EXPECT_TRUE(view.note().isEmpty());
    EXPECT_EQ(view.noteSheet().sheet(), nullptr);
    EXPECT_EQ(view.fullSheet().sheet(), nullptr);
}

TEST_F(OneToOnePrepViewTest, TheFullSheetShowsTheBriefElseTheAdaptivePreparationElseTheLocalMarkdown)
{
    OneToOnePrepView& view = open();
    // The cases build on one another: nothing is cleared between them, so by the last one all
    // three kinds of preparation are held. Each later kind must win over those before it, so the
    // order of the array is part of the test.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        OneToOneFullSheet::Shown shown;
    } cases[] = {
        {"nothing", [] {}, OneToOneFullSheet::Shown::nothing},
        {"a local preparation", [&] { fixture.prepare(QStringLiteral("ines")); }, OneToOneFullSheet::Shown::localMarkdown},
        {"an adaptive preparation with a researched brief",
            [&] {
                PrepArtifactV2 artifact = AdaptiveViewsModel::checklist(fixture.planFor(QStringLiteral("ines")));
                artifact.briefV1 = researchedBrief();
                fixture.adaptive().setAdaptiveArtifact(artifact);
            },
            OneToOneFullSheet::Shown::adaptive},
        {"the assistant's brief", [&] { model.assistantState().setAgentBrief(researchedBrief()); },
            OneToOneFullSheet::Shown::agentBrief},
    };
    for (const Case& c : cases) {
        c.arrange();
        // Opened after the state is arranged, so each case gets a sheet that chooses its content
        // from that state.
        view.setFullDetails(true);
        auto* sheet = qobject_cast<OneToOneFullSheet*>(view.fullSheet().sheet());
        ASSERT_TRUE(sheet) << c.name;
        EXPECT_EQ(sheet->shown(), c.shown) << c.name;
        EXPECT_EQ(sheet->content() != nullptr, c.shown != OneToOneFullSheet::Shown::nothing) << c.name;
        if (c.shown == OneToOneFullSheet::Shown::adaptive) {
            EXPECT_FALSE(qobject_cast<AdaptivePrepContent*>(sheet->content())->managesSheets());
        }
        if (c.shown == OneToOneFullSheet::Shown::localMarkdown) {
            auto* text = qobject_cast<QLabel*>(sheet->content());
            ASSERT_TRUE(text);
            EXPECT_EQ(text->text(), model.preparationState().prep()->markdown(view.event()));
            // Plain text shows the Markdown source as written. With automatic detection a label
            // could treat some of the content as rich text.
            EXPECT_EQ(text->textFormat(), Qt::PlainText);
        }
        // Done lowers the flag, so setting it in the next case is a real change that opens a new
        // sheet.
        sheet->doneButton().click();
        EXPECT_FALSE(view.fullDetails()) << c.name;
    }
}

TEST_F(OneToOnePrepViewTest, SourcesOpenOnlyFromTheShownDocumentOutsideCheckRuns)
{
    OneToOnePrepView& view = open();
    const MeetingBriefReaderDocument shown = OneToOnePrepView::document(view.modelSources(), view.event());
    const MeetingBriefReaderDocument::Source foreign{
        .id = "s", .scopeID = "another scope", .title = "Notes", .originalURL = QUrl("https://example.com/notes")};
    MeetingBriefReaderDocument::Source unlisted = foreign;
    // The two sources separate the two checks. The first fails on its scope, while this one has
    // the right scope and fails because the document does not list it.
    unlisted.scopeID = shown.scopeID;
    EXPECT_FALSE(view.openSource(foreign)) << "another scope";
    EXPECT_FALSE(view.openSource(unlisted)) << "not among the document's sources";
    EXPECT_TRUE(fixture.browser->opened.empty());

    // A source the assistant's brief was seen to read opens in the browser.
    ValidatedBrief brief = researchedBrief();
    // The source is named in three places: a talking point cites "doc", the source list describes
    // it, and the observed ids include it.
    brief.candidate.talking_points = {{"Review the roadmap", "recorded", {"doc"}}};
    brief.candidate.sources = {{.id = "doc", .source_id = "d1", .title = "Roadmap", .url = "https://example.com/roadmap"}};
    brief.observedCitationIDs = {"event", "doc"};
    // Both times come from the model's clock, so the brief is within its validity period whatever
    // the real date is.
    brief.generatedAt = model.currentDate();
    brief.expiresAt = model.currentDate() + ValidatedBrief::validitySeconds;
    model.assistantState().setAgentBrief(brief);
    // Built again, because the document taken at the start of the test predates the brief and does
    // not list its source.
    const std::vector<MeetingBriefReaderDocument::Source> visible =
        OneToOnePrepView::document(view.modelSources(), view.event()).visibleSources();
    // Stops the test unless there is exactly one source, since front() on an empty vector is
    // undefined.
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_TRUE(view.openSource(visible.front()));
    // The list holds one address, so the two refused sources above left nothing behind and the
    // accepted one was opened once.
    EXPECT_EQ(fixture.browser->opened, (QList<QUrl>{QUrl("https://example.com/roadmap")}));
}
