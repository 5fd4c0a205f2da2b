#include "Windows/MeetingDetailController.h"
#include "AppModel/EventActivation.h"

#include "HoverViews/HoverGlassSurface.h"
#include "HoverViews/MeetingHoverPreviewView.h"
#include "MeetingDetailViews/MeetingPopoverView.h"
#include "TarnwickUnified/MeetingDetailViews/PanelReading.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"
#include "TestSupport/ManagedXServer.h"
#include "TestSupport/ProcessRun.h"
#include "TimelineViews/TimelineCanvas.h"
#include "Windows/MeetingHoverPreviewController.h"
#include "TimelineGeometry/PanelMotion.h"
#include "TimelineGeometry/PrepPanelGeometry.h"
#include "Windows/HiddenWindowRelease.h"
#include "Windows/MeetingDetailGrowth.h"
#include "Windows/MeetingPrepMorphSurface.h"
#include "Windows/PrepWindowController.h"
#include "Windows/WidgetHoverPreview.h"
#include "Windows/WidgetWindowController.h"

#include "TestSupport/WindowTests.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <thread>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace tarnwick::testing;
using Mode = PanelTransitionCoordinator::Mode;

namespace {

// Spends the whole time handling events, so timers and paints go on meanwhile. It suits checks
// that something does not happen, which need the full wait.
void waitFor(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Returns silently when the time runs out, so a caller has to check the condition again
// afterwards. The condition is tested before the first event is handled; one that already holds
// costs no turn.
void waitUntil(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Details of a fixed height that the test can change, as a list opening
// would.
class SizedContent final : public QWidget {
public:
    explicit SizedContent(int height) : m_height(height) {}
    // The tests work with the height alone; the panel keeps its own width of 480 whatever the
    // content asks for.
    QSize sizeHint() const override { return {200, m_height}; }
    void setHeight(int height)
    {
        m_height = height;
        // Tells the layout above that the size hint has changed. Without it the new height would
        // go unnoticed, since nothing would ask for sizeHint() again. The layout answers through a
        // posted event, so a test has to handle events before it looks.
        updateGeometry();
    }

private:
    int m_height;
};

// Two meetings on a widget on the offscreen display, the details controller
// wired as the application delegate wires it, a click watcher the test
// presses and a clock the test moves.
Event withDescription(Event event)
{
    // Twelve lines, so that showing the whole description makes the details taller than they open,
    // which the test of the hosted view relies on.
    QStringList lines;
    for (int line = 1; line <= 12; ++line)
        lines << QStringLiteral("Point %1 of the agenda, to be settled before the release.").arg(line);
    event.detail = lines.join(QLatin1Char('\n'));
    return event;
}

// The order of the members matters: the controller refers to the model and the widget, so it is
// declared after them and destroyed before them. The hooks set in the constructor capture this
// object, so it must stay where it was built.
struct Details {
    TimelineModel fixture{{withDescription(TimelineModel::meeting("review", "Design review", 30, 90)),
        TimelineModel::meeting("standup", "Standup", 150, 165)}};
    AppModel& model = *fixture.model;
    WidgetWindowController widget{model};
    // Points into the watcher that the controller owns; it is valid as long as the controller is.
    ManualOutsideClickWatcher* clicks = nullptr;
    std::unique_ptr<MeetingDetailController> controller;
    // With reduced motion the details open and close within the call, so most tests need neither
    // clock nor waiting. Read anew through the option's function, so a test can switch it after
    // construction.
    bool reduceMotion = true;
    // The time in seconds that the transitions see. It stands still until a test sets it.
    double now = 0;
    int contentHeight = 240;
    // The content built last, owned by whoever holds it at the time: the panel, or the surface it
    // grows in. It is replaced when another selection builds new content.
    SizedContent* content = nullptr;
    QStringList builtFor;
    // One entry for each dismissal, with the meetings it named, so a test can tell a second close
    // from the first.
    std::vector<QStringList> hoverDismissed;

    // Without a watcher the double reports that raw presses cannot be watched, and the controller
    // has to go by the focus. With meetingDetails the content option stays unset and the
    // controller builds its real view.
    explicit Details(bool withWatcher = true, bool meetingDetails = false)
    {
        // Shown before the controller exists, so that the meetings' blocks already have a place on
        // the display when the first details open next to them.
        widget.show();
        turn();
        auto watcher = std::make_unique<ManualOutsideClickWatcher>(withWatcher);
        // Taken before the watcher moves into the options below; afterwards the local pointer is
        // empty.
        clicks = watcher.get();
        MeetingDetailController::Options options;
        if (!meetingDetails) {
            options.content = [this](AppModel&, const QStringList& selected, int, const QSize&) {
                builtFor = selected;
                auto made = std::make_unique<SizedContent>(contentHeight);
                content = made.get();
                return made;
            };
        }
        options.reduceMotion = [this] { return reduceMotion; };
        options.clickWatcher = std::move(watcher);
        options.compositing = true;
        controller = std::make_unique<MeetingDetailController>(model, widget, std::move(options));
        // From here on an animation moves on when a test sets the time and lets a tick read it, or
        // when the test calls advance() with a progress between 0 and 1.
        controller->transitions().setClock([this] { return now; });
        controller->dismissHoverPreview = [this](const QStringList& ids) { hoverDismissed.push_back(ids); };
        // This hook joins the two sides: select() on the model's activation ends in present(true)
        // here, and a dismissal by the model ends in dismiss() below.
        model.windowHooks().openDetails = [this] { controller->present(true); };
        model.windowHooks().dismissDetails = [this] { controller->dismiss(); };
    }

    ~Details()
    {
        // The model outlives the controller, so the hooks are cleared before the controller goes.
        // Left in place, they would lead a later call into a destroyed object.
        model.windowHooks().openDetails = nullptr;
        model.windowHooks().dismissDetails = nullptr;
        controller->stop();
    }

    MeetingDetailPanel& panel() { return controller->panel(); }

    // The meeting's block in global coordinates.
    QRect block(const QString& id)
    {
        // An item can stand for more than one meeting, hence the search in its ids. The item's
        // place is in canvas coordinates, so its corner is mapped to the display while its size is
        // kept. The result is an empty rectangle when no block holds the meeting.
        for (const auto& item : widget.canvas().scene().items) {
            if (item.kind == TimelineScene::ItemKind::meeting && item.ids.contains(id))
                return QRect(widget.canvas().mapToGlobal(item.rect.topLeft().toPoint()), item.rect.size().toSize());
        }
        return {};
    }

    void pressEscape()
    {
        // Sent straight to the panel and handled before sendEvent() returns, so the tests can look
        // at the result at once and the panel needs no keyboard focus.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&panel(), &press);
    }
};

} // namespace

TEST(MeetingDetailController, OpensAboveTheSelectedMeetingAndEveryCloseEndsTheSelection)
{
    Details details;
    details.model.activation().select({"review"});
    turn();
    MeetingDetailPanel& panel = details.panel();
    ASSERT_TRUE(panel.isVisible());
    EXPECT_EQ(details.builtFor, QStringList{"review"});

    const QRect block = details.block("review");
    const QRect widget = details.widget.panel().geometry();
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = panel.geometry();
    EXPECT_EQ(details.controller->eventAnchor(), block);
    EXPECT_EQ(frame.width(), 480) << "the settings' width";
    EXPECT_EQ(frame.height(), MeetingDetailPanel::heightFor(240));
    // The y plus the height is the first row below the panel. With the widget's top at 700, the
    // panel's last row would be 697 and this sum 698.
    EXPECT_EQ(frame.y() + frame.height(), widget.y() - 2) << "2 above the widget";
    // Half of the width of 480 is 240. A block at x 100 with a width of 60 has its middle at 130,
    // which gives -110; the clamp in the next check then moves the panel to 8 inside the left
    // edge.
    const int centred = int(std::lround(block.x() + block.width() / 2.0 - 240));
    // QRect::right() is the last column inside, hence the added 1. On an area from 0 with a width
    // of 1280, the greatest x is 1280 - 480 - 8 = 792.
    EXPECT_EQ(frame.x(), std::clamp(centred, visible.x() + 8, visible.right() + 1 - 480 - 8));
    EXPECT_EQ(details.controller->transitions().mode(), Mode::expanded);

    // Escape closes the details, ends the selection and the freeze, and
    // keeps the bubble off the meeting.
    details.pressEscape();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(details.controller->expanded());
    EXPECT_TRUE(details.model.selected().isEmpty());
    EXPECT_FALSE(details.model.frozenViewport().has_value());
    EXPECT_EQ(details.hoverDismissed, (std::vector<QStringList>{{"review"}}));
    EXPECT_FALSE(details.clicks->running());

    // Closing again does nothing.
    details.controller->dismiss();
    EXPECT_EQ(details.hoverDismissed.size(), 1u);

    // The window manager's close and the model's own dismissal go the same way.
    details.model.activation().select({"review"});
    ASSERT_TRUE(panel.isVisible());
    // Stands for the window manager's close: the request goes to the window itself and not to the
    // controller, and must still end the selection.
    panel.close();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(details.model.selected().isEmpty());
    details.model.activation().select({"standup"});
    details.model.windowHooks().dismissDetails();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(details.model.selected().isEmpty());
}

TEST(MeetingDetailController, EscapeClosesAnOpenSheetBeforeTheDetails)
{
    Details details;
    details.model.activation().select({"review"});
    auto* sheet = new QDialog(&details.panel()); // owned by the panel
    sheet->show();
    // The key goes to the panel although the sheet is open, so the panel has to look for the sheet
    // and close that first. A second press then reaches the details.
    details.pressEscape();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(details.panel().isVisible());
    details.pressEscape();
    EXPECT_FALSE(details.panel().isVisible());

    // While the prep panel uses the panel, Escape is its close action's.
    details.model.activation().select({"review"});
    int prepClosed = 0;
    // With a close action set, Escape runs it once and leaves the rest alone; the controller still
    // counts the details as expanded.
    details.panel().closeAction = [&] { ++prepClosed; };
    details.pressEscape();
    EXPECT_EQ(prepClosed, 1);
    EXPECT_TRUE(details.controller->expanded());
}

TEST(MeetingDetailController, AFreshPanelRisesOverThreeTenthsAndASwitchTakesTwoTenths)
{
    Details details;
    details.reduceMotion = false;
    details.model.activation().select({"review"});
    MeetingDetailPanel& panel = details.panel();
    // The place the details are to end at, known before the first frame. The panel's own geometry
    // differs from it until the animation is over.
    const QRect target = *details.controller->lastRequestedFrame();
    ASSERT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.geometry(), target.translated(0, 6)) << "6 below its place";
    EXPECT_DOUBLE_EQ(panel.windowOpacity(), 0);
    // The rise runs from the panel's first paint on.
    waitUntil([&] { return !details.controller->transitions().awaitingFirstPaint(); }, 2000);

    // Two tenths of the three that the rise takes, so two thirds of its time have passed and the
    // opacity should be beyond one half.
    details.now = 0.2;
    waitUntil([&] { return panel.windowOpacity() > 0.5; }, 2000); // the next tick reads the clock
    EXPECT_TRUE(details.controller->transitions().isAnimating());
    EXPECT_GT(panel.windowOpacity(), 0.5);
    details.now = 0.3;
    waitUntil([&] { return !details.controller->transitions().isAnimating(); }, 2000);
    EXPECT_FALSE(details.controller->transitions().isAnimating());
    EXPECT_EQ(panel.geometry(), target);
    EXPECT_DOUBLE_EQ(panel.windowOpacity(), 1);

    // Another meeting: the shown panel moves over to it, faster.
    details.model.activation().select({"standup"});
    EXPECT_EQ(details.builtFor, QStringList{"standup"});
    const QRect next = *details.controller->lastRequestedFrame();
    EXPECT_NE(next, target) << "next to the other block";
    EXPECT_TRUE(details.controller->transitions().isAnimating());
    // The switch began with the clock at 0.3, so 0.5 is its full two tenths later. The rise's
    // three tenths would not be over yet.
    details.now = 0.5;
    waitUntil([&] { return !details.controller->transitions().isAnimating(); }, 2000);
    EXPECT_FALSE(details.controller->transitions().isAnimating());
    EXPECT_EQ(panel.geometry(), next);
}

TEST(MeetingDetailController, ADismissalDuringTheRiseEndsHiddenAndStaysHidden)
{
    Details details;
    details.reduceMotion = false;
    details.model.activation().select({"review"});
    // Puts the rise half-way directly, without the clock, so that the dismissal meets a panel that
    // is still moving.
    details.controller->transitions().advance(0.5);
    ASSERT_TRUE(details.panel().isVisible());

    details.controller->dismiss();
    EXPECT_EQ(details.controller->transitions().mode(), Mode::hidden);
    // Past the rise's own deadline and the close's.
    waitFor(450);
    EXPECT_FALSE(details.panel().isVisible());
    EXPECT_FALSE(details.controller->expanded());
    EXPECT_TRUE(details.model.selected().isEmpty());
    // Announces a change of the model, which lays out open details again; closed ones have to
    // ignore it.
    details.model.changes();
    waitFor(100);
    EXPECT_FALSE(details.panel().isVisible()) << "nothing shows it again";
}

namespace {

// The details growing out of the widget's hover bubble, as the application
// delegate has them; the bubble itself shows and hides without fading.
struct BubbleDetails : Details {
    // Far off the display until hoverOver() moves it, so no meeting counts as hovered by chance.
    QPoint pointer{-1000, -1000};

    explicit BubbleDetails(bool meetingDetails = false)
        : Details(true, meetingDetails)
    {
        // Two settings for motion are in play: this hook is the model's and governs the bubble,
        // while the reduceMotion member inherited from Details governs the panel. Tests of the
        // hand-over later turn this one off, so that the bubble would fade if it closed by itself.
        model.windowHooks().reduceMotion = [] { return true; };
        widget.hoverPreview().setPointerSource([this] { return pointer; });
        controller->growOutOfWidgetBubble();
        // The base class starts with reduced motion, under which the growth would be over at once.
        // A test that wants it reduced has to set it again after construction.
        reduceMotion = false;
    }

    bool bubbleVisible()
    {
        // There may be no bubble yet; that counts as not visible.
        const auto* bubble = widget.hoverPreview().bubble();
        return bubble && bubble->visible();
    }

    // The bubble's glass body once it shows over the meeting.
    std::optional<QRect> hoverOver(const QString& id)
    {
        // The pointer source and the reported move have to agree, so the stored position is set
        // before the move is given. The bubble comes some turns later, hence the wait, and the
        // result stays empty when the bubble shows some other meeting or does not come at all.
        pointer = block(id).center();
        widget.hoverPreview().pointerMoved(pointer);
        waitUntil([this] { return bubbleVisible(); }, 2000);
        const auto shown = widget.hoverPreview().bubbleShowing({id});
        return shown ? std::optional<QRect>(shown->body) : std::nullopt;
    }

    HoverGlassSurface& bubbleSurface() { return widget.hoverPreview().bubble()->surface(); }
    // The glass the panel is drawn by while it grows; none once it is done.
    HoverGlassSurface* growingGlass() { return panel().findChild<HoverGlassSurface*>(); }
    // The bubble's own content, wherever it is now.
    QWidget* bubbleContent() { return bubbleSurface().content(); }

    static double fade(const QWidget* widget)
    {
        // A widget without an opacity effect is drawn fully, so it counts as 1. That is also the
        // state expected once the growth has removed its effect.
        const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    }
};

} // namespace

TEST(MeetingDetailController, DetailsOpenedOverTheirBubbleGrowOutOfItInOneWindow)
{
    BubbleDetails details;
    ASSERT_TRUE(details.hoverOver("review").has_value()) << "the bubble shows the meeting";
    // Read before the selection, since the panel has to start exactly on the bubble's window.
    const QRect window = details.widget.hoverPreview().bubble()->panel().geometry();
    // Kept as a pointer to follow this one widget: lent to the panel during the growth and back in
    // the bubble at the end, the same object and not a copy.
    QWidget* bubbleContent = details.bubbleContent();
    ASSERT_NE(bubbleContent, nullptr);
    const double pointerX = details.bubbleSurface().pointerX();

    // The bubble's own close would fade; the hand-over takes it at once.
    details.model.windowHooks().reduceMotion = [] { return false; };
    details.model.activation().select({"review"});
    MeetingDetailPanel& panel = details.panel();
    const QRect target = *details.controller->lastRequestedFrame();
    // Within the same turn: the panel is where the bubble's window was,
    // drawn as the bubble with the bubble's own content; the bubble is gone
    // once the panel has painted.
    ASSERT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.geometry(), window);
    EXPECT_DOUBLE_EQ(panel.windowOpacity(), 0) << "transparent until it has painted";
    waitUntil([&] { return !details.bubbleVisible(); }, 2000);
    EXPECT_DOUBLE_EQ(panel.windowOpacity(), 1) << "then as opaque as the bubble";
    EXPECT_FALSE(details.bubbleVisible());
    EXPECT_EQ(details.widget.hoverPreview().bubble()->transitionDriver().mode(), Mode::hidden);
    HoverGlassSurface* glass = details.growingGlass();
    ASSERT_NE(glass, nullptr) << "the panel is drawn by the bubble's glass";
    EXPECT_DOUBLE_EQ(glass->clampedExpansion(), 0);
    EXPECT_DOUBLE_EQ(glass->pointerX(), pointerX);
    EXPECT_TRUE(panel.isAncestorOf(bubbleContent)) << "the bubble's content, lent";
    EXPECT_TRUE(panel.isAncestorOf(details.content));

    // Half-way: the glass half expanded (smoothstep), the pointer half its
    // height, the bubble's content unchanged, the details not showing yet.
    details.controller->transitions().advance(0.5);
    // Smoothstep is p * p * (3 - 2 * p). At 0.5 that is 0.25 * 2 = 0.5, so the middle is where it
    // would be without easing.
    EXPECT_DOUBLE_EQ(glass->clampedExpansion(), 0.5);
    // The glass starts 24 inside its window, the margin of the bubble, and reaches the window's
    // edge at the end. Half expanded, 12 are left.
    EXPECT_NEAR(glass->body().left(), 12, 1e-9) << "half the margin";
    EXPECT_TRUE(bubbleContent->isVisible());
    EXPECT_EQ(bubbleContent->size(), details.controller->growth()->bubbleContentSize());
    EXPECT_DOUBLE_EQ(BubbleDetails::fade(details.content), 0);
    // The window loses its margin of 24 on both sides while the glass widens, so the comparison is
    // with the bubble's width less 48.
    EXPECT_GT(panel.geometry().width(), window.width() - 2 * 24);
    EXPECT_NE(panel.geometry(), target);

    // From 80 % the details replace it and fade in.
    details.controller->transitions().advance(0.79);
    // At 0.79 the bubble's content is still there. The exchange comes at 0.8, so the two are not
    // drawn over each other.
    EXPECT_TRUE(bubbleContent->isVisible());
    details.controller->transitions().advance(0.9);
    EXPECT_FALSE(bubbleContent->isVisible());
    // The fade runs over the last fifth: (0.9 - 0.8) / 0.2 = 0.5.
    EXPECT_NEAR(BubbleDetails::fade(details.content), 0.5, 1e-9);
    // Smoothstep again: 0.9 * 0.9 * (3 - 1.8) = 0.81 * 1.2 = 0.972. The glass follows the whole
    // growth, while the fade above has its own range.
    EXPECT_NEAR(glass->clampedExpansion(), 0.972, 1e-9);

    details.now = 0.3;
    waitUntil([&] { return !details.controller->transitions().isAnimating(); }, 2000);
    EXPECT_FALSE(details.controller->transitions().isAnimating());
    EXPECT_EQ(panel.geometry(), target);
    EXPECT_EQ(details.controller->transitions().mode(), Mode::expanded);
    EXPECT_FALSE(details.bubbleVisible()) << "no bubble over open details";
    // The panel draws itself again around its own content; the bubble has its content back.
    EXPECT_EQ(details.growingGlass(), nullptr);
    EXPECT_EQ(details.controller->growth(), nullptr);
    EXPECT_EQ(panel.content(), details.content);
    EXPECT_DOUBLE_EQ(BubbleDetails::fade(details.content), 1);
    EXPECT_EQ(details.bubbleContent(), bubbleContent);
    EXPECT_EQ(bubbleContent->parentWidget(), &details.bubbleSurface());
}

namespace {

// Whether the bubble showed when the panel first painted, and the bubble's
// opacity when its window was hidden.
struct FirstPaintProbe final : QObject {
    std::function<bool()> bubbleVisible;
    std::optional<bool> bubbleAtFirstPaint;
    QWidget* bubbleWindow = nullptr;
    std::optional<double> bubbleOpacityAtHide;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched != bubbleWindow && !bubbleAtFirstPaint)
            bubbleAtFirstPaint = bubbleVisible();
        if (event->type() == QEvent::Hide && watched == bubbleWindow && !bubbleOpacityAtHide)
            bubbleOpacityAtHide = bubbleWindow->windowOpacity();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TEST(MeetingDetailController, TheBubbleStaysUntilThePanelGrowingOutOfItHasPaintedAndTurnsTransparentUnderIt)
{
    BubbleDetails details;
    ASSERT_TRUE(details.hoverOver("review").has_value());
    details.model.windowHooks().reduceMotion = [] { return false; };
    FirstPaintProbe probe;
    probe.bubbleVisible = [&] { return details.bubbleVisible(); };
    probe.bubbleWindow = &details.widget.hoverPreview().bubble()->panel();
    details.panel().installEventFilter(&probe);
    probe.bubbleWindow->installEventFilter(&probe);

    details.model.activation().select({"review"});
    ASSERT_TRUE(details.panel().isVisible());
    EXPECT_TRUE(details.bubbleVisible()) << "the panel has not painted yet";
    waitUntil([&] { return !details.bubbleVisible(); }, 2000);
    ASSERT_TRUE(probe.bubbleAtFirstPaint.has_value()) << "the panel painted";
    EXPECT_TRUE(*probe.bubbleAtFirstPaint) << "the bubble behind the panel's first paint";
    EXPECT_FALSE(details.bubbleVisible()) << "and gone after it";
    // Unmapped while opaque, the bubble showed under picom as a black
    // square of its size for a frame: it turns transparent first.
    ASSERT_TRUE(probe.bubbleOpacityAtHide.has_value());
    EXPECT_DOUBLE_EQ(*probe.bubbleOpacityAtHide, 0);
    EXPECT_TRUE(details.controller->transitions().isAnimating()) << "long before the growth ends";
    details.panel().removeEventFilter(&probe);
    probe.bubbleWindow->removeEventFilter(&probe);
}

namespace {

// What the hand-over shows: every paint of the bubble's window, and the
// panel's opacity at its first paint and when the bubble hides.
struct HandOverProbe final : QObject {
    QWidget* panel = nullptr;
    QWidget* bubble = nullptr;
    int bubblePaints = 0;
    std::optional<double> panelOpacityAtFirstPaint;
    std::optional<double> panelOpacityAtBubbleHide;

    HandOverProbe(QWidget& panelWindow, QWidget& bubbleWindow)
        : panel(&panelWindow)
        , bubble(&bubbleWindow)
    {
        panel->installEventFilter(this);
        bubble->installEventFilter(this);
        // Reaches the widgets that are inside the bubble at this moment, so the probe has to be
        // made once the bubble shows its content and before the panel borrows it.
        for (QWidget* child : bubble->findChildren<QWidget*>())
            child->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Read in the filter, before the paint is handled, so the value is what the panel had
        // while its buffer was still empty.
        if (watched == panel && event->type() == QEvent::Paint && !panelOpacityAtFirstPaint)
            panelOpacityAtFirstPaint = panel->windowOpacity();
        // The children get hide events of their own when their window hides; the comparison with
        // the window keeps those out.
        if (watched == bubble && event->type() == QEvent::Hide && !panelOpacityAtBubbleHide)
            panelOpacityAtBubbleHide = panel->windowOpacity();
        // The bubble's content paints in the panel while it is lent.
        if (event->type() == QEvent::Paint && static_cast<QWidget*>(watched)->window() == bubble
            && !panelOpacityAtBubbleHide)
            ++bubblePaints;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TEST(MeetingDetailController, EveryFrameOfTheHandOverShowsTheBubbleAsItWasOrThePanelItGrewInto)
{
    BubbleDetails details;
    ASSERT_TRUE(details.hoverOver("review").has_value());
    details.model.windowHooks().reduceMotion = [] { return false; };
    waitFor(50); // the bubble's own paints are done
    HandOverProbe probe(details.panel(), details.widget.hoverPreview().bubble()->panel());

    details.model.activation().select({"review"});
    waitUntil([&] { return !details.bubbleVisible(); }, 2000);
    ASSERT_FALSE(details.bubbleVisible());
    EXPECT_EQ(probe.bubblePaints, 0) << "the bubble lent its content: repainted, it would show empty glass";
    ASSERT_TRUE(probe.panelOpacityAtFirstPaint.has_value());
    EXPECT_DOUBLE_EQ(*probe.panelOpacityAtFirstPaint, 0) << "transparent while it had nothing to show";
    ASSERT_TRUE(probe.panelOpacityAtBubbleHide.has_value());
    EXPECT_DOUBLE_EQ(*probe.panelOpacityAtBubbleHide, 1) << "showing what it painted before the bubble went";

    // Settled, the bubble paints again with its own content.
    details.controller->transitions().advance(1);
    EXPECT_EQ(details.bubbleContent()->parentWidget(), &details.bubbleSurface());
    // With updates disabled, the window would stay blank the next time the bubble comes up.
    EXPECT_TRUE(details.widget.hoverPreview().bubble()->panel().updatesEnabled());
}

TEST(MeetingDetailController, DetailsOverABubbleYetToPaintStartAsOpaqueAsTheBubbleWillShow)
{
    // The bubble shown again while its window cannot paint: it waits,
    // transparent, as it would on a busy machine.
    BubbleDetails details;
    ASSERT_TRUE(details.hoverOver("review").has_value());
    details.widget.hoverPreview().clearHover();
    // Hidden at once, because the model's hook still asks for reduced motion.
    ASSERT_FALSE(details.bubbleVisible());
    QWidget& bubbleWindow = details.widget.hoverPreview().bubble()->panel();
    // A window with updates disabled gets no paint, so the bubble shown next stays in its wait for
    // the first one, with opacity 0.
    bubbleWindow.setUpdatesEnabled(false);
    ASSERT_TRUE(details.hoverOver("review").has_value());
    ASSERT_TRUE(details.widget.hoverPreview().bubble()->transitionDriver().awaitingFirstPaint());
    EXPECT_DOUBLE_EQ(bubbleWindow.windowOpacity(), 0);
    // Enabling updates only asks for a repaint in a later turn, so the bubble is still transparent
    // when the selection below arrives. The panel must not take over that opacity for good.
    bubbleWindow.setUpdatesEnabled(true);

    details.model.windowHooks().reduceMotion = [] { return false; };
    details.model.activation().select({"review"});
    MeetingDetailPanel& panel = details.panel();
    waitUntil([&] { return !details.bubbleVisible(); }, 2000);
    ASSERT_FALSE(details.bubbleVisible());
    EXPECT_DOUBLE_EQ(panel.windowOpacity(), 1) << "transparent, it would leave nothing where the bubble was";
    EXPECT_NE(details.growingGlass(), nullptr) << "still grown out of the bubble";
}

TEST(MeetingDetailController, AStalledTurnAfterTheClickStillTakesTheBubbleOnlyOnceThePanelShows)
{
    // The selection sends the bubble away with its own fade; on a machine
    // too busy to paint the panel before that fade would end, one of the
    // two still shows all along.
    BubbleDetails details;
    ASSERT_TRUE(details.hoverOver("review").has_value());
    details.model.windowHooks().reduceMotion = [] { return false; };
    waitFor(50); // the bubble's own paints are done
    HandOverProbe probe(details.panel(), details.widget.hoverPreview().bubble()->panel());

    details.model.activation().select({"review"});
    // A sleep and not waitFor(), because no event may be handled: the bubble's fade and the
    // panel's paint then both fall due in the same turn. The length is twice hoverOut in
    // milliseconds, so a hoverOut of 0.1 seconds would give 200.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * int(PanelMotion::hoverOut * 1000)));
    waitUntil([&] { return !details.bubbleVisible(); }, 2000);
    ASSERT_FALSE(details.bubbleVisible());
    ASSERT_TRUE(probe.panelOpacityAtBubbleHide.has_value());
    EXPECT_DOUBLE_EQ(*probe.panelOpacityAtBubbleHide, 1) << "the panel showed before the bubble went";
    EXPECT_NE(details.growingGlass(), nullptr) << "still grown out of the bubble";
}

// Uses the real view, since fixed content has no summary. During the growth that view is the
// morph's incoming side and not yet the panel's content.
TEST(MeetingDetailController, TheSummaryOfOneMeetingWidensFromTheBubblesWidthAsTheDetailsFadeIn)
{
    BubbleDetails details(true);
    ASSERT_TRUE(details.hoverOver("review").has_value());
    const int bubbleWidth = details.bubbleContent()->width();
    details.model.windowHooks().reduceMotion = [] { return false; };
    details.model.activation().select({"review"});
    ASSERT_NE(details.controller->growth(), nullptr);
    auto* view = qobject_cast<MeetingPopoverView*>(details.controller->growth()->morph()->incoming());
    ASSERT_NE(view, nullptr);
    const int full = int(view->contentWidth());
    // The details must be wider than the bubble, or the middle checked below would not differ from
    // either end.
    ASSERT_GT(full, bubbleWidth);
    EXPECT_EQ(view->summaryWidth(), bubbleWidth);
    details.controller->transitions().advance(0.9);
    // At 0.9 the details are half faded in, and the summary's width is half-way too. From 280 to
    // 440 that would be 280 + 0.5 * 160 = 360.
    EXPECT_EQ(view->summaryWidth(), int(std::lround(bubbleWidth + 0.5 * (full - bubbleWidth))));
    ASSERT_NE(view->summary(), nullptr);
    EXPECT_EQ(view->summary()->width(), *view->summaryWidth());
    details.controller->transitions().advance(1);
    EXPECT_EQ(details.panel().content(), view);
    // The width is set only for the growth. Without a value the summary goes back to the width its
    // layout gives it.
    EXPECT_EQ(view->summaryWidth(), std::nullopt);
}

namespace {

// The window as the compositor gets it: what its widgets paint over a clear
// buffer.
QImage renderedWindow(QWidget& window)
{
    QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    // DrawChildren alone leaves out the window's own background. With the default flags it would
    // fill the buffer, and the corners outside the outline could no longer be told from the panel.
    window.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    return frame;
}

} // namespace

// Each frame of the growth out of the bubble, and the settled details: the
// corners outside the rounded outline hold no more than the bubble's faint
// shadow while it grows and are clear once settled, and the details' card
// draws no square panel of its own over the rounded one (the same colour
// either side of its left edge, where the gradient runs top to bottom).
TEST(MeetingDetailController, EveryFrameOfTheGrowthKeepsTheCornersClearAndTheCardRound)
{
    BubbleDetails details(true);
    ASSERT_TRUE(details.hoverOver("review").has_value());
    details.model.windowHooks().reduceMotion = [] { return false; };
    details.model.activation().select({"review"});
    ASSERT_NE(details.controller->growth(), nullptr);
    MeetingDetailPanel& panel = details.panel();
    constexpr int margin = MeetingDetailPanel::contentMargin;
    // The steps lie closer together from 0.8 on, where the details replace the bubble's content
    // and a square background would first show.
    for (const double progress : {0.0, 0.3, 0.6, 0.8, 0.85, 0.9, 0.95, 1.0}) {
        SCOPED_TRACE(progress);
        details.controller->transitions().advance(progress);
        const QImage frame = renderedWindow(panel);
        // Read for each frame, since the panel changes its size between the steps and the corners
        // move with it.
        const int w = frame.width(), h = frame.height();
        // Each corner is looked at twice, at its outermost pixel and two pixels in from both
        // edges.
        for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(2, 2),
                 QPoint(w - 3, 2), QPoint(2, h - 3), QPoint(w - 3, h - 3)})
            EXPECT_LT(qAlpha(frame.pixel(corner)), 128) << corner.x() << "," << corner.y() << " of " << w << "x" << h;
    }
    // The last step, 1.0, has ended the growth, so from here on the panel draws itself without the
    // bubble's glass.
    ASSERT_EQ(details.controller->growth(), nullptr);
    const QImage settled = renderedWindow(panel);
    // Two rows below the top of the content, where a rounded card has not reached its left edge
    // yet but a square one would. The points compared lie two pixels on either side of that edge,
    // in the same row, so the gradient adds no difference.
    const int y = margin + 2;
    EXPECT_EQ(QColor(settled.pixel(margin - 2, y)).name(), QColor(settled.pixel(margin + 2, y)).name())
        << "a square card inside the rounded panel";
    // No shadow is left once the details have settled, so the limit is 0 here and not the 128
    // allowed during the growth.
    for (const QPoint corner : {QPoint(0, 0), QPoint(settled.width() - 2, 1), QPoint(1, settled.height() - 2)})
        EXPECT_EQ(qAlpha(settled.pixel(corner)), 0) << corner.x() << "," << corner.y();
}

TEST(MeetingDetailController, DetailsGrowingOutOfTheBubbleCompleteAtOnceUnderReduceMotion)
{
    BubbleDetails details;
    ASSERT_TRUE(details.hoverOver("review").has_value());
    details.reduceMotion = true;
    details.model.activation().select({"review"});
    EXPECT_FALSE(details.controller->transitions().isAnimating());
    EXPECT_EQ(details.panel().geometry(), *details.controller->lastRequestedFrame());
    waitUntil([&] { return !details.controller->transitions().awaitingFirstPaint(); }, 2000);
    EXPECT_DOUBLE_EQ(details.panel().windowOpacity(), 1);
    // The bubble under it turns transparent over a few frames and goes.
    waitUntil([&] { return !details.bubbleVisible(); }, 500);
    EXPECT_FALSE(details.bubbleVisible());
}

TEST(MeetingDetailController, ADismissalWhileGrowingOutOfTheBubbleEndsHidden)
{
    BubbleDetails details;
    ASSERT_TRUE(details.hoverOver("review").has_value());
    details.model.activation().select({"review"});
    // Half-way the bubble's content is still lent to the panel, so the dismissal has to give it
    // back as well as close the details.
    details.controller->transitions().advance(0.5);
    ASSERT_TRUE(details.panel().isVisible());

    details.controller->dismiss();
    EXPECT_EQ(details.controller->transitions().mode(), Mode::hidden);
    // The growth ends where it was: the details close as themselves.
    EXPECT_EQ(details.controller->growth(), nullptr);
    // The details return to the panel before the close runs, so what shrinks is the details
    // themselves and not the half-grown glass.
    EXPECT_EQ(details.panel().content(), details.content);
    EXPECT_EQ(details.bubbleContent()->parentWidget(), &details.bubbleSurface());
    // Past the growth's own deadline and the close's.
    waitFor(450);
    // Since the clock stays at 0, the close's end by real time is what hides the panel here.
    EXPECT_FALSE(details.panel().isVisible());
    EXPECT_FALSE(details.controller->expanded());
    EXPECT_TRUE(details.model.selected().isEmpty());
}

TEST(MeetingDetailController, WithoutTheBubbleOfTheSameMeetingTheDetailsStillRise)
{
    // No bubble at all, and a bubble over another meeting.
    for (const std::optional<QString>& hovered : {std::optional<QString>(), std::optional<QString>("standup")}) {
        SCOPED_TRACE(hovered.value_or("no bubble").toStdString());
        BubbleDetails details;
        if (hovered) {
            ASSERT_TRUE(details.hoverOver(*hovered).has_value());
        }
        details.model.activation().select({"review"});
        const QRect target = *details.controller->lastRequestedFrame();
        ASSERT_TRUE(details.panel().isVisible());
        // The start of the ordinary rise, which tells it from a growth: that would begin on the
        // bubble's window.
        EXPECT_EQ(details.panel().geometry(), target.translated(0, 6)) << "6 below its place";
        EXPECT_DOUBLE_EQ(details.panel().windowOpacity(), 0);
        details.now = 0.3;
        waitUntil([&] { return !details.controller->transitions().isAnimating(); }, 2000);
        EXPECT_EQ(details.panel().geometry(), target);
        EXPECT_DOUBLE_EQ(details.panel().windowOpacity(), 1);
    }
}

TEST(MeetingDetailController, ClosingShrinksThePanelIntoTheMeetingsBlock)
{
    Details details;
    details.reduceMotion = false;
    details.model.activation().select({"review"});
    // Ends the opening first, so that the close starts from the settled panel.
    details.controller->transitions().advance(1);
    const QRect block = details.block("review");
    details.controller->dismiss();
    // Just short of the end, where the panel is still shown and its geometry can be read; at 1 it
    // is hidden.
    details.controller->transitions().advance(0.999);
    const QRect spot = details.panel().geometry();
    EXPECT_NEAR(spot.center().x(), block.center().x(), 2);
    EXPECT_NEAR(spot.center().y(), block.center().y(), 2);
    // Upper limits and not exact sizes, because a thousandth of the way is still to go and the
    // frame is rounded to whole pixels.
    EXPECT_LE(spot.width(), 26);
    EXPECT_LE(spot.height(), 14);
    details.controller->transitions().advance(1);
    EXPECT_FALSE(details.panel().isVisible());
}

TEST(MeetingDetailController, ClicksOnTheDetailsTheWidgetTheSettingsOrAMenuKeepThem)
{
    Details details;
    details.model.activation().select({"review"});
    ASSERT_TRUE(details.clicks->running());
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget settings;
    // The object name tells the settings window from the other plain window below, which has none
    // and whose click closes the details.
    settings.setObjectName(QStringLiteral("pellmoor-settings"));
    // The three windows stand side by side along the top, at 0 to 150, 160 to 260 and 270 to 370
    // from the left, so each point pressed below belongs to one of them.
    settings.setGeometry(visible.x(), visible.y(), 150, 150);
    settings.show();
    QWidget other;
    other.setGeometry(visible.x() + 270, visible.y(), 100, 100);
    other.show();
    QWidget menu(nullptr, Qt::Popup);
    menu.setGeometry(visible.x() + 160, visible.y(), 100, 100);
    menu.show();

    for (const QPoint point : {details.panel().geometry().center(), details.widget.panel().geometry().center(),
             settings.geometry().center(), menu.geometry().center()}) {
        // Reports a press at this place to the controller, as a raw press would be. No mouse event
        // goes to the window itself, so only the place decides.
        details.clicks->press(point);
        EXPECT_TRUE(details.panel().isVisible()) << point.x() << "," << point.y();
    }
    menu.hide();

    // Another of the program's windows closes them, as any other place does.
    details.clicks->press(other.geometry().center());
    EXPECT_FALSE(details.panel().isVisible());
    EXPECT_TRUE(details.model.selected().isEmpty());

    details.model.activation().select({"review"});
    details.clicks->press(QPoint(visible.center().x(), visible.bottom() - 1));
    EXPECT_FALSE(details.panel().isVisible());
}

TEST(MeetingDetailController, TheMeetingDetailsViewIsHostedAndThePanelFollowsItsHeight)
{
    Details details(true, true);
    details.model.activation().select({"review"});
    MeetingDetailPanel& panel = details.panel();
    auto* view = qobject_cast<MeetingPopoverView*>(panel.content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->event().id, "review");
    EXPECT_EQ(view->contentWidth(), 480 - 2 * MeetingDetailPanel::contentMargin);
    const QRect before = panel.geometry();
    // The panel does not get lower than 180: details that needed 150 would still get 180, while
    // 300 would stay 300.
    EXPECT_EQ(before.height(), std::max(MeetingDetailPanel::heightFor(view->preferredHeight()), 180));

    // The whole description makes the details taller; the panel grows upward.
    view->setDescriptionExpanded(true);
    waitUntil([&] { return panel.geometry() != before; }, 2000);
    // Fetched again, since the controller may have built new content for the change; the earlier
    // pointer is not relied on.
    view = qobject_cast<MeetingPopoverView*>(panel.content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(panel.geometry().height(), std::max(MeetingDetailPanel::heightFor(view->preferredHeight()), 180));
    EXPECT_GT(panel.geometry().height(), before.height());
    // With the bottom left corner unmoved and the height greater, the top is what moved. The panel
    // thus stays 2 above the widget.
    EXPECT_EQ(panel.geometry().bottomLeft(), before.bottomLeft());

    // Escape closes the view's sheet of all details first.
    view->showAllDetails();
    ASSERT_TRUE(view->allDetailsShown());
    details.pressEscape();
    EXPECT_FALSE(view->allDetailsShown());
    EXPECT_TRUE(panel.isVisible());

    // A selection no meeting answers to leaves the panel empty.
    details.model.activation().select({"gone"});
    EXPECT_EQ(panel.content(), nullptr);
}

TEST(MeetingDetailController, WithoutRawPressesLosingTheFocusClosesTheDetails)
{
    Details details(false);
    details.model.activation().select({"review"});
    MeetingDetailPanel& panel = details.panel();
    // The double refuses to watch, so the tests that press clicks do not apply here; the change of
    // the focus window is the only sign.
    EXPECT_FALSE(details.controller->watchingPresses());
    // The panel has to hold the focus before it can lose it, so the test waits for that and then
    // asserts it.
    waitUntil([&] { return QGuiApplication::focusWindow() == panel.windowHandle(); }, 2000);
    ASSERT_EQ(QGuiApplication::focusWindow(), panel.windowHandle()) << "opened active";

    // A sheet of the details taking the focus keeps them.
    QDialog sheet(&panel);
    // The sheet has the panel as its parent, which marks it as part of the details. The window
    // shown further down has no parent.
    sheet.show();
    sheet.activateWindow();
    waitUntil([&] { return QGuiApplication::focusWindow() == sheet.windowHandle(); }, 2000);
    EXPECT_TRUE(panel.isVisible());
    sheet.hide();

    QWidget other;
    other.show();
    other.activateWindow();
    waitUntil([&] { return !panel.isVisible(); }, 2000);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(details.model.selected().isEmpty());
}

TEST(MeetingDetailController, GrowingContentGrowsThePanelUpwardAndAnotherMeetingRecentresIt)
{
    Details details;
    details.model.activation().select({"review"});
    const QRect before = details.panel().geometry();
    details.content->setHeight(400);
    // The new height arrives with a posted layout request, so some events have to be handled
    // first.
    waitFor(20);
    const QRect grown = details.panel().geometry();
    EXPECT_EQ(grown.height(), MeetingDetailPanel::heightFor(400));
    EXPECT_EQ(grown.bottomLeft(), before.bottomLeft());

    // A pass with nothing changed applies nothing.
    const int applied = details.controller->layoutApplications();
    // The counter rises when a frame is applied, so an equal count shows that an unchanged pass
    // stops before it touches the window. Otherwise each pass could lead to the next.
    details.controller->updateLayout(false, true);
    EXPECT_EQ(details.controller->layoutApplications(), applied);

    // Moving the widget takes the details along.
    details.widget.panel().move(details.widget.panel().pos() - QPoint(100, 50));
    // The gap of 2 once more, written with inclusive edges. It is checked without handling events
    // in between, so the details move within the widget's own move.
    EXPECT_EQ(details.panel().geometry().bottom() + 1, details.widget.panel().geometry().top() - 2);
}

TEST(MeetingDetailController, TheControllerLendsItsPanelToThePrepPanelAndTakesItBack)
{
    Details details;
    // There is nothing to lend while no details show, so the result is null and the panel is not
    // marked as lent.
    EXPECT_FALSE(details.controller->beginPrepPresentation()) << "no details shown";
    EXPECT_FALSE(details.controller->morphEventID());

    details.model.activation().select({"review"});
    EXPECT_EQ(details.controller->morphEventID(), "review");
    EXPECT_EQ(details.controller->morphFrame(), details.panel().geometry());

    // The borrower gets the content widget itself, not a copy. The details' own window is hidden
    // meanwhile, so the meeting does not show twice.
    QWidget* lent = details.controller->beginPrepPresentation();
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(lent, details.panel().content());
    EXPECT_FALSE(details.panel().isVisible());
    EXPECT_FALSE(details.controller->beginPrepPresentation()) << "lent already";
    // Neither call may touch the lent panel. The selection also stays, as the meeting is still the
    // one being prepared.
    details.controller->dismiss();
    details.controller->present(true);
    EXPECT_FALSE(details.panel().isVisible()) << "nothing happens while lent";
    EXPECT_EQ(details.model.selected(), QStringList{"review"});

    // Wherever the borrower put the content, it comes back into the panel's layout.
    QWidget elsewhere;
    // Changing the parent takes the widget out of the panel's layout. It must come back before the
    // borrower is destroyed, since a parent deletes its children.
    lent->setParent(&elsewhere);
    details.controller->endPrepPresentation();
    EXPECT_FALSE(details.controller->presentingPrep());
    EXPECT_FALSE(details.controller->expanded());
    EXPECT_TRUE(details.model.selected().isEmpty());
    EXPECT_FALSE(details.panel().isVisible());
    EXPECT_EQ(lent->parentWidget(), &details.panel());
    // indexOf() gives -1 for a widget that is not in the layout. Having the right parent alone
    // would leave the content without a size.
    EXPECT_GE(details.panel().layout()->indexOf(lent), 0);
}

TEST(MeetingDetailController, ThePrepPanelGrowsOutOfTheDetailsAndGivesThemBack)
{
    Details details;
    QTemporaryDir folder;
    // The preferences lie in the temporary folder, so the test neither reads nor changes those of
    // the user. The folder is declared first and therefore outlives the controller that uses it.
    PrepWindowController prep(details.model, details.widget,
        PrepWindowController::Options{.preferences = PreferenceDomain(folder.filePath("preferences.json")),
            .reduceMotion = [] { return true; }});
    details.model.activation().select({"review"});
    const QRect frame = details.panel().geometry();
    // Set before the morph, so that the prep panel already has its meeting when it takes the
    // details' place.
    details.model.preparationState().setPrepEvent(details.model.eligibleEvents().front());

    // Borrows the details' content through beginPrepPresentation(), which is why presentingPrep()
    // is true afterwards and the details' window hidden.
    prep.morph(*details.controller);
    EXPECT_TRUE(prep.shared());
    EXPECT_TRUE(details.controller->presentingPrep());
    EXPECT_FALSE(details.panel().isVisible());
    EXPECT_EQ(prep.panel().geometry().center().x(), frame.center().x());
    details.clicks->press(QPoint(0, 0));
    EXPECT_TRUE(details.controller->presentingPrep()) << "no click closes lent details";

    // Closing the prep panel gives the details back, closed, and ends the
    // selection.
    prep.close();
    EXPECT_FALSE(prep.shared());
    EXPECT_FALSE(details.controller->presentingPrep());
    EXPECT_FALSE(details.panel().isVisible());
    EXPECT_TRUE(details.model.selected().isEmpty());

    // The details open again with their content.
    details.model.activation().select({"review"});
    ASSERT_TRUE(details.panel().isVisible());
    ASSERT_NE(details.panel().content(), nullptr);
    // Content that came back hidden or without a size would leave the reopened panel blank,
    // although the panel itself showed.
    EXPECT_TRUE(details.panel().content()->isVisible());
    EXPECT_GT(details.panel().content()->height(), 0);
    prep.stop();
}

TEST(MeetingDetailController, StoppingHidesTheDetailsEndsTheSelectionAndIgnoresLaterRequests)
{
    Details details;
    details.model.activation().select({"review"});
    // The destructor of the fixture calls stop() again, so a second call has to be harmless as
    // well.
    details.controller->stop();
    EXPECT_FALSE(details.panel().isVisible());
    EXPECT_TRUE(details.model.selected().isEmpty());
    EXPECT_FALSE(details.clicks->running());
    details.controller->present(true);
    EXPECT_FALSE(details.panel().isVisible());
}

TEST(MeetingDetailController, ClosedDetailsGiveTheirWindowBackAndReopenWhereTheyWere)
{
    Details details;
    details.model.activation().select({"review"});
    turn();
    MeetingDetailPanel& panel = details.panel();
    ASSERT_TRUE(panel.isVisible());
    const QRect frame = panel.geometry();

    details.pressEscape();
    ASSERT_FALSE(panel.isVisible());
    // The handle becomes null when the native window is given up, which happens a while after the
    // hide. The limit is that delay with two seconds added for a slow machine.
    waitUntil([&] { return panel.windowHandle() == nullptr; }, int(HiddenWindowRelease::delay.count()) + 2000);
    EXPECT_EQ(panel.windowHandle(), nullptr) << "a closed panel keeps its backing store";

    details.model.activation().select({"review"});
    // A new native window is made for the reopened panel, which is transparent until its first
    // paint; the opacity below would otherwise be read too early.
    waitUntil([&] { return !details.controller->transitions().awaitingFirstPaint(); }, 2000);
    ASSERT_TRUE(panel.isVisible());
    ASSERT_NE(panel.windowHandle(), nullptr);
    EXPECT_EQ(panel.geometry(), frame);
    EXPECT_EQ(panel.windowOpacity(), 1.0);
}

// ---- On the X server -------------------------------------------------------------------------

namespace {

void xdotool(const QStringList& arguments)
{
    const ProcessResult result = runProcess(QStringLiteral("xdotool"), arguments);
    // A failed assertion leaves this helper alone and the calling test goes on, though it is
    // marked as failed.
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
}

void clickAt(QPoint point)
{
    // With --sync, xdotool waits until the pointer has arrived. The short wait after it lets this
    // process handle the move, since the window under the pointer may be its own; the click comes
    // after that.
    xdotool({"mousemove", "--sync", QString::number(point.x()), QString::number(point.y())});
    waitFor(50);
    xdotool({"click", "1"});
}

bool displayTaken(int number)
{
    const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(number);
    QFile file(lock);
    // Without a readable lock file, the server's socket decides whether the number is in use.
    if (!file.open(QIODevice::ReadOnly))
        return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
    // The lock file holds the server's process id padded with blanks, so a file with "      4242"
    // gives 4242. Text that is no number gives 0.
    const qint64 pid = QString::fromLatin1(file.readAll()).trimmed().toLongLong();
    // Signal 0 sends nothing and only asks whether the process exists, so a lock left by a server
    // that has ended counts as free. The check for a positive number is needed because kill()
    // takes 0 for the caller's own process group.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// An X server of the test's own, so that moving its pointer disturbs no
// other test; 1280 × 800 with a 100 px bottom panel.
class PrivateXServer {
public:
    PrivateXServer()
    {
        // Tries the numbers 140 to 199 and ends at the first server that answers. When none does,
        // display() stays empty, and the caller has to check that.
        for (int n = 140; n < 200 && m_display.isEmpty(); ++n) {
            if (displayTaken(n))
                continue;
            const QString name = QStringLiteral(":%1").arg(n);
            // With -noreset the server keeps its state when its last client leaves. Otherwise the
            // work area set below would be lost as soon as xprop, the only client so far, had
            // ended.
            m_server.start(QStringLiteral("Xvfb"), {name, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
            // A program that cannot be started will not start under another number either, so the
            // search ends here.
            if (!m_server.waitForStarted(3000))
                return;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("DISPLAY", name);
            // A started server does not accept clients at once, so it is asked up to fifty times
            // with 100 ms in between. The loop also ends when the server exits, as it does when
            // another process took the number after the check.
            for (int attempt = 0; attempt < 50 && m_server.state() == QProcess::Running; ++attempt) {
                if (runProcess("xprop", {"-root"}, {}, environment, 2000).exitCode == 0) {
                    m_display = name;
                    break;
                }
                waitFor(100);
            }
            if (m_display.isEmpty()) {
                // The same QProcess serves for the next number, so this server has to be gone
                // before the loop goes on.
                m_server.kill();
                m_server.waitForFinished(2000);
                continue;
            }
            // A window manager normally sets this property, and none runs here. The area of 700
            // rows out of 800 leaves the bottom 100 to a panel, and Qt's available geometry
            // follows it.
            runProcess("xprop", {"-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", "0, 0, 1280, 700"}, {},
                environment);
        }
    }

    ~PrivateXServer()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        // Asked to end first, so that the server can remove its lock file and socket; it is killed
        // only after three seconds.
        m_server.terminate();
        if (!m_server.waitForFinished(3000))
            m_server.kill();
        m_server.waitForFinished(2000);
    }

    const QString& display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

// Runs one test of this program again as a child on Qt's xcb platform, on
// a private X server.
void runOnTheXServer(const char* test)
{
    // A skip or a failed assertion here leaves this function only. The tests therefore return its
    // result at once, so that the parent process runs nothing of the test's own body.
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
        PELLMOOR_SKIP() << "Xvfb and xdotool are needed";
    PrivateXServer server;
    ASSERT_FALSE(server.display().isEmpty()) << "no X server could be started";

    // Qt joins the accessibility bus only once it runs; start it first.
    runProcess("dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
    // A changed copy for the child; the environment of this process stays as it is for the tests
    // that follow.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", server.display());
    environment.insert("PELLMOOR_TEST_PLATFORM", "xcb");
    // Tells the child that it is the child. Without it the same test would start yet another
    // process and X server instead of running its body.
    environment.insert("PELLMOOR_X11_CHILD", "1");
    environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    // With the Wayland display gone from the environment, the private X server is the only display
    // the child can find.
    environment.remove("WAYLAND_DISPLAY");
    // libxkbcommon-x11 hands strndup a length past the string's end, which
    // strict string checks take for an overflow.
    if (environment.contains("ASAN_OPTIONS")) {
        environment.insert("ASAN_OPTIONS",
            environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    }
    const ProcessResult child = runProcess(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=MeetingDetailController.") + QLatin1String(test)}, {}, environment, 90000);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0) << child.standardOutput.toStdString() << child.standardError.toStdString();
    // The exit code is not enough: a filter that matches no test, or a test that is skipped, also
    // ends with 0. The summary then counts 0 tests as passed, and this check fails.
    EXPECT_TRUE(child.standardOutput.contains("[  PASSED  ] 1 test")) << child.standardOutput.toStdString();
}

// Details on the X server, with the real click watcher and no animation;
// their content a plain block unless the real details are asked for.
struct XDetails {
    // Declared in this order for the same reason as in Details: the controller is destroyed before
    // the widget and the model it refers to.
    TimelineModel fixture;
    AppModel& model = *fixture.model;
    WidgetWindowController widget{model};
    std::unique_ptr<MeetingDetailController> controller;

    explicit XDetails(Event event = TimelineModel::meeting("review", "Design review", 30, 90), bool realContent = false)
        : fixture({std::move(event)})
    {
        // The click watcher, the compositing and the clock are left at their defaults, so these
        // tests go through the ways the program itself uses.
        MeetingDetailController::Options options;
        if (!realContent)
            options.content = [](AppModel&, const QStringList&, int, const QSize&) { return std::make_unique<SizedContent>(240); };
        options.reduceMotion = [] { return true; };
        controller = std::make_unique<MeetingDetailController>(model, widget, std::move(options));
        model.windowHooks().openDetails = [this] { controller->present(true); };
        model.windowHooks().dismissDetails = [this] { controller->dismiss(); };
        widget.show();
        // An X server maps a window some time after show(), so a click given earlier could fall on
        // nothing.
        waitUntil([this] { return exposed(widget.panel()); });
        turn();
    }

    ~XDetails()
    {
        model.windowHooks().openDetails = nullptr;
        model.windowHooks().dismissDetails = nullptr;
        // The hooks are cleared first, then the controller stops while the widget it is placed by
        // still runs; the widget stops last.
        controller->stop();
        widget.stop();
    }

    QRect block()
    {
        for (const auto& item : widget.canvas().scene().items) {
            // These tests have a single meeting, so its block is the first one found and needs no
            // id.
            if (item.kind == TimelineScene::ItemKind::meeting)
                return QRect(widget.canvas().mapToGlobal(item.rect.topLeft().toPoint()), item.rect.size().toSize());
        }
        return {};
    }
};

// Opens the details with a click on the meeting. A click that reached the
// strip before it took input is given again; on a loaded machine the
// keyboard reaches the details a while after they show.
void openWithClick(XDetails& details)
{
    MeetingDetailPanel& panel = details.controller->panel();
    // Whether the panel shows is checked before each click, so one that worked is not followed by
    // another. After three tries the function returns anyway, and the caller's assertion reports
    // it.
    for (int attempt = 0; attempt < 3 && !exposed(panel); ++attempt) {
        clickAt(details.block().center());
        waitUntil([&] { return exposed(panel); });
    }
    waitUntil([&] { return panel.isActiveWindow(); }, 20000);
}

} // namespace

TEST(MeetingDetailController, OnTheXServerAClickOnAMeetingOpensTheDetailsAndAClickElsewhereClosesThem)
{
    if (!qEnvironmentVariableIsSet("PELLMOOR_X11_CHILD"))
        return runOnTheXServer("OnTheXServerAClickOnAMeetingOpensTheDetailsAndAClickElsewhereClosesThem");
    // On another platform the clicks of xdotool would not reach the windows, and the test would
    // fail for reasons that are hard to see.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    XDetails details;
    ASSERT_TRUE(exposed(details.widget.panel()));
    MeetingDetailPanel& panel = details.controller->panel();

    // A click on the meeting opens its details next to its block.
    const QRect block = details.block();
    ASSERT_FALSE(block.isEmpty());
    clickAt(block.center());
    waitUntil([&] { return exposed(panel); });
    ASSERT_TRUE(panel.isVisible());
    EXPECT_EQ(details.model.selected(), QStringList{"review"});
    const QRect frame = panel.geometry();
    const QRect widget = details.widget.panel().geometry();
    EXPECT_EQ(frame.y() + frame.height(), widget.y() - 2) << "2 above the widget";
    // The middle of a QRect is rounded down, so frames of odd and even width can differ by 1
    // although they are centred.
    EXPECT_LE(std::abs(frame.center().x() - block.center().x()), 1)
        << "over the block unless the display's edge is near: " << frame.x() << " " << block.x();
    // Needed for what follows: without raw presses, the details could still close by losing the
    // focus, and the click outside would prove nothing about the watcher.
    ASSERT_TRUE(details.controller->watchingPresses()) << "XInput 2 raw presses";

    // A click inside keeps them.
    clickAt(frame.center());
    // Nothing is expected to happen, so the full time is spent; waitUntil() would have no
    // condition to wait for.
    waitFor(300);
    EXPECT_TRUE(panel.isVisible());

    // A click anywhere else closes them and ends the selection.
    clickAt(QPoint(100, 100));
    waitUntil([&] { return !panel.isVisible(); });
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(details.model.selected().isEmpty());
}

TEST(MeetingDetailController, OnTheXServerEscapeClosesTheDetails)
{
    if (!qEnvironmentVariableIsSet("PELLMOOR_X11_CHILD"))
        return runOnTheXServer("OnTheXServerEscapeClosesTheDetails");
    XDetails details;
    MeetingDetailPanel& panel = details.controller->panel();
    openWithClick(details);
    ASSERT_TRUE(panel.isActiveWindow()) << "opened by a click, the details take the keyboard";
    xdotool({"key", "Escape"});
    waitUntil([&] { return !panel.isVisible(); });
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(details.model.selected().isEmpty());
}

TEST(MeetingDetailController, OnTheXServerTabMovesAVisibleRingThroughTheDetails)
{
    if (!qEnvironmentVariableIsSet("PELLMOOR_X11_CHILD"))
        return runOnTheXServer("OnTheXServerTabMovesAVisibleRingThroughTheDetails");
    Event review = TimelineModel::meeting("review", "Design review", 30, 90);
    // The description and the link bring up two of the controls that are looked for among the
    // stops at the end.
    review.detail = QStringLiteral("Agenda: the launch plan, its owners and the dates.");
    review.links = {*WebLink::parse(QStringLiteral("https://zoom.us/j/123456789"))};
    XDetails details(review, true);
    MeetingDetailPanel& panel = details.controller->panel();
    openWithClick(details);
    ASSERT_TRUE(panel.isActiveWindow());

    // What the display shows around a control.
    const auto onScreen = [](const QWidget& control) {
        const QRect frame(control.mapToGlobal(QPoint(0, 0)), control.size());
        // Grabs the display and not the widget, so a ring that is covered or cut off by something
        // else counts as missing.
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .toImage();
    };
    // Round the whole cycle: every stop shows the ring, and only the one.
    QStringList stops;
    // Guarded pointers here and below, because the details may replace a control while the focus
    // moves on; a deleted one then reads as null and not as a dangling address.
    QPointer<QWidget> first;
    // The cycle normally ends at the break below. Twelve steps are the bound in case the focus
    // never comes back to the first control.
    for (int step = 0; step < 12; ++step) {
        const QPointer<QWidget> previous = QApplication::focusWidget();
        xdotool({"key", "Tab"});
        waitUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget() != previous; });
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        ASSERT_NE(focused, previous.data());
        // Tab has to stay inside the details and must not carry the focus into another window.
        ASSERT_EQ(focused->window(), &panel);
        // Back at the start, the round is complete. The first control was checked already and is
        // not added twice.
        if (focused == first)
            break;
        if (!first)
            first = focused;
        stops << (focused->objectName().isEmpty() ? QString::fromLatin1(focused->metaObject()->className())
                                                  : focused->objectName());
        // Gives the ring time to be painted and to reach the display before it is grabbed.
        waitFor(100);
        EXPECT_GT(ringShare(onScreen(*focused), focused->size()), 0.8) << focused->objectName().toStdString();
        // Null in the first step when nothing had the focus yet, or when the control has been
        // deleted since.
        if (previous) {
            EXPECT_LT(ringShare(onScreen(*previous), previous->size()), 0.1) << previous->objectName().toStdString();
        }
    }
    // Only these four are asked for, in no given order, so further stops do not fail the test.
    for (const char* control : {"meetingDetailsClose", "meetingDetailsJoin", "meetingDetailsDescriptionText",
             "meetingDetailsOverflow"})
        EXPECT_TRUE(stops.contains(QString::fromLatin1(control))) << stops.join(", ").toStdString();
}

TEST(MeetingDetailController, OnTheXServerPreparationGrowsOutOfTheDetailsIntoThePrepPanel)
{
    if (!qEnvironmentVariableIsSet("PELLMOOR_X11_CHILD"))
        return runOnTheXServer("OnTheXServerPreparationGrowsOutOfTheDetailsIntoThePrepPanel");
    XDetails details;
    MeetingDetailPanel& card = details.controller->panel();
    clickAt(details.block().center());
    waitUntil([&] { return exposed(card); });
    ASSERT_TRUE(card.isVisible());
    const QRect start = card.geometry();
    QTemporaryDir folder;
    PrepWindowController prep(details.model, details.widget,
        PrepWindowController::Options{.preferences = PreferenceDomain(folder.filePath("preferences.json")),
            .reduceMotion = [] { return false; }});
    // Lets the model's request to dismiss the preparation reach this controller. The hook captures
    // a local variable, so it is cleared at the end of the test, before that variable goes.
    details.model.windowHooks().dismissPrep = [&] { prep.close(); };
    details.model.preparationState().setPrepEvent(details.model.eligibleEvents().front());

    // One window grows from the card while the details fade out and the prep content in.
    prep.morph(*details.controller);
    PrepPanel& panel = prep.panel();
    auto* surface = qobject_cast<MeetingPrepMorphSurface*>(panel.content());
    ASSERT_NE(surface, nullptr);
    // The growth starts exactly on the details' frame; any difference would be seen as a jump when
    // one window replaces the other.
    EXPECT_EQ(panel.geometry(), start);
    std::vector<QRect> frames;
    std::vector<std::pair<double, double>> alphas;
    const auto busy = [&] { return details.model.preparationState().presentation().busy(); };
    // Records each distinct frame while the growth runs, looking about every 5 ms. The limit of
    // 500 bounds the list, and the assertion after the loop tells an ended growth from one cut
    // short.
    while (busy() && frames.size() < 500) {
        EXPECT_FALSE(card.isVisible()) << "the details' window stays hidden";
        if (frames.empty() || frames.back() != panel.geometry())
            frames.push_back(panel.geometry());
        // The morph surface is the panel's content only while it grows; in the last turn the prep
        // content may already have taken its place.
        if (const auto* morphing = qobject_cast<MeetingPrepMorphSurface*>(panel.content()))
            alphas.emplace_back(morphing->outgoingAlpha(), morphing->incomingAlpha());
        waitFor(5);
    }
    ASSERT_FALSE(busy());
    EXPECT_GE(frames.size(), 4u) << "frames in between, not a jump";
    // Begins at 1, since each frame is compared with the one before it. Equal heights are allowed
    // because the width or the place may change alone.
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_GE(frames[i].height(), frames[i - 1].height());
    // The details fade out fully before the prep content starts to fade in, so at every moment
    // looked at one of the two is at 0.
    for (const auto& [outgoing, incoming] : alphas)
        EXPECT_TRUE(outgoing == 0 || incoming == 0) << "never both at once";

    // At its size, centred on the card as far as the work area allows; then Escape closes it.
    const BottomLeftSpace space(currentDisplays());
    const Rect visible = space.toBottomLeft(QGuiApplication::primaryScreen()->availableGeometry());
    const Rect target = PrepPanelGeometry::morphTarget(space.toBottomLeft(start),
        PrepPanelGeometry::expandedSize(std::nullopt, visible), visible);
    waitUntil([&] { return exposed(panel) && panel.isActiveWindow(); }, 20000);
    EXPECT_EQ(panel.geometry(), space.toTopLeft(target));
    EXPECT_EQ(panel.size(), QSize(520, 652));
    EXPECT_EQ(qobject_cast<MeetingPrepMorphSurface*>(panel.content()), nullptr);
    ASSERT_TRUE(panel.isActiveWindow());
    xdotool({"key", "Escape"});
    waitUntil([&] { return !panel.isVisible(); });
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(details.controller->presentingPrep());
    EXPECT_TRUE(details.model.selected().isEmpty());
    details.model.windowHooks().dismissPrep = nullptr;
    prep.stop();
}

namespace {

// Listens on the accessibility bus the way a running screen reader does,
// with its view of the application's windows taken before the details
// show, and prints what it hears of this process's windows.
const char* const listenForWindows = R"(
import sys, pyatspi
from gi.repository import GLib
pid = int(sys.argv[1])
def heard(event):
    try:
        source = event.source
        if source is None or source.get_process_id() != pid:
            return
        names = [source.name or ""]
        if event.any_data is not None and hasattr(event.any_data, "name"):
            names.append(event.any_data.name or "")
        print(event.type, "|", " | ".join(names), flush=True)
        # The application's list of windows grew by the details: what a
        # reader's cache of the tree needs to hear.
        if event.type.startswith("object:children-changed:add") and names[-1] == "Meeting details":
            pyatspi.Registry.stop()
    except Exception as error:
        print("error", error, flush=True)
pyatspi.Registry.registerEventListener(heard, "object:children-changed", "window:create", "object:state-changed:showing")
GLib.timeout_add(1000, lambda: print("ready", flush=True) and False)
GLib.timeout_add(8000, lambda: pyatspi.Registry.stop() or False)
pyatspi.Registry.start()
)";

} // namespace

TEST(MeetingDetailController, OnTheXServerScreenReadersHearOfTheDetailsWhenTheyShow)
{
    if (!qEnvironmentVariableIsSet("PELLMOOR_X11_CHILD"))
        return runOnTheXServer("OnTheXServerScreenReadersHearOfTheDetailsWhenTheyShow");
    XDetails details;
    QProcess listener;
    // The script gets this process's id and drops the events of all other programs on the bus. It
    // runs in a process of its own with its own event loop.
    listener.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), QString::fromLatin1(listenForWindows), QString::number(QCoreApplication::applicationPid())});
    ASSERT_TRUE(listener.waitForStarted(5000));
    QByteArray heard;
    waitUntil([&] {
        // Each read takes what is there so far, so the pieces are added up; a word can arrive
        // split over two reads. An early exit of the script also ends the wait, and the assertion
        // then shows its error output.
        heard += listener.readAllStandardOutput();
        return heard.contains("ready") || listener.state() == QProcess::NotRunning;
    }, 20000);
    ASSERT_TRUE(heard.contains("ready")) << heard.toStdString() << listener.readAllStandardError().toStdString();

    // Selected only after the listener has said that it is ready, so the details' announcement
    // cannot come before anyone listens.
    details.model.activation().select({"review"});
    waitUntil([&] {
        heard += listener.readAllStandardOutput();
        // The script ends by itself when it hears of the details, or after 8 seconds. The limit of
        // 30 is there for a script that hangs.
        return listener.state() == QProcess::NotRunning;
    }, 30000);
    // Output written just before the exit may not have been read in the loop yet.
    heard += listener.readAllStandardOutput();
    // Qt's own notice says only that a window shows; the application's
    // window list growing is the details' announcement.
    EXPECT_TRUE(QRegularExpression(R"(object:children-changed:add \| [^|\n]* \| Meeting details)")
                    .match(QString::fromUtf8(heard))
                    .hasMatch())
        << heard.toStdString() << listener.readAllStandardError().toStdString();
    if (listener.state() != QProcess::NotRunning) {
        // Still running after the limit, so it is ended here and waited for, before the QProcess
        // object is destroyed.
        listener.kill();
        listener.waitForFinished(2000);
    }
}

namespace {

// Runs this test again as a child on a private X server that openbox manages
// and picom composites, as a desktop user has it.
void runOnTheManagedXServer(const char* test)
{
    ManagedXServer desktop;
    if (desktop.missing())
        PELLMOOR_SKIP() << *desktop.missing();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", desktop.display());
    environment.insert("PELLMOOR_TEST_PLATFORM", "xcb");
    environment.insert("PELLMOOR_X11_CHILD", "1");
    environment.remove("WAYLAND_DISPLAY");
    if (environment.contains("ASAN_OPTIONS")) {
        environment.insert("ASAN_OPTIONS",
            environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    }
    const ProcessResult child = runProcess(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=MeetingDetailController.") + QLatin1String(test)}, {}, environment, 120000);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0) << child.standardOutput.toStdString() << child.standardError.toStdString();
    EXPECT_TRUE(child.standardOutput.contains("[  PASSED  ] 1 test")) << child.standardOutput.toStdString();
}

// Reads what the screen shows in `area` (the compositor's output) as fast
// as the X server answers, on a connection of its own, until it ends; counts
// the readings in which most of the area's outer 8-pixel ring is black: a
// window shown as a solid square there, its clear pixels unblended.
class BlackSquareWatch {
public:
    explicit BlackSquareWatch(QRect area)
        : m_thread([this, area] { watch(area); })
    {
    }
    ~BlackSquareWatch() { stop(); }

    int stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_black;
    }
    int readings() const { return m_readings; }

private:
    void watch(QRect area)
    {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        while (!m_stop) {
            xcb_get_image_reply_t* image = xcb_get_image_reply(c,
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()), int16_t(area.y()),
                    uint16_t(area.width()), uint16_t(area.height()), ~0u),
                nullptr);
            if (!image)
                continue;
            ++m_readings;
            if (xcb_get_image_data_length(image) >= area.width() * area.height() * 4 && ringMostlyBlack(image, area.size()))
                ++m_black;
            std::free(image);
        }
        xcb_disconnect(c);
    }

    static bool ringMostlyBlack(xcb_get_image_reply_t* image, QSize size)
    {
        const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
        int ring = 0;
        int black = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                if (x >= 8 && x < size.width() - 8 && y >= 8 && y < size.height() - 8)
                    continue;
                ++ring;
                const uint32_t p = pixels[y * size.width() + x];
                if (((p >> 16) & 0xff) < 8 && ((p >> 8) & 0xff) < 8 && (p & 0xff) < 8)
                    ++black;
            }
        }
        return ring > 0 && black * 2 > ring;
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_black{0};
    std::atomic<int> m_readings{0};
    std::thread m_thread;
};

} // namespace

// Under openbox and picom, the details grow out of the bubble a pointer
// opened over the meeting, a real click on it; nothing shows as a black
// square where the bubble was. Before, the bubble went while opaque and
// picom showed a square of its size for a frame in about one opening of
// four. A fresh native window each round, as a user meets it.
TEST(MeetingDetailController, OnTheXServerUnderAWindowManagerNoSquareShowsWhereTheBubbleWasAsTheDetailsGrowOutOfIt)
{
    if (!qEnvironmentVariableIsSet("PELLMOOR_X11_CHILD"))
        return runOnTheManagedXServer("OnTheXServerUnderAWindowManagerNoSquareShowsWhereTheBubbleWasAsTheDetailsGrowOutOfIt");
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TimelineModel fixture({TimelineModel::meeting("review", "Design review", 30, 90)});
    AppModel& model = *fixture.model;
    WidgetWindowController widget{model};
    MeetingDetailController::Options options;
    options.content = [](AppModel&, const QStringList&, int, const QSize&) { return std::make_unique<SizedContent>(240); };
    options.reduceMotion = [] { return false; };
    MeetingDetailController controller(model, widget, std::move(options));
    controller.growOutOfWidgetBubble();
    model.windowHooks().openDetails = [&] { controller.present(true); };
    model.windowHooks().dismissDetails = [&] { controller.dismiss(); };
    widget.show();
    waitUntil([&] { return exposed(widget.panel()); });
    QRect block;
    for (const auto& item : widget.canvas().scene().items) {
        if (item.kind == TimelineScene::ItemKind::meeting)
            block = QRect(widget.canvas().mapToGlobal(item.rect.topLeft().toPoint()), item.rect.size().toSize());
    }
    ASSERT_FALSE(block.isEmpty());

    int squares = 0;
    int grown = 0;
    for (int round = 0; round < 12; ++round) {
        // The pointer on the meeting: its bubble, settled.
        xdotool({"mousemove", "--sync", QString::number(block.center().x()), QString::number(block.center().y())});
        MeetingHoverPreviewController* bubble = widget.hoverPreview().bubble();
        waitUntil([&] {
            bubble = widget.hoverPreview().bubble();
            return bubble && bubble->visible() && !bubble->transitionDriver().isAnimating()
                && bubble->panel().windowOpacity() == 1.0;
        }, 5000);
        if (!bubble || !bubble->visible())
            continue;
        waitFor(200);
        const QRect area = bubble->panel().geometry();
        BlackSquareWatch watch(area);
        xdotool({"click", "1"});
        waitUntil([&] { return controller.panel().isVisible() && !controller.transitions().isAnimating() && !bubble->visible(); }, 5000);
        waitFor(100);
        squares += watch.stop();
        grown += controller.panel().isVisible() ? 1 : 0;
        // Closed and left alone past the release of its native window.
        xdotool({"mousemove", "--sync", "10", "10"});
        controller.dismiss();
        waitUntil([&] { return !controller.panel().isVisible(); }, 5000);
        waitFor(int(HiddenWindowRelease::delay.count()) + 300);
    }
    EXPECT_GE(grown, 8) << "the details grew out of the bubble in most rounds";
    EXPECT_EQ(squares, 0) << "readings with a black square where the bubble was";
    model.windowHooks().openDetails = nullptr;
    model.windowHooks().dismissDetails = nullptr;
    controller.stop();
    widget.stop();
}
