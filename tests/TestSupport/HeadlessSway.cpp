#include "TestSupport/HeadlessSway.h"

#include "TestSupport/ProcessRun.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace tarnwick::testing {

namespace {

bool runs(const QString& program, const QStringList& arguments)
{
    const ProcessResult result = runProcess(program, arguments);
    return result.finished && result.exitCode == 0;
}

} // namespace

HeadlessSway::HeadlessSway(Options options)
{
    for (const char* tool : {"sway", "swaymsg", "swaybar", "unshare", "runuser", "useradd"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool), {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}).isEmpty()) {
            m_missing = std::string(tool) + " is not installed";
            return;
        }
    }
    if (options.xwayland && QStandardPaths::findExecutable("Xwayland").isEmpty()) {
        m_missing = "Xwayland is not installed";
        return;
    }
    if (::geteuid() != 0) {
        m_missing = "sway is started as a user of its own, which only root can add";
        return;
    }
    if (!m_folder.isValid()) {
        m_missing = "no folder for sway";
        return;
    }
    // The folder is read by the sway user; its runtime folder is that user's alone.
    QFile::setPermissions(m_folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    m_user = QStringLiteral("pellsway%1").arg(QCoreApplication::applicationPid());
    if (!runs("useradd", {"--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", m_user})) {
        m_missing = "useradd could not add the sway user";
        m_user.clear();
        return;
    }
    const QString runtime = m_folder.filePath("runtime");
    const QString announced = runtime + "/session";
    if (!runs("install", {"-d", "-m", "700", "-o", m_user, runtime})) {
        m_missing = "no runtime folder for the sway user";
        return;
    }

    // Before anything else it tells where its sockets are; XWayland lets
    // this process's user in first (it lets in only sway's user otherwise).
    QString announce = QStringLiteral("echo \"$WAYLAND_DISPLAY $SWAYSOCK $DISPLAY\" > %1.tmp && mv %1.tmp %1").arg(announced);
    if (options.xwayland)
        announce = QStringLiteral("xhost +si:localuser:root >/dev/null && ") + announce;
    QFile config(m_folder.filePath("config"));
    if (!config.open(QIODevice::WriteOnly)) {
        m_missing = "no sway config";
        return;
    }
    config.write(QStringLiteral("output HEADLESS-1 resolution 1920x1080\n"
                                "%1\n"
                                "bar {\n"
                                "  position %2\n"
                                "  status_command while :; do date +%H:%M; sleep 60; done\n"
                                "}\n"
                                "exec sh -c '%3'\n")
                     .arg(options.xwayland ? "xwayland enable" : "xwayland disable",
                         options.barAtBottom ? "bottom" : "top", announce)
                     .toUtf8());
    config.close();
    config.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);

    const QString inner = QStringLiteral(
        "mkdir -p -m 1777 /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && "
        "exec runuser -u %1 -- env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR=%2 WLR_BACKENDS=headless "
        "WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c %3")
                              .arg(m_user, runtime, config.fileName());
    m_sway.setProcessChannelMode(QProcess::MergedChannels);
    m_sway.setStandardOutputFile(m_folder.filePath("sway.log"));
    m_sway.start("unshare", {"--mount", "--propagation", "private", "sh", "-c", inner});
    if (!m_sway.waitForStarted(5000)) {
        m_missing = "sway did not start";
        return;
    }
    QDeadlineTimer deadline(20000);
    QByteArray session;
    while (!deadline.hasExpired() && m_sway.state() == QProcess::Running) {
        QFile file(announced);
        if (file.open(QIODevice::ReadOnly) && (session = file.readAll().trimmed()).contains(' '))
            break;
        QThread::msleep(50);
    }
    const QList<QByteArray> parts = session.split(' ');
    if (parts.size() < 2) {
        QFile log(m_folder.filePath("sway.log"));
        log.open(QIODevice::ReadOnly);
        m_missing = "sway did not come up: " + log.readAll().right(2000).toStdString();
        return;
    }
    m_waylandDisplay = QString::fromUtf8(parts[0]);
    m_ipcSocket = QString::fromUtf8(parts[1]);
    if (options.xwayland)
        m_xDisplay = parts.size() > 2 ? QString::fromUtf8(parts[2]) : QString();
    // The bar takes its place once it has drawn: the workspace shrinks then.
    while (!deadline.hasExpired()) {
        const auto area = workspaceArea();
        if (area && area->height() < 1080)
            break;
        QThread::msleep(50);
    }
}

HeadlessSway::~HeadlessSway()
{
    if (m_sway.state() != QProcess::NotRunning) {
        // runuser passes the signal on to sway, which ends its bar and XWayland.
        m_sway.terminate();
        if (!m_sway.waitForFinished(5000))
            m_sway.kill();
        m_sway.waitForFinished(3000);
    }
    if (!m_user.isEmpty())
        runProcess("userdel", {"-f", m_user});
}

QByteArray HeadlessSway::message(const QString& type) const
{
    if (m_ipcSocket.isEmpty())
        return {};
    const ProcessResult result = runProcess("swaymsg", {"-s", m_ipcSocket, "-r", "-t", type});
    return result.finished && result.exitCode == 0 ? result.standardOutput : QByteArray();
}

std::optional<QRect> HeadlessSway::workspaceArea() const
{
    for (const QJsonValue workspace : QJsonDocument::fromJson(message("get_workspaces")).array()) {
        if (!workspace["visible"].toBool())
            continue;
        const QJsonObject rect = workspace["rect"].toObject();
        return QRect(rect["x"].toInt(), rect["y"].toInt(), rect["width"].toInt(), rect["height"].toInt());
    }
    return std::nullopt;
}

} // namespace tarnwick::testing
