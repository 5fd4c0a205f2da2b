#include "TestSupport/LoopbackDavServer.h"

#include "TestSupport/ProcessRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <utility>

namespace tarnwick::testing {

namespace {

const QString apacheProgram = QStringLiteral("/usr/sbin/apache2");
const QString apacheModules = QStringLiteral("/usr/lib/apache2/modules");
const QString davWorkerAccount = QStringLiteral("www-data");
const QString davPasswordTool = QStringLiteral("/usr/bin/htpasswd");
constexpr int davPortAttempts = 5;

// Only what a DAV folder behind Basic authentication needs (mod_unixd, which
// drops to the workers' account, is built in).
constexpr std::pair<const char*, const char*> davApacheModules[] = {
    {"mpm_event_module", "mod_mpm_event.so"},
    {"authz_core_module", "mod_authz_core.so"},
    {"authn_core_module", "mod_authn_core.so"},
    {"authn_file_module", "mod_authn_file.so"},
    {"auth_basic_module", "mod_auth_basic.so"},
    {"authz_user_module", "mod_authz_user.so"},
    {"dav_module", "mod_dav.so"},
    {"dav_fs_module", "mod_dav_fs.so"},
    {"alias_module", "mod_alias.so"},
};

bool davRunsAsRoot() { return ::geteuid() == 0; }

void setDavError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// A port nobody listens on right now. Another process may take it before
// Apache binds it; launch() notices and the caller tries again.
quint16 davFreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool davAccepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// Apache's workers drop to www-data when it starts as root; they must then
// be able to reach and write what they serve.
bool handToDavWorkers(const QString& path, QString* error)
{
    if (!davRunsAsRoot())
        return true;
    const passwd* account = ::getpwnam(davWorkerAccount.toLocal8Bit().constData());
    if (!account) {
        setDavError(error, QStringLiteral("no %1 account to run Apache's workers as").arg(davWorkerAccount));
        return false;
    }
    if (::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) != 0) {
        setDavError(error, QStringLiteral("cannot hand %1 to %2").arg(path, davWorkerAccount));
        return false;
    }
    return true;
}

} // namespace

LoopbackDavServer::LoopbackDavServer(std::vector<User> users) : m_users(std::move(users)) {}

LoopbackDavServer::~LoopbackDavServer() { stop(); }

bool LoopbackDavServer::start(QString* error)
{
    if (m_apache.state() != QProcess::NotRunning)
        return true;
    if (!QFileInfo(apacheProgram).isExecutable()) {
        setDavError(error,
            QStringLiteral("Apache is not installed (%1); scripts/install-deps.sh installs apache2").arg(apacheProgram));
        return false;
    }
    if (!prepare(error))
        return false;
    // The port of the last run first, so that folder URLs stay valid across a restart.
    QString failure = QStringLiteral("no free port");
    quint16 port = m_port != 0 ? m_port : davFreePort();
    for (int attempt = 0; attempt < davPortAttempts; ++attempt, port = davFreePort()) {
        if (port == 0)
            continue;
        if (launch(port, &failure)) {
            m_port = port;
            return true;
        }
        if (!failure.contains(QLatin1String("Address already in use")))
            break;
    }
    setDavError(error, failure);
    return false;
}

void LoopbackDavServer::stop()
{
    if (m_apache.state() == QProcess::NotRunning)
        return;
    // SIGTERM: the parent ends its workers and then itself.
    m_apache.terminate();
    if (!m_apache.waitForFinished(10000)) {
        m_apache.kill();
        m_apache.waitForFinished(3000);
    }
}

QUrl LoopbackDavServer::folder(const QString& login) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/dav/%2/").arg(m_port).arg(login));
}

QString LoopbackDavServer::rootPath() const { return m_dir.filePath(QStringLiteral("dav")); }

QString LoopbackDavServer::pathOf(const QUrl& url) const
{
    const QString prefix = QStringLiteral("/dav/");
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(prefix))
        return {};
    return rootPath() + u'/' + path.mid(prefix.size());
}

bool LoopbackDavServer::setPassword(const QString& login, const QString& password)
{
    const ProcessResult changed = runProcess(davPasswordTool, {QStringLiteral("-b"), m_dir.filePath(QStringLiteral("users")), login, password});
    return changed.finished && changed.exitCode == 0;
}

bool LoopbackDavServer::prepare(QString* error)
{
    if (m_prepared)
        return true;
    if (!m_dir.isValid()) {
        setDavError(error, QStringLiteral("no temporary folder: %1").arg(m_dir.errorString()));
        return false;
    }
    // The workers must pass through the folder to reach the DAV root and the lock database.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QDir dir(m_dir.path());
    for (const QString& sub : {QStringLiteral("dav"), QStringLiteral("lock"), QStringLiteral("logs"), QStringLiteral("run"),
             QStringLiteral("empty")}) {
        if (!dir.mkpath(sub)) {
            setDavError(error, QStringLiteral("cannot make %1").arg(dir.filePath(sub)));
            return false;
        }
    }
    if (!handToDavWorkers(rootPath(), error) || !handToDavWorkers(dir.filePath(QStringLiteral("lock")), error))
        return false;

    if (!QFileInfo(davPasswordTool).isExecutable()) {
        setDavError(error,
            QStringLiteral("htpasswd is not installed (%1); scripts/install-deps.sh installs apache2-utils").arg(davPasswordTool));
        return false;
    }
    const QString passwords = dir.filePath(QStringLiteral("users"));
    bool first = true;
    for (const User& user : m_users) {
        // -c makes the file with the first user; -b takes the password from the command line.
        const ProcessResult added = runProcess(davPasswordTool,
            {first ? QStringLiteral("-bc") : QStringLiteral("-b"), passwords, user.login, user.password});
        if (!added.finished || added.exitCode != 0) {
            setDavError(error, QStringLiteral("htpasswd failed for %1: %2")
                                   .arg(user.login, QString::fromLocal8Bit(added.standardError)));
            return false;
        }
        first = false;
        const QString folderPath = QDir(rootPath()).filePath(user.login);
        if (!QDir().mkpath(folderPath)) {
            setDavError(error, QStringLiteral("cannot make %1").arg(folderPath));
            return false;
        }
        if (!handToDavWorkers(folderPath, error))
            return false;
    }
    m_prepared = true;
    return true;
}

QString LoopbackDavServer::writeConfig(quint16 port) const
{
    const QDir dir(m_dir.path());
    QString config;
    config += QStringLiteral("ServerRoot \"%1\"\n").arg(dir.path());
    config += QStringLiteral("ServerName 127.0.0.1\n");
    config += QStringLiteral("Listen 127.0.0.1:%1\n").arg(port);
    config += QStringLiteral("PidFile \"%1\"\n").arg(dir.filePath(QStringLiteral("run/apache.pid")));
    config += QStringLiteral("DefaultRuntimeDir \"%1\"\n").arg(dir.filePath(QStringLiteral("run")));
    config += QStringLiteral("ErrorLog \"%1\"\nLogLevel warn\n").arg(dir.filePath(QStringLiteral("logs/error.log")));
    for (const auto& [name, file] : davApacheModules)
        config += QStringLiteral("LoadModule %1 %2/%3\n").arg(QLatin1String(name), apacheModules, QLatin1String(file));
    // A handful of workers is plenty for one test's requests.
    config += QStringLiteral("StartServers 1\nServerLimit 2\nThreadsPerChild 8\nMaxRequestWorkers 16\n"
                             "MinSpareThreads 1\nMaxSpareThreads 16\n");
    if (davRunsAsRoot())
        config += QStringLiteral("User %1\nGroup %1\n").arg(davWorkerAccount);
    config += QStringLiteral("DavLockDB \"%1\"\n").arg(dir.filePath(QStringLiteral("lock/davlock")));
    config += QStringLiteral("DocumentRoot \"%1\"\n").arg(dir.filePath(QStringLiteral("empty")));
    config += QStringLiteral("<Directory />\n  Require all denied\n  AllowOverride None\n  Options None\n</Directory>\n");
    config += QStringLiteral("Alias /dav \"%1\"\n").arg(rootPath());
    config += QStringLiteral("<Directory \"%1\">\n"
                             "  Dav On\n"
                             "  AuthType Basic\n"
                             "  AuthName \"dav\"\n"
                             "  AuthBasicProvider file\n"
                             "  AuthUserFile \"%2\"\n"
                             "  Require valid-user\n"
                             "</Directory>\n")
                  .arg(rootPath(), dir.filePath(QStringLiteral("users")));
    // A user's folder is that user's alone: the inner Require replaces the outer one.
    for (const User& user : m_users) {
        config += QStringLiteral("<Directory \"%1\">\n  Require user %2\n</Directory>\n")
                      .arg(QDir(rootPath()).filePath(user.login), user.login);
    }
    const QString path = dir.filePath(QStringLiteral("apache.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0)
        return {};
    return path;
}

bool LoopbackDavServer::launch(quint16 port, QString* error)
{
    QFile::remove(m_dir.filePath(QStringLiteral("logs/error.log")));
    const QString config = writeConfig(port);
    if (config.isEmpty()) {
        setDavError(error, QStringLiteral("cannot write Apache's configuration"));
        return false;
    }
    // A clean environment: nothing of the test's (sanitizer options among them) reaches Apache.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    m_apache.setProcessEnvironment(environment);
    m_apache.setProcessChannelMode(QProcess::MergedChannels);
    m_apache.start(apacheProgram, {QStringLiteral("-f"), config, QStringLiteral("-DFOREGROUND")});
    if (!m_apache.waitForStarted(5000)) {
        setDavError(error, QStringLiteral("Apache did not start: %1").arg(m_apache.errorString()));
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (davAccepts(port)) {
            // Running still a moment later: Apache answered, not another process that had the port.
            if (!m_apache.waitForFinished(100))
                return true;
            break;
        }
        if (m_apache.waitForFinished(50))
            break;
    }
    const QString output = QString::fromLocal8Bit(m_apache.readAll());
    stop();
    setDavError(error, QStringLiteral("Apache did not accept connections on port %1.\nIts output: %2\nIts error log: %3")
                           .arg(port)
                           .arg(output, errorLog()));
    return false;
}

QString LoopbackDavServer::errorLog() const
{
    QFile log(m_dir.filePath(QStringLiteral("logs/error.log")));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("<none>");
    return QString::fromLocal8Bit(log.readAll());
}

} // namespace tarnwick::testing
