// The program's floating windows on KDE Plasma's window manager: kwin on
// Wayland with its XWayland, where the program runs as an X11 client. kwin
// hides the utility windows of an application that is not active, keeps a
// transient window on its main window's desktops and marks a window that maps
// while another application is active as demanding attention; the user is
// working in another program while the widget, the bubble and the rail show.

#include "Windows/MeetingDetailPanel.h"
#include "Windows/PanelTransitionCoordinator.h"
#include "Windows/MeetingHoverPreviewController.h"
#include "Windows/PrepPanel.h"
#include "Windows/TimelinePanel.h"

#include "TestSupport/KWinDesktop.h"
#include "TestSupport/ProcessRun.h"
#include "TestSupport/Skips.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::KWinDesktop;

namespace {

const QStringList floatingWindows{QStringLiteral("Pellmoor Calendar"), QStringLiteral("Meeting preview"),
    QStringLiteral("Meeting details"), QStringLiteral("Pellmoor Calendar meeting prep")};

// The child's side: the widget, the bubble, the details and the rail, placed
// as the program places them, shown until the parent is done looking.
void showTheFloatingWindows()
{
    TimelinePanel strip(true);
    strip.setGeometry(1524, 977, 380, 51);
    HoverBubblePanel bubble;
    bubble.setGeometry(1560, 800, 300, 160);
    MeetingDetailPanel details;
    details.setGeometry(1500, 420, 400, 500);
    PrepPanel rail;
    rail.setRailMode(true);
    rail.setGeometry(1512, 987, 8, 32);
    const std::initializer_list<QWidget*> windows{&strip, &bubble, &details, &rail};
    for (QWidget* window : windows)
        window->show();
    // Raised once mapped, as the bubble and the rail are each time they come forward.
    const QDeadlineTimer settle(300);
    while (!settle.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // The bubble takes clicks only while the pointer is over it, and the
    // details none while they grow: their flags change after mapping.
    for (QWidget* window : {static_cast<QWidget*>(&bubble), static_cast<QWidget*>(&details)}) {
        PanelTransitionCoordinator::setIgnoresMouseEvents(*window, true);
        PanelTransitionCoordinator::setIgnoresMouseEvents(*window, false);
    }
    for (QWidget* window : windows)
        window->raise();
    const QString done = qEnvironmentVariable("PELLMOOR_KWIN_DONE");
    QApplication::processEvents(QEventLoop::AllEvents, 100);
    QFile(done + QStringLiteral(".raised")).open(QIODevice::WriteOnly);
    const QDeadlineTimer deadline(60000);
    while (!QFile::exists(done) && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool waitFor(const std::function<bool()>& done, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

} // namespace

TEST(KWinDesktop, TheFloatingWindowsShowOnEveryDesktopWhileAnotherApplicationIsActive)
{
    if (qEnvironmentVariableIsSet("PELLMOOR_KWIN_CHILD")) {
        showTheFloatingWindows();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xmessage")).isEmpty())
        PELLMOOR_SKIP() << "xmessage is needed (package x11-utils)";
    KWinDesktop kwin(2);
    if (kwin.missing())
        PELLMOOR_SKIP() << *kwin.missing();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", kwin.display());
    environment.remove("WAYLAND_DISPLAY");

    // 1. The user works in another program.
    QProcess other;
    other.setProcessEnvironment(environment);
    other.start(QStringLiteral("xmessage"), {"-name", "otherapp", "Another program"});
    const auto stopOther = qScopeGuard([&] {
        other.kill();
        other.waitForFinished(2000);
    });
    ASSERT_TRUE(waitFor([&] { return kwin.activate(QStringLiteral("xmessage")); }, 20000)) << "the other program never showed";
    ASSERT_TRUE(kwin.window(QStringLiteral("otherapp")).value_or(QJsonObject{}).value("active").toBool());

    // 2. The program's windows map meanwhile.
    QTemporaryDir scratch;
    const QString done = scratch.filePath(QStringLiteral("done"));
    environment.insert("PELLMOOR_TEST_PLATFORM", "xcb");
    environment.insert("PELLMOOR_KWIN_CHILD", "1");
    environment.insert("PELLMOOR_KWIN_DONE", done);
    // libxkbcommon-x11 hands strndup a length past the string's end, which
    // strict string checks take for an overflow.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS").replace("strict_string_checks=1", "strict_string_checks=0"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=KWinDesktop.TheFloatingWindowsShowOnEveryDesktopWhileAnotherApplicationIsActive")});
    const auto stopChild = qScopeGuard([&] {
        QFile(done).open(QIODevice::WriteOnly);
        if (!child.waitForFinished(20000))
            child.kill();
    });
    ASSERT_TRUE(waitFor([&] {
        for (const QString& caption : floatingWindows) {
            if (!kwin.window(caption))
                return false;
        }
        return true;
    }, 30000)) << "kwin never managed all four windows";
    ASSERT_TRUE(waitFor([&] { return QFile::exists(done + QStringLiteral(".raised")); }, 30000)) << "the windows were never raised";
    // kwin settles its view of a new window in the turns after it maps.
    QThread::msleep(500);

    // 3. kwin's view of each, while the other program stays active.
    for (const QString& caption : floatingWindows) {
        const QJsonObject window = kwin.window(caption).value_or(QJsonObject{});
        SCOPED_TRACE(QJsonDocument(window).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_FALSE(window.value("hidden").toBool()) << "kwin hides it while another program is active";
        EXPECT_TRUE(window.value("onAllDesktops").toBool()) << "on one desktop only";
        EXPECT_FALSE(window.value("demandsAttention").toBool()) << "it asks for attention";
        EXPECT_TRUE(window.value("keepAbove").toBool());
        EXPECT_TRUE(window.value("toolbar").toBool()) << "an ordinary window";
        EXPECT_FALSE(window.value("active").toBool()) << "it took the activation from the other program";
    }
    EXPECT_TRUE(kwin.window(QStringLiteral("otherapp")).value_or(QJsonObject{}).value("active").toBool());

    QFile(done).open(QIODevice::WriteOnly);
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}
