/*
 * Checks that the monitor takes the animations key as it stands when it starts, then reports each
 * real change through its signal while leaving the other options alone. The first test writes
 * desktop settings and so runs only where they are held in memory, and it processes events while
 * it waits for reports. The second covers the cases in which starting is refused: an override in
 * the environment, an absent schema and an absent key.
 */
#include "TimelineViews/DisplayOptionsMonitor.h"

#include "Platform/ProcessTable.h"
#include "TestSupport/MemorySettings.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/Skips.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace tarnwick {
namespace {

// Processes events in slices of up to 20 ms for at most 5 seconds, so that queued notifications
// can arrive. The condition is asked once more at the end, since the last slice may have met it.
bool waitUntil(const auto& done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

std::vector<ProcessEntry> childrenOfThisProgram()
{
    std::vector<ProcessEntry> children = ProcessTable::all();
    std::erase_if(children, [](const ProcessEntry& entry) { return entry.parent != ::getpid(); });
    return children;
}

TEST(DisplayOptionsMonitor, FollowsTheDesktopsAnimationsKeyInThisProcess)
{
    if (!testing::settingsInMemory())
        PELLMOOR_SKIP() << "writes the desktop's settings only where they are in memory (scripts/with-session.sh)";
    testing::ScopedEnvironment env;
    env.unset("PELLMOOR_DISPLAY_OPTIONS");
    testing::MemorySettingKey animations("org.gnome.desktop.interface", "enable-animations");
    animations.set(false);

    // Started with what an earlier read said: the key as it is now wins.
    DisplayOptionsMonitor monitor(DisplayOptions{.increaseContrast = true});
    std::vector<bool> changes;
    // Connected before the start, because starting already reports: the options passed in have
    // motion on, the key says otherwise, and that first report is the first entry in the list.
    QObject::connect(&monitor, &DisplayOptionsMonitor::changed,
        [&](const DisplayOptions& options) { changes.push_back(options.reduceMotion); });
    ASSERT_TRUE(monitor.start());
    EXPECT_TRUE(monitor.current().reduceMotion);

    animations.set(false); // written, not changed
    animations.set(true);
    EXPECT_TRUE(waitUntil([&] { return changes.size() == 2; }));
    animations.set(false);
    EXPECT_TRUE(waitUntil([&] { return changes.size() == 3; }));
    // The entries are the inverse of the key: true from the start, false when animations go on,
    // true when they go off. Writing false over false adds no entry.
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(monitor.current().increaseContrast) << "the other options stay as read";
    EXPECT_TRUE(childrenOfThisProgram().empty()) << "no program runs to read or watch the key";
}

TEST(DisplayOptionsMonitor, KeepsTheOptionsReadWhenOverriddenOrNotInstalled)
{
    testing::ScopedEnvironment env;
    // A variable that is set but empty still counts as an override, so the monitor must not follow
    // the desktop.
    env.set("PELLMOOR_DISPLAY_OPTIONS", "");
    EXPECT_FALSE(DisplayOptionsMonitor(DisplayOptions{}).start());
    env.unset("PELLMOOR_DISPLAY_OPTIONS");
    // GIO would end the program on a schema it does not know.
    EXPECT_FALSE(DisplayOptionsMonitor(DisplayOptions{}).start(QStringLiteral("org.example.absent"), QStringLiteral("enable-animations")));
    EXPECT_FALSE(DisplayOptionsMonitor(DisplayOptions{}).start(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("no-such-key")));
}

} // namespace
} // namespace tarnwick
