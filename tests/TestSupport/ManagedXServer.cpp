#include "TestSupport/ManagedXServer.h"

#include "TestSupport/ProcessRun.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

namespace tarnwick::testing {

namespace {

void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(2000);
}

} // namespace

ManagedXServer::ManagedXServer()
{
    for (const char* tool : {"Xvfb", "openbox", "picom", "xprop", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            m_missing = std::string("needs ") + tool + " (scripts/install-deps.sh installs it)";
            return;
        }
    }
    if (display().isEmpty()) {
        m_missing = "no X server could be started";
        return;
    }
    // Openbox is up once it names its check window on the root; picom once
    // its registration window, which owns the compositing selection, exists.
    if (!startAndAwait(m_windowManager, QStringLiteral("openbox"), {"--sm-disable"},
            {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, "window id")) {
        m_missing = "openbox did not come up";
        return;
    }
    if (!startAndAwait(m_compositor, QStringLiteral("picom"), {"--backend", "xrender"},
            {"xdotool", "search", "--name", "^picom$"}, "")) {
        m_missing = "picom did not come up";
        return;
    }
}

ManagedXServer::~ManagedXServer()
{
    endProcess(m_compositor);
    endProcess(m_windowManager);
}

bool ManagedXServer::startAndAwait(QProcess& process, const QString& program, const QStringList& arguments,
    const QStringList& probe, const char* ready)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display());
    process.setProcessEnvironment(environment);
    // Their chatter on a missing menu file or config is of no use here.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        const ProcessResult answer = runProcess(probe.front(), probe.mid(1), {}, environment, 5000);
        if (answer.finished && answer.exitCode == 0 && answer.standardOutput.contains(ready))
            return true;
        QThread::msleep(100);
    }
    return false;
}

} // namespace tarnwick::testing
