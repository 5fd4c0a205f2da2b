/*
 * Checks the preparation history sheet by building it over a model, driving its widgets directly
 * and reading back what the rows show. HistorySheetTest publishes records straight into the model
 * and covers rows, filtering, keyboard use and closing. HistoryActionTest works over a model whose
 * edits reach a store, so its tests call settle() after a click and before reading the result. A
 * view follows its model: tests publish again under a living view to see which rows are kept, and
 * tests of closing set the history-visible flag first so that its fall can be seen.
 */
#include "AdaptiveViews/AdaptiveHistoryView.h"

#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AdaptiveViewsModel.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick::testing {
namespace {

// Expected dates pass through the rows' own formatter with the model's time zone and the default
// locale, so the tests hold on a machine with other regional settings. It also means that they
// compare wiring and placement, not the date format itself.
QString formatted(const AppModel& model, Instant date) { return AdaptiveHistoryRows::formatted(date, model.timeZone(), QLocale()); }

// Sends a full press and release to the widget at once, without needing it to have focus. Both
// halves matter: a Qt button clicks on the release of Space, while Return acts on the press. The
// widget must outlive the press, because the release is sent to it even when the press closed the
// sheet.
void press(QWidget& widget, int key)
{
    // Space carries its text as a real keyboard would send it; the other keys used here, Return
    // and Escape, go without text.
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(&widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(&widget, &up);
}

// Asks for the name that a screen reader would be given. A widget with no accessible interface
// yields an empty string, so the comparison fails with a readable message and there is no null
// dereference.
QString accessibleName(QWidget& widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The sheet over the published history of a model that only publishes.
struct HistorySheetTest : ::testing::Test {
    AdaptiveViewsModel fixture;
    // Bound to the fixture's model, so it has to stay declared after it: members are initialised
    // in declaration order.
    AppModel& model = *fixture.model;

    // Replaces the whole published list and does not add to it. Views that already exist redraw
    // from the new list, which the republishing tests below rely on.
    void publish(std::vector<HistoryRecord> records) { fixture.adaptive().setAdaptiveHistory(std::move(records)); }

    // A note's record under the note's own id, as the store keeps notes.
    static HistoryRecord stored(const LocalHistoryItem& item)
    {
        // The result of make() is dereferenced unchecked, so the item has to be one that makes a
        // valid record. Passing the item's own id and revision is what lets tests compare
        // recordID() with item.id and publish the same note twice as an unchanged row.
        return *HistoryRecord::make(item.id, item.workspaceID, item.kind, item, item.expiresAt, item.createdAt, {}, item.revisionID);
    }
};

// The label is tied to the history being empty, and this is the plain case: no records, no blocks,
// no filter.
TEST_F(HistorySheetTest, AnEmptyHistorySaysSoAndNothingElse)
{
    AdaptiveHistoryView view(AdaptiveSheetBinding::sources(model));
    EXPECT_EQ(view.size(), QSize(AdaptiveHistoryView::sheetWidth, AdaptiveHistoryView::sheetHeight));
    EXPECT_EQ(view.minimumSize(), view.maximumSize()) << "a fixed size";
    EXPECT_EQ(view.windowTitle(), "Preparation history");
    EXPECT_TRUE(view.blocks().empty());
    // isHidden() reports an explicit hide and not whether the widget is on screen, so it gives a
    // useful answer although this view was never shown. isVisible() would be false here either
    // way.
    EXPECT_FALSE(view.emptyLabel().isHidden());
    EXPECT_EQ(view.emptyLabel().text(), "No retained preparation history.");
    EXPECT_EQ(view.emptyLabel().textFormat(), Qt::PlainText);
    EXPECT_EQ(view.filter(), "");
    EXPECT_EQ(view.filterField().placeholderText(), "Filter notes by text or date");
}

// A blank list is not an empty history. When records exist but none can be seen, the sheet stays
// blank and the "No retained" label stays hidden, since its claim would be untrue.
TEST_F(HistorySheetTest, BlankListsSayNothing)
{
    struct Case {
        const char* name;
        std::vector<HistoryRecord> records;
        QString filter;
        std::size_t blocks;
    };
    // The two cases reach a blank list by different routes. Filtered rows still have their blocks,
    // 2 here, and are only hidden; records whose payload is neither a note nor a preparation get
    // no block at all, hence 0.
    const std::vector<Case> cases{
        {"a filter that hides every record",
            {stored(historyNote(HistoryKind::outcome, QStringLiteral("Agreed the budget"), planCompiledAt)),
                AdaptiveViewsModel::record(AdaptiveViewsModel::checklist(compiledPlan()), HistoryKind::artifact)},
            QStringLiteral("zzz"), 2},
        {"records that decode as neither",
            {AdaptiveViewsModel::record(QStringLiteral("not a note"), HistoryKind::outcome),
                AdaptiveViewsModel::record(QStringList{QStringLiteral("nor a preparation")}, HistoryKind::artifact)},
            QString(), 0},
    };
    for (const Case& test : cases) {
        publish(test.records);
        AdaptiveHistoryView view(AdaptiveSheetBinding::sources(model));
        view.filterField().setText(test.filter);
        EXPECT_EQ(view.blocks().size(), test.blocks) << test.name;
        EXPECT_TRUE(view.shownBlocks().empty()) << test.name;
        EXPECT_TRUE(view.emptyLabel().isHidden()) << test.name;
    }
}

// Runs a series of filters over one view, so each case also starts from whatever the previous one
// left hidden.
TEST_F(HistorySheetTest, FilteringOnEveryKeystrokeShowsAndHidesTheSameRows)
{
    const LocalHistoryItem budget = historyNote(HistoryKind::outcome, QStringLiteral("Budget review with Finance"), planCompiledAt);
    // Sixty seconds later than the budget note, so that their formatted dates differ and a filter
    // on one date leaves the other out.
    const LocalHistoryItem deck = historyNote(HistoryKind::followup, QStringLiteral("Send the Followup deck"), planCompiledAt + 60);
    const PrepArtifactV2 checklist = AdaptiveViewsModel::checklist(compiledPlan());
    publish({stored(budget), stored(deck), AdaptiveViewsModel::record(checklist, HistoryKind::artifact)});
    AdaptiveHistoryView view(AdaptiveSheetBinding::sources(model));
    ASSERT_EQ(view.blocks().size(), 3u);
    // Reads the view on each call, so the same lambda serves every filter. It compares ids in
    // order, which catches a wrong order as well as a wrong set.
    const auto shownIDs = [&view] {
        std::vector<QUuid> ids;
        for (const AdaptiveHistoryBlock* block : view.shownBlocks())
            ids.push_back(block->recordID());
        return ids;
    };
    // The record for the checklist was made inside the publish call, so its id is read back from
    // the third block. Rows keep the published order: the deck is newer than the budget note and
    // still comes second.
    const QUuid checklistID = view.blocks()[2]->recordID();

    struct Case {
        QString filter;
        std::vector<QUuid> shown;
    };
    // Matching ignores case, so "REVIEW" finds "Budget review with Finance", and it covers
    // preparations as well as notes. The last case clears the filter again after one that hid all
    // three rows, to show that hidden rows come back in their old order.
    const std::vector<Case> cases{
        {QString(), {budget.id, deck.id, checklistID}},
        {QStringLiteral("REVIEW"), {budget.id, checklistID}},
        {QStringLiteral(" review"), {budget.id, checklistID}},
        {QStringLiteral("Followup"), {deck.id}},
        {QStringLiteral("launch"), {checklistID}},
        {formatted(model, planCompiledAt), {budget.id}},
        {QStringLiteral("local_checklist"), {}},
        {QString(), {budget.id, deck.id, checklistID}},
    };
    for (const Case& test : cases) {
        // setText() emits textChanged just as typing does, so each case stands for an edit by the
        // user.
        view.filterField().setText(test.filter);
        EXPECT_EQ(shownIDs(), test.shown) << test.filter.toStdString();
    }
    EXPECT_EQ(view.blocksMade(), 3) << "filtering never makes the rows again";
    EXPECT_EQ(view.rows().decodes(), 1) << "nor decodes the history again";
}

// The filter belongs to the view and not to the published list, so a new list is filtered at once
// by the text already in the field.
TEST_F(HistorySheetTest, ANewlyPublishedHistoryRedrawsUnderTheSameFilter)
{
    const LocalHistoryItem first = historyNote(HistoryKind::outcome, QStringLiteral("Budget first"), planCompiledAt);
    publish({stored(first)});
    AdaptiveHistoryView view(AdaptiveSheetBinding::sources(model));
    view.filterField().setText(QStringLiteral("budget"));
    ASSERT_EQ(view.shownBlocks().size(), 1u);

    const LocalHistoryItem second = historyNote(HistoryKind::outcome, QStringLiteral("Budget second"), planCompiledAt + 60);
    const LocalHistoryItem other = historyNote(HistoryKind::outcome, QStringLiteral("Hiring"), planCompiledAt + 120);
    // The known note comes back in last place behind two new ones. Its block therefore has to be
    // found by its record and not by its position, which was first before.
    publish({stored(other), stored(second), stored(first)});
    EXPECT_EQ(view.filter(), "budget");
    ASSERT_EQ(view.blocks().size(), 3u);
    ASSERT_EQ(view.shownBlocks().size(), 2u);
    EXPECT_EQ(view.shownBlocks()[0]->recordID(), second.id);
    EXPECT_EQ(view.shownBlocks()[1]->recordID(), first.id);
    // One block from the first publish plus two for the new notes makes 3; rebuilding every row
    // would give 1 + 3 = 4. The decode count below follows the same sum.
    EXPECT_EQ(view.blocksMade(), 3) << "the unchanged row keeps its block";
    EXPECT_EQ(view.rows().recordDecodes(), 3) << "and is not decoded again";

    // The filter still reads "budget" here, yet the label appears: an empty history wins over a
    // filter that matches nothing.
    publish({});
    EXPECT_TRUE(view.blocks().empty());
    EXPECT_FALSE(view.emptyLabel().isHidden()) << "the history itself is empty now";
}

// The expected texts are listed in display order: kind and date, the note's text, then how long it
// is kept. The retention line is chosen by pin first, then expiry, then "unknown".
TEST_F(HistorySheetTest, NoteRowsShowKindDateTextAndRetention)
{
    const Instant evidence = planCompiledAt;
    // Seven days in seconds, far enough from the evidence date that showing the wrong one of the
    // two dates would fail the comparison.
    const Instant expiry = planCompiledAt + 7 * 86400;
    struct Case {
        const char* name;
        LocalHistoryItem item;
        QStringList texts;
    };
    const QString date = formatted(model, evidence);
    // The first text holds markup so that a label which interpreted it would be caught. The pinned
    // observation also carries an expiry, to prove that the pin takes precedence. An artifact kind
    // appears here with a note as its payload: the payload, not the kind, decides that the row is
    // a note.
    const std::vector<Case> cases{
        {"an outcome that expires", historyNote(HistoryKind::outcome, QStringLiteral("<b>Agreed</b> the budget"), evidence, expiry),
            {"Outcome · " + date, "<b>Agreed</b> the budget", "Expires " + formatted(model, expiry)}},
        {"pinned, even with an expiry",
            historyNote(HistoryKind::observation, QStringLiteral("Dana prefers mornings"), evidence, expiry, true),
            {"Observation · " + date, "Dana prefers mornings", "Pinned until deleted"}},
        {"neither pinned nor given an expiry", historyNote(HistoryKind::feedback, QStringLiteral("Too long"), evidence),
            {"Feedback · " + date, "Too long", "Expires unknown"}},
        {"an artifact note", historyNote(HistoryKind::artifact, QStringLiteral("Hint"), evidence, expiry),
            {"Artifact · " + date, "Hint", "Expires " + formatted(model, expiry)}},
        {"a prompt note", historyNote(HistoryKind::prompt, QStringLiteral("Prompt"), evidence, std::nullopt, true),
            {"Prompt · " + date, "Prompt", "Pinned until deleted"}},
        {"a legacy note", historyNote(HistoryKind::legacy, QStringLiteral("Old"), evidence, std::nullopt, true),
            {"Legacy · " + date, "Old", "Pinned until deleted"}},
    };
    for (const Case& test : cases) {
        publish({stored(test.item)});
        AdaptiveHistoryView view(AdaptiveSheetBinding::sources(model));
        ASSERT_EQ(view.blocks().size(), 1u) << test.name;
        const AdaptiveHistoryBlock& block = *view.blocks()[0];
        EXPECT_TRUE(block.isNote()) << test.name;
        EXPECT_EQ(block.shownTexts(), test.texts) << test.name;
        EXPECT_EQ(block.status(), nullptr) << test.name << ": only a follow-up has a status";
        EXPECT_EQ(block.markDoneButton(), nullptr) << test.name;
        // Asserted and not merely expected, since the lines after it dereference the label.
        ASSERT_NE(block.text(), nullptr);
        EXPECT_EQ(block.text()->textFormat(), Qt::PlainText) << "shown verbatim";
        EXPECT_TRUE(block.text()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        EXPECT_TRUE(block.text()->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    }
}

// The buttons do not depend on the state: a follow-up that is done or dismissed still offers all
// three, enabled, so a user can change their mind. The discussed mark is separate from the state
// and is only appended to the status line.
TEST_F(HistorySheetTest, EveryFollowUpStateShowsItsStatusAndAllThreeButtons)
{
    struct Case {
        FollowupState state;
        bool discussed;
        QString status;
    };
    const std::vector<Case> cases{
        {FollowupState::proposed, false, QStringLiteral("Status: proposed")},
        {FollowupState::open, false, QStringLiteral("Status: open")},
        {FollowupState::open, true, QStringLiteral("Status: open · discussed")},
        {FollowupState::done, false, QStringLiteral("Status: done")},
        {FollowupState::done, true, QStringLiteral("Status: done · discussed")},
        {FollowupState::dismissed, false, QStringLiteral("Status: dismissed")},
        {FollowupState::unknown, false, QStringLiteral("Status: unknown")},
    };
    for (const Case& test : cases) {
        publish({stored(historyNote(HistoryKind::followup, QStringLiteral("Send the deck"), planCompiledAt, std::nullopt, false,
            test.state, test.discussed))});
        AdaptiveHistoryView view(AdaptiveSheetBinding::sources(model));
        ASSERT_EQ(view.blocks().size(), 1u);
        const AdaptiveHistoryBlock& block = *view.blocks()[0];
        ASSERT_NE(block.status(), nullptr);
        EXPECT_EQ(block.status()->text(), test.status);
        // The status follows the retention line and the buttons come last, in the order that they
        // are listed here.
        EXPECT_EQ(block.shownTexts(),
            (QStringList{"Followup · " + formatted(model, planCompiledAt), "Send the deck", "Expires unknown", test.status,
                "Mark discussed", "Mark done", "Dismiss"}));
        for (QPushButton* button : {block.markDiscussedButton(), block.markDoneButton(), block.dismissButton()}) {
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isEnabled()) << test.status.toStdString() << ": " << button->text().toStdString();
            EXPECT_FALSE(button->isHidden());
            EXPECT_EQ(accessibleName(*button), button->text());
        }
    }
}

// Follows one preparation through collapsed, opened and closed again, using only the keyboard.
TEST_F(HistorySheetTest, PreparationRowsShowRecipeDateModeAndTheSavedVersionWhenOpened)
{
    PrepArtifactV2 checklist = AdaptiveViewsModel::checklist(compiledPlan());
    // Changed before the record is made, because the record is built from the artifact as it
    // stands then. The tags must reach the heading as literal characters.
    checklist.plan.recipe.name = QStringLiteral("<i>Launch</i> review prep");
    publish({AdaptiveViewsModel::record(checklist, HistoryKind::artifact)});
    AdaptiveHistoryView view(AdaptiveSheetBinding::sources(model));
    // Shown because the end of the test asks isVisible(), which is false for a sheet that was
    // never shown.
    view.show();
    ASSERT_EQ(view.blocks().size(), 1u);
    AdaptiveHistoryBlock& block = *view.blocks()[0];
    EXPECT_FALSE(block.isNote());
    // While collapsed, the saved Markdown is not among the shown texts; only the disclosure's own
    // label is.
    EXPECT_EQ(block.shownTexts(), (QStringList{QStringLiteral("Generated preparation · <i>Launch</i> review prep"),
                                      formatted(model, checklist.createdAt) + " · " + checklist.mode, "Read saved version"}));
    ASSERT_NE(block.disclosure(), nullptr);
    EXPECT_FALSE(block.expanded()) << "collapsed at first";
    EXPECT_TRUE(block.disclosure()->isCheckable());
    EXPECT_EQ(block.disclosure()->arrowType(), Qt::RightArrow);
    EXPECT_EQ(accessibleName(*block.disclosure()), "Read saved version");

    // Space opens it; the Markdown shows as text, not rendered.
    press(*block.disclosure(), Qt::Key_Space);
    ASSERT_TRUE(block.expanded());
    EXPECT_EQ(block.disclosure()->arrowType(), Qt::DownArrow);
    ASSERT_NE(block.savedVersion(), nullptr);
    EXPECT_FALSE(block.savedVersion()->isHidden());
    // Compared with markdown() of the same artifact, so the test follows that output without
    // fixing its wording.
    EXPECT_EQ(block.savedVersion()->text(), checklist.markdown());
    EXPECT_EQ(block.savedVersion()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(block.savedVersion()->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));

    // Return closes it again, and does not end the sheet.
    press(*block.disclosure(), Qt::Key_Return);
    // An unhandled Return in a QDialog presses the default button, which is Done here. The row has
    // to consume the key itself, or the sheet would close instead of the row.
    EXPECT_FALSE(block.expanded());
    // Closing a row hides the saved text and does not delete it, so the pointer can still be read
    // here.
    EXPECT_TRUE(block.savedVersion()->isHidden());
    EXPECT_TRUE(view.isVisible());
}

TEST_F(HistorySheetTest, AnOpenedSavedVersionStaysOpenWhenTheHistoryIsPublishedAgain)
{
    const PrepArtifactV2 checklist = AdaptiveViewsModel::checklist(compiledPlan());
    // Made once and published twice, so that both lists hold the same record. A second call to
    // record() would not be sure to give the same identity, and the opened state is tied to that.
    const HistoryRecord saved = AdaptiveViewsModel::record(checklist, HistoryKind::artifact);
    publish({saved});
    AdaptiveHistoryView view(AdaptiveSheetBinding::sources(model));
    view.blocks()[0]->setExpanded(true);
    // The new note goes in front and moves the opened preparation from index 0 to 1, which shows
    // that the state follows the record and not the place.
    publish({stored(historyNote(HistoryKind::outcome, QStringLiteral("New"), planCompiledAt + 60)), saved});
    ASSERT_EQ(view.blocks().size(), 2u);
    EXPECT_TRUE(view.blocks()[1]->expanded());
}

// No binding is involved here, so it is the sheet itself that clears the flag when Done is used.
TEST_F(HistorySheetTest, DoneAndReturnCloseTheSheetThroughTheFlag)
{
    fixture.adaptive().setHistoryVisible(true);
    AdaptiveHistoryView view(AdaptiveSheetBinding::sources(model));
    view.show();
    EXPECT_TRUE(view.doneButton().isDefault());
    EXPECT_EQ(accessibleName(view.doneButton()), "Done");
    view.doneButton().click();
    EXPECT_FALSE(fixture.adaptive().historyVisible());
    EXPECT_FALSE(view.isVisible());

    // Return in the filter field is the sheet's default action.
    fixture.adaptive().setHistoryVisible(true);
    AdaptiveHistoryView again(AdaptiveSheetBinding::sources(model));
    again.show();
    again.filterField().setText(QStringLiteral("budget"));
    // Sent with text in the field, to show that Return ends the sheet from there and is not taken
    // as part of filtering.
    press(again.filterField(), Qt::Key_Return);
    EXPECT_FALSE(fixture.adaptive().historyVisible());
    EXPECT_EQ(again.result(), QDialog::Accepted);
}

// Escape is checked at the dialog level only. Clearing the flag after a rejection is the binding's
// work and is tested together with it further down.
TEST_F(HistorySheetTest, EscapeRejectsTheSheet)
{
    AdaptiveHistoryView view(AdaptiveSheetBinding::sources(model));
    view.show();
    press(view.filterField(), Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(view.result(), QDialog::Rejected);
}

// The widgets Tab visits from the filter until it comes back to it, the list
// itself left out (it takes focus to scroll).
std::vector<QWidget*> tabStops(AdaptiveHistoryView& view, bool forward = true)
{
    view.filterField().setFocus();
    std::vector<QWidget*> stops;
    // The bound stops a chain that never returns to the filter field, so a broken tab order gives
    // a failed comparison and not a hang.
    for (int step = 0; step < 100; ++step) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused)
            break;
        // Qt reports Shift+Tab as its own key, Backtab, with the Shift modifier set; a plain Tab
        // with Shift would not be the same event.
        QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        QApplication::sendEvent(focused, &tab);
        QWidget* reached = QApplication::focusWidget();
        // Ends on a full circle back to the filter, or when Tab did not move the focus at all.
        if (reached == &view.filterField() || reached == focused)
            break;
        if (reached != &view.list())
            stops.push_back(reached);
    }
    return stops;
}

TEST_F(HistorySheetTest, EveryControlIsNamedAsItReadsAndReachedWithTab)
{
    const LocalHistoryItem followUp = historyNote(HistoryKind::followup, QStringLiteral("Send the deck"), planCompiledAt,
        std::nullopt, false, FollowupState::open);
    const HistoryRecord preparation = AdaptiveViewsModel::record(AdaptiveViewsModel::checklist(compiledPlan()), HistoryKind::artifact);
    publish({stored(followUp), preparation});
    AdaptiveHistoryView view(AdaptiveSheetBinding::sources(model));
    view.show();
    // The focus widget is looked up in the active window, so tabStops() depends on this call.
    QApplication::setActiveWindow(&view);
    EXPECT_EQ(accessibleName(view.filterField()), "Filter notes by text or date");
    EXPECT_EQ(accessibleName(view.clearButton()), "Clear preparation history…");
    EXPECT_EQ(accessibleName(view.doneButton()), "Done");

    // Tab from the filter visits the rows' controls in order, then the bottom
    // row; a selectable text takes focus from a click, as the desktop's do.
    const auto expected = [&view] {
        std::vector<QWidget*> stops;
        for (const AdaptiveHistoryBlock* block : view.shownBlocks()) {
            for (QWidget* widget : {static_cast<QWidget*>(block->markDiscussedButton()), static_cast<QWidget*>(block->markDoneButton()),
                     static_cast<QWidget*>(block->dismissButton()), static_cast<QWidget*>(block->disclosure())}) {
                if (widget)
                    stops.push_back(widget);
            }
        }
        stops.push_back(&view.clearButton());
        stops.push_back(&view.doneButton());
        return stops;
    };
    // If the text accepted focus from Tab, it would turn up as an extra stop in the comparison
    // below.
    EXPECT_EQ(view.blocks()[0]->text()->focusPolicy(), Qt::ClickFocus);
    // Six stops here: three buttons, one disclosure, then Clear and Done.
    EXPECT_EQ(tabStops(view), expected());
    std::vector<QWidget*> backwards = expected();
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(tabStops(view, false), backwards);

    // A newer follow-up published later comes first in the list and in the Tab order.
    const LocalHistoryItem newer = historyNote(HistoryKind::followup, QStringLiteral("Book the room"), planCompiledAt + 60,
        std::nullopt, false, FollowupState::proposed);
    // Qt appends new widgets to the end of the focus chain, so buttons made for this late row
    // would come after Done unless the view puts the order right. With the new row there are 3 + 3
    // + 1 + 2 = 9 stops.
    publish({stored(newer), stored(followUp), preparation});
    ASSERT_EQ(view.blocks().size(), 3u);
    EXPECT_EQ(view.blocks()[0]->recordID(), newer.id);
    EXPECT_EQ(view.blocksMade(), 3);
    EXPECT_EQ(tabStops(view), expected());
    EXPECT_EQ(tabStops(view).front(), view.blocks()[0]->markDiscussedButton());

    // Rows the filter hides are skipped.
    view.filterField().setText(QStringLiteral("room"));
    ASSERT_EQ(view.shownBlocks().size(), 1u);
    EXPECT_EQ(tabStops(view), expected());
    // Three buttons of the one shown row plus Clear and Done. The fixed number backs up the
    // comparison above, whose expected list is itself read from the view.
    EXPECT_EQ(tabStops(view).size(), 5u);
}

// Inside a dialog, Return could go to the default button instead of the focused one. Each press is
// therefore checked twice: the focused button acted once, and the flag that Done would clear is
// still set.
TEST_F(HistorySheetTest, SpaceAndReturnPressTheFocusedButton)
{
    publish({stored(historyNote(HistoryKind::followup, QStringLiteral("Send the deck"), planCompiledAt, std::nullopt, false,
        FollowupState::open))});
    for (const int key : {Qt::Key_Space, Qt::Key_Return}) {
        fixture.adaptive().setHistoryVisible(true);
        int asked = 0;
        // The third argument stands in for the confirmation question. Returning false means
        // cancel, so the history and its row survive for the second half of the loop.
        AdaptiveHistoryView view(AdaptiveSheetBinding::sources(model), nullptr, [&asked](QWidget*) {
            ++asked;
            return false;
        });
        view.show();
        QApplication::setActiveWindow(&view);
        view.clearButton().setFocus();
        press(view.clearButton(), key);
        EXPECT_EQ(asked, 1) << key;
        EXPECT_TRUE(fixture.adaptive().historyVisible()) << key << ": not Done";

        int clicked = 0;
        // Counts the button's own signal, so the check does not depend on what the model does with
        // the edit.
        QObject::connect(view.blocks()[0]->markDoneButton(), &QAbstractButton::clicked, [&clicked] { ++clicked; });
        view.blocks()[0]->markDoneButton()->setFocus();
        press(*view.blocks()[0]->markDoneButton(), key);
        EXPECT_EQ(clicked, 1) << key;
        EXPECT_TRUE(fixture.adaptive().historyVisible()) << key << ": not Done";
    }
}

// Goes through the binding, which joins the flag and the sheet in both directions: sync() brings
// the sheet in line with the flag, and a sheet ended by the user writes the flag back.
TEST_F(HistorySheetTest, ANewSheetStartsWithAnEmptyFilter)
{
    publish({stored(historyNote(HistoryKind::outcome, QStringLiteral("Budget"), planCompiledAt))});
    QWidget host;
    AdaptiveLifecycle& adaptive = fixture.adaptive();
    // The three callables read the flag, write it and build a sheet. The host is declared first,
    // so it is destroyed after the binding that refers to it.
    AdaptiveSheetBinding binding(host, [&adaptive] { return adaptive.historyVisible(); },
        [&adaptive](bool shown) { adaptive.setHistoryVisible(shown); },
        [this](QWidget* parent) { return std::make_unique<AdaptiveHistoryView>(AdaptiveSheetBinding::sources(model), parent); });
    adaptive.setHistoryVisible(true);
    binding.sync();
    auto* first = qobject_cast<AdaptiveHistoryView*>(binding.sheet());
    ASSERT_NE(first, nullptr);
    // Leaves a filter that hides the only row, so anything carried over to the next sheet would be
    // noticed.
    first->filterField().setText(QStringLiteral("zzz"));
    EXPECT_TRUE(first->shownBlocks().empty());

    // Escape ends it, and the binding writes the flag.
    press(first->filterField(), Qt::Key_Escape);
    EXPECT_FALSE(adaptive.historyVisible());
    prepPanelTurns();

    adaptive.setHistoryVisible(true);
    binding.sync();
    auto* second = qobject_cast<AdaptiveHistoryView*>(binding.sheet());
    ASSERT_NE(second, nullptr);
    // The "zzz" typed earlier is gone and the row is back.
    EXPECT_EQ(second->filter(), "");
    EXPECT_EQ(second->shownBlocks().size(), 1u);

    // Done ends it through the flag.
    second->doneButton().click();
    // Done has already cleared the flag; this sync() makes the binding let go of the sheet, so
    // sheet() is null afterwards.
    binding.sync();
    EXPECT_FALSE(adaptive.historyVisible());
    EXPECT_EQ(binding.sheet(), nullptr);
    prepPanelTurns();
}

// ---- Actions through the model's edits ----------------------------------------------------------

struct HistoryActionTest : ::testing::Test {
    // Shared by the two tests with an injected answer. The others build a fresh model for each
    // case, so that no edit leaks into the next one.
    AdaptiveEditingModel editing;
};

enum class Action { markDiscussed, markDone, dismiss };

// Maps an action to its button so that one table can drive all three. It gives null where the row
// has no such button, and the caller clicks the result unchecked, so it is meant for follow-up
// rows only.
QPushButton* button(const AdaptiveHistoryBlock& block, Action action)
{
    switch (action) {
    case Action::markDiscussed: return block.markDiscussedButton();
    case Action::markDone: return block.markDoneButton();
    case Action::dismiss: return block.dismissButton();
    }
    return nullptr;
}

// Mark discussed changes only the mark and leaves the state alone; Mark done and Dismiss change
// only the state. An open follow-up already discussed, for example, ends as done and still
// discussed.
TEST_F(HistoryActionTest, EachButtonInEveryStateSavesItsChangeAndTheRowRedraws)
{
    struct Case {
        FollowupState state;
        bool discussed;
        Action action;
        FollowupState after;
        bool discussedAfter;
    };
    std::vector<Case> cases;
    // Five states with three actions give 15 cases, and the two added below make 17. They include
    // actions that change nothing in the state, such as Mark done on a note that is already done.
    for (const FollowupState state : {FollowupState::proposed, FollowupState::open, FollowupState::done,
             FollowupState::dismissed, FollowupState::unknown}) {
        cases.push_back({state, false, Action::markDiscussed, state, true});
        cases.push_back({state, false, Action::markDone, FollowupState::done, false});
        cases.push_back({state, false, Action::dismiss, FollowupState::dismissed, false});
    }
    // An earlier discussed mark stays.
    cases.push_back({FollowupState::open, true, Action::markDone, FollowupState::done, true});
    cases.push_back({FollowupState::open, true, Action::dismiss, FollowupState::dismissed, true});

    for (const Case& test : cases) {
        const std::string name = rawText(test.state).toStdString() + (test.discussed ? " discussed" : "") + " → "
            + rawText(test.after).toStdString();
        AdaptiveEditingModel model;
        const LocalHistoryItem item =
            model.note(HistoryKind::followup, QStringLiteral("Send the deck"), 3600, false, test.state, test.discussed);
        model.seed({item});
        AdaptiveHistoryView view(AdaptiveSheetBinding::sources(*model.model));
        ASSERT_EQ(view.blocks().size(), 1u) << name;
        button(*view.blocks()[0], test.action)->click();
        // The edit has to run its course before the published notes and the row are read; checks
        // placed before this could still see the old state.
        model.settle();

        const auto notes = model.publishedNotes();
        ASSERT_EQ(notes.size(), 1u) << name;
        EXPECT_EQ(notes[0].id, item.id) << name;
        EXPECT_EQ(notes[0].state, test.after) << name;
        EXPECT_EQ(notes[0].discussed, test.discussedAfter) << name;
        EXPECT_EQ(notes[0].text, item.text) << name;
        // The blocks are fetched again from the view, because the redraw may have replaced the one
        // that was clicked.
        ASSERT_EQ(view.blocks().size(), 1u) << name;
        ASSERT_NE(view.blocks()[0]->status(), nullptr);
        EXPECT_EQ(view.blocks()[0]->status()->text(),
            "Status: " + rawText(test.after) + (test.discussedAfter ? QStringLiteral(" · discussed") : QString()))
            << name;
        EXPECT_TRUE(model.adaptive().message().isEmpty()) << name << ": " << model.adaptive().message().toStdString();
    }
}

// Compares the published records as a whole with the seeded ones and also looks into the store, so
// a delete that reached only one of the two would be noticed.
TEST_F(HistoryActionTest, CancelInTheQuestionKeepsTheHistory)
{
    const std::vector<HistoryRecord> seeded = editing.seed({editing.note(HistoryKind::outcome, QStringLiteral("Keep me"))});
    int asked = 0;
    AdaptiveHistoryView view(AdaptiveSheetBinding::sources(*editing.model), nullptr, [&asked](QWidget*) {
        ++asked;
        return false;
    });
    view.clearButton().click();
    editing.settle();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(editing.adaptive().adaptiveHistory(), seeded);
    EXPECT_EQ(editing.publishStored().size(), 1u) << "nothing was deleted from the store";
    EXPECT_EQ(view.blocks().size(), 1u);
}

TEST_F(HistoryActionTest, DeleteHistoryInTheQuestionClearsIt)
{
    editing.seed({editing.note(HistoryKind::outcome, QStringLiteral("Delete me")),
        editing.note(HistoryKind::followup, QStringLiteral("And me"), 7200)});
    // Answers yes without showing a dialog, which leaves only the clearing itself under test.
    AdaptiveHistoryView view(AdaptiveSheetBinding::sources(*editing.model), nullptr, [](QWidget*) { return true; });
    ASSERT_EQ(view.blocks().size(), 2u);
    view.clearButton().click();
    editing.settle();
    EXPECT_TRUE(editing.adaptive().adaptiveHistory().empty());
    EXPECT_TRUE(view.blocks().empty());
    EXPECT_FALSE(view.emptyLabel().isHidden());
    // Checked apart from the published list: clearing only the model would leave the notes to come
    // back with the next read from the store.
    EXPECT_TRUE(editing.publishStored().empty()) << "deleted from the store";
}

// Passes no answer callback, so the view raises its own message box. Both answers run through the
// same checks of the wording, and only the outcome differs.
TEST_F(HistoryActionTest, TheRealQuestionAsksWithItsTwoButtons)
{
    for (const bool confirm : {false, true}) {
        AdaptiveEditingModel model;
        model.seed({model.note(HistoryKind::outcome, QStringLiteral("Budget"))});
        AdaptiveHistoryView view(AdaptiveSheetBinding::sources(*model.model));
        view.show();
        QString message, informative;
        QStringList buttons;
        QString defaultButton;
        Qt::WindowModality modality = Qt::NonModal;
        // Armed before the click, so that the box can be inspected and answered as soon as events
        // are processed while it is open. A failed assertion inside the lambda leaves only the
        // lambda; the empty strings then make the checks below fail too.
        QTimer::singleShot(0, &view, [&] {
            auto* box = view.findChild<QMessageBox*>();
            ASSERT_NE(box, nullptr);
            message = box->text();
            informative = box->informativeText();
            modality = box->windowModality();
            for (QAbstractButton* button : box->buttons())
                buttons.append(button->text());
            // Everything is copied out before any button is clicked, because answering the
            // question closes the box.
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == (confirm ? QStringLiteral("Delete history") : QStringLiteral("Cancel")))
                    button->click();
            }
        });
        view.clearButton().click();
        model.settle();
        EXPECT_EQ(message, "Delete local preparation history?");
        EXPECT_EQ(informative,
            "Removes notes, briefs, effective prompts and feedback in this workspace. Bundled and custom recipes stay. "
            "Provider-owned histories are unchanged.");
        EXPECT_EQ(buttons, (QStringList{"Delete history", "Cancel"}));
        EXPECT_EQ(defaultButton, "Delete history");
        EXPECT_EQ(modality, Qt::WindowModal);
        // The history is empty exactly when the delete button was the one pressed.
        EXPECT_EQ(model.adaptive().adaptiveHistory().empty(), confirm);
        EXPECT_EQ(view.findChild<QMessageBox*>(), nullptr) << "the question is gone";
        EXPECT_TRUE(view.isVisible()) << "the sheet stays";
    }
}

} // namespace
} // namespace tarnwick::testing
