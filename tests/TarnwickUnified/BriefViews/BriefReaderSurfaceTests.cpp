// The reader surface over briefs made here: when it builds the text again,
// what a new meeting resets, its layout at several widths, its fitting
// height, the cross-fade and the attendance details' window.
#include "BriefChromeRendering.h"
#include "BriefDocumentReading.h"

#include "BriefViews/AttendanceFooterButton.h"
#include "BriefViews/AttendancePopoverContent.h"
#include "BriefViews/BriefDocumentTextView.h"
#include "BriefViews/BriefReaderSurface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;
using namespace Qt::StringLiterals;

namespace {

using Tone = CalendarResponseSummary::Tone;

// A meeting with enough text to scroll, a context group with a row to open
// and one cited source.
BriefDoc surfaceBrief(const QString& occurrence = u"occurrence"_s)
{
    BriefDoc::Item lead = briefItem(u"Settle the launch date with finance and support"_s, BriefDoc::Style::inlineLead);
    lead.lead = u"Goal"_s;
    // Several items, because the compact document keeps some of them, such as the one about
    // support, behind the "More context" row. Tests open that row by the ID "c-context" and look
    // for this text to tell whether it is open.
    BriefDoc::Section context{.id = u"c"_s, .heading = u"Context"_s,
                              .items = {lead, briefItem(u"Budget was approved last week."_s),
                                        briefItem(u"Support asked for two more weeks."_s),
                                        briefItem(u"Finance wants the date fixed by Friday."_s)}};
    BriefDoc::Section notes{.id = u"n"_s, .heading = u"Notes"_s};
    // Thirty bullets make the text taller than the windows of 300 and 400 used below, so there is
    // something to scroll.
    for (int line = 1; line <= 30; ++line)
        notes.items.push_back(briefItem(u"Point %1 of the agenda, to be settled before the release of the new plan."_s.arg(line),
                                        BriefDoc::Style::bullet));
    // Only the first bullet cites the source, and the ID must match the one given to briefSource
    // below.
    notes.items.front().sourceIDs = {u"s1"_s};
    BriefDoc brief = briefDocument({context, notes}, {briefSource(u"s1"_s, u"Launch notes"_s, QUrl(u"https://docs.example.com/a"_s))});
    // The occurrence ID tells the surface whether an update is the same meeting or a new one. Two
    // briefs made here with different IDs are otherwise alike.
    brief.occurrenceID = occurrence;
    return brief;
}

CalendarResponseSummary surfaceSummary(const QString& title = u"2 of 4 accepted"_s, bool needsResponse = true)
{
    return {.heading = u"Invitation responses"_s, .needsResponse = needsResponse, .title = title,
            .supporting = {u"Ana Lima accepted"_s}, .tone = Tone::pending};
}

CompactBriefOptions surfaceOptions(std::optional<CalendarResponseSummary> summary = surfaceSummary())
{
    // A missing summary leaves the options in place but gives a compact reader without an
    // attendance footer, unlike missing options, which make the full reader.
    return {.participation = Participation::contributor, .participationEnabled = true, .calendar = std::move(summary),
            .calendarActionAvailable = true};
}

// A surface in a shown window of its own, fed as the embedding view feeds it.
struct SurfaceFixture {
    QWidget window;
    // The window owns the surface as its child. A test may still delete it earlier, since a
    // QObject takes itself out of its parent, but must not use this pointer afterwards.
    BriefReaderSurface* surface = new BriefReaderSurface(nullptr, &window);
    // Kept between updates: a test changes one field and calls apply() again, so that field is the
    // only difference the surface sees.
    BriefReaderSurface::Inputs inputs;
    int layouts = 0;
    int calendarCalls = 0;

    explicit SurfaceFixture(int width = 700, int height = 400, std::optional<CompactBriefOptions> options = surfaceOptions())
    {
        inputs.document = surfaceBrief();
        inputs.now = briefNow;
        inputs.compact = std::move(options);
        // The closure holds this fixture's address, so the fixture must stay where it was made for
        // as long as the surface can call it.
        inputs.onCalendar = [this] { ++calendarCalls; };
        QObject::connect(surface, &BriefReaderSurface::contentLayout, [this] { ++layouts; });
        window.resize(width, height);
        // No layout manager ties the two together, so window and surface are sized separately here
        // and in resize().
        surface->setGeometry(0, 0, width, height);
        window.show();
        window.activateWindow();
        // EXPECT and not ASSERT, because a fatal assertion returns from its function with a
        // value-less return that a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void apply()
    {
        // The surface posts contentLayout instead of sending it at once, so the events are run
        // before a test reads the count. Code that needs the signal still pending calls
        // surface->apply() directly.
        surface->apply(inputs);
        QApplication::processEvents();
    }

    void resize(int width, int height = 400)
    {
        // Does not call apply(), so a render that follows comes from the surface's own handling of
        // its new size.
        window.resize(width, height);
        surface->resize(width, height);
    }

    QTextCursor select(int from, int to) const
    {
        // Sets the anchor at from and moves only the position to to. Equal values therefore clear
        // the selection and leave a bare cursor there.
        QTextCursor cursor(surface->textView().document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        surface->textView().setTextCursor(cursor);
        return cursor;
    }

    QString text() const { return surface->textView().document()->toPlainText(); }
    QScrollBar& scroll() const { return *surface->textView().verticalScrollBar(); }
};

// Counts the Escape presses that reach the object it filters.
struct SurfaceEscapeCounter final : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            ++count;
        // Returning false lets the event go on to the window, so counting does not change how
        // Escape is handled. A key press that a child accepts never gets here, which is what the
        // count of 0 relies on.
        return false;
    }
};

TEST(BriefReaderSurface, EqualUpdatesRenderAndPostNothing)
{
    SurfaceFixture compact;
    compact.apply();
    ASSERT_EQ(compact.surface->renderCount(), 1);
    EXPECT_EQ(compact.layouts, 1);
    EXPECT_TRUE(compact.text().contains(u"Launch notes"_s) || compact.text().contains(u"Goal"_s));

    compact.select(2, 6);
    // A closure cannot be compared, so a new one must neither cause a render nor disturb the
    // selection made above.
    compact.inputs.onCalendar = [] {}; // closures do not count as a change
    compact.apply();
    EXPECT_EQ(compact.surface->renderCount(), 1);
    EXPECT_EQ(compact.layouts, 1);
    EXPECT_EQ(compact.surface->textView().textCursor().selectionStart(), 2);

    // Every render that passes the key test posts once; the full reader never.
    compact.inputs.compact->participation = Participation::owner;
    compact.apply();
    EXPECT_EQ(compact.surface->renderCount(), 2);
    EXPECT_EQ(compact.layouts, 2);

    SurfaceFixture full(700, 400, std::nullopt);
    full.apply();
    full.inputs.document.title = u"Design review, moved"_s;
    full.apply();
    EXPECT_EQ(full.surface->renderCount(), 2);
    EXPECT_EQ(full.layouts, 0);

    // Nothing is posted once the surface is gone.
    compact.inputs.compact->participation = Participation::listener;
    // Goes round the fixture's apply(), which would run the events. The signal of this render must
    // still be waiting when the surface is deleted, so that the unchanged count of 2 shows it was
    // dropped.
    compact.surface->apply(compact.inputs);
    delete compact.surface;
    QApplication::processEvents();
    EXPECT_EQ(compact.layouts, 2);
}

// matches() takes the values one by one and operator== takes a whole key; if they disagreed, the
// surface would skip a needed render or repeat one. Each case changes one input, so a field added
// to the key needs a row here to be covered.
TEST(BriefReaderSurface, KeyMatchingAgreesWithKeyEquality)
{
    using Key = BriefReaderSurface::RenderKey;
    const BriefDoc brief = surfaceBrief();
    const Key stored = Key::make(brief, briefNow, true, false, surfaceOptions(), 600);
    const auto withRow = [] {
        CompactBriefOptions options = surfaceOptions();
        options.expandedDetails = {u"c-context"_s};
        return options;
    }();
    BriefDoc retitled = brief;
    retitled.title = u"Another title"_s;
    const struct Case {
        const char* name;
        Key key;
    } cases[] = {
        {"same values", Key::make(brief, briefNow + 3600, true, false, surfaceOptions(), 600)},
        {"document", Key::make(retitled, briefNow, true, false, surfaceOptions(), 600)},
        {"open rows", Key::make(brief, briefNow, true, false, withRow, 600)},
        {"full reader", Key::make(brief, briefNow, true, false, std::nullopt, 600)},
        {"light", Key::make(brief, briefNow, false, false, surfaceOptions(), 600)},
        {"contrast", Key::make(brief, briefNow, true, true, surfaceOptions(), 600)},
        {"width", Key::make(brief, briefNow, true, false, surfaceOptions(), 599)},
        {"locale", [&] { Key k = stored; k.locale = u"xx_XX"_s; return k; }()},
        {"time zone", [&] { Key k = stored; k.timeZone = u"Elsewhere/Nowhere"_s; return k; }()},
        {"minute", [&] { Key k = stored; k.freshnessMinute = 7; return k; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Key& k = c.key;
        EXPECT_EQ(stored.matches(k.document, k.compact, k.freshnessMinute, k.dark, k.contrast, k.locale, k.timeZone, k.width),
                  stored == k);
    }
    // Fixes one answer as true. Without it the loop would also pass if both comparisons refused
    // every key.
    EXPECT_TRUE(stored == cases[0].key); // a compact key does not follow the clock
}

// The text column is at most 648 wide, a layout width of 600 plus an inset of 24 on each side, and
// is centred in what is left: at 700 it starts at (700 - 648) / 2 = 26. Below that it fills the
// surface, so 500 gives a layout width of 452. At 30 the subtraction would go below zero, and the
// width stops at 1.
TEST(BriefReaderSurface, LaysTheTextOutByTheSurfaceWidth)
{
    const struct Case {
        int width;
        double layoutWidth;
        int textX;
        int textWidth;
    } cases[] = {{700, 600, 26, 648}, {648, 600, 0, 648}, {500, 452, 0, 500}, {30, 1, 0, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        SurfaceFixture fixture(c.width);
        fixture.apply();
        ASSERT_TRUE(fixture.surface->renderedKey());
        EXPECT_EQ(fixture.surface->renderedKey()->width, c.layoutWidth);
        EXPECT_EQ(fixture.surface->textView().geometry(), QRect(c.textX, 0, c.textWidth, 400 - 40));
        // The insets come on top of the layout width: no line reaches into them.
        if (c.width > 48) {
            const QTextDocument& text = *fixture.surface->textView().document();
            // The document's own width includes both insets, so it is 48 more than the layout
            // width in the key.
            EXPECT_EQ(text.textWidth(), c.layoutWidth + 48);
            for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
                const QTextLayout& lines = *block.layout();
                for (int i = 0; i < lines.lineCount(); ++i) {
                    // A line's x counts from its block's layout, whose position is added to get
                    // document coordinates. At a surface width of 500 the lines must lie between
                    // 24 and 24 + 452 = 476, with half a point for rounding.
                    const double left = lines.position().x() + lines.lineAt(i).x();
                    EXPECT_GE(left, 24 - 0.01) << block.text().toStdString();
                    EXPECT_LE(left + lines.lineAt(i).naturalTextWidth(), 24 + c.layoutWidth + 0.5) << block.text().toStdString();
                }
            }
        }
    }
}

TEST(BriefReaderSurface, RendersAgainOnlyWhenTheLayoutWidthChanges)
{
    // From 500 to 520 the layout width goes from 452 to 472 and the text is built again. From 700
    // to 800 it stays at its limit of 600, so the one render of apply() is enough.
    const struct Case {
        int from;
        int to;
        int renders;
    } cases[] = {{500, 520, 2}, {700, 800, 1}, {500, 500, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from * 1000 + c.to);
        SurfaceFixture fixture(c.from, 400, std::nullopt);
        // 125 seconds are two whole minutes. The full reader is used because a compact key holds 0
        // here and could not show that the value was carried over.
        fixture.inputs.document.generatedAt = briefNow - 125;
        fixture.apply();
        fixture.resize(c.to);
        EXPECT_EQ(fixture.surface->renderCount(), c.renders);
        EXPECT_EQ(fixture.surface->renderedKey()->width, BriefReaderSurface::layoutWidth(c.to));
        // A render from the layout repeats the last clock value.
        EXPECT_EQ(fixture.surface->renderedKey()->freshnessMinute, 2);
    }
}

// The age counts in whole minutes, rounded down: 125 s is minute 2, 125 + 55 = 180 s is minute 3
// and renders again, 125 + 25 = 150 s is still minute 2 and does not. Without a generation time,
// or in the compact reader, the minute stays 0 however late it gets.
TEST(BriefReaderSurface, FullReaderRendersAgainWhenTheMinuteTurns)
{
    const struct Case {
        const char* name;
        bool compact;
        std::optional<double> age; // absent: no generation time
        double later;              // seconds added to the age at the second update
        double minute;
        int renders;
    } cases[] = {
        {"full, 125 s then 180 s", false, 125, 55, 3, 2},
        {"full, 125 s then 150 s", false, 125, 25, 2, 1},
        {"full, no generation time", false, std::nullopt, 600, 0, 1},
        {"compact", true, 125, 600, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceFixture fixture(700, 400, c.compact ? std::optional(surfaceOptions()) : std::nullopt);
        if (c.age)
            fixture.inputs.document.generatedAt = briefNow - *c.age;
        fixture.apply();
        // Only the clock moves; the document stays as it was, so a second render can have no other
        // cause.
        fixture.inputs.now = briefNow + c.later;
        fixture.apply();
        EXPECT_EQ(fixture.surface->renderedKey()->freshnessMinute, c.minute);
        EXPECT_EQ(fixture.surface->renderCount(), c.renders);
    }
}

// Puts the reader in a state with an open row, a selection, a scrolled view and open details, then
// sends a brief that differs only in its occurrence ID. All of that must be gone afterwards, with
// a single cross-fade, or none under reduced motion.
TEST(BriefReaderSurface, NewOccurrenceResetsTheReaderWithOneCrossFade)
{
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion);
        SurfaceFixture fixture(500, 300);
        fixture.inputs.reduceMotion = reduceMotion;
        fixture.apply();
        fixture.surface->toggleDetail(u"c-context"_s);
        // Taken after the row was opened, as opening it counts a cross-fade of its own when motion
        // is allowed.
        const int fadesBefore = fixture.surface->contentTransitionCount();
        fixture.select(10, 20);
        fixture.scroll().setValue(fixture.scroll().maximum());
        // Without this the later check for 0 would also pass on a text that never scrolled.
        ASSERT_GT(fixture.scroll().value(), 0);
        fixture.surface->toggleAttendancePopup();
        ASSERT_TRUE(fixture.surface->attendancePopup());

        fixture.inputs.document = surfaceBrief(u"next week"_s);
        fixture.apply();

        EXPECT_EQ(fixture.scroll().value(), 0);
        const QTextCursor cursor = fixture.surface->textView().textCursor();
        EXPECT_EQ(cursor.position(), 0);
        EXPECT_FALSE(cursor.hasSelection());
        EXPECT_TRUE(fixture.surface->expandedDetails().isEmpty());
        EXPECT_TRUE(fixture.text().contains(u"›  More context"_s));
        EXPECT_FALSE(fixture.surface->attendancePopup());
        EXPECT_EQ(fixture.surface->contentTransitionCount() - fadesBefore, reduceMotion ? 0 : 1);
        // The fade takes time, so it must still be running right after the update; under reduced
        // motion it never starts.
        EXPECT_EQ(fixture.surface->contentFadeRunning(), !reduceMotion);
    }
}

TEST(BriefReaderSurface, SameOccurrenceKeepsTheReaderWithoutCrossFade)
{
    SurfaceFixture fixture(500, 300);
    fixture.apply();
    EXPECT_EQ(fixture.surface->contentTransitionCount(), 0); // nothing was shown before
    fixture.select(10, 20);
    fixture.scroll().setValue(40);
    fixture.surface->toggleAttendancePopup();

    // The compact document shows no notice for a stale brief, so the document changes and is
    // rendered again while its visible text stays the same. That is why no fade is expected.
    fixture.inputs.document.status = BriefDoc::Status(BriefDoc::Status::Kind::stale);
    fixture.apply();
    EXPECT_EQ(fixture.surface->renderCount(), 2);
    EXPECT_EQ(fixture.surface->contentTransitionCount(), 0);
    EXPECT_EQ(fixture.surface->textView().textCursor().selectionStart(), 10);
    EXPECT_EQ(fixture.surface->textView().textCursor().selectionEnd(), 20);
    EXPECT_EQ(fixture.scroll().value(), 40);
    EXPECT_TRUE(fixture.surface->attendancePopup()); // the summary did not change

    // A selection the new text no longer holds is dropped; the scroll stays.
    const int length = fixture.surface->textView().document()->characterCount() - 1;
    fixture.select(length - 5, length);
    // Removes the notes, which make up most of the text, so the selection of the last five
    // characters now points past the end.
    fixture.inputs.document.sections.pop_back();
    fixture.apply();
    EXPECT_FALSE(fixture.surface->textView().textCursor().hasSelection());
    EXPECT_EQ(fixture.surface->contentTransitionCount(), 1); // other sections fade

    // A changed summary closes the details, which had stayed open so far.
    ASSERT_TRUE(fixture.surface->attendancePopup());
    fixture.inputs.compact->calendar = surfaceSummary(u"3 of 4 accepted"_s);
    fixture.apply();
    EXPECT_FALSE(fixture.surface->attendancePopup());
}

// A selection is restored whole or not at all. With 3 characters from length - 3 it ends exactly
// at the end and fits; with 4 it would end at length + 1, so nothing is selected. The scroll
// origin is restored in either case.
TEST(BriefReaderSurface, RestoresAReadingPositionWhereTheTextHoldsIt)
{
    SurfaceFixture fixture(500, 300);
    fixture.apply();
    const int length = fixture.surface->textView().document()->characterCount() - 1;
    const struct Case {
        const char* name;
        BriefReaderSurface::ReadingPosition position;
        int selectionStart;
        int selectionEnd;
    } cases[] = {
        {"fits", {.selectionStart = 10, .selectionLength = 5, .origin = {0, 60}}, 10, 15},
        {"ends at the text's end", {.selectionStart = length - 3, .selectionLength = 3, .origin = {0, 30}}, length - 3, length},
        {"ends beyond it", {.selectionStart = length - 3, .selectionLength = 4, .origin = {0, 90}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case selected, so that 0 and 0 in the last case cannot be
        // missed because of a leftover selection.
        fixture.select(0, 0);
        fixture.surface->restoreReadingPosition(c.position);
        const QTextCursor cursor = fixture.surface->textView().textCursor();
        EXPECT_EQ(cursor.selectionStart(), c.selectionStart);
        EXPECT_EQ(cursor.selectionEnd(), c.selectionEnd);
        EXPECT_EQ(fixture.surface->readingPosition().origin, c.position.origin);
    }
}

TEST(BriefReaderSurface, TogglingARowTwiceRestoresItWithACrossFadeEach)
{
    SurfaceFixture fixture;
    fixture.apply();
    const QString shut = fixture.text();
    ASSERT_TRUE(shut.contains(u"›  More context"_s));

    fixture.surface->toggleDetail(u"c-context"_s);
    // The surface keeps the set of open rows itself: the fixture's inputs are not touched by a
    // toggle, and an update of the same meeting does not close the row. The text is read without
    // running events, so a toggle must render before it returns.
    EXPECT_EQ(fixture.surface->expandedDetails(), QSet{u"c-context"_s});
    EXPECT_TRUE(fixture.text().contains(u"⌄  More context"_s));
    EXPECT_TRUE(fixture.text().contains(u"Support asked for two more weeks."_s));
    fixture.surface->toggleDetail(u"c-context"_s);
    EXPECT_TRUE(fixture.surface->expandedDetails().isEmpty());
    EXPECT_EQ(fixture.text(), shut);
    // One render from apply() and one from each toggle. The first had no earlier text to fade
    // from, so only the toggles count as cross-fades.
    EXPECT_EQ(fixture.surface->renderCount(), 3);
    EXPECT_EQ(fixture.surface->contentTransitionCount(), 2);

    // The open row survives an update of the same meeting.
    fixture.surface->toggleDetail(u"c-context"_s);
    fixture.inputs.compact->participation = Participation::owner;
    fixture.apply();
    EXPECT_TRUE(fixture.text().contains(u"⌄  More context"_s));
}

// The button needs a surface at least 340 wide, a summary that still wants a response and an
// available calendar action. While it shows, the footer gives up 84 for it, a little more than the
// button's own 80; otherwise it gives up nothing.
TEST(BriefReaderSurface, RespondButtonNeedsRoomAndAnOpenInvitation)
{
    const struct Case {
        const char* name;
        int width;
        bool needsResponse;
        bool actionAvailable;
        bool shown;
    } cases[] = {
        {"339 wide", 339, true, true, false},
        {"340 wide", 340, true, true, true},
        {"answered", 500, false, true, false},
        {"no calendar action", 500, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompactBriefOptions options = surfaceOptions(surfaceSummary(u"You haven't responded"_s, c.needsResponse));
        options.calendarActionAvailable = c.actionAvailable;
        SurfaceFixture fixture(c.width, 300, options);
        fixture.apply();
        QAbstractButton& respond = fixture.surface->respondButton();
        EXPECT_EQ(respond.isVisible(), c.shown);
        EXPECT_EQ(fixture.surface->attendanceFooter().actionWidth(), c.shown ? 84 : 0);
        // The place is set even while the button is hidden. At 340 wide it runs from 216 to 296,
        // and its height of 24 leaves 8 above and below in the footer of 40.
        EXPECT_EQ(respond.geometry(), QRect(c.width - 124, 300 - 40 + 8, 80, 24));
        EXPECT_EQ(respond.accessibleName(), u"Respond in Calendar"_s);
        if (c.shown) {
            QTest::mouseClick(&respond, Qt::LeftButton);
            EXPECT_EQ(fixture.calendarCalls, 1);
        }
    }
}

TEST(BriefReaderSurface, FittingHeightShowsTheWholeDocumentAndTheFooter)
{
    const struct Case {
        const char* name;
        bool footer;
        bool drawsSurface;
    } cases[] = {{"footer, backdrop", true, true}, {"no footer, backdrop", false, true}, {"footer, no backdrop", true, false}};
    // Collects the height of each case by name, because the differences can only be checked once
    // the loop has finished.
    std::map<std::string, double> heights;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceFixture fixture(500, 300, surfaceOptions(c.footer ? std::optional(surfaceSummary()) : std::nullopt));
        fixture.inputs.drawsSurface = c.drawsSurface;
        fixture.apply();
        const double fitting = fixture.surface->fittingHeight();
        heights[c.name] = fitting;
        // A whole number, rounded up, so the conversions to int below lose nothing and the text is
        // never cut by a fraction.
        EXPECT_EQ(fitting, std::ceil(fitting));

        fixture.resize(500, int(fitting));
        QApplication::processEvents();
        EXPECT_EQ(fixture.scroll().maximum(), 0);
        // Three less must bring the scroll bar back. Together with the check above this bounds the
        // height on both sides: a height that merely left plenty of spare room would fail here.
        fixture.resize(500, int(fitting) - 3);
        QApplication::processEvents();
        EXPECT_GT(fixture.scroll().maximum(), 0);
    }
    EXPECT_EQ(heights["footer, backdrop"] - heights["no footer, backdrop"], 40);
    // The backdrop adds 4 at the top and 4 at the bottom.
    EXPECT_EQ(heights["footer, backdrop"] - heights["footer, no backdrop"], 8); // 22 against 18 above and below
}

// Goes through the ways to close the details in turn: a second press on the footer, Escape, the
// calendar action, and hiding the surface. Each step starts from the state the last one left, so
// their order matters.
TEST(BriefReaderSurface, AttendanceDetailsOpenFromTheFooterAndCloseOnEscape)
{
    SurfaceFixture fixture;
    fixture.apply();
    AttendanceFooterButton& footer = fixture.surface->attendanceFooter();
    ASSERT_TRUE(footer.isVisible());
    EXPECT_EQ(footer.geometry(), QRect(0, 400 - 40, 700, 40));

    QTest::mouseClick(&footer, Qt::LeftButton);
    QWidget* popup = fixture.surface->attendancePopup();
    ASSERT_TRUE(popup);
    const QScreen* screen = footer.screen();
    // screen() may be null, in which case the width is worked out without one.
    const int width = AttendancePopoverContent::popoverWidth(screen ? std::optional(double(screen->availableGeometry().width())) : std::nullopt);
    EXPECT_EQ(popup->width(), width);
    // The popup never takes the focus, so key presses keep going to the reader. Escape has to be
    // caught there and not in the popup.
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(popup->findChild<AttendancePopoverContent*>());

    // A second press closes it.
    QTest::mouseClick(&footer, Qt::LeftButton);
    EXPECT_FALSE(fixture.surface->attendancePopup());

    // Escape from wherever the focus is closes it first and goes no further;
    // with the details shut it goes on to the window.
    SurfaceEscapeCounter escapes;
    fixture.window.installEventFilter(&escapes);
    QTest::mouseClick(&footer, Qt::LeftButton);
    ASSERT_TRUE(fixture.surface->attendancePopup());
    fixture.surface->textView().setFocus();
    QTest::keyClick(&fixture.surface->textView(), Qt::Key_Escape);
    EXPECT_FALSE(fixture.surface->attendancePopup());
    EXPECT_EQ(escapes.count, 0);
    // A widget has the focus only in an active window, and not every platform grants the
    // activation asked for, so the return of the focus to the footer is checked only when it did.
    if (fixture.window.isActiveWindow()) {
        EXPECT_TRUE(footer.hasFocus());
    }
    QTest::keyClick(&footer, Qt::Key_Escape);
    EXPECT_EQ(escapes.count, 1);

    // The calendar action in it closes it, then runs.
    QTest::mouseClick(&footer, Qt::LeftButton);
    auto* content = fixture.surface->attendancePopup()->findChild<AttendancePopoverContent*>();
    ASSERT_TRUE(content && content->calendarButton());
    // The click takes the details away, so content is not used after this line.
    content->calendarButton()->click();
    EXPECT_FALSE(fixture.surface->attendancePopup());
    EXPECT_EQ(fixture.calendarCalls, 1);

    // Hiding the surface closes it; without a summary it never opens.
    QTest::mouseClick(&footer, Qt::LeftButton);
    fixture.surface->hide();
    EXPECT_FALSE(fixture.surface->attendancePopup());
    fixture.surface->show();
    // Takes out only the summary and leaves the reader compact, so the toggle below finds nothing
    // to show.
    fixture.inputs.compact->calendar.reset();
    fixture.apply();
    fixture.surface->toggleAttendancePopup();
    EXPECT_FALSE(fixture.surface->attendancePopup());
}

TEST(BriefReaderSurface, AttendanceDetailsCloseOnAPressElsewhere)
{
    SurfaceFixture fixture;
    ManualOutsideClickWatcher* watcher = nullptr;
    // The factory has to be in place before the details open. The surface owns the watcher it
    // gets, and the test keeps a plain pointer to it to play presses by hand.
    fixture.surface->setOutsideClickWatcherFactory([&watcher] {
        auto made = std::make_unique<ManualOutsideClickWatcher>();
        watcher = made.get();
        return made;
    });
    fixture.apply();
    fixture.surface->toggleAttendancePopup();
    // A QPointer turns null if the popup is destroyed, where a plain pointer would be left
    // dangling.
    QPointer<QWidget> popup = fixture.surface->attendancePopup();
    ASSERT_TRUE(popup && watcher && watcher->running());

    const AttendanceFooterButton& footer = fixture.surface->attendanceFooter();
    watcher->press(popup->frameGeometry().center());                  // inside the details
    // If this press closed the details, the footer's own click handling would open them again at
    // once and they could never be closed from the footer.
    watcher->press(footer.mapToGlobal(footer.rect().center()));        // the footer toggles by itself
    EXPECT_TRUE(fixture.surface->attendancePopup());
    watcher->press(popup->frameGeometry().bottomRight() + QPoint(50, 50));
    EXPECT_FALSE(fixture.surface->attendancePopup());
}

} // namespace

namespace {

// A whole meeting brief: the context group with its row, a quoted decision,
// bullets citing two sources, and the sources.
BriefDoc renderedBrief()
{
    BriefDoc brief = surfaceBrief();
    std::vector<BriefDoc::Item>& notes = brief.sections[1].items;
    // Keeps three bullets, then cites from the second one, then puts the quote in front. The
    // citation must come before the insertion, which moves every index by one: the result is
    // quote, point 1 citing s1, point 2 citing s2, and point 3.
    notes.resize(3);
    notes[1].sourceIDs = {u"s2"_s};
    notes.insert(notes.begin(), briefItem(u"We keep the launch on Thursday and move the review to next week."_s, BriefDoc::Style::quote));
    brief.sources.push_back(briefSource(u"s2"_s, u"Support thread"_s, QUrl(u"https://team.slack.com/archives/C1"_s)));
    return brief;
}

// The surface's pixels as the window shows them.
QImage surfaceRender(SurfaceFixture& fixture)
{
    // Runs pending layout and paint events first, so the picture shows the state after the last
    // change. The fixed format gives each pixel an alpha value to check.
    QApplication::processEvents();
    return fixture.window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// A rectangle of the text, in document coordinates, where the window shows it.
QRect onWindow(SurfaceFixture& fixture, const QRectF& inDocument)
{
    const BriefDocumentTextView& view = fixture.surface->textView();
    // The scroll offsets turn document coordinates into viewport ones, and mapTo() turns those
    // into window ones. The rectangle is widened to whole pixels first, so it may take in a
    // fraction more than the text.
    const QPoint offset(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
    return QRect(view.viewport()->mapTo(&fixture.window, inDocument.toAlignedRect().topLeft() - offset), inDocument.toAlignedRect().size());
}

QRectF blockRect(const QTextDocument& document, const QString& text)
{
    return document.documentLayout()->blockBoundingRect(blockWith(document, text));
}

} // namespace

TEST(BriefReaderSurface, RendersAWholeBriefFullAndCompactWithItsQuoteBulletsBadgesAndRows)
{
    QTemporaryDir folder;
    const struct Case {
        const char* name;
        std::optional<CompactBriefOptions> options;
    } cases[] = {{"full", std::nullopt}, {"compact", surfaceOptions()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceFixture fixture(560, 760, c.options);
        // No cross-fade over what is read back.
        fixture.inputs.reduceMotion = true;
        fixture.inputs.document = renderedBrief();
        fixture.apply();
        const QTextDocument& document = *fixture.surface->textView().document();
        const QImage shut = surfaceRender(fixture);
        ASSERT_TRUE(saveRender(shut, folder.path(), QString::fromLatin1(c.name) + u".png"_s));

        // Opaque everywhere: there is no compositor off screen.
        EXPECT_EQ(countPixels(shut, shut.rect(), [](const QColor& p) { return p.alpha() != 255; }), 0);
        // The corner lies within the text's inset of 24, where nothing is written, so its colour
        // stands for the backdrop in the checks that follow.
        const QColor backdrop = shut.pixelColor(4, 4);
        // Adds up the differences of the three channels: 31 in each makes 93 and counts as ink, 30
        // in each makes 90 and does not. Faint edges of smoothed text are left out this way.
        const auto ink = [&](const QColor& p) {
            return std::abs(p.red() - backdrop.red()) + std::abs(p.green() - backdrop.green()) + std::abs(p.blue() - backdrop.blue()) > 90;
        };

        // The full reader opens with its kicker and title; the compact one
        // with the participation row, and ends on the attendance footer.
        const QString text = document.toPlainText();
        EXPECT_EQ(text.contains(u"MEETING BRIEF"_s), !c.options);
        EXPECT_EQ(text.contains(u"My participation"_s), c.options.has_value());
        const QWidget& footer = fixture.surface->attendanceFooter();
        EXPECT_EQ(footer.isVisible(), c.options.has_value());
        if (c.options) {
            EXPECT_GT(countPixels(shut, QRect(footer.mapTo(&fixture.window, QPoint()), footer.size()), ink), 40) << "the footer's text";
            // "Respond ↗" in a link colour that reads on the dark reader.
            const QWidget& respond = fixture.surface->respondButton();
            EXPECT_GT(countPixels(shut, QRect(respond.mapTo(&fixture.window, QPoint()), respond.size()),
                                  [](const QColor& p) { return p.blue() > 200 && p.green() > 100 && p.red() < 120; }),
                      20);
        }

        // Every block of the brief is drawn where the layout put it.
        for (const QString& line : {u"Design review"_s, u"Settle the launch date"_s, u"We keep the launch"_s, u"Point 2 of the agenda"_s,
                                    u"Launch notes"_s, u"Support thread"_s}) {
            // The compact document keeps its sources behind a row.
            if (c.options && (line == u"Design review"_s || line == u"Launch notes"_s || line == u"Support thread"_s))
                continue;
            EXPECT_GT(countPixels(shut, onWindow(fixture, blockRect(document, line)), ink), 30) << line.toStdString();
        }

        // The full reader draws a bar down the left of every line of the
        // quote; the compact document sets it as a paragraph.
        const QRect quote = onWindow(fixture, blockRect(document, u"We keep the launch"_s));
        const QTextLayout& quoted = *blockWith(document, u"We keep the launch"_s).layout();
        // One pixel column through the bar, 11 to the left of where the quote's first line starts.
        // The rows with ink in it are counted over the block's height.
        const int barColumn = quote.left() + int(quoted.lineAt(0).x()) - 11;
        int barRows = 0;
        for (int y = quote.top(); y <= quote.bottom(); ++y)
            barRows += int(ink(shut.pixelColor(barColumn, y)));
        if (c.options)
            EXPECT_EQ(barRows, 0);
        else
            EXPECT_GE(barRows, 0.7 * quoted.lineAt(0).height() * quoted.lineCount());
        EXPECT_EQ(runWith(document, u"We keep the launch"_s).format.fontItalic(), !c.options);

        // Bullets hang: the dot is drawn before the text, whose wrapped line
        // starts under the text and not under the dot.
        const QTextBlock bullet = blockWith(document, u"Point 1 of the agenda"_s);
        const QRect bulletRect = onWindow(fixture, blockRect(document, u"Point 1 of the agenda"_s));
        const QTextLine first = bullet.layout()->lineAt(0);
        // The checks below read the second line, so a wider window or a shorter text would leave
        // them without one.
        ASSERT_GE(bullet.layout()->lineCount(), 2) << "fixture: the point wraps";
        const QTextLine wrapped = bullet.layout()->lineAt(1);
        // The strip runs from the start of the first line, where the dot is, to 2 short of where
        // the wrapped text starts. The same columns are counted on both lines: ink on the first,
        // none on the second.
        const int dotRight = bulletRect.left() + int(std::floor(wrapped.x())) - 2;
        const int dotLeft = bulletRect.left() + int(first.x());
        EXPECT_GT(countPixels(shut, QRect(dotLeft, bulletRect.top() + int(first.y()), dotRight - dotLeft, int(first.height())), ink), 2)
            << "the dot";
        EXPECT_EQ(countPixels(shut, QRect(dotLeft, bulletRect.top() + int(wrapped.y()), dotRight - dotLeft, int(wrapped.height())), ink), 0)
            << "nothing under the dot";
        EXPECT_GE(wrapped.x(), first.x() + 12);

        // Each citation sits on its badge's fill.
        const int citation = int(text.indexOf(u"Point 1 of the agenda"_s)) + int(u"Point 1 of the agenda, to be settled before the release of the new plan."_s.size()) + 1;
        const std::optional<QRectF> badge = fixture.surface->textView().citationRect(citation);
        ASSERT_TRUE(badge) << "no citation after the first point";
        const QRect badgeOnWindow = onWindow(fixture, *badge);
        // Leaves out the border of one pixel and asks for more than half of the badge's area to
        // differ from the backdrop. The letters alone would hardly cover that much, so it takes a
        // fill to pass.
        EXPECT_GT(countPixels(shut, badgeOnWindow.adjusted(1, 1, -1, -1), [&](const QColor& p) { return p != backdrop; }),
                  badgeOnWindow.width() * badgeOnWindow.height() / 2)
            << "the badge's fill";

        // The open row adds its items in place and the surface grows to fit.
        if (c.options) {
            // Measured before the rows are opened, for the comparison below; text was also taken
            // while they were shut.
            const double fittingShut = fixture.surface->fittingHeight();
            EXPECT_FALSE(text.contains(u"Support asked for two more weeks."_s));
            fixture.surface->toggleDetail(u"c-context"_s);
            fixture.surface->toggleDetail(u"sources"_s);
            const QImage open = surfaceRender(fixture);
            ASSERT_TRUE(saveRender(open, folder.path(), u"compact-open.png"_s));
            // Asked for again after the toggles, so the check does not depend on the view keeping
            // the same document object.
            const QTextDocument& opened = *fixture.surface->textView().document();
            EXPECT_GT(fixture.surface->fittingHeight(), fittingShut);
            for (const QString& line : {u"Support asked for two more weeks."_s, u"Launch notes"_s, u"Support thread"_s})
                EXPECT_GT(countPixels(open, onWindow(fixture, blockRect(opened, line)), ink), 30) << line.toStdString();
            EXPECT_NE(open, shut);
        }
    }
}

TEST(BriefReaderSurface, ARowsCrossFadeShowsTheOldTextOverTheBackdrop)
{
    SurfaceFixture fixture(560, 500);
    fixture.inputs.document = renderedBrief();
    fixture.apply();
    const QImage before = surfaceRender(fixture);
    fixture.surface->toggleDetail(u"c-context"_s);
    ASSERT_TRUE(fixture.surface->contentFadeRunning());
    // Grabbed directly and not through surfaceRender(), which runs the events first and could let
    // the fade move on.
    const QImage fading = fixture.window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QTemporaryDir folder;
    ASSERT_TRUE(saveRender(fading, folder.path(), u"fading.png"_s));

    // Where neither text has ink, the fade shows the backdrop, not a block
    // of the window colour.
    const QColor backdrop = before.pixelColor(4, 4);
    const QWidget& viewport = *fixture.surface->textView().viewport();
    const QRect text(viewport.mapTo(&fixture.window, QPoint()), viewport.size());
    // A strip 8 wide close to the right edge, inside the text's inset, so neither the old nor the
    // new text reaches it.
    const QRect blank(text.right() - 12, text.top() + 4, 8, text.height() - 8);
    // The limit is 12 here against 90 for ink, because even a slight tint over the empty strip
    // would mean the fade paints a background of its own.
    EXPECT_EQ(countPixels(fading, blank, [&](const QColor& p) {
                  return std::abs(p.red() - backdrop.red()) + std::abs(p.green() - backdrop.green()) + std::abs(p.blue() - backdrop.blue()) > 12;
              }),
              0);
}
