// The floating windows on an X server without a compositing manager: each is
// cut to its rounded outline, so the desktop shows at its corners instead of
// black, and the cut goes while a compositing manager runs.

#include "Windows/RoundedWindowShape.h"

#include "HoverViews/HoverGlassSurface.h"
#include "Windows/MeetingHoverPreviewController.h"
#include "TarnwickUnified/Platform/EventLoopWait.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"
#include "TestSupport/PrivateXServer.h"
#include "Windows/MeetingDetailPanel.h"
#include "Windows/PrepPanel.h"
#include "Windows/WidgetWindowController.h"
#include "Platform/X11Desktop.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include "TestSupport/WindowTests.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A colour no window of the program paints.
constexpr QRgb rootColour = 0x3A6EA5;

void paintRoot(QRgb colour)
{
    // ASSERT_NE needs a void function and leaves only this one, so after a failure here the
    // calling test would still go on.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // A QRgb may carry an alpha byte: 0xFF3A6EA5 becomes 0x3A6EA5, the form in which the screen's
    // pixels are compared later.
    const uint32_t pixel = colour & 0xFFFFFF; // the 24-bit TrueColor visual of Xvfb
    xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &pixel);
    // A new background pixel changes nothing on screen until an area is cleared. Zero for width
    // and height means "to the far edges", so this one call repaints the whole root window.
    xcb_clear_area(c, 0, root, 0, 0, 0, 0);
    // xcb queues requests on the client's side; unflushed, the repaint could still be waiting
    // there when the screen is read.
    xcb_flush(c);
}

// Window id 0 grabs the whole screen, root included, so a pixel cut out of a window reads as the
// desktop beneath it. The tests index the image directly with global coordinates.
QImage screenImage() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

// One sample point pair per entry. The windows are borrowed and must outlive the array, which is
// read again after the compositing manager starts and ends.
struct Shaped {
    const char* what;
    QWidget* window;
    QPoint clearCorner;  // global: just inside the square frame, outside the outline
    QPoint body;         // global: inside the outline
};

} // namespace

TEST(RoundedWindowShape, OnTheXServerTheWindowsAreCutToTheirOutlineWhileNothingComposites)
{
    if (!onPrivateXServer())
        return runOnPrivateXServer("RoundedWindowShape.OnTheXServerTheWindowsAreCutToTheirOutlineWhileNothingComposites");
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // The first half depends on this: a compositing manager already running would take the cuts
    // away, and the corner checks would fail for an unrelated reason.
    ASSERT_EQ(X11Desktop::compositingManagerRunning(), false);
    paintRoot(rootColour);

    TimelineModel fixture({TimelineModel::meeting("review", "Design review", 30, 90)});
    AppModel& model = *fixture.model;
    model.modifySettings([](Settings& s) { s.assistantEnabled = false; });
    WidgetWindowController widget(model);
    widget.show();

    MeetingDetailPanel details;
    details.setGeometry(40, 40, 320, 240);
    details.show();

    PrepPanel prep;
    // Starts at x 420, past the last column of the details panel at 359 (40 + 320 - 1), so neither
    // window covers the corners sampled on the other.
    prep.setFrame(QRect(420, 40, 300, 200));
    prep.show();

    MeetingHoverPreviewController bubble;
    bubble.reduceMotion = [] { return true; };
    const QRect anchor(1000, 500, 120, 40);
    bubble.show({TimelineModel::meeting("review", "Design review", 30, 90)}, model, anchor, QRect(0, 0, 1280, 700),
        anchor.top());

    QWidget& strip = widget.panel();
    ASSERT_TRUE(runEventsUntil([&] {
        return exposed(strip) && exposed(details) && exposed(prep) && exposed(bubble.panel());
    })) << "the four windows show";
    // Being exposed does not yet mean being painted; the loop runs a little longer so that the
    // screenshot holds the finished windows.
    runEventsFor(300);

    const QRect stripFrame = strip.geometry();
    // The bubble's body is smaller than its window. The sum of the window's global origin, the
    // surface's offset in it and the body's offset in the surface gives the body's corner in
    // global coordinates.
    const QPoint bubbleBody = bubble.panel().geometry().topLeft() + bubble.surface().pos()
        + bubble.surface().body().toRect().topLeft();
    // QRect's bottomRight() is the last pixel inside, so subtracting (1, 1) mirrors the top-left
    // sample: for columns 0 to 99 the samples are 1 and 98. The strip and the bubble are listed
    // twice, once for each point checked.
    const Shaped windows[] = {
        {"strip", &strip, stripFrame.topLeft() + QPoint(1, 1), stripFrame.center()},
        {"strip's far corner", &strip, stripFrame.bottomRight() - QPoint(1, 1), stripFrame.center()},
        {"details", &details, details.geometry().topLeft() + QPoint(1, 1), details.geometry().center()},
        {"prep", &prep, prep.geometry().topLeft() + QPoint(1, 1), prep.geometry().center()},
        {"bubble's corner", &bubble.panel(), bubbleBody + QPoint(1, 1), bubbleBody + QPoint(40, 30)},
        {"bubble's margin", &bubble.panel(), bubble.panel().geometry().topLeft() + QPoint(2, 2), bubbleBody + QPoint(40, 30)},
    };
    const QImage screen = screenImage();
    for (const Shaped& w : windows) {
        // pixel() returns an alpha byte as well, which rootColour lacks, so it is masked off.
        // EXPECT rather than ASSERT lets one run report every window that fails.
        EXPECT_EQ(screen.pixel(w.clearCorner) & 0xFFFFFF, rootColour)
            << w.what << ": the desktop shows at " << w.clearCorner.x() << "," << w.clearCorner.y();
        EXPECT_NE(screen.pixel(w.body) & 0xFFFFFF, rootColour) << w.what << ": the body paints";
        // windowHandle() is null until a widget has its native window; the wait for exposure above
        // guarantees one.
        EXPECT_EQ(X11Desktop::boundingShapeCut(*w.window->windowHandle()), true) << w.what;
        // A compositor's shadow would box the whole rectangle around the rounded body.
        EXPECT_EQ(X11Desktop::compositorShadowSuppressed(*w.window->windowHandle()), true) << w.what;
    }

    // A compositing manager blends the corners itself: every cut goes, and
    // comes back when it ends.
    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), QStringList{});
    ASSERT_TRUE(compositor.waitForStarted(5000)) << "xcompmgr is needed";
    // Asks both the X server and the window's own RoundedWindowShape, so a flag that changes
    // without the real cut does not pass. findChild() is dereferenced unchecked: each listed
    // window must have such an object among its descendants.
    const auto allCut = [&](bool cut) {
        for (const Shaped& w : windows) {
            if (X11Desktop::boundingShapeCut(*w.window->windowHandle()) != cut
                || w.window->findChild<RoundedWindowShape*>()->cut() != cut)
                return false;
        }
        return true;
    };
    // The windows learn of the compositing manager through events, so the state is polled while
    // the loop runs instead of being read once.
    EXPECT_TRUE(runEventsUntil([&] { return allCut(false); })) << "no cut while xcompmgr runs";
    compositor.terminate();
    compositor.waitForFinished(5000);
    EXPECT_TRUE(runEventsUntil([&] { return allCut(true); })) << "cut again once it ended";

    bubble.close();
    widget.stop();
}
