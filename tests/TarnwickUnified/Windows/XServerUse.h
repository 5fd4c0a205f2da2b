#pragma once

// For the tests that use their windows on a private X server as a person and
// a screen reader would: real pointer clicks and keys through xdotool, the
// accessible objects read over AT-SPI (python3-pyatspi), and a watch on a
// file that nothing may open.

#include "TestSupport/PrivateXServer.h"
#include "TestSupport/ProcessRun.h"
#include "TestSupport/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>
#include <QWidget>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace tarnwick::testing {

// Runs the event loop until `done` holds or `ms` have passed.
template <class Condition>
bool processEventsUntil(Condition done, int ms = 5000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Runs the current test again in a child on a private X server, with Qt's
// bridge to AT-SPI on. Qt bridges only when a screen reader is on, or when
// asked, and joins the accessibility bus only if it runs when Qt starts.
inline void runThisTestOnPrivateXServerWithScreenReader()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    ScopedEnvironment environment;
    environment.set("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    runProcess("dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
    runOnPrivateXServer(QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name()));
}

struct AccessibleNode {
    QString role;
    QString name;
    QString description;
};

using AccessibleNodes = std::vector<AccessibleNode>;

// Each accessible object of this process as a screen reader finds it, one
// JSON array of role, name and description a line.
inline constexpr const char* accessibleTreeScript = R"(
import sys, json, pyatspi
def walk(node, depth):
    if node is None or depth > 20:
        return
    print(json.dumps([node.getRoleName(), node.name or "", node.description or ""]))
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1)
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.get_process_id() == int(sys.argv[1]):
        walk(app, 0)
)";

// This process's accessible objects; none when AT-SPI could not be read. Our
// event loop keeps answering while the reader asks.
inline std::optional<AccessibleNodes> readAccessibleNodes()
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(accessibleTreeScript),
                                                         QString::number(QCoreApplication::applicationPid())});
    if (!reader.waitForStarted(5000))
        return std::nullopt;
    processEventsUntil([&] { return reader.state() == QProcess::NotRunning; }, 30000);
    if (reader.state() != QProcess::NotRunning || reader.exitCode() != 0)
        return std::nullopt;
    AccessibleNodes nodes;
    for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
        const QJsonArray node = QJsonDocument::fromJson(line).array();
        if (node.size() == 3)
            nodes.push_back({node[0].toString(), node[1].toString(), node[2].toString()});
    }
    return nodes;
}

// Reads until `wanted` holds of what is read, for a while: the application
// registers with the accessibility bus shortly after it comes up, and a new
// window's objects follow it there. The last reading, or none.
inline std::optional<AccessibleNodes> readAccessibleNodesUntil(const std::function<bool(const AccessibleNodes&)>& wanted)
{
    auto nodes = readAccessibleNodes();
    for (int attempt = 0; attempt < 20 && nodes && !wanted(*nodes); ++attempt) {
        processEventsUntil([] { return false; }, 250);
        nodes = readAccessibleNodes();
    }
    return nodes;
}

inline bool hasAccessibleNode(const AccessibleNodes& nodes, const QString& role, const QString& name)
{
    return std::any_of(nodes.begin(), nodes.end(), [&](const AccessibleNode& node) { return node.role == role && node.name == name; });
}

// What was read, a line an object, for a failure's message.
inline std::string heardText(const AccessibleNodes& nodes)
{
    QStringList heard;
    for (const AccessibleNode& node : nodes)
        heard << node.role + ": " + node.name + " / " + node.description;
    return heard.join('\n').toStdString();
}

inline void runXdotool(const QStringList& arguments)
{
    const ProcessResult result = runProcess(QStringLiteral("xdotool"), arguments);
    ASSERT_EQ(result.exitCode, 0) << result.standardError.toStdString();
}

// A real click of the first button in the middle of `target`.
inline void clickWithPointer(const QWidget& target)
{
    const QPoint point = target.mapToGlobal(target.rect().center());
    // A synchronous move to where the pointer already is would wait for a
    // motion that never comes.
    if (QCursor::pos() != point)
        runXdotool({"mousemove", "--sync", QString::number(point.x()), QString::number(point.y())});
    processEventsUntil([] { return false; }, 100);
    runXdotool({"click", "1"});
}

// Reports whether a file was opened or read since the last call.
class FileReadWatch {
public:
    explicit FileReadWatch(const QString& path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~FileReadWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileReadWatch(const FileReadWatch&) = delete;
    FileReadWatch& operator=(const FileReadWatch&) = delete;

    bool valid() const { return m_fd >= 0; }
    bool read()
    {
        char buffer[4096];
        bool any = false;
        while (::read(m_fd, buffer, sizeof buffer) > 0)
            any = true;
        return any;
    }

private:
    int m_fd;
};

} // namespace tarnwick::testing
