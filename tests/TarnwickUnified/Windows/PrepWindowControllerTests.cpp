/*
 * Tests the preparation panel from its window and its animations up to the controller that opens,
 * docks, restores and closes it. PrepFixture joins a model, the widget window and a controller
 * through the model's window hooks, so a request made to the model ends in the panel's geometry
 * and in the presentation state, where the tests read it. Motion is switched off, advanced by hand
 * to a chosen progress or waited for. The tests named OnTheXServer start this program again as a
 * child, marked by an environment variable, and send it real pointer and keyboard input.
 */
#include "Windows/PrepWindowController.h"
#include "AppModel/MorningShortcutModel.h"
#include "BriefViews/BriefReaderSurface.h"
#include "BriefViews/CompactBriefToolbar.h"
#include "PrepViews/MeetingPrepView.h"
#include "PrepViews/LocalPrepLayout.h"
#include "PrepViews/PanelDragRegion.h"
#include "PrepViews/PrepSlimBar.h"
#include "PrepViews/PrepDockedView.h"
#include "TimelineViews/DisplayOptionsMonitor.h"
#include "MeetingDetailViews/HoverIconButton.h"
#include "AppModel/EventActivation.h"

#include "AppModel/PreparationLifecycle.h"
#include "Briefs/BriefFeatureControl.h"

#include "TimelineGeometry/PrepPanelGeometry.h"
#include "Windows/MeetingPrepMorphSurface.h"
#include "Windows/MeetingTransitionDriver.h"
#include "Windows/PrepMorphSource.h"
#include "Windows/PrepPanel.h"
#include "Windows/WidgetWindowController.h"
#include "TestSupport/ManagedXServer.h"
#include "TestSupport/ProcessRun.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QWindow>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace tarnwick::testing;
namespace Geometry = PrepPanelGeometry;

namespace {

// A single pass over the pending events. Handlers may leave new ones behind, so some tests call it
// twice before they count.
void turn() { QCoreApplication::processEvents(); }

// Runs the event loop until `done` holds or `ms` have passed.
template <class Condition>
bool waitFor(Condition done, int ms = 5000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition that came true in the last pass counts even
    // when the time is up.
    return done();
}

// The condition never holds, so waitFor runs for the full time. Timers and animations go on during
// the pause, which a plain sleep would not allow.
void pause(int ms) { waitFor([] { return false; }, ms); }

// Only the press is sent, straight to the widget and handled before this returns; the keyboard
// focus plays no part.
void key(QWidget& widget, int code)
{
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
}

// `local` is read against the widget where it stood at `origin` (its
// position when a drag began), so the pointer's travel is not doubled by
// the widget following it.
void mouse(QWidget& widget, QEvent::Type type, QPointF local, Qt::MouseButtons buttons = Qt::LeftButton,
    std::optional<QPoint> origin = std::nullopt)
{
    // The point on the screen is fixed by origin, and the local point is then worked back from
    // where the widget stands now. With origin (300, 300) and local (-36, 21) the pointer is at
    // (264, 321); if the widget has meanwhile moved to (300, 305), the event carries (-36, 16).
    const QPointF global = local + QPointF(origin.value_or(widget.pos()));
    // A move is not caused by a button, so its own button is NoButton, while buttons still tells
    // which one is held down.
    QMouseEvent event(type, global - QPointF(widget.pos()), global,
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// Two hundred lines, so that the reader has something to scroll: the X server test puts it in the
// middle of the text and later checks that it is still there.
std::unique_ptr<QWidget> longBrief()
{
    auto reader = std::make_unique<QTextBrowser>();
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("Line %1 of the brief, long enough to read.\n").arg(i);
    reader->setPlainText(text);
    return reader;
}

// One model with one meeting, the widget window and the controller under test, with the model's
// hooks leading to the controller. The hooks and the motion answer capture this, so a fixture must
// not be moved.
struct PrepFixture {
    explicit PrepFixture(PrepWindowController::Options options = {})
        : fixture({TimelineModel::meeting("review", "Design review", 30, 90)})
        , widget(*fixture.model)
    {
        preferences.emplace(folder.filePath("preferences.json"));
        // The fixture's preferences and motion answer replace whatever the caller passed; the
        // other options go through as given.
        options.preferences = preferences;
        // Read at each question, so a test can change instant halfway, for example to dock without
        // motion and then watch the hover animate.
        options.reduceMotion = [this] { return instant; };
        controller = std::make_unique<PrepWindowController>(*fixture.model, widget, std::move(options));
        // This hook and the next let a test go through the model: openPrep reaches presentPanel,
        // and dismissing the meeting reaches close.
        fixture.model->windowHooks().openPrepPanel = [this] { controller->presentPanel(); };
        fixture.model->windowHooks().dismissPrep = [this] { controller->close(); };
    }
    ~PrepFixture()
    {
        // Both are stopped while the members they work with are still alive. A test may already
        // have stopped the controller itself, so stop has to bear being called twice.
        controller->stop();
        widget.stop();
    }

    AppModel& model() { return *fixture.model; }
    // front() relies on the fixture's meeting being eligible; with an empty list there would be
    // nothing to refer to.
    const Event& meeting() { return model().eligibleEvents().front(); }

    // Declared first so that it is destroyed last: the widget window and the controller are built
    // on its model.
    TimelineModel fixture;
    WidgetWindowController widget;
    QTemporaryDir folder;
    std::optional<PreferenceDomain> preferences;
    // The answer to reduceMotion. While true, transitions are finished when the call that started
    // them returns; while false, they animate.
    bool instant = true;
    std::unique_ptr<PrepWindowController> controller;
};

// Details with a window of their own and a content view they lend.
class FakeDetails final : public QObject, public PrepMorphSource {
public:
    FakeDetails()
    {
        content = new QLabel(QStringLiteral("Design review details"), &window);
        // Leaves a margin of 12 on each side of the 400 by 300 card that showMeeting uses: 400 −
        // 24 = 376 and 300 − 24 = 276.
        content->setGeometry(12, 12, 376, 276);
    }

    std::optional<QString> morphEventID() const override { return eventID; }
    std::optional<QRect> morphFrame() const override { return frame; }
    QWidget* beginPrepPresentation() override
    {
        // Null means that nothing is handed over, either because the test wants a refusal or
        // because the content is already lent, so it cannot be lent twice.
        if (!handsOver || presenting)
            return nullptr;
        presenting = true;
        return content;
    }
    void endPrepPresentation() override
    {
        presenting = false;
        ++ended;
        // The borrower may have put the content under a widget of its own, so it is taken back
        // here. The check covers content that was destroyed while it was away.
        if (content)
            content->setParent(&window);
    }

    QWidget window;
    // While lent, the content is a child of the borrower's widget and would be deleted along with
    // it. The QPointer turns null in that case.
    QPointer<QLabel> content;
    std::optional<QString> eventID;
    std::optional<QRect> frame;
    bool handsOver = true;
    bool presenting = false;
    // Counts how often the content was given back, so a test can tell one return from none or from
    // two.
    int ended = 0;
};

// The details showing the fixture's meeting, selected, as the one to prepare.
void showMeeting(PrepFixture& f, FakeDetails& details)
{
    // The details, the selection and the meeting to prepare all name the same event here. Leaving
    // out the selection is enough to make the controller open a fresh panel, as a later test
    // shows.
    details.eventID = "review";
    details.frame = QRect(200, 200, 400, 300);
    f.model().activation().select({"review"});
    f.model().preparationState().setPrepEvent(f.meeting());
}

} // namespace

// ---- The panel window -----------------------------------------------------------------------------

TEST(PrepPanel, EscapeRunsTheCloseActionAndRailKeysTheRailAction)
{
    PrepPanel panel;
    int closes = 0, rails = 0;
    key(panel, Qt::Key_Escape); // no close action: nothing
    panel.closeAction = [&] { ++closes; };
    panel.railAction = [&] { ++rails; };
    key(panel, Qt::Key_Escape);
    key(panel, Qt::Key_Return); // not in rail mode
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(rails, 0);
    panel.setRailMode(true);
    // Return, Space and Enter run the action once each and the A after them does not, which makes
    // 3. The Return sent before rail mode was on does not count.
    for (int code : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter})
        key(panel, code);
    key(panel, Qt::Key_A);
    EXPECT_EQ(rails, 3);
}

// A press and release on the rail is either a click or a drag, depending on how far the pointer
// travels in between. The rail is 8 by 32, so the press at (4, 16) is in its middle.
TEST(PrepPanel, ARailClickRunsItsActionAndADragMovesIt)
{
    PrepPanel panel;
    panel.setGeometry(300, 300, 8, 32);
    panel.show();
    int rails = 0;
    std::vector<QRect> moves;
    panel.railAction = [&] { ++rails; };
    panel.railDidMove = [&](const QRect& frame) { moves.push_back(frame); };

    // Outside rail mode the press is the content's.
    mouse(panel, QEvent::MouseButtonPress, {4, 16});
    // On a release the button is no longer among those held, hence NoButton for the held ones.
    mouse(panel, QEvent::MouseButtonRelease, {4, 16}, Qt::NoButton);
    EXPECT_EQ(rails, 0);

    panel.setRailMode(true);
    mouse(panel, QEvent::MouseButtonPress, {4, 16});
    mouse(panel, QEvent::MouseButtonRelease, {4, 16}, Qt::NoButton);
    EXPECT_EQ(rails, 1) << "a click";

    // Three points of travel are still a click.
    mouse(panel, QEvent::MouseButtonPress, {4, 16});
    mouse(panel, QEvent::MouseMove, {4, 19});
    mouse(panel, QEvent::MouseButtonRelease, {4, 16}, Qt::NoButton);
    EXPECT_EQ(rails, 2);
    EXPECT_TRUE(moves.empty());

    // Five points drag the rail, which follows the pointer; no action.
    const QPoint before = panel.pos();
    // The position before the drag is passed to all four events, so the pointer's path stays fixed
    // on the screen while the rail moves under it.
    mouse(panel, QEvent::MouseButtonPress, {4, 16}, Qt::LeftButton, before);
    mouse(panel, QEvent::MouseMove, {4, 21}, Qt::LeftButton, before);
    mouse(panel, QEvent::MouseMove, {-36, 21}, Qt::LeftButton, before);
    mouse(panel, QEvent::MouseButtonRelease, {-36, 21}, Qt::NoButton, before);
    EXPECT_EQ(rails, 2);
    // One report for each of the two moves and none for the press or the release. From (4, 16) to
    // (-36, 21) the pointer goes 40 left and 5 down, and the rail goes with it.
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves.back().topLeft(), before + QPoint(-40, 5));
}

// A frame is first cut to the size of the available area and then shifted until it lies inside.
TEST(PrepPanel, FramesStayInsideTheWorkArea)
{
    const std::vector<DisplayArea> displays{{.name = "a", .geometry = {0, 0, 1280, 800}, .available = {0, 0, 1280, 700}}};
    // The right edge would be at 1000 + 520 = 1520, past 1280, so x becomes 1280 − 520 = 760. The
    // bottom would be at 100 + 680 = 780, past 700, so y becomes 20.
    EXPECT_EQ(PrepPanel::constrained({1000, 100, 520, 680}, displays, 0), QRect(760, 20, 520, 680));
    // Too large both ways, so it is cut to the available 1280 by 700 and not to the display's full
    // height of 800.
    EXPECT_EQ(PrepPanel::constrained({0, 0, 2000, 900}, displays, 0), QRect(0, 0, 1280, 700));
    // Past both edges while small enough to fit: x becomes 1280 − 8 = 1272 and y becomes 700 − 32
    // = 668.
    EXPECT_EQ(PrepPanel::constrained({5000, 5000, 8, 32}, displays, 0), QRect(1272, 668, 8, 32));
    // With no display known there is nothing to fit into, and the frame comes back unchanged.
    EXPECT_EQ(PrepPanel::constrained({10, 10, 8, 32}, {}, 0), QRect(10, 10, 8, 32));
}

// Sheets are counted. The contour stays while the count is above 0, and the mask the panel had
// before the first sheet has to return after the last.
TEST(PrepPanel, NestedSheetsShareOneContour)
{
    PrepPanel panel;
    panel.resize(520, 680);
    const QRegion before(0, 0, 100, 100);
    panel.setMask(before);
    panel.endSheetContour(); // unbalanced: ignored
    EXPECT_EQ(panel.sheetContourDepth(), 0);

    // Neither Accepted nor Rejected has this value, so a handler that never ran can be told from
    // one that did.
    int finished = -1;
    auto* first = new QDialog(&panel);
    panel.beginSheet(first, [&](int result) { finished = result; });
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(panel.sheetContourActive());
    // Raises the count as a second sheet would, without needing another dialog.
    panel.beginSheetContour();
    EXPECT_EQ(panel.sheetContourDepth(), 2);
    panel.endSheetContour();
    EXPECT_TRUE(panel.sheetContourActive()) << "removed only after the last sheet";
    // The count stands at 1 again, so finishing this dialog brings it to 0 and removes the
    // contour. The handler has run when done returns.
    first->done(QDialog::Accepted);
    EXPECT_EQ(finished, QDialog::Accepted);
    EXPECT_FALSE(panel.sheetContourActive());
    EXPECT_EQ(panel.mask(), before);
}

// ---- The transition driver ----------------------------------------------------------------------

TEST(MeetingTransitionDriver, WithoutMotionTheDestinationShowsBeforeTheCallReturns)
{
    // With motion reduced the four kinds must behave alike: prepare runs first, then afterLayout,
    // which already sees the destination at its final width of 120, then the completion.
    for (const auto kind : {MeetingTransitionKind::handoff, MeetingTransitionKind::minimize,
             MeetingTransitionKind::restore, MeetingTransitionKind::fade}) {
        MeetingTransitionDriver driver;
        QWidget source(nullptr, Qt::Tool), destination(nullptr, Qt::Tool);
        source.setGeometry(100, 100, 200, 200);
        source.show();
        std::vector<std::string> order;
        driver.transition({.source = &source, .destination = &destination, .reduceMotion = true, .kind = kind,
            .prepare = [&] { order.push_back("prepare"); },
            .afterLayout = [&] { order.push_back("layout " + std::to_string(destination.width())); },
            .finalFrame = {300, 300, 120, 80}, .duration = 0.3, .completion = [&] { order.push_back("done"); }});
        // No event is processed between the call and this check, so the three steps ran inside the
        // call in spite of the duration of 0.3.
        EXPECT_EQ(order, (std::vector<std::string>{"prepare", "layout 120", "done"})) << rawValue(kind);
        EXPECT_TRUE(destination.isVisible());
        EXPECT_FALSE(source.isVisible());
        EXPECT_EQ(destination.geometry(), QRect(300, 300, 120, 80));
        EXPECT_FALSE(driver.isTransitioning());
    }
}

// Starts a second transition while the first is still running. The first must vanish without
// calling its completion, and only the second may finish.
TEST(MeetingTransitionDriver, ANewTransitionSupersedesTheRunningOne)
{
    MeetingTransitionDriver driver;
    QWidget source(nullptr, Qt::Tool), destination(nullptr, Qt::Tool);
    source.setGeometry(100, 100, 200, 200);
    source.show();
    int first = 0, second = 0;
    // Ten seconds is far more than the test takes, so neither transition can end by itself and
    // complete() is what finishes the second one.
    driver.transition({.source = &source, .destination = &destination, .kind = MeetingTransitionKind::minimize,
        .finalFrame = {300, 300, 8, 32}, .duration = 10, .completion = [&] { ++first; }});
    ASSERT_TRUE(driver.isTransitioning());
    EXPECT_FALSE(destination.isVisible()) << "shown only after the last frame";
    EXPECT_TRUE(driver.overlay().isVisible());
    EXPECT_EQ(driver.surface().deformationStrips().size(), 200u);

    driver.transition({.destination = &destination, .kind = MeetingTransitionKind::fade, .finalFrame = {0, 0, 50, 50},
        .duration = 10, .completion = [&] { ++second; }});
    EXPECT_FALSE(driver.overlay().isVisible());
    driver.complete();
    EXPECT_EQ(first, 0) << "a superseded completion never runs";
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(destination.isVisible());
    // The fade was cut short by complete(), which must not leave the window half transparent.
    EXPECT_DOUBLE_EQ(destination.windowOpacity(), 1);
    driver.complete(); // nothing runs any more
    EXPECT_EQ(second, 1);
}

// Nothing calls complete() here. The driver has to end the transition by itself after 0.05 s, and
// the wait of 2000 ms leaves it ample room.
TEST(MeetingTransitionDriver, TheDeadlineFinishesTheAnimation)
{
    MeetingTransitionDriver driver;
    QWidget source(nullptr, Qt::Tool), destination(nullptr, Qt::Tool);
    source.setGeometry(100, 100, 200, 200);
    source.show();
    int done = 0;
    driver.transition({.source = &source, .destination = &destination, .kind = MeetingTransitionKind::handoff,
        .finalFrame = {300, 300, 120, 80}, .duration = 0.05, .completion = [&] { ++done; }});
    EXPECT_TRUE(waitFor([&] { return done == 1; }, 2000));
    EXPECT_TRUE(destination.isVisible());
    EXPECT_FALSE(driver.overlay().isVisible());
    EXPECT_EQ(destination.geometry(), QRect(300, 300, 120, 80));
}

TEST(MeetingTransitionDriver, SqueezedStripsAreFilteredNotSampled)
{
    // Alternate black and white rows: squeezed with filtering they turn grey,
    // with nearest sampling they stay black or white.
    QImage rows(200, 300, QImage::Format_ARGB32_Premultiplied);
    // Each pixel of this format is one 32-bit QRgb, so a row can be filled through the scan line.
    // The colours are opaque, so premultiplying leaves them as they are.
    for (int y = 0; y < rows.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(rows.scanLine(y)), rows.width(), y % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    TransitionSurface surface;
    surface.configure(MeetingTransitionKind::minimize, QPixmap::fromImage(rows), QPixmap());
    surface.setProgress(0.5);
    QImage frame(200, 300, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    surface.paintFrame(painter, QSizeF(200, 300));
    painter.end();

    int grey = 0;
    // Takes 20 rows around the middle in a column near the right edge. An even blend of black and
    // white lies near 127, so values between 60 and 195 count as grey; up to 5 rows may fall
    // outside.
    for (int y = 140; y < 160; ++y)
        grey += qGray(frame.pixel(190, y)) > 60 && qGray(frame.pixel(190, y)) < 195;
    EXPECT_GE(grey, 15) << "the squeezed rows blend";
}

// A widget is photographed only while its picture stays within 4,000,000 device pixels. At scale 2
// a size of 520 by 680 gives 1040 × 1360 = 1,414,400, while 1600 by 900 gives 3200 × 1800 =
// 5,760,000 and so yields a null picture.
TEST(MeetingTransitionDriver, SnapshotsStayUnderTheDevicePixelCap)
{
    // A view outside any window counts at scale 2.
    QWidget within, beyond;
    within.resize(520, 680);
    beyond.resize(1600, 900);
    const QPixmap picture = MeetingTransitionDriver::snapshot(within);
    ASSERT_FALSE(picture.isNull());
    EXPECT_LE(double(picture.width()) * picture.height(), 4'000'000);
    EXPECT_TRUE(MeetingTransitionDriver::snapshot(beyond).isNull());

    // Too large to photograph: the transition finishes at once.
    MeetingTransitionDriver driver;
    QWidget destination(nullptr, Qt::Tool);
    QWidget source(nullptr, Qt::Tool); // on screen at scale 1: over the cap by its size alone
    // 2100 × 2000 = 4,200,000, past the cap without any scaling.
    source.setGeometry(0, 0, 2100, 2000);
    source.show();
    int done = 0;
    driver.transition({.source = &source, .destination = &destination, .kind = MeetingTransitionKind::handoff,
        .finalFrame = {0, 0, 100, 100}, .duration = 1, .completion = [&] { ++done; }});
    // Checked without handling an event first, so the completion must have run inside the call in
    // spite of the duration of 1.
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(driver.isTransitioning());
}

// ---- The controller -----------------------------------------------------------------------------

TEST(PrepWindowController, OpeningAMeetingGoesThroughTheModel)
{
    PrepFixture f;
    // The panel already exists at this point and is merely hidden.
    EXPECT_FALSE(f.controller->panel().isVisible());
    f.model().openPrep(f.meeting());
    ASSERT_TRUE(f.model().preparationState().prepEvent());
    EXPECT_EQ(f.model().preparationState().prepEvent()->id, "review");
    EXPECT_TRUE(f.controller->panel().isVisible());
    EXPECT_EQ(f.model().preparationState().presentation().mode, PrepPanelPresentation::Mode::expanded);
    // With motion off the presentation is settled when openPrep returns, so nothing has to be
    // waited for.
    EXPECT_FALSE(f.model().preparationState().presentation().busy());
    auto* prep = qobject_cast<MeetingPrepView*>(f.controller->panel().content());
    ASSERT_NE(prep, nullptr);
    EXPECT_EQ(prep->form(), MeetingPrepView::Form::expanded);
    EXPECT_EQ(prep->content(), MeetingPrepView::Content::local) << "this model has no brief feature of its own";

    // Escape closes through the model.
    key(f.controller->panel(), Qt::Key_Escape);
    EXPECT_FALSE(f.controller->panel().isVisible());
    EXPECT_TRUE(f.model().preparationState().prepEvent()) << "the meeting stays for the next opening";
    EXPECT_EQ(f.model().preparationState().presentation().mode, PrepPanelPresentation::Mode::closed);
}

// Docks the panel to an 8 by 32 rail at the right edge of the work area, hovers over it, leaves it
// and clicks it. The click has to bring back the whole frame, position included, that the panel
// had before.
TEST(PrepWindowController, MinimisingLeavesTheRailAndItsClickRestoresTheFrame)
{
    PrepFixture f;
    f.model().openPrep(f.meeting());
    PrepPanel& panel = f.controller->panel();
    const QRect expanded = panel.geometry();
    const QRect work = panel.screen()->availableGeometry();
    EXPECT_EQ(expanded.right(), work.right());

    f.model().windowHooks().animatePrepDock(true);
    EXPECT_TRUE(f.model().preparationState().presentation().docked());
    EXPECT_TRUE(panel.railMode());
    EXPECT_EQ(panel.size(), QSize(8, 32));
    EXPECT_EQ(panel.geometry().right(), work.right());
    auto* prep = qobject_cast<MeetingPrepView*>(panel.content());
    ASSERT_NE(prep, nullptr);
    EXPECT_EQ(prep->form(), MeetingPrepView::Form::docked) << "the content draws the rail";

    // Hovering widens the rail leftwards from its corner; leaving shrinks it after the grace.
    f.controller->railHoverChanged(true);
    EXPECT_TRUE(f.model().preparationState().presentation().hovered());
    EXPECT_EQ(panel.height(), 52);
    EXPECT_EQ(panel.geometry().bottomRight(), QPoint(work.right(), panel.geometry().bottom()));
    f.controller->railHoverChanged(false);
    // No event is handled between leaving and coming back, so the grace cannot have run out. The
    // pause that follows gives a shrink that was still pending the chance to happen, and the
    // height must stay at 52.
    f.controller->railHoverChanged(true); // back within the grace
    pause(150);
    EXPECT_EQ(panel.height(), 52);
    f.controller->railHoverChanged(false);
    // Nobody comes back this time, so the rail shrinks once the grace is over. The wait allows for
    // it because that step depends on a timer.
    EXPECT_TRUE(waitFor([&] { return panel.height() == 32; }, 1000));

    // The rail's click restores the same frame.
    panel.railAction();
    EXPECT_FALSE(f.model().preparationState().presentation().docked());
    EXPECT_FALSE(panel.railMode());
    EXPECT_EQ(panel.geometry(), expanded);
    EXPECT_EQ(prep->form(), MeetingPrepView::Form::expanded);
}

// Follows the hover animation by setting its progress by hand, 0.5 for halfway and 1 for the end.
// Only the grace before the rail narrows is left to the clock.
TEST(PrepWindowController, TheRailWidensAndNarrowsInMotion)
{
    PrepFixture f;
    f.model().openPrep(f.meeting());
    f.model().windowHooks().animatePrepDock(true);
    PrepPanel& panel = f.controller->panel();
    ASSERT_EQ(panel.size(), QSize(8, 32));
    const QPoint corner = panel.geometry().bottomRight();
    // Switched only after the docking, so the rail is in place at once and the hover is the one
    // thing that animates.
    f.instant = false;
    PanelTransitionCoordinator& motion = f.controller->railTransitions();

    // In: from the rail's bottom-right corner, leftwards and upwards.
    f.controller->railHoverChanged(true);
    ASSERT_TRUE(motion.isAnimating());
    EXPECT_EQ(panel.size(), QSize(8, 32));
    motion.advance(0.5);
    EXPECT_GT(panel.height(), 32);
    EXPECT_LT(panel.height(), 52);
    EXPECT_EQ(panel.geometry().bottomRight(), corner);
    // The number belongs to the animation now running. Finding it unchanged after a second hover
    // shows that no new animation was started.
    const qint64 heading = motion.generation();
    f.controller->railHoverChanged(true); // heading there already: not restarted
    EXPECT_EQ(motion.generation(), heading);
    motion.advance(1);
    EXPECT_FALSE(motion.isAnimating());
    EXPECT_EQ(panel.height(), 52);
    EXPECT_EQ(panel.geometry().bottomRight(), corner);

    // Out, after the grace; coming back mid-way turns it round.
    f.controller->railHoverChanged(false);
    EXPECT_FALSE(motion.isAnimating()) << "not within the grace";
    ASSERT_TRUE(waitFor([&] { return motion.isAnimating(); }, 1000));
    motion.advance(0.5);
    EXPECT_LT(panel.height(), 52);
    // Comes back while the rail is narrowing. An animation has to be running straight away, as
    // widening waits for no grace, and its end is the full height again.
    f.controller->railHoverChanged(true);
    ASSERT_TRUE(motion.isAnimating());
    motion.advance(1);
    EXPECT_EQ(panel.height(), 52);
    f.controller->railHoverChanged(false);
    ASSERT_TRUE(waitFor([&] { return motion.isAnimating(); }, 1000));
    motion.advance(1);
    EXPECT_EQ(panel.size(), QSize(8, 32));
    EXPECT_EQ(panel.geometry().bottomRight(), corner);
}

// The size of the morning panel is kept in the preferences, while the panel of a meeting has a
// fixed size and must leave that entry alone.
TEST(PrepWindowController, TheMorningPanelRemembersItsSize)
{
    PrepFixture f;
    // Stored before the first opening, width first and height second, so the panel already finds a
    // size to use.
    ASSERT_TRUE(f.preferences->set({{PrepWindowController::morningSizeKey, json::Value::array({500, 400})}}));
    f.model().morningShortcut().openBrief();
    PrepPanel& panel = f.controller->panel();
    ASSERT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.resizable());
    EXPECT_EQ(panel.sheetCornerRadius(), 17);
    const QRect work = panel.screen()->availableGeometry();
    // The stored size may be limited by the screen the test runs on, so the expectation goes
    // through the same calculation. Only the size of the work area matters for it, hence the
    // origin at 0.
    const Size expected = Geometry::morningContentSize(Size{500, 400},
        {0, 0, double(work.width()), double(work.height())});
    EXPECT_EQ(panel.size(), QSize(int(expected.width), int(expected.height)));

    // A live resize is kept for the next opening.
    panel.resize(765, 565);
    f.controller->rememberMorningSize();
    // Compared as text, so both the order, width first, and the decimal form of the numbers count.
    EXPECT_EQ(f.preferences->value(PrepWindowController::morningSizeKey)->dump(), "[765.0,565.0]");

    // Not for a meeting's panel.
    f.model().preparationLifecycle().closePanel();
    f.model().openPrep(f.meeting());
    EXPECT_FALSE(f.controller->panel().resizable());
    EXPECT_EQ(f.controller->panel().sheetCornerRadius(), 16);
    // Gives rememberMorningSize a size that it must not store: the preference has to stay at 765
    // by 565.
    f.controller->panel().resize(400, 400);
    f.controller->rememberMorningSize();
    EXPECT_EQ(f.preferences->value(PrepWindowController::morningSizeKey)->dump(), "[765.0,565.0]");
}

TEST(PrepWindowController, ClosingTheMorningPanelLeavesTheRailAtTheRailsSize)
{
    // A current meeting with a brief: closing the morning panel brings its rail.
    std::optional<Event> current;
    // The callbacks read current when they are called. It is still empty while the fixture is
    // built, since the event comes from the fixture's own model, and it is declared before the
    // fixture so that it outlives the controller.
    PrepFixture f({.currentBriefEvent = [&] { return current; },
        .hasDisplayableBrief = [](const Event&) { return true; },
        .briefsConfigured = [] { return true; }});
    current = f.meeting();
    f.model().morningShortcut().openBrief();
    PrepPanel& panel = f.controller->panel();
    ASSERT_TRUE(panel.isVisible());
    ASSERT_TRUE(panel.resizable());

    // In the opening test above Escape ends with the panel closed. Here a current meeting has a
    // brief to show, so it ends docked.
    key(panel, Qt::Key_Escape);
    ASSERT_TRUE(f.model().preparationState().presentation().docked());
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.railMode());
    EXPECT_FALSE(panel.resizable());
    // A minimum left over from the resizable panel would be larger than 8 by 32 and would keep the
    // rail from shrinking.
    EXPECT_EQ(panel.minimumSize(), QSize(0, 0)) << "a window manager keeps a window at its minimum size";
    EXPECT_EQ(panel.size(), QSize(8, 32));
    const QRect work = panel.screen()->availableGeometry();
    EXPECT_TRUE(work.contains(panel.geometry()));
}

// Runs the morph without motion, so the panel has its final place at once while the details stay
// lent. They are returned only when the panel is minimised.
TEST(PrepWindowController, ItGrowsOutOfTheDetailsShowingTheMeeting)
{
    PrepFixture f;
    FakeDetails details;
    showMeeting(f, details);

    f.controller->morph(details);
    EXPECT_TRUE(details.presenting);
    EXPECT_TRUE(f.controller->shared());
    EXPECT_TRUE(f.controller->panel().isVisible());
    EXPECT_EQ(f.controller->panel().geometry().center().x(), details.frame->center().x());

    // Asking again for the same meeting rebuilds nothing.
    const PrepPanel* grown = &f.controller->panel();
    // The address of the panel and the shared state stay the same, so the second request neither
    // makes a new window nor ends the sharing.
    f.controller->presentPanel();
    EXPECT_EQ(&f.controller->panel(), grown);
    EXPECT_TRUE(f.controller->shared());

    // Minimising gives the details back first, content and all.
    f.model().windowHooks().animatePrepDock(true);
    EXPECT_FALSE(f.controller->shared());
    EXPECT_EQ(details.ended, 1);
    ASSERT_TRUE(details.content);
    EXPECT_EQ(details.content->parentWidget(), &details.window);
    EXPECT_EQ(f.controller->panel().size(), QSize(8, 32));
}

// Steps through the morph at progress 0.35, 0.6 and 1. One window grows from the card of the
// details to the panel's size while its surface holds both contents.
TEST(PrepWindowController, TheMorphGrowsOneWindowWhileTheDetailsFadeOutAndThePrepContentIn)
{
    PrepFixture f;
    f.instant = false;
    FakeDetails details;
    showMeeting(f, details);

    f.controller->morph(details);
    PrepPanel& panel = f.controller->panel();
    PanelTransitionCoordinator* motion = f.controller->morphTransitions();
    ASSERT_NE(motion, nullptr);
    ASSERT_TRUE(motion->isAnimating());
    auto* surface = qobject_cast<MeetingPrepMorphSurface*>(panel.content());
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.geometry(), *details.frame) << "it starts as the details' card";
    EXPECT_EQ(details.content->parentWidget(), surface) << "the details' own view, not a picture";
    EXPECT_EQ(details.content->geometry(), QRect(12, 12, 376, 276));
    EXPECT_EQ(surface->outgoingAlpha(), 1);
    EXPECT_EQ(surface->incomingAlpha(), 0);
    EXPECT_EQ(panel.sheetCornerRadius(), 18);
    // The presentation stays busy for as long as the morph runs, and the end of the morph has to
    // clear it again.
    EXPECT_TRUE(f.model().preparationState().presentation().busy());

    // Gone at 35 %, while the prep content has not begun to show.
    motion->advance(0.35);
    EXPECT_EQ(surface->outgoingAlpha(), 0);
    EXPECT_FALSE(details.content->isVisible());
    EXPECT_EQ(surface->incomingAlpha(), 0);
    EXPECT_GT(panel.height(), 300);
    motion->advance(0.6);
    // The two fades do not overlap: the details are gone at 0.35, where the prep content is still
    // at 0, and at 0.6 it has come halfway.
    EXPECT_DOUBLE_EQ(surface->incomingAlpha(), 0.5);
    // The corner goes from the card's 18 to the panel's 16 in step with the progress: 18 − 2 × 0.6
    // = 16.8.
    EXPECT_DOUBLE_EQ(panel.sheetCornerRadius(), 18 - 1.2);
    EXPECT_EQ(surface->incoming()->size(), surface->targetSize()) << "laid out once, at its final size";

    // The end: the prep content is the panel's own, the details' back home.
    motion->advance(1);
    ASSERT_TRUE(f.controller->expandedFrame());
    // The frame is held in fractions and cut to whole points for the window, so the comparison
    // cuts it the same way.
    EXPECT_EQ(panel.size(), QSize(int(f.controller->expandedFrame()->width), int(f.controller->expandedFrame()->height)));
    EXPECT_EQ(panel.geometry().center().x(), details.frame->center().x());
    EXPECT_NE(qobject_cast<MeetingPrepView*>(panel.content()), nullptr);
    EXPECT_EQ(panel.sheetCornerRadius(), 16);
    EXPECT_EQ(details.content->parentWidget(), &details.window);
    EXPECT_FALSE(f.model().preparationState().presentation().busy());
    EXPECT_TRUE(f.controller->shared()) << "the details stay lent until the panel closes";
    EXPECT_EQ(details.ended, 0);
}

// Docks the panel when the morph is a fifth of the way through. At that moment the content of the
// details is still a child of the morph surface, so it must go home before the prep content takes
// the surface's place.
TEST(PrepWindowController, MinimisingMidMorphFinishesItAndGivesTheDetailsBack)
{
    PrepFixture f;
    f.instant = false;
    FakeDetails details;
    showMeeting(f, details);
    f.controller->morph(details);
    f.controller->morphTransitions()->advance(0.2);

    // From here on the docking itself takes no time, so the state after the call is the final one.
    // The morph begun with motion has to be brought to its end within that same call.
    f.instant = true;
    f.model().windowHooks().animatePrepDock(true);
    EXPECT_FALSE(f.controller->shared());
    EXPECT_EQ(details.ended, 1);
    EXPECT_EQ(details.content->parentWidget(), &details.window);
    EXPECT_NE(qobject_cast<MeetingPrepView*>(f.controller->panel().content()), nullptr);
    EXPECT_EQ(f.controller->panel().size(), QSize(8, 32));
    EXPECT_FALSE(f.model().preparationState().presentation().busy());
}

// Sharing fails in two ways here: first the meeting is not selected, then it is selected but the
// details refuse. In both cases the panel still opens, only without them.
TEST(PrepWindowController, DetailsThatCannotHandOverOpenAFreshPanel)
{
    PrepFixture f;
    FakeDetails details;
    details.eventID = "review";
    details.frame = QRect(200, 200, 400, 300);
    f.model().preparationState().setPrepEvent(f.meeting());
    f.controller->morph(details); // not selected
    EXPECT_FALSE(f.controller->shared());
    EXPECT_TRUE(f.controller->panel().isVisible());

    f.model().activation().select({"review"});
    // Makes beginPrepPresentation return null although the event, the selection and the frame now
    // fit.
    details.handsOver = false;
    f.controller->morph(details);
    EXPECT_FALSE(f.controller->shared());
    EXPECT_TRUE(f.controller->panel().isVisible());
    // Nothing was lent, so there is nothing to give back. An unmatched end would reparent content
    // that never left.
    EXPECT_EQ(details.ended, 0);
}

TEST(PrepWindowController, DetailsThatGoAwayWhileSharedAreNotCalledBack)
{
    PrepFixture f;
    // On the heap, so the test can destroy it in the middle of the sharing. FakeDetails is a
    // QObject, whose end can be noticed through a QPointer or its destroyed signal.
    auto details = std::make_unique<FakeDetails>();
    showMeeting(f, *details);
    f.controller->morph(*details);
    ASSERT_TRUE(f.controller->shared());
    details.reset();
    f.model().preparationLifecycle().closePanel(); // ends the sharing without touching the gone details
    EXPECT_FALSE(f.controller->shared());
    EXPECT_FALSE(f.controller->panel().isVisible());
}

// A burst of changes in one turn may cost one refresh at most, and a stopped controller must react
// neither to the model nor to a direct request.
TEST(PrepWindowController, SignalsInOneTurnRefreshOnceAndNothingAfterStop)
{
    PrepFixture f;
    // Works off what building the fixture left pending, so the count below starts from rest.
    turn();
    const int before = f.controller->refreshCount();
    f.model().preparationState().setPresentationHovered(false);
    f.model().preparationState().setPrepEvent(f.meeting());
    f.model().preparationState().setPrepEvent(std::nullopt);
    turn();
    turn();
    // One refresh or none: the meeting was set and cleared again within the turn, so there may be
    // nothing left to show.
    EXPECT_LE(f.controller->refreshCount(), before + 1);

    f.controller->stop();
    // stop takes its hook back from the model. An empty function tests false, so the model is not
    // left with a call into a stopped controller.
    EXPECT_FALSE(f.model().windowHooks().animatePrepDock);
    const int stopped = f.controller->refreshCount();
    f.model().preparationState().setPrepEvent(f.meeting());
    f.controller->presentPanel();
    turn();
    EXPECT_EQ(f.controller->refreshCount(), stopped);
    EXPECT_FALSE(f.controller->panel().isVisible());
}

// Emits the three signals of the brief feature by hand. They are gathered into one refresh, and a
// signal that comes with no change to what the panel shows adds none.
TEST(PrepWindowController, TheBriefFeaturesSignalsRefreshThePanel)
{
    bool configured = false;
    PrepFixture f({.briefsConfigured = [&] { return configured; }});
    turn();
    const int before = f.controller->refreshCount();
    BriefFeatureChanges& brief = f.model().briefFeature().changes();
    // Changed before the signals go out, so the refresh they cause finds something different from
    // the last one.
    configured = true;
    Q_EMIT brief.configurationChanged();
    Q_EMIT brief.contentChanged();
    Q_EMIT brief.runningChanged();
    turn();
    turn();
    EXPECT_EQ(f.controller->refreshCount(), before + 1) << "one refresh for the burst";
    Q_EMIT brief.contentChanged(); // nothing the panel shows changed
    turn();
    EXPECT_EQ(f.controller->refreshCount(), before + 1);
}

// The height of the panel follows the content between two limits, and the bottom edge keeps its
// place while the top moves.
TEST(PrepWindowController, TheExpandedPanelFitsItsHeightToTheBriefSurfaceAfterEachLayout)
{
    // The panel takes over the surface that makeContent returns, so the test keeps only a pointer
    // that watches it.
    QPointer<BriefReaderSurface> surface;
    PrepFixture f({.makeContent = [&]() -> std::unique_ptr<QWidget> {
        auto made = std::make_unique<BriefReaderSurface>();
        surface = made.get();
        return made;
    }});
    f.model().openPrep(f.meeting());
    PrepPanel& panel = f.controller->panel();
    ASSERT_TRUE(surface);
    const QRect work = panel.screen()->availableGeometry();
    // The tallest the panel may become: 48 less than the work area and never above 760. A work
    // area 800 high gives 752.
    const int limit = std::min(work.height() - 48, 760);
    // A compact brief of `count` paragraphs.
    const auto render = [&](int count) {
        MeetingBriefReaderDocument brief{.occurrenceID = QStringLiteral("m"), .scopeID = QStringLiteral("s"),
            .title = QStringLiteral("Design review")};
        MeetingBriefReaderDocument::Section section{.id = QStringLiteral("s1"), .heading = QStringLiteral("Agenda")};
        for (int item = 0; item < count; ++item)
            section.items.push_back({.id = QStringLiteral("i%1").arg(item), .body = QStringLiteral("Point %1 of the brief.").arg(item)});
        brief.sections = {section};
        surface->render(brief, Instant{}, true, false, false, false, CompactBriefOptions{});
    };

    render(1);
    // One short paragraph needs less than the smallest height, so the panel stops at 160 and not
    // at the height of the content.
    EXPECT_TRUE(waitFor([&] { return panel.height() == 160; }, 2000)) << "the smallest fitted height";
    const int bottom = panel.geometry().bottom();
    // The brief grows: the panel grows upward, its bottom kept, up to its limit.
    render(12);
    EXPECT_TRUE(waitFor([&] { return panel.height() > 160; }, 2000));
    EXPECT_LT(panel.height(), limit);
    // Between the two limits the panel takes exactly the height the surface asks for, cut to whole
    // points.
    EXPECT_EQ(panel.height(), int(surface->fittingHeight()));
    EXPECT_EQ(panel.geometry().bottom(), bottom);
    render(200);
    EXPECT_TRUE(waitFor([&] { return panel.height() == limit; }, 2000));
    // And shrinks back with it.
    render(1);
    EXPECT_TRUE(waitFor([&] { return panel.height() == 160; }, 2000));
}

// ---- On the X server ----------------------------------------------------------------------------

namespace {

// Runs this program again as a child on the X server for one test.
void runOnTheXServer(const char* test)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        PELLMOOR_SKIP() << "no X server (run under scripts/with-session.sh)";
    // This process may run on another Qt platform than xcb, so the size of the X screen is read
    // from the tool and not asked of Qt.
    const QString dimensions = QString::fromUtf8(runProcess("xdpyinfo", {}).standardOutput);
    const auto match = QRegularExpression(R"(dimensions:\s+(\d+)x(\d+) pixels)").match(dimensions);
    ASSERT_TRUE(match.hasMatch()) << "xdpyinfo gave no screen size";
    // Gives the root window a work area that ends 100 above the bottom of the screen, as a desktop
    // with a bar there has. A screen of 1280 by 800 gets 1280 by 700, so a panel placed by the
    // screen instead of the work area is noticed.
    runProcess("xprop", {"-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                            QStringLiteral("0, 0, %1, %2").arg(match.captured(1)).arg(match.captured(2).toInt() - 100)});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PELLMOOR_TEST_PLATFORM", "xcb");
    // The X server tests look for this marker to know that they are the child. Without it the
    // child would start a child of its own, and so on.
    environment.insert("PELLMOOR_X11_CHILD", "1");
    // Taken out so that nothing in the child finds a Wayland session beside the X server.
    environment.remove("WAYLAND_DISPLAY");
    if (environment.contains("ASAN_OPTIONS")) {
        // Turns off only the strict string checks of the address sanitizer for the child. The
        // other options in the variable stay as they are, and nothing is added when the variable
        // is not set.
        environment.insert("ASAN_OPTIONS",
            environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    }
    const ProcessResult child = runProcess(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=PrepWindowController.%1").arg(test)}, {}, environment, 60000);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0) << child.standardOutput.toStdString() << child.standardError.toStdString();
    // The exit code alone proves little: a filter that matches no test ends with 0, and so does a
    // skipped test. The summary line shows that one test really ran and passed.
    EXPECT_TRUE(child.standardOutput.contains("[  PASSED  ] 1 test")) << child.standardOutput.toStdString();
}

void xdotool(const QStringList& arguments) { runProcess("xdotool", arguments); }

// A widget has no window handle until its native window is created, so both the handle and its
// exposure are waited for, up to the 5000 ms of waitFor.
bool exposed(QWidget& window)
{
    return waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
}

} // namespace

// Follows one panel through opening, reading, minimising, restoring and closing with motion on.
// The scroll position and the selection of the brief have to survive the time as a rail.
TEST(PrepWindowController, OnTheXServerThePanelMinimisesToTheRailAndAClickRestoresIt)
{
    // The outer run only starts the child and returns. The child finds the variable set and goes
    // on to the body below.
    if (!qEnvironmentVariableIsSet("PELLMOOR_X11_CHILD")) {
        runOnTheXServer("OnTheXServerThePanelMinimisesToTheRailAndAClickRestoresIt");
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    PrepFixture f({.makeContent = longBrief});
    f.instant = false;
    f.widget.show();
    AppModel& model = f.model();
    WidgetWindowController& widget = f.widget;
    PrepWindowController& controller = *f.controller;
    // The presentation is busy while a transition runs, so the geometry is read only once this
    // holds.
    const auto settled = [&] { return !model.preparationState().presentation().busy(); };

    // 1. Opened at its size against the work area's right edge, above the widget.
    model.openPrep(model.eligibleEvents().front());
    PrepPanel& panel = controller.panel();
    ASSERT_TRUE(waitFor(settled));
    ASSERT_TRUE(exposed(panel));
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const Size size = Geometry::expandedSize(std::nullopt, {0, 0, double(work.width()), double(work.height())});
    const QRect expanded = panel.geometry();
    EXPECT_EQ(expanded.size(), QSize(int(size.width), int(size.height)));
    EXPECT_EQ(expanded.right(), work.right());
    // Above the widget as far as the work area allows.
    const BottomLeftSpace space(currentDisplays());
    const Rect widgetFrame = space.toBottomLeft(widget.panel().geometry());
    // The geometry functions count y upwards from the bottom left, Qt counts it downwards from the
    // top. The work area and the widget are converted before the calculation and the result is
    // converted back.
    EXPECT_EQ(expanded, space.toTopLeft(Geometry::openedFrame(size, space.toBottomLeft(work), widgetFrame.maxY())));

    // 2. Somewhere in the middle of the brief, with a word selected.
    auto* reader = qobject_cast<QTextBrowser*>(panel.content());
    ASSERT_NE(reader, nullptr);
    reader->verticalScrollBar()->setValue(reader->verticalScrollBar()->maximum() / 2);
    const int scroll = reader->verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);
    QTextCursor cursor(reader->document());
    cursor.setPosition(40);
    cursor.setPosition(44, QTextCursor::KeepAnchor);
    reader->setTextCursor(cursor);
    // Setting the cursor can scroll the reader to show it, and position 40 lies near the top of
    // the text. The scroll value is therefore put back afterwards.
    reader->verticalScrollBar()->setValue(scroll);

    // 3. Minimised: the 8 × 32 rail at the right edge.
    model.windowHooks().animatePrepDock(true);
    ASSERT_TRUE(waitFor(settled));
    ASSERT_TRUE(exposed(panel));
    EXPECT_EQ(panel.size(), QSize(8, 32));
    EXPECT_EQ(panel.geometry().right(), work.right());
    EXPECT_TRUE(model.preparationState().presentation().docked());

    // 4. A real click on the rail restores the same frame, scroll and selection.
    const QPoint rail = panel.geometry().center();
    xdotool({"mousemove", QString::number(rail.x()), QString::number(rail.y())});
    // Leaves time for the rail to react to the pointer. It widens leftwards and upwards from its
    // bottom-right corner, so the point still lies on it when the click comes.
    pause(300);
    xdotool({"click", "1"});
    ASSERT_TRUE(waitFor([&] { return !model.preparationState().presentation().docked() && settled() && panel.isVisible(); }));
    ASSERT_TRUE(exposed(panel));
    EXPECT_EQ(panel.geometry(), expanded);
    EXPECT_EQ(reader->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(reader->textCursor().selectionStart(), 40);
    EXPECT_EQ(reader->textCursor().selectionEnd(), 44);

    // 5. Escape closes it.
    ASSERT_TRUE(waitFor([&] { return panel.isActiveWindow(); }));
    // The key goes to whichever window has the keyboard focus, so the test first waits for the
    // panel to be active.
    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return !panel.isVisible(); }));
    EXPECT_EQ(model.preparationState().presentation().mode, PrepPanelPresentation::Mode::closed);
}

namespace {

// Runs this program again as a child for one test on a private X server that
// openbox manages and picom composites, as a desktop user has it.
void runOnTheManagedXServer(const char* test)
{
    // The private server has to outlive the child, so it is a local of the function that waits for
    // the child to end.
    ManagedXServer desktop;
    if (desktop.missing())
        PELLMOOR_SKIP() << *desktop.missing();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the child at the private server, whatever display this process uses itself.
    environment.insert("DISPLAY", desktop.display());
    environment.insert("PELLMOOR_TEST_PLATFORM", "xcb");
    environment.insert("PELLMOOR_X11_CHILD", "1");
    environment.remove("WAYLAND_DISPLAY");
    if (environment.contains("ASAN_OPTIONS")) {
        environment.insert("ASAN_OPTIONS",
            environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    }
    const ProcessResult child = runProcess(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=PrepWindowController.%1").arg(test)}, {}, environment, 90000);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0) << child.standardOutput.toStdString() << child.standardError.toStdString();
    EXPECT_TRUE(child.standardOutput.contains("[  PASSED  ] 1 test")) << child.standardOutput.toStdString();
}

} // namespace

// Under openbox and picom: a real click on the automatic rail opens the
// panel, which stays open until the user closes it; Escape typed into it
// closes it, and the rail is back (the meeting has a brief, so closing it
// does not dismiss the rail for it). Three rounds, as a user clicks.
TEST(PrepWindowController, OnTheXServerUnderAWindowManagerTheRailsPanelStaysUntilEscapeClosesIt)
{
    if (!qEnvironmentVariableIsSet("PELLMOOR_X11_CHILD")) {
        runOnTheManagedXServer("OnTheXServerUnderAWindowManagerTheRailsPanelStaysUntilEscapeClosesIt");
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    std::optional<Event> current;
    PrepFixture f({.currentBriefEvent = [&] { return current; },
        .hasDisplayableBrief = [](const Event&) { return true; },
        .briefsConfigured = [] { return true; }});
    f.instant = false;
    f.widget.show();
    AppModel& model = f.model();
    current = f.meeting();
    // openPrep is not called here. The meeting is only set and the presentation refreshed, and the
    // rail has to appear from that alone.
    model.preparationState().setPrepEvent(f.meeting());
    f.controller->refreshPresentation();
    const auto settled = [&] { return !model.preparationState().presentation().busy(); };
    const auto railShown = [&] {
        PrepPanel& panel = f.controller->panel();
        // exposed waits by itself for up to 5000 ms, so it comes last and is asked only when the
        // quick conditions already hold.
        return settled() && panel.isVisible() && panel.railMode() && exposed(panel);
    };
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(waitFor(railShown)) << "the rail";
        PrepPanel& panel = f.controller->panel();
        const QPoint rail = panel.geometry().center();
        xdotool({"mousemove", QString::number(rail.x()), QString::number(rail.y())});
        pause(300);
        xdotool({"click", "1"});
        ASSERT_TRUE(waitFor([&] {
            PrepPanel& shown = f.controller->panel();
            return settled() && shown.isVisible() && !shown.railMode();
        })) << "the click opens the panel";
        // Left alone, it stays.
        pause(3000);
        PrepPanel& opened = f.controller->panel();
        // Three seconds have passed with the pointer still where it clicked the rail. The panel
        // must neither have closed nor have gone back to the rail.
        ASSERT_TRUE(opened.isVisible() && !opened.railMode()) << "closed by itself";
        EXPECT_EQ(model.preparationState().presentation().mode, PrepPanelPresentation::Mode::expanded);
        // Escape, typed with the keyboard focus in the panel's content.
        const QPoint inside = opened.geometry().center();
        // A click in the middle of the panel puts the focus on its content, so Escape has to work
        // from there and not only when the panel itself has the focus.
        xdotool({"mousemove", QString::number(inside.x()), QString::number(inside.y())});
        pause(200);
        xdotool({"click", "1"});
        ASSERT_TRUE(waitFor([&] { return opened.isActiveWindow(); })) << "the panel has the keyboard focus";
        pause(200);
        xdotool({"key", "Escape"});
        // The rail is back when rail mode is on again. The wait after it lets the window settle
        // and be shown before the next round reads its position.
        EXPECT_TRUE(waitFor([&] { return f.controller->panel().railMode(); })) << "Escape closed it to the rail";
        EXPECT_TRUE(waitFor(railShown));
    }
}

// Moves the panel by its header with a real pointer, then docks it and lets the pointer rest on
// the rail. Motion stays off, as the fixture starts out, so the geometry after each drag is final
// once the events are handled.
TEST(PrepWindowController, OnTheXServerTheLocalHeaderDragsThePanelAndTheRailWidensToTheSlimBar)
{
    if (!qEnvironmentVariableIsSet("PELLMOOR_X11_CHILD")) {
        runOnTheXServer("OnTheXServerTheLocalHeaderDragsThePanelAndTheRailWidensToTheSlimBar");
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    PrepFixture f;
    f.widget.show();
    AppModel& model = f.model();
    PrepWindowController& controller = *f.controller;
    const auto settled = [&] { return !model.preparationState().presentation().busy(); };
    model.openPrep(model.eligibleEvents().front());
    PrepPanel& panel = controller.panel();
    ASSERT_TRUE(waitFor(settled));
    ASSERT_TRUE(exposed(panel));
    auto* prep = qobject_cast<MeetingPrepView*>(panel.content());
    ASSERT_NE(prep, nullptr);
    ASSERT_NE(prep->localLayout(), nullptr) << "this model has no brief feature: the local layout shows";
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // Presses at from, moves by the given distance in eight steps and releases. The pauses handle
    // events between the steps, so the panel sees a series of moves instead of one jump.
    const auto drag = [&](QPoint from, QPoint by) {
        xdotool({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())});
        xdotool({"mousedown", "1"});
        for (int step = 1; step <= 8; ++step) {
            // Multiplying before dividing makes the last step land exactly on from + by. A
            // distance of -200 goes in steps of 25: -25, -50 and so on to -200.
            const QPoint at = from + by * step / 8;
            xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
            pause(30);
        }
        xdotool({"mouseup", "1"});
        pause(300);
    };

    // 1. The header's free part moves the panel with the pointer.
    PanelDragRegion& region = prep->localLayout()->dragRegion();
    // A point 20 from the left end of the region, halfway down. It is taken before the first drag,
    // so the second one adds the -200 the panel has moved since.
    const QPoint grip = region.mapToGlobal(QPoint(20, region.height() / 2));
    const QRect before = panel.geometry();
    drag(grip, QPoint(-200, 0));
    EXPECT_EQ(panel.geometry(), before.translated(-200, 0));

    // 2. Released past the screen's edge, it is pulled back into the work area.
    drag(grip + QPoint(-200, 0), QPoint(600, 0));
    // The panel stood 200 left of its first place at the right edge, so 600 to the right would
    // carry it 400 past that edge.
    EXPECT_EQ(panel.geometry().right(), work.right());
    EXPECT_TRUE(work.contains(panel.geometry()));

    // 3. A drag that starts on the dock button moves nothing.
    const QRect placed = panel.geometry();
    auto* dock = prep->localLayout()->findChild<HoverIconButton*>();
    ASSERT_NE(dock, nullptr);
    // The button takes the press, so the drag region never sees the start of a drag.
    drag(dock->mapToGlobal(dock->rect().center()), QPoint(-150, 0));
    EXPECT_EQ(panel.geometry(), placed);

    // 4. Docked, the pointer on the rail widens it to the slim bar's size.
    model.windowHooks().animatePrepDock(true);
    ASSERT_TRUE(waitFor(settled));
    ASSERT_TRUE(waitFor([&] { return panel.size() == QSize(8, 32); }));
    const QPoint rail = panel.geometry().center();
    xdotool({"mousemove", "--sync", QString::number(rail.x()), QString::number(rail.y())});
    const std::optional<Event> event = model.preparationLifecycle().panelEvent();
    ASSERT_TRUE(event);
    // The width of the slim bar depends on the title, the time label and the status, so the
    // expected size is worked out from what the model reports now.
    const QSize bar = PrepSlimBar::size(event->title, model.preparationLifecycle().panelTimeLabel(), model.preparationLifecycle().railStatus());
    EXPECT_TRUE(waitFor([&] { return panel.size() == bar; })) << panel.size().width() << " wide, not " << bar.width();
    EXPECT_TRUE(model.preparationState().presentation().hovered());
}

// Turns the desktop's animations off while the rail is widening. The animation must end within
// that call at its goal, and the docked view must learn of the setting too.
TEST(PrepWindowController, TheDesktopTurningReduceMotionOnEndsTheRunningAnimationAtOnce)
{
    // PrepFixture would answer reduceMotion itself, so the parts are put together by hand here and
    // the hooks are set the same way.
    TimelineModel fixture({TimelineModel::meeting("review", "Design review", 30, 90)});
    AppModel& model = *fixture.model;
    WidgetWindowController widget(model);
    QTemporaryDir folder;
    // No answer of its own: the controller follows the desktop.
    PrepWindowController controller(model, widget, {.preferences = PreferenceDomain(folder.filePath("preferences.json"))});
    model.windowHooks().openPrepPanel = [&] { controller.presentPanel(); };
    model.windowHooks().dismissPrep = [&] { controller.close(); };
    DisplayOptionsMonitor* desktop = controller.displayOptions();
    ASSERT_NE(desktop, nullptr);
    // Starts with animations on, whatever the desktop that runs the test has set.
    desktop->applyAnimations(true);
    model.openPrep(model.eligibleEvents().front());
    ASSERT_TRUE(waitFor([&] { return !model.preparationState().presentation().busy(); }));
    model.windowHooks().animatePrepDock(true);
    ASSERT_TRUE(waitFor([&] { return !model.preparationState().presentation().busy(); }));
    PrepPanel& panel = controller.panel();
    auto* prep = qobject_cast<MeetingPrepView*>(panel.content());
    ASSERT_NE(prep, nullptr);
    EXPECT_FALSE(prep->dockedView().reduceMotion());

    controller.railHoverChanged(true);
    ASSERT_TRUE(controller.railTransitions().isAnimating());
    desktop->applyAnimations(false);
    EXPECT_FALSE(controller.railTransitions().isAnimating());
    EXPECT_EQ(panel.height(), 52) << "where it was going";
    EXPECT_TRUE(prep->dockedView().reduceMotion());
    // No fixture does this here. It comes while the model and the widget window are still alive.
    controller.stop();
}
