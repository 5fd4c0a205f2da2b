/*
 * Runs a Radicale server on a free loopback port for tests, and fills it by sending plain HTTP
 * requests. start() first prepares a temporary folder with a password file and a collections
 * folder, once per object, then writes a configuration and launches the server, trying other ports
 * when one is taken. The helpers for calendars and their resources all go through send(), which
 * blocks until the reply and returns its HTTP status. They need a successful start(), which sets
 * the port they use.
 */
#include "TestSupport/LoopbackCalDavServer.h"

#include "TestSupport/ProcessRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <csignal>
#include <memory>

#include <sys/prctl.h>

namespace tarnwick::testing {

namespace {

const QString radicaleProgram = QStringLiteral("/usr/bin/radicale");
const QString passwordTool = QStringLiteral("/usr/bin/htpasswd");
constexpr int portAttempts = 5;
constexpr int requestTimeoutMs = 10000;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// A port nobody listens on right now. Another process may take it before
// Radicale binds it; launch() notices and the caller tries again.
quint16 freePort()
{
    // Port 0 lets the system choose; the probe closes on return, which frees the port for
    // Radicale.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

} // namespace

LoopbackCalDavServer::LoopbackCalDavServer(QString login, QString password)
    : m_login(std::move(login))
    , m_password(std::move(password))
{
}

LoopbackCalDavServer::~LoopbackCalDavServer() { stop(); }

bool LoopbackCalDavServer::installed() { return QFileInfo(radicaleProgram).isExecutable(); }

bool LoopbackCalDavServer::start(QString* error)
{
    // A running server keeps its port. After stop() a new start() uses the same folder, so stored
    // calendars remain, though the port may differ.
    if (m_radicale.state() != QProcess::NotRunning)
        return true;
    if (!installed()) {
        setError(error,
            QStringLiteral("Radicale is not installed (%1); scripts/install-deps.sh installs radicale").arg(radicaleProgram));
        return false;
    }
    if (!prepare(error))
        return false;
    QString failure = QStringLiteral("no free port");
    for (int attempt = 0; attempt < portAttempts; ++attempt) {
        const quint16 port = freePort();
        if (port == 0)
            continue;
        if (launch(port, &failure)) {
            m_port = port;
            return true;
        }
        // Only a port taken in the meantime is worth another try; other failures would come back
        // the same on each port.
        if (!failure.contains(QLatin1String("Address already in use")))
            break;
    }
    setError(error, failure);
    return false;
}

void LoopbackCalDavServer::stop()
{
    if (m_radicale.state() == QProcess::NotRunning)
        return;
    // Radicale gets 10 seconds to end by itself before it is killed. launch() relies on this too,
    // as a QProcess cannot be started again while it runs.
    m_radicale.terminate();
    if (!m_radicale.waitForFinished(10000)) {
        m_radicale.kill();
        m_radicale.waitForFinished(3000);
    }
}

QString LoopbackCalDavServer::calendarPath(const QString& name) const
{
    // Login "anna" and name "work" give "/anna/work/". The login has to come first because the
    // owner_only rights let a user into their own tree alone, and the closing slash lets put() and
    // remove() append the resource.
    return QStringLiteral("/%1/%2/").arg(m_login, name);
}

int LoopbackCalDavServer::makeCalendar(const QString& name)
{
    // Answers the HTTP status, 201 when the calendar was made, or 0 when no response came.
    return send("MKCALENDAR", calendarPath(name), {}, {});
}

int LoopbackCalDavServer::put(const QString& calendar, const QString& resource, const QByteArray& vcalendar)
{
    return send("PUT", calendarPath(calendar) + resource, vcalendar, "text/calendar; charset=utf-8");
}

int LoopbackCalDavServer::remove(const QString& calendar, const QString& resource)
{
    return send("DELETE", calendarPath(calendar) + resource, {}, {});
}

bool LoopbackCalDavServer::prepare(QString* error)
{
    // Set only at the very end, so a failed preparation is tried again by the next start().
    if (m_prepared)
        return true;
    if (!m_dir.isValid()) {
        setError(error, QStringLiteral("no temporary folder: %1").arg(m_dir.errorString()));
        return false;
    }
    if (!QDir(m_dir.path()).mkpath(QStringLiteral("collections"))) {
        setError(error, QStringLiteral("cannot make the collections folder"));
        return false;
    }
    if (!QFileInfo(passwordTool).isExecutable()) {
        setError(error,
            QStringLiteral("htpasswd is not installed (%1); scripts/install-deps.sh installs apache2-utils").arg(passwordTool));
        return false;
    }
    // -c makes the file, -b takes the password from the command line, -m
    // writes Apache's MD5 form, which Radicale reads.
    const ProcessResult added = runProcess(passwordTool,
        {QStringLiteral("-cbm"), m_dir.filePath(QStringLiteral("users")), m_login, m_password});
    // Both are checked: the tool must have run to its end and also have reported success.
    if (!added.finished || added.exitCode != 0) {
        setError(error, QStringLiteral("htpasswd failed: %1").arg(QString::fromLocal8Bit(added.standardError)));
        return false;
    }
    m_prepared = true;
    return true;
}

bool LoopbackCalDavServer::launch(quint16 port, QString* error)
{
    const QString config = QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n"
                                          "[auth]\ntype = htpasswd\nhtpasswd_filename = %2\nhtpasswd_encryption = md5\n"
                                          "[rights]\ntype = owner_only\n"
                                          "[storage]\nfilesystem_folder = %3\n"
                                          "[web]\ntype = none\n"
                                          "[logging]\nlevel = warning\n")
                               .arg(port)
                               .arg(m_dir.filePath(QStringLiteral("users")), m_dir.filePath(QStringLiteral("collections")));
    const QString configPath = m_dir.filePath(QStringLiteral("config"));
    QFile file(configPath);
    // Written anew for each attempt, since the port is part of it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
        setError(error, QStringLiteral("cannot write Radicale's configuration"));
        return false;
    }
    // Closing flushes the text to disk before Radicale reads it.
    file.close();
    // A clean environment: nothing of the test's (sanitizer options, the
    // user's own Radicale configuration) reaches the server.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    m_radicale.setProcessEnvironment(environment);
    // Radicale's log has to be in the collected output, because start() looks there for "Address
    // already in use".
    m_radicale.setProcessChannelMode(QProcess::MergedChannels);
    // A test that dies on a sanitizer's report leaves no server behind.
    m_radicale.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Only this configuration file, not the system's.
    m_radicale.start(radicaleProgram, {QStringLiteral("--config"), configPath});
    if (!m_radicale.waitForStarted(5000)) {
        setError(error, QStringLiteral("Radicale did not start: %1").arg(m_radicale.errorString()));
        return false;
    }
    // Polls until the port accepts a connection, for 15 seconds at most.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (accepts(port)) {
            // Running still a moment later: Radicale answered, not another process that had the port.
            if (!m_radicale.waitForFinished(100))
                return true;
            break;
        }
        // Serves as the pause between two tries and leaves the loop at once when Radicale has
        // exited.
        if (m_radicale.waitForFinished(50))
            break;
    }
    const QString output = QString::fromLocal8Bit(m_radicale.readAll());
    // Radicale may still be running without having answered; it must be gone before the next
    // attempt starts it again.
    stop();
    setError(error, QStringLiteral("Radicale did not accept connections on port %1.\nIts output: %2").arg(port).arg(output));
    return false;
}

int LoopbackCalDavServer::send(
    const QByteArray& verb, const QString& path, const QByteArray& body, const QByteArray& contentType)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    // Sent with the first request, so no round with a 401 answer is needed.
    request.setRawHeader("Authorization", "Basic " + (m_login + u':' + m_password).toUtf8().toBase64());
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Aborts a stalled transfer, which also emits finished; without it the loop below could wait
    // forever.
    request.setTransferTimeout(requestTimeoutMs);
    // Declared after the manager and so destroyed before it, which would otherwise delete the
    // reply as its child.
    const std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, verb, body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply already finished would not emit the signal again, and the loop would never quit.
    if (!reply->isFinished())
        loop.exec();
    // Without a response, as after a refused connection or a timeout, the attribute is unset and
    // this gives 0.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace tarnwick::testing
