/*
 * Checks that a hidden window gives up its native window only after a delay, and comes back
 * unchanged when shown. One widget goes through a short hide, a long hide and a new show, and its
 * window handle is compared at each stage.
 */
#include "Windows/HiddenWindowRelease.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

using namespace tarnwick;

namespace {

// Pumps events while waiting, since timers and deferred work would not be delivered during a plain
// sleep.
void waitFor(std::chrono::milliseconds span)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < span.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

constexpr auto beyondTheDelay = HiddenWindowRelease::delay + std::chrono::milliseconds(300);

} // namespace

TEST(HiddenWindowRelease, AWindowHiddenForAMomentKeepsItsNativeWindowAndOneLeftHiddenGivesItBack)
{
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window.setGeometry(100, 120, 300, 200);
    // An opacity other than the default of 1 shows whether the setting survives a new native
    // window.
    window.setWindowOpacity(0.6);
    HiddenWindowRelease::install(window);
    HiddenWindowRelease::install(window); // once is enough
    EXPECT_EQ(window.findChildren<HiddenWindowRelease*>().size(), 1);
    window.show();
    QCoreApplication::processEvents();
    const QWindow* native = window.windowHandle();
    ASSERT_NE(native, nullptr);

    // Hidden for a transition and shown again within the delay.
    window.hide();
    waitFor(HiddenWindowRelease::delay / 2);
    window.show();
    // Waits past the full delay, so a release still pending from the short hide would have
    // happened by the comparison below.
    waitFor(beyondTheDelay);
    EXPECT_EQ(window.windowHandle(), native);

    // Left hidden: the native window and its backing store go.
    window.hide();
    waitFor(beyondTheDelay);
    EXPECT_EQ(window.windowHandle(), nullptr);
    EXPECT_FALSE(window.testAttribute(Qt::WA_WState_Created));

    // Shown again as it was.
    window.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(window.geometry(), QRect(100, 120, 300, 200));
    EXPECT_NEAR(window.windowOpacity(), 0.6, 0.01);
}
