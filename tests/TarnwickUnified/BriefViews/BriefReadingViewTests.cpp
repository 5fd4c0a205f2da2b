// The reading panel over a model and a brief feature made here: which
// document it reads, what the toolbar, the notice and the status rows show,
// the failures the user dismissed, and the rules of the older reading body.
#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefFailureNotice.h"
#include "BriefViews/BriefFeedbackText.h"
#include "BriefViews/BriefLoadingText.h"
#include "BriefViews/BriefReadingBody.h"
#include "BriefViews/BriefReadingView.h"
#include "BriefViews/BriefRefreshButton.h"
#include "BriefViews/ClaudeLoadingMascot.h"
#include "BriefViews/CompactBriefToolbar.h"
#include "BriefViews/LiveCompactBriefDocument.h"

#include "TarnwickUnified/Briefs/BriefFeatureHostFake.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include "Briefs/BriefFeature.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>

#include <gtest/gtest.h>

#include <QLabel>

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace Qt::StringLiterals;

namespace {

using ReaderKind = MeetingBriefReaderDocument::Status::Kind;

// Returns equal values on every call, so the body tests can build the same meeting without a rig
// and then change a copy of it.
Event readingMeeting()
{
    Event event = TimelineModel::meeting(u"occ-1"_s, u"Budget review"_s, 60, 120);
    event.detail = u"Ana presents the budget."_s;
    return event;
}

// A calendar-only brief of the meeting with an attendees section, written
// under `promptID`.
BriefDocument readingBrief(const Event& event, const QString& promptID, BriefWriter writer = BriefWriter::none)
{
    // Two sections on purpose: the calendar reader's own prompt ID drops "Attendees" from the
    // document while any other ID tried here keeps it, and the first test tells the two apart by
    // these headings.
    const QString body = u"## Purpose\nSettle the budget.\n\n## Attendees\nAna Silva\n"_s;
    return BriefDocument::fromEvent(event, BriefMeetingType::unknown, writer, body, TimelineModel::start - 600, 0, {}, promptID);
}

// The model, the feature with its open meeting pinned, and the panel.
struct ReadingRig {
    // Member order matters here: `timeline` is built from `meeting`, and `toolbar` needs `window`
    // as its parent, so both sources must be declared first.
    Event meeting = readingMeeting();
    TimelineModel timeline{{meeting}};
    BriefFeatureRig briefs;
    QWidget window;
    // Owned by `window` through the Qt parent link, so nothing here deletes it.
    CompactBriefToolbar* toolbar = new CompactBriefToolbar(&window);
    // Held by this pointer and also a child of `window`. It must be deleted before the window, or
    // the window would delete it as its child and the pointer would delete it a second time.
    // Declared last, and reset in the destructor, it always goes first.
    std::unique_ptr<BriefReadingView> view;

    // Without the pin the feature has no meeting held open, though the meeting is still among the
    // loaded ones; a test that wants no meetings at all must clear `loaded` as well, before it
    // opens the view.
    explicit ReadingRig(bool pinned = true)
    {
        // The clock, the loaded meetings and the pin go into the host before `make()` runs, so the
        // feature starts out with them in place.
        auto& host = *briefs.host;
        host.now = TimelineModel::start;
        host.loaded = {meeting};
        if (pinned)
            host.pin = MeetingPresentationIdentity{host.preparationBinding(meeting), meeting.id};
        briefs.make();
    }
    // The view goes first, while the model and the feature it was given by reference still exist;
    // only then is the feature's remaining work settled.
    ~ReadingRig()
    {
        view.reset();
        briefs.settle();
    }
    AppModel& model() { return *timeline.model; }
    BriefFeature& feature() { return *briefs.feature; }

    // Call it after arranging the state the view should open on. The window stays hidden unless
    // the test shows it, which is why most visibility checks ask `isVisibleTo` and not
    // `isVisible`.
    BriefReadingView& open()
    {
        view = std::make_unique<BriefReadingView>(model(), feature(), *toolbar, OutsideClickWatcherFactory{}, &window);
        view->resize(560, 600);
        return *view;
    }
    // The setter takes the whole map, so this copies the current one, changes the entry of this
    // meeting and hands it back. Entries of other meetings survive, and a second save replaces the
    // first brief.
    void save(const BriefDocument& brief)
    {
        auto documents = feature().contentState().documents();
        documents.insert_or_assign(meeting.id, brief);
        feature().contentState().setDocuments(std::move(documents));
    }
    // Works like `save`: the whole map is copied and set again. There is one message for each
    // meeting, so a second failure overwrites the first, which the dismissal test relies on.
    void fail(const QString& message)
    {
        auto failures = feature().contentState().agendaFailures();
        failures[meeting.id] = message;
        feature().contentState().setAgendaFailures(std::move(failures));
    }
    // Replaces the whole queue with this one request, and does not start a run.
    void queue() { feature().setQueue({PreparationRequest{.event = meeting, .reason = PreparationRequest::manualReason}}); }
    void settle()
    {
        // Handling one event may post another, so a single pass could stop halfway through an
        // update. The passes don't wait for time to go by, so a test that depends on animations
        // starting needs its own deadline.
        for (int round = 0; round < 4; ++round)
            QApplication::processEvents();
    }
};

// A button of the view by its label, the chrome's painted ones included.
QAbstractButton* readingButton(QWidget& view, const QString& label)
{
    // Chrome buttons are matched by `label()` and the rest by `text()`. Hidden buttons match too,
    // so a caller that cares must check visibility itself; with no match the result is null, to be
    // asserted before a click.
    for (auto* button : view.findChildren<QAbstractButton*>()) {
        const auto* chrome = qobject_cast<BriefChromeButton*>(button);
        if ((chrome ? chrome->label() : button->text()) == label)
            return button;
    }
    return nullptr;
}

// Flattens a menu to one string for each entry, so that order, separators and enabled state are
// compared at once. A separator reads as "—", and a disabled "Copy as markdown" reads as "Copy as
// markdown (off)".
QStringList menuTexts(QMenu& menu)
{
    QStringList texts;
    for (QAction* action : menu.actions())
        texts << (action->isSeparator() ? u"—"_s : action->text() + (action->isEnabled() ? u""_s : u" (off)"_s));
    return texts;
}

// The view of a meeting whose saved brief Claude is updating, shown.
BriefReadingView& openUpdating(ReadingRig& rig)
{
    // The brief, the writer and the run are all set before the view opens, so it opens straight
    // into the updating state. The writer of the run is Claude because the callers look for
    // Claude's mascot in the row.
    rig.save(readingBrief(rig.meeting, u"x"_s, BriefWriter::claude));
    rig.feature().setGenerationWriter(BriefWriter::claude);
    rig.feature().setRunning(rig.meeting.id);
    BriefReadingView& view = rig.open();
    // Really shown, unlike in most tests here, since the callers measure heights and look for
    // running animations.
    rig.window.show();
    rig.settle();
    return view;
}

} // namespace

TEST(BriefReadingView, ReadsThePlaceholderOrTheSavedBriefWithItsRunAndStaleMarks)
{
    // Only an idle meeting with nothing saved gets the placeholder paragraph. Queued and failed
    // ones stay `ready` but have no sections at all, and a running one is `loading`, also without
    // sections.
    const struct Case {
        const char* name;
        std::function<void(ReadingRig&)> arrange;
        ReaderKind status;
        QStringList headings; // the sections' headings; "(empty)" for the placeholder paragraph
    } cases[] = {
        {"nothing saved, idle", [](ReadingRig&) {}, ReaderKind::ready, {u"(empty)"_s}},
        {"nothing saved, running", [](ReadingRig& r) { r.feature().setRunning(r.meeting.id); }, ReaderKind::loading, {}},
        {"nothing saved, queued", [](ReadingRig& r) { r.queue(); }, ReaderKind::ready, {}},
        {"nothing saved, failed", [](ReadingRig& r) { r.fail(u"It broke."_s); }, ReaderKind::ready, {}},
        {"calendar reader brief", [](ReadingRig& r) { r.save(readingBrief(r.meeting, BriefReadingView::calendarOnlyPromptID)); },
            ReaderKind::ready, {u"Purpose"_s}},
        {"another calendar-only prompt", [](ReadingRig& r) { r.save(readingBrief(r.meeting, u"calendar.reader.v1"_s)); },
            ReaderKind::ready, {u"Purpose"_s, u"Attendees"_s}},
        {"stale", [](ReadingRig& r) {
             r.save(readingBrief(r.meeting, u"calendar.reader.v1"_s));
             // Two separate sets can mark a brief stale, participation here and preparation in the
             // next case. With a run under way the status becomes `refreshing` in place of
             // `stale`, and the old sections stay readable.
             r.feature().contentState().setParticipationStale({r.meeting.id});
         }, ReaderKind::stale, {u"Purpose"_s, u"Attendees"_s}},
        {"stale and running", [](ReadingRig& r) {
             r.save(readingBrief(r.meeting, u"calendar.reader.v1"_s));
             r.feature().contentState().setPreparationStale({r.meeting.id});
             r.feature().setRunning(r.meeting.id);
         }, ReaderKind::refreshing, {u"Purpose"_s, u"Attendees"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so no saved brief, queue or failure leaks into the next one.
        ReadingRig rig;
        c.arrange(rig);
        const auto document = BriefReadingView::readingDocument(rig.model(), rig.feature(), rig.meeting);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->status.kind(), c.status);
        EXPECT_EQ(document->title, rig.meeting.title);
        QStringList headings;
        // The placeholder is known by its section ID and not by a heading, and its text is checked
        // on the way. A section without a heading still adds an entry to the list, so an
        // unexpected one makes the comparison fail.
        for (const auto& section : document->sections) {
            if (section.id == u"empty"_s) {
                ASSERT_EQ(section.items.size(), 1u);
                EXPECT_EQ(section.items[0].body, BriefReadingView::noPreparationText);
                headings << u"(empty)"_s;
            } else {
                headings << section.heading.value_or(QString());
            }
        }
        EXPECT_EQ(headings, c.headings);
    }
}

TEST(BriefReadingView, TheToolbarButtonAndTheStatusRowFollowTheMeeting)
{
    // Three separate rules meet in this table. The label follows what is stored: a failure gives
    // "Retry" even over a saved brief, a saved brief gives "Refresh", and otherwise it is
    // "Generate". A run makes the button busy but not disabled, while a queued request or paused
    // storage disables it without making it busy.
    const struct Case {
        const char* name;
        std::function<void(ReadingRig&)> arrange;
        QString label;
        bool busy;
        bool disabled;
        QString row; // the status row's object name; empty: none
    } cases[] = {
        {"nothing saved", [](ReadingRig&) {}, u"Generate preparation"_s, false, false, {}},
        {"saved", [](ReadingRig& r) { r.save(readingBrief(r.meeting, u"x"_s)); }, u"Refresh preparation"_s, false, false, {}},
        {"failed", [](ReadingRig& r) {
             r.save(readingBrief(r.meeting, u"x"_s));
             r.fail(u"It broke."_s);
         }, u"Retry preparation"_s, false, false, {}},
        {"running over a saved brief", [](ReadingRig& r) {
             r.save(readingBrief(r.meeting, u"x"_s));
             r.feature().setRunning(r.meeting.id);
         }, u"Refresh preparation"_s, true, false, u"brief-preparing-status"_s},
        // Running without a saved brief: the placeholder says loading, no row.
        {"running, nothing saved", [](ReadingRig& r) { r.feature().setRunning(r.meeting.id); }, u"Generate preparation"_s, true, false, {}},
        {"queued", [](ReadingRig& r) { r.queue(); }, u"Generate preparation"_s, false, true, u"brief-queued-status"_s},
        {"storage paused", [](ReadingRig& r) { r.feature().setDiskPaused(true); }, u"Generate preparation"_s, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadingRig rig;
        c.arrange(rig);
        BriefReadingView& view = rig.open();
        rig.settle();
        ASSERT_EQ(view.content(), BriefReadingView::Content::document);
        EXPECT_EQ(rig.toolbar->state().title, rig.meeting.title);
        EXPECT_EQ(view.refreshButton()->refreshLabel(), c.label);
        EXPECT_EQ(view.refreshButton()->busy(), c.busy);
        EXPECT_EQ(view.refreshButton()->disabledByCaller(), c.disabled);
        // No row at all is read as an empty name, so one comparison covers both a missing row and
        // a wrong one.
        EXPECT_EQ(view.statusRow() ? view.statusRow()->objectName() : QString(), c.row);
        ASSERT_TRUE(view.document());
    }
}

TEST(BriefReadingView, ARowOpensTheActivityAndTheNoticeShowsStorageTrouble)
{
    ReadingRig rig;
    rig.save(readingBrief(rig.meeting, u"x"_s));
    rig.feature().setRunning(rig.meeting.id);
    BriefReadingView& view = rig.open();
    rig.settle();
    ASSERT_TRUE(view.statusRow());
    // The row doubles as a button: clicking it is what turns on the feature's activity display.
    static_cast<QAbstractButton*>(view.statusRow())->click();
    EXPECT_TRUE(rig.feature().showActivity());

    rig.feature().setDiskPaused(true);
    rig.settle();
    EXPECT_EQ(rig.feature().message(), u""_s);
    QAbstractButton* retry = readingButton(view, u"Retry storage"_s);
    ASSERT_TRUE(retry);
    // The window was never shown, so `isVisible` would be false for everything; `isVisibleTo` asks
    // whether the button would show once the view does.
    EXPECT_TRUE(retry->isVisibleTo(&view));
    // The loop skips feedback texts that are hidden or say something else, so it could end without
    // checking anything; this flag makes that a failure.
    bool said = false;
    for (auto* text : view.findChildren<BriefFeedbackText*>()) {
        if (text->message() != BriefReadingView::storageUnavailableText || !text->isVisibleTo(&view))
            continue;
        said = true;
        // The notice can be selected and copied.
        auto* selectable = text->findChild<QLabel*>();
        ASSERT_TRUE(selectable) << "a selectable text";
        EXPECT_TRUE(selectable->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        EXPECT_TRUE(selectable->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
        EXPECT_TRUE(selectable->isVisibleTo(&view));
        // Selecting from code stands in for a mouse drag: five characters from position 0 must
        // give the first word of the notice.
        selectable->setSelection(0, 5);
        EXPECT_EQ(selectable->selectedText(), u"Brief"_s);
    }
    EXPECT_TRUE(said);
}

// The notice line reads a failure without its codes, wraps a long message
// in a narrow panel, and copying it copies every word.
TEST(BriefReadingView, TheNoticeReadsAFailureInWordsAndCopiesAllOfIt)
{
    const QString sentence = u"Claude stopped before it finished. Check that Claude is signed in, then generate the "
                             u"preparation again from Meeting prep settings."_s;
    ReadingRig rig;
    rig.save(readingBrief(rig.meeting, u"x"_s));
    BriefReadingView& view = rig.open();
    rig.window.resize(300, 600);
    rig.window.show();
    // The sentence is wrapped in a bracketed code before it and a diagnostics line after it. Only
    // the sentence in the middle may reach the notice.
    rig.feature().setMessage(u"[CLI_EXIT · process] "_s + sentence + u"\nDiagnostics: exit=1"_s);
    rig.settle();

    BriefFeedbackText* notice = nullptr;
    for (auto* text : view.findChildren<BriefFeedbackText*>()) {
        // The view holds several feedback texts; the one wanted is visible and has a selectable
        // label.
        if (text->isVisibleTo(&view) && text->selectableText())
            notice = text;
    }
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message(), sentence);
    QLabel* selectable = notice->selectableText();
    EXPECT_EQ(selectable->text(), sentence);
    // The notice and the label inside it each have their own accessible interface, so a screen
    // reader could still speak the raw codes from either one, by name or by description, even when
    // the painted text leaves them out.
    for (QAccessibleInterface* spoken : {QAccessible::queryAccessibleInterface(notice), QAccessible::queryAccessibleInterface(selectable)}) {
        for (const QAccessible::Text part : {QAccessible::Name, QAccessible::Description}) {
            EXPECT_FALSE(spoken->text(part).contains(u"CLI_EXIT"_s)) << spoken->text(part).toStdString();
            EXPECT_FALSE(spoken->text(part).contains(u"Diagnostics"_s)) << spoken->text(part).toStdString();
        }
    }
    // Checks the premise of the next line: the sentence must be too wide for one line, or a height
    // of two lines would prove nothing about wrapping.
    ASSERT_LT(notice->width(), QFontMetrics(notice->font()).horizontalAdvance(sentence));
    EXPECT_GE(notice->height(), 2 * QFontMetrics(notice->font()).height()) << "wrapped, not cut to one line";
    // Selects the full length and compares it with the original sentence, so a text that was cut
    // short, or had line breaks put in where it wraps, would fail.
    selectable->setSelection(0, int(sentence.size()));
    EXPECT_EQ(selectable->selectedText(), sentence);
}

TEST(BriefReadingView, ThePreparingRowStillsItsMotionWhenTheDesktopAsks)
{
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion allowed");
        ReadingRig rig;
        // Set before the view opens, so the row and the button can ask it from the start.
        rig.model().windowHooks().reduceMotion = [reduce] { return reduce; };
        BriefReadingView& view = openUpdating(rig);
        // On a loaded machine the row and the toolbar may show their parts a
        // few turns of the event loop later; each look finds them anew.
        struct Motion {
            bool text = false, mascot = false, spinner = false;
            bool operator==(const Motion&) const = default;
        };
        const auto motion = [&] {
            Motion seen;
            if (QWidget* row = view.statusRow()) {
                const auto texts = row->findChildren<BriefLoadingText*>();
                const auto mascots = row->findChildren<ClaudeLoadingMascot*>();
                // A part that is missing or present twice counts as not moving. With reduced
                // motion, a row that isn't there yet would therefore already match `expected`,
                // which is why the row and its parts are asserted separately after the wait.
                seen.text = texts.size() == 1 && texts.front()->animating();
                seen.mascot = mascots.size() == 1 && mascots.front()->animating();
            }
            seen.spinner = view.refreshButton()->spinning();
            return seen;
        };
        const Motion expected{!reduce, !reduce, !reduce};
        // Waits at most 3000 ms and stops as soon as all three parts match. Running out of time is
        // no failure in itself: the checks below then say which part is wrong.
        QDeadlineTimer deadline(3000);
        while (motion() != expected && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(view.statusRow());
        EXPECT_EQ(view.statusRow()->findChildren<BriefLoadingText*>().size(), 1);
        EXPECT_EQ(view.statusRow()->findChildren<ClaudeLoadingMascot*>().size(), 1);
        const Motion seen = motion();
        EXPECT_EQ(seen.text, !reduce);
        EXPECT_EQ(seen.mascot, !reduce);
        // The toolbar's busy button keeps its spinner still too.
        EXPECT_TRUE(view.refreshButton()->busy());
        EXPECT_EQ(seen.spinner, !reduce) << "visible " << view.refreshButton()->isVisible();
    }
}

// The "Updating…" row is as high as its line needs, not squeezed to a sliver.
TEST(BriefReadingView, ThePreparingRowIsAsHighAsItsLine)
{
    ReadingRig rig;
    BriefReadingView& view = openUpdating(rig);
    QWidget* row = view.statusRow();
    ASSERT_TRUE(row);
    // Makes sure this is the updating row and not another status row, before its height is judged.
    ASSERT_EQ(row->accessibleName(), BriefLoadingText::updating);
    const auto texts = row->findChildren<BriefLoadingText*>();
    ASSERT_EQ(texts.size(), 1);
    const BriefLoadingText& text = *texts.front();
    EXPECT_GE(text.height(), text.minimumSizeHint().height());
    // The row needs its padding on top of the text: if the line asks for 18, the row must be at
    // least 30 high.
    EXPECT_GE(row->height(), text.minimumSizeHint().height() + 12) << "6 above and below the line";
}

TEST(BriefReadingView, ADismissedFailureStaysHiddenForItsMessageUntilTheMeetingRunsAgain)
{
    ReadingRig rig;
    rig.save(readingBrief(rig.meeting, u"x"_s));
    rig.fail(u"First failure."_s);
    BriefReadingView& view = rig.open();
    rig.settle();
    // The notice is shown and hidden through its parent widget, so it is the parent whose
    // visibility counts.
    const auto noticeShown = [&] { return view.failureNotice()->parentWidget()->isVisibleTo(&view); };
    EXPECT_TRUE(noticeShown());

    // A dismissal is stored with the message it was made for, so it hides this text only, not
    // later failures of the same meeting.
    view.dismissFailure(rig.meeting.id, u"First failure."_s);
    rig.settle();
    EXPECT_FALSE(noticeShown());
    rig.fail(u"Second failure."_s);
    rig.settle();
    EXPECT_TRUE(noticeShown()) << "another message shows";

    view.dismissFailure(rig.meeting.id, u"Second failure."_s);
    rig.settle();
    EXPECT_FALSE(noticeShown());
    // A new run of the meeting forgets the dismissal.
    rig.feature().setRunning(rig.meeting.id);
    // Lets the view see the run before it is cleared again; set and cleared without a turn of the
    // event loop between, the run could pass unnoticed. The failure itself is still stored, so
    // once the dismissal is forgotten the notice comes back.
    rig.settle();
    rig.feature().setRunning(std::nullopt);
    rig.settle();
    EXPECT_TRUE(noticeShown());
    EXPECT_TRUE(view.dismissedFailures().empty());

    // The bare rule without a view: no failure shows nothing, and a dismissal hides only an equal
    // message, so "a" still shows when "b" was dismissed.
    const struct Case {
        std::optional<QString> failure;
        std::optional<QString> dismissed;
        bool shown;
    } rules[] = {{std::nullopt, std::nullopt, false}, {u"a"_s, std::nullopt, true}, {u"a"_s, u"a"_s, false}, {u"a"_s, u"b"_s, true}};
    for (const Case& c : rules)
        EXPECT_EQ(BriefReadingView::failureShown(c.failure, c.dismissed), c.shown);
}

TEST(BriefReadingView, WithoutAMeetingTheMenuOffersActivityAndSettingsAndTheEmptyStatesSayWhy)
{
    {
        SCOPED_TRACE("no meetings");
        // Both steps are needed for an empty panel: no pin, and no loaded meetings.
        ReadingRig rig(false);
        rig.briefs.host->loaded.clear();
        BriefReadingView& view = rig.open();
        rig.settle();
        EXPECT_EQ(view.content(), BriefReadingView::Content::noOpenMeeting);
        EXPECT_EQ(rig.toolbar->state().title, u"Meeting prep"_s);
        EXPECT_EQ(view.actionsButton()->accessibleName(), u"Preparation settings and activity"_s);
        auto menu = view.makeActionsMenu();
        const QStringList texts = menuTexts(*menu);
        // At least three, because entries between "Settings" and the closing status line are
        // allowed and not checked.
        ASSERT_GE(texts.size(), 3);
        EXPECT_EQ(texts[0], u"Activity"_s);
        EXPECT_EQ(texts[1], u"Settings"_s);
        // The last entry only informs: it shows the automation status and is disabled.
        EXPECT_EQ(texts.last(), rig.feature().automationStatus() + u" (off)"_s);
        bool said = false;
        for (auto* label : view.findChildren<QLabel*>())
            said |= label->text() == u"No meetings today or tomorrow"_s && label->isVisibleTo(&view);
        EXPECT_TRUE(said);
    }
    {
        SCOPED_TRACE("no calendar access");
        // The meeting is pinned here, yet the panel must still say that calendar access is
        // missing: the permission comes before the open meeting.
        ReadingRig rig;
        rig.briefs.host->permission = u"denied"_s;
        int opened = 0;
        rig.model().windowHooks().openCalendarSettings = [&] { ++opened; };
        BriefReadingView& view = rig.open();
        rig.settle();
        EXPECT_EQ(view.content(), BriefReadingView::Content::calendarAccessUnavailable);
        QAbstractButton* settings = readingButton(view, u"Calendar settings"_s);
        ASSERT_TRUE(settings);
        settings->click();
        EXPECT_EQ(opened, 1);
    }
}

TEST(BriefReadingBody, StatusLinesAndWidthsFollowTheirRules)
{
    const Event meeting = readingMeeting();
    BriefDocument brief = readingBrief(meeting, u"x"_s, BriefWriter::claude);
    // Exactly 12 hours, 43200 seconds, before `start`. At `start` the age equals the limit and no
    // line shows; one second later it is 43201 and the line appears.
    brief.generatedAt = TimelineModel::start - 43200;
    EXPECT_EQ(BriefReadingBody::stalenessLine(brief, meeting, TimelineModel::start), std::nullopt);
    EXPECT_EQ(BriefReadingBody::stalenessLine(brief, meeting, TimelineModel::start + 1),
        u"Prepared over 12 hours ago · refresh for recent context"_s);
    // At this moment the brief is also over 12 hours old, so both lines would apply; the changed
    // calendar details win.
    Event moved = meeting;
    moved.title = u"Budget review, moved"_s;
    EXPECT_EQ(BriefReadingBody::stalenessLine(brief, moved, TimelineModel::start + 1),
        u"Calendar details changed since preparation · generate again to refresh"_s);

    // The raw source names lose their "claude_ai_" prefix. The suffix joins two names with "and",
    // the line joins them with a comma, and when nothing was recorded there is no line at all.
    const struct Suffix {
        std::optional<QStringList> checked;
        QString suffix;
        std::optional<QString> line;
    } suffixes[] = {
        {std::nullopt, u""_s, std::nullopt},
        {QStringList{u"claude_ai_Slack"_s, u"claude_ai_Granola"_s}, u" · sources queried: Slack and Granola"_s,
            u"Sources queried: Slack, Granola"_s},
        {QStringList{u"claude_ai_Notion"_s}, u""_s, u"Sources queried: Notion"_s},
    };
    for (const Suffix& s : suffixes) {
        EXPECT_EQ(BriefReadingBody::sourcesQueriedSuffix(s.checked), s.suffix);
        EXPECT_EQ(BriefReadingBody::sourcesQueriedLine(s.checked), s.line);
    }

    // The context width does not grow in step with the reader: 280 of 300 and 352 of 400, but only
    // 440 of 1000.
    for (const auto& [reader, context] : {std::pair{300.0, 280.0}, {400.0, 352.0}, {1000.0, 440.0}})
        EXPECT_EQ(BriefReadingBody::contextWidth(reader), context);

    using Case = BriefReadingBody::ContentCase;
    const struct Decision {
        // In the same order as the parameters of `contentCase`. All are plain bools, so swapping
        // two would still compile.
        bool agenda, saved, running, queued, persisted;
        Case shown;
    } decisions[] = {
        {true, true, false, false, false, Case::agenda},
        {true, false, false, false, false, Case::empty},
        {false, true, false, false, true, Case::empty},
        {false, true, true, false, true, Case::refresh},
        {false, true, true, false, false, Case::none},
        {false, false, false, true, false, Case::none},
    };
    for (const Decision& d : decisions)
        EXPECT_EQ(BriefReadingBody::contentCase(d.agenda, d.saved, d.running, d.queued, d.persisted), d.shown);
}

TEST(BriefReadingBody, SavedBriefActionsNeedASavedBriefAndCancelOnlyWhileItRuns)
{
    ReadingRig rig;
    const struct Case {
        const char* name;
        bool saved;
        bool running;
        QStringList texts;
    } cases[] = {
        {"nothing saved", false, false,
            {u"Open event details"_s, u"Copy as markdown (off)"_s, u"Compare with previous (off)"_s, u"Preparation purpose (off)"_s,
                u"—"_s, u"Activity"_s}},
        {"saved and running", true, true,
            {u"Cancel preparation"_s, u"Open event details"_s, u"Copy as markdown"_s, u"Compare with previous"_s,
                u"Preparation purpose (off)"_s, u"—"_s, u"Activity"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rig is shared by the cases, so the run is set or cleared explicitly each time.
        // Whether a brief is saved is passed to `fillActionsMenu` as an argument, so none has to
        // be stored in the feature.
        rig.feature().setRunning(c.running ? std::optional(rig.meeting.id) : std::nullopt);
        QMenu menu;
        BriefReadingBody::fillActionsMenu(menu, BriefReadingView::bodySources(rig.model()), rig.feature(), rig.meeting, c.saved);
        EXPECT_EQ(menuTexts(menu), c.texts);
    }
    QMenu menu;
    BriefReadingBody::fillActionsMenu(menu, BriefReadingView::bodySources(rig.model()), rig.feature(), rig.meeting, true);
    // "Activity" closes the menu in both cases above, so the last action is the one to trigger.
    menu.actions().last()->trigger();
    EXPECT_TRUE(rig.feature().showActivity());
}
