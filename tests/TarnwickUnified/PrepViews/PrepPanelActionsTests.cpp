/*
 * Exercises the prep panel from model state to what the reader sees and can open: the document's
 * status, the actions menu, the links and the toolbar. Every test builds its own PrepPanelModel
 * fixture and moves it through the preparation, assistant and adaptive state. Some tests then read
 * values derived directly from MeetingPrepView::sources, while others drive a live
 * MeetingPrepView. With a live view, prepPanelTurns() runs between a state change and the widget
 * checks that depend on it. Opened links are observed through the fixture's browser, whose opened
 * list records the URLs.
 */
#include "PrepViews/MeetingPrepView.h"
#include "AppModel/CalendarBindings.h"
#include "AdaptiveViews/AdaptivePrepContent.h"
#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "PrepViews/AdaptiveControlsSheet.h"
#include "PrepViews/PrepActionsMenu.h"
#include "PrepViews/PrepDocumentLayout.h"
#include "PrepViews/PrepPanelLinks.h"

#include "AppModel/AdaptiveLifecycle.h"
#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/BriefFeedbackText.h"
#include "BriefViews/BriefLoadingIndicator.h"
#include "BriefViews/BriefRefreshButton.h"
#include "BriefViews/CompactBriefIconButton.h"
#include "BriefViews/CompactBriefToolbar.h"
#include "MeetingBriefs/PrepLibrary.h"
#include "TarnwickUnified/PrepViews/PrepPanelModel.h"

#include <QLabel>
#include <QMenu>
#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using PrepDocKind = MeetingBriefReaderDocument::Status::Kind;

// The entries a reader sees: "›" marks a submenu, "(off)" a disabled entry,
// "—" a separator.
QStringList prepMenuEntries(const QMenu& menu)
{
    // The menu is flattened into strings so that a whole menu can be compared with one list, order
    // and separators included.
    QStringList entries;
    for (const QAction* action : menu.actions()) {
        // A hidden action leaves no trace, so an expected list cannot tell a hidden entry from one
        // that was not added.
        if (!action->isVisible())
            continue;
        QString entry = action->isSeparator() ? QStringLiteral("—") : action->text();
        if (action->menu())
            entry += QStringLiteral(" ›");
        // This suffix comes after the submenu mark, so a disabled submenu would read "Title ›
        // (off)".
        if (!action->isEnabled())
            entry += QStringLiteral(" (off)");
        entries << entry;
    }
    return entries;
}

// Searches the top level only and compares the raw action text, so a title holding "&" would have
// to be passed in its escaped form. Returns null when no submenu matches, which callers assert
// before use.
QMenu* prepSubmenu(const QMenu& menu, const QString& title)
{
    for (const QAction* action : menu.actions())
        if (action->menu() && action->text() == title)
            return action->menu();
    return nullptr;
}

// The prep event with a detail the calendar no longer has.
void prepTargetChangedCopy(PrepPanelModel& fixture, const QString& id)
{
    // This is a copy, so only the prep event gets the new title. Callers run it after prepare(),
    // which leaves a preparation made from details that differ from the current event.
    Event changed = fixture.eligible(id);
    changed.title += QStringLiteral(" (moved)");
    fixture.model->preparationState().setPrepEvent(changed);
}

// An agent brief whose summary cites the sources given, all observed.
ValidatedBrief prepAgentBrief(std::vector<BriefCandidate::Source> sources)
{
    ValidatedBrief brief;
    QStringList ids;
    // Every source ID goes both into the summary's citations and into the observed set, so the
    // brief cites nothing unobserved. An empty list gives a summary without citations.
    for (const auto& source : sources) {
        ids << source.id;
        brief.observedCitationIDs.insert(source.id);
    }
    brief.candidate.summary = {.text = QStringLiteral("The release slipped."), .kind = QStringLiteral("recorded"), .source_ids = ids};
    // The move has to follow the loop above, which still reads the sources.
    brief.candidate.sources = std::move(sources);
    brief.coverage = QStringLiteral("context_backed");
    // The brief's lifetime spans the timeline start: generated 60 before it and expiring 3600
    // after it.
    brief.generatedAt = TimelineModel::start - 60;
    brief.expiresAt = TimelineModel::start + 3600;
    return brief;
}

// An adaptive draft compiled for no occurrence at all.
PrepArtifactV2 prepForeignDraft() { return PrepArtifactV2{}; }

// An adaptive checklist compiled for the meeting `id` in its calendar context.
PrepArtifactV2 prepOwnChecklist(PrepPanelModel& fixture, const QString& id)
{
    // Occurrence and calendar binding both come from the same eligible event, which ties the
    // checklist to that meeting. A default-made artifact, as in prepForeignDraft(), has neither
    // set here.
    PrepArtifactV2 artifact;
    const Event event = fixture.eligible(id);
    artifact.plan.scope.occurrenceID = event.id;
    artifact.plan.scope.calendarBinding = fixture.model->bindings().preparationBinding(event);
    artifact.plan.recipe.name = QStringLiteral("Standup prep");
    return artifact;
}

} // namespace

// Two questions decide the status: is there a preparation, and is work under way? Without a
// preparation the result is ready or loading; with one it is ready, stale or refreshing.
TEST(PrepPanelDocument, StatusFollowsThePreparationWorkAndStaleness)
{
    // The generated flag says whether the document should carry a generation time, which separates
    // a ready document with nothing prepared from a ready one that has content.
    struct Case {
        const char* name;
        std::function<void(PrepPanelModel&)> arrange;
        PrepDocKind expected;
        bool generated;
    };
    // The lambdas capture this string by reference, so it must outlive the table.
    const QString review = QStringLiteral("review");
    const std::vector<Case> cases{
        {"nothing prepared", [&](PrepPanelModel& f) { f.model->preparationState().setPrepEvent(f.eligible(review)); }, PrepDocKind::ready, false},
        {"nothing prepared while busy",
            [&](PrepPanelModel& f) {
                // The event is set without calling prepare(), so there is a meeting but no
                // preparation behind it.
                f.model->preparationState().setPrepEvent(f.eligible(review));
                f.model->preparationState().setPrepBusy(true);
            },
            PrepDocKind::loading, false},
        {"an agent run before any preparation",
            [&](PrepPanelModel& f) {
                f.model->preparationState().setPrepEvent(f.eligible(review));
                // The busy flag is not set here: a run ID matching the prep event is enough to
                // count as work.
                f.model->assistantState().setAgentRunEventID(review);
            },
            PrepDocKind::loading, false},
        {"local preparation", [&](PrepPanelModel& f) { f.prepare(review); }, PrepDocKind::ready, true},
        {"details changed since",
            [&](PrepPanelModel& f) {
                // Preparing first and retitling afterwards is what makes the document stale.
                f.prepare(review);
                prepTargetChangedCopy(f, review);
            },
            PrepDocKind::stale, true},
        {"refreshing over stale",
            [&](PrepPanelModel& f) {
                f.prepare(review);
                prepTargetChangedCopy(f, review);
                // Work outranks staleness: the same arrangement without this line expects stale,
                // with it refreshing.
                f.model->preparationState().setPrepBusy(true);
            },
            PrepDocKind::refreshing, true},
        {"agent run over a local preparation",
            [&](PrepPanelModel& f) {
                // With a preparation already present, the run that gave loading above gives
                // refreshing, and the generation time stays available.
                f.prepare(review);
                f.model->assistantState().setAgentRunEventID(review);
            },
            PrepDocKind::refreshing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case keeps busy flags and run IDs from leaking into the next
        // one.
        PrepPanelModel fixture;
        c.arrange(fixture);
        const auto document = MeetingPrepView::panelDocument(MeetingPrepView::sources(*fixture.model));
        // The optional must hold a value before the checks below dereference it. A failed
        // assertion leaves the whole test, so later cases do not run.
        ASSERT_TRUE(document);
        EXPECT_EQ(document->status.kind(), c.expected);
        EXPECT_EQ(document->generatedAt.has_value(), c.generated);
        // The ID must match even in the unprepared cases, where only the prep event can supply it.
        EXPECT_EQ(document->occurrenceID, review);
    }
}

TEST(PrepPanelDocument, AdaptiveDraftWinsAndOneForAnotherContextSaysSo)
{
    PrepPanelModel fixture;
    // A local preparation is put in place first, so that the draft has something to win over.
    fixture.prepare(QStringLiteral("review"));
    // A draft compiled for no occurrence at all cannot be shown for this one.
    fixture.model->adaptiveLifecycle().setAdaptiveLocalDraft(prepForeignDraft());
    const auto document = MeetingPrepView::panelDocument(MeetingPrepView::sources(*fixture.model));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->status, MeetingBriefReaderDocument::Status::failed(MeetingPrepView::adaptiveMismatchMessage));
    EXPECT_TRUE(document->sections.empty()) << "the local preparation is not shown under it";
    // The failed document still carries the meeting's title, so the reader can tell which meeting
    // the message concerns.
    EXPECT_EQ(document->title, QStringLiteral("Design review"));

    // The draft is still set at this point. Without a prep event there is no document at all, not
    // even a failed one.
    fixture.model->preparationState().setPrepEvent(std::nullopt);
    EXPECT_FALSE(MeetingPrepView::panelDocument(MeetingPrepView::sources(*fixture.model)));
}

// Compares the complete menu for each state, so an added, lost, reordered or wrongly enabled entry
// fails the case.
TEST(PrepActionsMenu, EntriesFollowTheModel)
{
    const QString review = QStringLiteral("review");
    const QString standup = QStringLiteral("standup");
    const auto link = PrepPanelModel::reference(QStringLiteral("Guide"), QStringLiteral("https://docs.example.com/guide"));
    struct Case {
        const char* name;
        std::function<void(PrepPanelModel&)> arrange;
        QStringList expected;
    };
    // Staleness switches off joining and refreshing but leaves saving and copying on. An agent
    // brief or adaptive content removes the meeting type submenu and the separator.
    const std::vector<Case> cases{
        {"no prep event", [](PrepPanelModel&) {},
            {"Meeting type ›", "—", "Refresh preparation", "Save full prep", "Copy"}},
        {"a meeting without a conference link", [&](PrepPanelModel& f) { f.prepare(standup); },
            {"Open event details", "Meeting type ›", "—", "Refresh preparation", "Save full prep", "Copy"}},
        {"a joinable meeting with references", [&](PrepPanelModel& f) { f.prepare(review, {link}); },
            {"Open event details", "Join meeting", "Meeting type ›", "—", "Refresh preparation", "Save full prep", "Copy",
                "Topic references ›"}},
        {"details changed since",
            [&](PrepPanelModel& f) {
                // Compare with the previous case: same meeting and reference, with only the
                // event's title changed afterwards.
                f.prepare(review, {link});
                prepTargetChangedCopy(f, review);
            },
            {"Open event details", "Join meeting (off)", "Meeting type ›", "—", "Refresh preparation (off)", "Save full prep",
                "Copy", "Topic references ›"}},
        {"an agent running",
            [&](PrepPanelModel& f) {
                // Joining stays enabled during a run, unlike in the stale case, while refreshing
                // is off and a cancel entry takes first place.
                f.prepare(review);
                f.model->assistantState().setAgentRunEventID(review);
                f.model->preparationState().setPrepBusy(true);
            },
            {"Cancel preparation", "Open event details", "Join meeting", "Meeting type ›", "—", "Refresh preparation (off)",
                "Save full prep", "Copy"}},
        {"an agent brief",
            [&](PrepPanelModel& f) {
                // The reference is supplied on purpose: its submenu must be absent once an agent
                // brief is shown, whereas the adaptive draft below keeps it.
                f.prepare(standup, {link});
                f.model->assistantState().setAgentBrief(prepAgentBrief({}));
            },
            {"Open event details", "Refresh preparation", "Save full prep", "Copy"}},
        {"an adaptive draft",
            [&](PrepPanelModel& f) {
                // The draft belongs to no occurrence, so the adaptive entry is listed but
                // disabled. The next case uses a checklist scoped to the meeting and expects the
                // entry enabled.
                f.prepare(standup, {link});
                f.model->adaptiveLifecycle().setAdaptiveLocalDraft(prepForeignDraft());
            },
            {"Open event details", "Notes and preparation actions (off)", "Refresh preparation", "Save full prep", "Copy",
                "Topic references ›"}},
        {"an adaptive checklist of this meeting",
            [&](PrepPanelModel& f) {
                f.prepare(standup);
                f.model->adaptiveLifecycle().setAdaptiveArtifact(prepOwnChecklist(f, standup));
            },
            {"Open event details", "Notes and preparation actions", "Refresh preparation", "Save full prep", "Copy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrepPanelModel fixture;
        c.arrange(fixture);
        PrepActionsMenu actions(MeetingPrepView::sources(*fixture.model), {});
        // The menu is a temporary that lasts until the end of this expression. That is enough,
        // because the helper returns strings and no pointers into the menu.
        EXPECT_EQ(prepMenuEntries(*actions.makeMenu()), c.expected);
    }
}

// Choosing a type must change the stored template ID and nothing else: no new preparation and no
// work started.
TEST(PrepActionsMenu, MeetingTypeOnlyStoresTheChoiceAndDetailsSelectTheMeeting)
{
    PrepPanelModel fixture;
    AppModel& model = *fixture.model;
    fixture.prepare(QStringLiteral("review"));
    // Held by value, so the later comparison is against the state before the choice and not
    // against the live preparation.
    const std::optional<MeetingPrep> before = model.preparationState().prep();
    // The test picks the row at index 1, so it needs at least two templates.
    ASSERT_GE(PrepLibrary::templates().size(), 2u);
    const PrepTemplate& chosen = PrepLibrary::templates()[1];
    PrepActionsMenu actions(MeetingPrepView::sources(model), {});

    auto menu = actions.makeMenu();
    QMenu* types = prepSubmenu(*menu, QStringLiteral("Meeting type"));
    ASSERT_NE(types, nullptr);
    // One row per template, in matching order, is what lets row 1 stand for template 1 below.
    ASSERT_EQ(types->actions().size(), static_cast<qsizetype>(PrepLibrary::templates().size()));
    types->actions()[1]->trigger();
    EXPECT_EQ(model.preparationState().prepTemplateID(), chosen.id);
    EXPECT_EQ(model.preparationState().prep(), before) << "the next refresh uses it, not this choice";
    EXPECT_FALSE(model.preparationState().prepBusy());

    // The menu is built again to show that the stored choice comes back as the checked row. The
    // submenu pointer must be looked up again, since the old one refers to the previous menu.
    menu = actions.makeMenu();
    types = prepSubmenu(*menu, QStringLiteral("Meeting type"));
    QStringList checked;
    for (const QAction* row : types->actions())
        if (row->isChecked())
            checked << row->text();
    // Qt reads a single "&" in action text as a shortcut mark, so a title such as "A & B" appears
    // as "A && B". The title is copied first because replace() edits in place.
    EXPECT_EQ(checked, QStringList{QString(chosen.title).replace(QLatin1Char('&'), QStringLiteral("&&"))});

    // The entry is first only because no preparation is running; a run would put the cancel entry
    // at this position.
    menu->actions()[0]->trigger(); // "Open event details"
    EXPECT_EQ(model.selected(), QStringList{QStringLiteral("review")});
}

TEST(PrepActionsMenu, TopicReferencesOpenOnlySafeHttpsPagesWithTitlesShownLiterally)
{
    PrepPanelModel fixture;
    // One https link among file, javascript and plain http ones, so exactly one of the four may
    // reach the browser.
    const std::vector<PrepSource> references{
        PrepPanelModel::reference(QStringLiteral("Q&A notes"), QStringLiteral("https://docs.example.com/qa")),
        PrepPanelModel::reference(QStringLiteral("Local file"), QStringLiteral("file:///etc/passwd")),
        PrepPanelModel::reference(QStringLiteral("Script"), QStringLiteral("javascript:alert(1)")),
        PrepPanelModel::reference(QStringLiteral("Plain web"), QStringLiteral("http://docs.example.com/qa")),
    };
    fixture.prepare(QStringLiteral("review"), references);
    MeetingPrepView view(*fixture.model);
    prepPanelTurns();
    ASSERT_NE(view.documentLayout(), nullptr);
    ASSERT_NE(view.documentLayout()->actions(), nullptr);
    auto menu = view.documentLayout()->actions()->makeMenu();
    QMenu* submenu = prepSubmenu(*menu, QStringLiteral("Topic references"));
    ASSERT_NE(submenu, nullptr);
    // All four references are listed, including those that will not open: the link is judged on
    // triggering, not when the menu is filled. The extra parentheses keep the macro from splitting
    // the braced list at its commas.
    EXPECT_EQ(prepMenuEntries(*submenu), (QStringList{"Q&&A notes", "Local file", "Script", "Plain web"}))
        << "an \"&\" in a title is shown, never a shortcut";
    for (QAction* entry : submenu->actions())
        entry->trigger();
    EXPECT_EQ(fixture.browser->opened, QList<QUrl>{QUrl(QStringLiteral("https://docs.example.com/qa"))});

    // A reference the preparation does not hold opens nothing, safe or not.
    EXPECT_FALSE(PrepPanelLinks::openReference(MeetingPrepView::sources(*fixture.model),
        PrepPanelModel::reference(QStringLiteral("Other"), QStringLiteral("https://docs.example.com/other"))));
    // The list was not cleared, so the count of one is still the page opened from the menu.
    EXPECT_EQ(fixture.browser->opened.size(), 1);
}

// A source must match the document on scope, citation and link, and the link itself must be
// acceptable, before anything opens.
TEST(PrepPanelLinks, CitedSourceOpensOnlyFromTheShownDocumentWithASafeLink)
{
    PrepPanelModel fixture;
    AppModel& model = *fixture.model;
    fixture.prepare(QStringLiteral("review"));
    // The id field is what the summary cites; source_id is a separate value.
    const BriefCandidate::Source safe{.id = QStringLiteral("s1"), .source_id = QStringLiteral("doc-1"),
        .title = QStringLiteral("Release plan"), .url = QStringLiteral("https://docs.example.com/plan")};
    const BriefCandidate::Source plain{.id = QStringLiteral("s2"), .source_id = QStringLiteral("doc-2"),
        .title = QStringLiteral("Old plan"), .url = QStringLiteral("http://docs.example.com/old")};
    // Both sources are cited and observed, so the plain http one differs from the other by its
    // link and not by its standing in the brief.
    model.assistantState().setAgentBrief(prepAgentBrief({safe, plain}));
    const auto document = MeetingPrepView::panelDocument(MeetingPrepView::sources(model));
    ASSERT_TRUE(document);
    const auto visible = document->visibleSources();
    // The http source is still visible in the document; being shown does not make it openable. The
    // cases below index both entries.
    ASSERT_EQ(visible.size(), 2u);

    using Source = MeetingBriefReaderDocument::Source;
    // Each altered source is a copy of the openable one with a single field changed, so a refusal
    // can be traced to that field.
    Source otherScope = visible[0];
    otherScope.scopeID = QStringLiteral("another-calendar");
    Source uncited = visible[0];
    uncited.id = QStringLiteral("s9");
    Source rewritten = visible[0];
    rewritten.originalURL = QUrl(QStringLiteral("https://evil.example.com/"));
    struct Case {
        const char* name;
        Source source;
        bool opens;
    };
    const std::vector<Case> cases{
        {"from another scope", otherScope, false},
        {"not cited by the document", uncited, false},
        {"with a link the document does not show", rewritten, false},
        {"whose link is not safe https", visible[1], false},
        {"cited, shown and safe", visible[0], true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the expected count is 0 or 1 regardless of what ran before.
        fixture.browser->opened.clear();
        // The return value and the browser's record are checked separately, so reporting success
        // without opening, or the reverse, also fails.
        EXPECT_EQ(PrepPanelLinks::openDocumentSource(MeetingPrepView::sources(model), c.source), c.opens);
        EXPECT_EQ(fixture.browser->opened.size(), c.opens ? 1 : 0);
    }
    // Confirms that the first visible entry is the https source, on which the altered copies and
    // the last case depend.
    EXPECT_EQ(visible[0].originalURL, QUrl(QStringLiteral("https://docs.example.com/plan")));
}

TEST(PrepDocumentLayout, ToolbarActionsAreNamedReachableAndFollowTheWork)
{
    PrepPanelModel fixture;
    AppModel& model = *fixture.model;
    fixture.prepare(QStringLiteral("review"));
    MeetingPrepView view(model);
    // The view is given a size and shown because the checks below depend on visibility and
    // keyboard focus.
    view.resize(640, 480);
    view.show();
    prepPanelTurns();
    ASSERT_NE(view.documentLayout(), nullptr);
    PrepActionsMenu* actions = view.documentLayout()->actions();
    ASSERT_NE(actions, nullptr);
    // The toolbar and the layout must share the same actions object, not two equal ones.
    EXPECT_EQ(view.toolbar().actions(), actions);
    EXPECT_EQ(view.toolbar().state().title, QStringLiteral("Design review"));
    EXPECT_EQ(view.toolbar().state().generatedAt, model.preparationState().prep()->generatedAt);
    EXPECT_FALSE(view.toolbar().state().stale);

    BriefRefreshButton* refresh = actions->refreshButton();
    CompactBriefIconButton* more = actions->menuButton();
    EXPECT_EQ(refresh->accessibleName(), QStringLiteral("Refresh preparation"));
    EXPECT_EQ(more->accessibleName(), QStringLiteral("Preparation actions"));
    EXPECT_EQ(more->toolTip(), QStringLiteral("Preparation actions and meeting type"));
    // The mask tests only the Tab bit, so a wider policy such as Qt::StrongFocus passes too.
    EXPECT_EQ(refresh->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    EXPECT_EQ(more->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    EXPECT_FALSE(refresh->busy());
    // Tab walks the bar's buttons in the order they are drawn.
    QList<QWidget*> tabbed;
    // Qt's focus chain is circular and also holds widgets that Tab skips, so the walk filters as
    // it goes and stops after four matches.
    for (QWidget* next = refresh; tabbed.size() < 4; next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(&view) && !tabbed.contains(next))
            tabbed << next;
        // Ends the walk after one full round. With fewer than four matching widgets the loop would
        // otherwise not finish.
        if (next->nextInFocusChain() == refresh)
            break;
    }
    EXPECT_EQ(tabbed, (QList<QWidget*>{refresh, more, view.toolbar().minimizeButton(), view.toolbar().closeButton()}));

    // Return on the focused "…" opens the menu, made from the model as it is now.
    more->setFocus();
    // sendEvent() delivers synchronously and does not take ownership, so the event can live on the
    // stack and the menu can be checked straight away.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(more, &press);
    ASSERT_NE(actions->openMenu(), nullptr);
    EXPECT_TRUE(prepMenuEntries(*actions->openMenu()).contains(QStringLiteral("Copy")));
    actions->openMenu()->close();

    model.preparationState().setPrepBusy(true);
    prepPanelTurns();
    EXPECT_TRUE(refresh->busy());

    // The event changes while work is still under way. Once the busy flag drops, the bar must show
    // the staleness.
    prepTargetChangedCopy(fixture, QStringLiteral("review"));
    model.preparationState().setPrepBusy(false);
    prepPanelTurns();
    EXPECT_TRUE(view.toolbar().state().stale);
    EXPECT_EQ(view.toolbar().state().stalenessExplanation, PrepDocumentLayout::stalenessExplanation);

    // The brief panel takes the bar over and gives it back with working actions.
    const QPointer<PrepActionsMenu> first(actions);
    model.preparationState().setBriefPanelVisible(true);
    prepPanelTurns();
    EXPECT_EQ(view.documentLayout(), nullptr);
    EXPECT_FALSE(first) << "the bar holds one set of actions";
    model.preparationState().setBriefPanelVisible(false);
    prepPanelTurns();
    ASSERT_NE(view.documentLayout(), nullptr);
    ASSERT_NE(view.documentLayout()->actions(), nullptr);
    // The returned layout has a new set of actions, and the toolbar must point to that set.
    EXPECT_EQ(view.toolbar().actions(), view.documentLayout()->actions());
}

// Takes one layout through local work, an agent run and a failure. The same layout pointer is used
// throughout, so these changes must not replace the layout.
TEST(PrepDocumentLayout, UpdatingRowOnlyOverAProducedDocumentThenFailureAndFeedback)
{
    PrepPanelModel fixture;
    AppModel& model = *fixture.model;
    model.preparationState().setPrepEvent(fixture.eligible(QStringLiteral("review")));
    model.preparationState().setPrepBusy(true);
    MeetingPrepView view(model);
    prepPanelTurns();
    PrepDocumentLayout* layout = view.documentLayout();
    ASSERT_NE(layout, nullptr);
    // The view is not shown in this test, so isVisible() would be false for every child.
    // isHidden() reports whether the row itself was hidden.
    EXPECT_TRUE(layout->updatingRow()->isHidden()) << "nothing produced yet";

    // The busy flag set earlier is still on, so the row's appearance comes from now having a
    // document to update.
    fixture.prepare(QStringLiteral("review"));
    prepPanelTurns();
    EXPECT_FALSE(layout->updatingRow()->isHidden());
    ASSERT_NE(layout->updatingIndicator(), nullptr);
    EXPECT_EQ(layout->updatingIndicator()->writer(), std::nullopt) << "a local run names no writer";

    // Local work is exchanged for an agent run before the next turn: the row stays, but the
    // indicator now names a writer.
    model.preparationState().setPrepBusy(false);
    model.assistantState().setAgentRunEventID(QStringLiteral("review"));
    prepPanelTurns();
    EXPECT_FALSE(layout->updatingRow()->isHidden());
    EXPECT_EQ(layout->updatingIndicator()->writer(), BriefWriter::codex);

    model.assistantState().setAgentRunEventID(std::nullopt);
    // Checked before any failure is set, so the later appearance can be put down to the failure.
    EXPECT_TRUE(layout->failureLine()->isHidden());
    model.assistantState().setAgentFailure(AgentPrepFailure::quota);
    // Failure and feedback are set together to show that neither display suppresses the other.
    model.preparationState().setPrepMessage(QStringLiteral("Copied preparation."));
    prepPanelTurns();
    EXPECT_TRUE(layout->updatingRow()->isHidden());
    EXPECT_FALSE(layout->failureLine()->isHidden());
    EXPECT_EQ(layout->failureLine()->text(), message(AgentPrepFailure::quota));
    // The expected colour is derived from the label's own palette, so the check does not depend on
    // a particular theme.
    EXPECT_EQ(layout->failureLine()->palette().color(QPalette::WindowText),
        BriefChromeColors::orange(layout->failureLine()->palette()));
    EXPECT_EQ(layout->feedback()->message(), QStringLiteral("Copied preparation."));
    // It is the container around the feedback that gets hidden or shown, so the parent is checked.
    EXPECT_FALSE(layout->feedback()->parentWidget()->isHidden());
}

TEST(PrepActionsMenu, NotesAndPreparationActionsOpenTheAdaptivePanelInASheet)
{
    PrepPanelModel fixture;
    AppModel& model = *fixture.model;
    fixture.prepare(QStringLiteral("review"));
    // The checklist must belong to this meeting; for a draft scoped to no occurrence the menu
    // entry is disabled.
    model.adaptiveLifecycle().setAdaptiveArtifact(prepOwnChecklist(fixture, QStringLiteral("review")));
    MeetingPrepView view(model);
    view.resize(460, 640);
    view.show();
    prepPanelTurns();
    ASSERT_EQ(view.content(), MeetingPrepView::Content::document);
    auto menu = view.documentLayout()->actions()->makeMenu();
    // Stays null if the entry is missing, and the assertion below stops the test before it is
    // triggered.
    QAction* controls = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == PrepActionsMenu::adaptiveControlsTitle)
            controls = action;
    ASSERT_NE(controls, nullptr);
    controls->trigger();
    EXPECT_TRUE(view.adaptiveControls());
    // The cast gives null both when no sheet is open and when the sheet is of another type, so the
    // assertion covers both.
    auto* sheet = qobject_cast<AdaptiveControlsSheet*>(view.adaptiveControlsSheet().sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->content().managesSheets());
    // Window modality blocks the sheet's parent window but leaves other top-level windows of the
    // application usable.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // "Done" closes it and clears the flag.
    sheet->doneButton().click();
    EXPECT_FALSE(view.adaptiveControls());
    // The flag and the sheet must go together. The local sheet pointer should not be used after
    // the click.
    EXPECT_EQ(view.adaptiveControlsSheet().sheet(), nullptr);
}
