#include "TimelineViews/DisplayOptionsMonitor.h"

#include "TestSupport/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick {
namespace {

TEST(DisplayOptionsMonitor, AppliesEachCompleteAnimationsLineOnce)
{
    DisplayOptionsMonitor monitor(DisplayOptions{.increaseContrast = true});
    std::vector<bool> changes;
    QObject::connect(&monitor, &DisplayOptionsMonitor::changed,
        [&](const DisplayOptions& options) { changes.push_back(options.reduceMotion); });
    monitor.feed("enable-animations: true\n");          // as it was: no change
    monitor.feed("enable-animations: fal");              // not a line yet
    EXPECT_TRUE(changes.empty());
    monitor.feed("se\nenable-animations: false\n");      // completed, then repeated
    monitor.feed("gtk-theme: 'HighContrast'\nenable-animations: maybe\n: true\n");
    monitor.feed(QByteArray(10000, 'x'));                // no line end: dropped
    monitor.feed("\nenable-animations: true\n");
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(monitor.current().reduceMotion);
    EXPECT_TRUE(monitor.current().increaseContrast) << "the other options stay as read";
}

TEST(DisplayOptionsMonitor, FollowsTheMonitorProgramsOutputUnlessOverridden)
{
    testing::ScopedEnvironment env;
    env.unset("PELLMOOR_DISPLAY_OPTIONS");
    DisplayOptionsMonitor monitor(DisplayOptions{});
    ASSERT_TRUE(monitor.start(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("printf 'enable-animations: false\\n'; sleep 30")}));
    QElapsedTimer waited;
    waited.start();
    while (!monitor.current().reduceMotion && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(monitor.current().reduceMotion);

    env.set("PELLMOOR_DISPLAY_OPTIONS", "");
    DisplayOptionsMonitor overridden(DisplayOptions{});
    EXPECT_FALSE(overridden.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("true")}));
}

} // namespace
} // namespace tarnwick
