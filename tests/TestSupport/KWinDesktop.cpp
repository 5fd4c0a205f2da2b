/*
 * Starts a private D-Bus daemon and a headless kwin_wayland on it, waits until kwin's XWayland has
 * a window manager, and then questions kwin through small scripts. The constructor does the whole
 * start in order and leaves a reason in m_missing at the step that fails, which makes later
 * scripts return nothing. A script is written to a file, loaded and run over D-Bus, and its answer
 * is picked out of kwin's own output, collected in m_output. windows() and activate() are built on
 * that, and window() searches the result of windows().
 */
#include "TestSupport/KWinDesktop.h"

#include "TestSupport/ProcessRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>

namespace tarnwick::testing {

namespace {

// The X display of XWayland, which kwin starts as its child once it is up.
QString xwaylandDisplayOf(qint64 kwin)
{
    // Scans the process table for a child of kwin, as the display number is chosen only when
    // XWayland starts. Processes may end during the scan, so files that do not open are passed
    // over.
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : processes) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...
        const QByteArray line = stat.readAll();
        // The name in parentheses may itself hold blanks or parentheses, so the fields are counted
        // from the last ')'. "812 (Xwayland) S 790 1" leaves "S", "790" and "1", with the parent's
        // id at index 1.
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields.at(1).toLongLong() != kwin)
            continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!commandLine.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = commandLine.readAll().split('\0');
        if (arguments.isEmpty() || !arguments.front().endsWith("Xwayland"))
            continue;
        for (const QByteArray& argument : arguments) {
            if (argument.startsWith(':'))
                return QString::fromLatin1(argument);
        }
    }
    // Empty means not there yet; the constructor asks again until its deadline.
    return {};
}

// Asks the process to end and kills it after 5 seconds; the last wait lets QProcess collect the
// killed process.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(2000);
}

} // namespace

KWinDesktop::KWinDesktop(int desktops)
{
    const QString kwin = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
    if (kwin.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty()) {
        m_missing = "kwin_wayland and Xwayland are needed (packages kwin-wayland, xwayland)";
        return;
    }
    const QString root = m_root.path();
    for (const char* folder : {"config", "data", "cache", "runtime"})
        QDir(root).mkpath(QString::fromLatin1(folder));
    // A runtime folder is expected to be open to its owner alone.
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile settings(root + QStringLiteral("/config/kwinrc"));
    // Has to be on disk before kwin starts, which reads its number of desktops from here:
    // `desktops` 3 gives Number=3 in one row.
    if (settings.open(QIODevice::WriteOnly))
        settings.write(QStringLiteral("[Desktops]\nNumber=%1\nRows=1\n").arg(desktops).toUtf8());
    settings.close();
    // The binary carries file capabilities, which a container may refuse to
    // grant; a plain copy runs anywhere.
    const QString copy = root + QStringLiteral("/kwin_wayland");
    if (!QFile::copy(kwin, copy)) {
        m_missing = "kwin_wayland could not be copied";
        return;
    }

    // 1. A bus of its own: kwin owns org.kde.KWin there, beside any other kwin.
    m_bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    QDeadlineTimer deadline(10000);
    // The address counts as complete only with its newline, since a read may return part of it. A
    // daemon that exits ends the wait early.
    while (!m_busAddress.contains(QLatin1Char('\n')) && !deadline.hasExpired() && m_bus.state() != QProcess::NotRunning) {
        m_bus.waitForReadyRead(100);
        m_busAddress += QString::fromUtf8(m_bus.readAllStandardOutput());
    }
    m_busAddress = m_busAddress.trimmed();
    if (m_busAddress.isEmpty()) {
        m_missing = "dbus-daemon did not start";
        return;
    }

    // 2. kwin with its XWayland, which it starts once it is up.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps kwin and its children off the display the tests run on, and free of a library
    // preloaded into the test.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_PRELOAD"})
        environment.remove(QString::fromLatin1(name));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
    environment.insert("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
    environment.insert("XDG_DATA_HOME", root + QStringLiteral("/data"));
    environment.insert("XDG_CACHE_HOME", root + QStringLiteral("/cache"));
    environment.insert("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime"));
    environment.insert("HOME", root);
    // What a script prints reaches kwin's own output only with this on.
    environment.insert("QT_LOGGING_RULES", "kwin_scripting.debug=true");
    m_kwin.setProcessEnvironment(environment);
    // Script output and log messages arrive in one stream, which runScript() searches and the
    // failure text below quotes.
    m_kwin.setProcessChannelMode(QProcess::MergedChannels);
    m_kwin.start(copy, {"--virtual", "--xwayland", "--width", "1920", "--height", "1080", "--socket", "wayland-pellmoor",
        "--no-lockscreen"});
    if (!m_kwin.waitForStarted(10000)) {
        m_missing = "kwin_wayland did not start";
        return;
    }
    // This one deadline covers both finding the display and waiting for the window manager below.
    deadline.setRemainingTime(30000);
    while (m_display.isEmpty() && !deadline.hasExpired() && m_kwin.state() == QProcess::Running) {
        m_kwin.waitForReadyRead(100);
        m_output += m_kwin.readAll();
        m_display = xwaylandDisplayOf(m_kwin.processId());
    }
    // XWayland answers once kwin's window manager is on it.
    QProcessEnvironment x = QProcessEnvironment::systemEnvironment();
    x.insert("DISPLAY", m_display);
    // xprop prints "window id" only when the root window has this property, which a window manager
    // sets when it takes over.
    while (!m_display.isEmpty() && !deadline.hasExpired()
        && runProcess(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"}, {}, x).standardOutput.indexOf("window id") < 0)
        QThread::msleep(100);
    if (m_display.isEmpty() || deadline.hasExpired())
        m_missing = "kwin's XWayland did not come up: " + m_output.right(2000).toStdString();
}

KWinDesktop::~KWinDesktop()
{
    // kwin goes first, while the bus it is connected to still runs.
    stop(m_kwin);
    stop(m_bus);
}

// `body` has to call answer() once with a value JSON can express; the text of that JSON is
// returned. None means that kwin is not up, the file could not be written or no answer came within
// 10 seconds.
std::optional<QString> KWinDesktop::runScript(const QString& body)
{
    if (m_missing)
        return std::nullopt;
    // The counter gives each script its own name and marker, so an answer cannot be taken for an
    // earlier script's. The third call uses "pellmoor3" and "PELLMOOR-3 ".
    const QString name = QStringLiteral("pellmoor%1").arg(++m_scripts);
    const QString path = m_root.filePath(name + QStringLiteral(".js"));
    const QString marker = QStringLiteral("PELLMOOR-%1 ").arg(m_scripts);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    // Both places are filled in one pass, so a "%1" inside `body` stays as it is.
    file.write(QStringLiteral("function answer(value) { print(\"%1\" + JSON.stringify(value) + \" END\"); }\n%2\n")
                   .arg(marker, body)
                   .toUtf8());
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
    const auto call = [&](const QString& object, const QString& method, const QStringList& arguments) {
        QStringList all{"--session", "--print-reply=literal", "--dest=org.kde.KWin", object, method};
        all += arguments;
        return runProcess(QStringLiteral("dbus-send"), all, {}, environment);
    };
    const ProcessResult loaded = call(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting.loadScript"),
        {QStringLiteral("string:") + path, QStringLiteral("string:") + name});
    // The reply names the type before the number: "   int32 2" is simplified to "int32 2", whose
    // last part is "2".
    const QString id = QString::fromUtf8(loaded.standardOutput).simplified().section(QLatin1Char(' '), -1);
    // kwin 5 serves the loaded script at "/N", kwin 6 at "/Scripting/ScriptN".
    if (call(QStringLiteral("/") + id, QStringLiteral("org.kde.kwin.Script.run"), {}).exitCode != 0)
        call(QStringLiteral("/Scripting/Script") + id, QStringLiteral("org.kde.kwin.Script.run"), {});
    std::optional<QString> printed;
    const QDeadlineTimer deadline(10000);
    // The printed line may arrive in pieces, so output is gathered until the marker and the END
    // after it are both there.
    while (!printed && !deadline.hasExpired()) {
        m_kwin.waitForReadyRead(50);
        m_output += m_kwin.readAll();
        const qsizetype at = m_output.indexOf(marker.toUtf8());
        const qsizetype end = at < 0 ? -1 : m_output.indexOf(" END", at);
        // With the marker of 11 bytes found at 40 and " END" at 60, this takes the 9 bytes from 51
        // on.
        if (end >= 0)
            printed = QString::fromUtf8(m_output.mid(at + marker.size(), end - at - marker.size()));
    }
    // Unloaded whether or not it answered, so that scripts do not pile up in kwin.
    call(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting.unloadScript"), {QStringLiteral("string:") + name});
    m_output.clear();
    return printed;
}

std::optional<QJsonArray> KWinDesktop::windows()
{
    const std::optional<QString> printed = runScript(QStringLiteral(R"(
var all = workspace.clientList();
var list = [];
for (var i = 0; i < all.length; ++i) {
    var w = all[i];
    list.push({caption: w.caption, resourceClass: String(w.resourceClass), hidden: w.hidden,
        onAllDesktops: w.onAllDesktops, keepAbove: w.keepAbove, demandsAttention: w.demandsAttention,
        active: w.active, transient: w.transient, utility: w.utility, toolbar: w.toolbar});
}
answer(list);
)"));
    // None stands for no usable answer; a desktop without windows gives an empty array instead.
    if (!printed)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(printed->toUtf8());
    if (!document.isArray())
        return std::nullopt;
    return document.array();
}

std::optional<QJsonObject> KWinDesktop::window(const QString& caption)
{
    // Runs a new script for each call, so the result is kwin's state at this moment and not a
    // cached one.
    const std::optional<QJsonArray> all = windows();
    if (!all)
        return std::nullopt;
    for (const QJsonValue& value : *all) {
        if (value.toObject().value(QStringLiteral("caption")).toString() == caption)
            return value.toObject();
    }
    return std::nullopt;
}

bool KWinDesktop::activate(const QString& resourceClass)
{
    // The class name goes into the script's source unescaped and is compared exactly, so it must
    // hold no quotes or backslashes.
    const std::optional<QString> printed = runScript(QStringLiteral(R"(
var all = workspace.clientList();
var done = false;
for (var i = 0; i < all.length && !done; ++i) {
    if (String(all[i].resourceClass) == "%1") { workspace.activeClient = all[i]; done = true; }
}
answer(done);
)").arg(resourceClass));
    // True says that a matching window was found and handed to kwin, not that it has the focus
    // yet.
    return printed && *printed == QLatin1String("true");
}

} // namespace tarnwick::testing
