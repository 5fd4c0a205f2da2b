#include "TestSupport/LoopbackDavServer.h"

#include "TestSupport/ProcessRun.h"

#include <QCryptographicHash>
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

// Each server, its program and the packages scripts/install-deps.sh installs for it.
struct DavServerProgram {
    DavServerKind kind;
    const char* name;
    const char* program;
    const char* module; // the WebDAV module it loads, when a package of its own
    const char* packages;
};

constexpr DavServerProgram davServerPrograms[] = {
    {DavServerKind::apache, "apache", "/usr/sbin/apache2", nullptr, "apache2"},
    {DavServerKind::nginx, "nginx", "/usr/sbin/nginx", "/usr/lib/nginx/modules/ngx_http_dav_ext_module.so",
        "nginx libnginx-mod-http-dav-ext"},
    {DavServerKind::lighttpd, "lighttpd", "/usr/sbin/lighttpd", "/usr/lib/lighttpd/mod_webdav.so",
        "lighttpd lighttpd-mod-webdav"},
    {DavServerKind::rclone, "rclone", "/usr/bin/rclone", nullptr, "rclone"},
    {DavServerKind::chezdav, "chezdav", "/usr/bin/chezdav", nullptr, "chezdav"},
    {DavServerKind::sabredav, "sabredav", "/usr/bin/php", "/usr/share/php/Sabre/autoload.php",
        "php-cli php-sabre-dav php-xml php-mbstring php-sqlite3"},
};

// The whole sabre/dav server: the DAV root under /dav/, Basic logins from
// "users.plain" (read at every request, so a changed password counts at
// once), and "METHOD PATH STATUS" a line in the access log.
const char* const sabreServerScript = R"php(<?php
require_once 'Sabre/autoload.php';

class PlainUsers extends \Sabre\DAV\Auth\Backend\AbstractBasic {
    protected function validateUserPass($login, $password) {
        foreach (file(__DIR__ . '/users.plain', FILE_IGNORE_NEW_LINES | FILE_SKIP_EMPTY_LINES) as $line) {
            $fields = explode(':', $line, 2);
            if (count($fields) == 2 && hash_equals($fields[0], $login) && hash_equals($fields[1], $password))
                return true;
        }
        return false;
    }
}

$server = new \Sabre\DAV\Server(new \Sabre\DAV\FS\Directory(__DIR__ . '/dav'));
$server->setBaseUri('/dav/');
$server->addPlugin(new \Sabre\DAV\Auth\Plugin(new PlainUsers(), 'dav'));
$server->exec();
$path = parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);
file_put_contents(__DIR__ . '/logs/access.log',
    $_SERVER['REQUEST_METHOD'] . ' ' . rawurldecode($path) . ' ' . http_response_code() . "\n", FILE_APPEND | LOCK_EX);
)php";

const QString davRealm = QStringLiteral("dav");

const DavServerProgram& programOf(DavServerKind kind)
{
    for (const DavServerProgram& program : davServerPrograms)
        if (program.kind == kind)
            return program;
    return davServerPrograms[0];
}

QString quoted(const QString& text) { return u'"' + text + u'"'; }

bool davRunsAsRoot() { return ::geteuid() == 0; }

void setDavError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// A port nobody listens on right now. Another process may take it before
// the server binds it; launch() notices and the caller tries again.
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

QString davServerName(DavServerKind kind) { return QLatin1String(programOf(kind).name); }

void PrintTo(DavServerKind kind, std::ostream* out) { *out << programOf(kind).name; }

LoopbackDavServer::LoopbackDavServer(std::vector<User> users, DavServerKind kind)
    : m_users(std::move(users)), m_kind(kind)
{
}

LoopbackDavServer::~LoopbackDavServer() { stop(); }

bool LoopbackDavServer::start(QString* error)
{
    if (m_process.state() != QProcess::NotRunning)
        return true;
    const DavServerProgram& program = programOf(m_kind);
    if (!QFileInfo(QLatin1String(program.program)).isExecutable()
        || (program.module && !QFileInfo::exists(QLatin1String(program.module)))) {
        setDavError(error, QStringLiteral("%1 is not installed (%2); scripts/install-deps.sh installs %3")
                               .arg(davServerName(m_kind), QLatin1String(program.program), QLatin1String(program.packages)));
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
        if (!failure.contains(QLatin1String("address already in use"), Qt::CaseInsensitive))
            break;
    }
    setDavError(error, failure);
    return false;
}

void LoopbackDavServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM: the parent ends its workers and then itself.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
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
    if (!changed.finished || changed.exitCode != 0)
        return false;
    if (m_kind == DavServerKind::chezdav || m_kind == DavServerKind::sabredav) {
        for (User& user : m_users)
            if (user.login == login)
                user.password = password;
        if (!(m_kind == DavServerKind::chezdav ? writeDigestUsers(nullptr) : writePlainUsers(nullptr)))
            return false;
    }
    if ((m_kind != DavServerKind::rclone && m_kind != DavServerKind::chezdav) || m_process.state() == QProcess::NotRunning)
        return true;
    stop();
    return start();
}

std::vector<LoopbackDavServer::Request> LoopbackDavServer::requests() const
{
    std::vector<Request> logged;
    QFile log(m_dir.filePath(QStringLiteral("logs/access.log")));
    if (!log.open(QIODevice::ReadOnly))
        return logged;
    // Every server writes "METHOD PATH STATUS" a line.
    while (!log.atEnd()) {
        const QStringList fields = QString::fromUtf8(log.readLine()).trimmed().split(u' ', Qt::SkipEmptyParts);
        if (fields.size() == 3)
            logged.push_back(Request{fields[0], fields[1], fields[2].toInt()});
    }
    return logged;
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
             QStringLiteral("empty"), QStringLiteral("temp")}) {
        if (!dir.mkpath(sub)) {
            setDavError(error, QStringLiteral("cannot make %1").arg(dir.filePath(sub)));
            return false;
        }
    }
    if (!handToDavWorkers(rootPath(), error) || !handToDavWorkers(dir.filePath(QStringLiteral("lock")), error)
        || !handToDavWorkers(dir.filePath(QStringLiteral("temp")), error))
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
    if (m_kind == DavServerKind::chezdav && !writeDigestUsers(error))
        return false;
    if (m_kind == DavServerKind::sabredav && !writePlainUsers(error))
        return false;
    m_prepared = true;
    return true;
}

bool LoopbackDavServer::writePlainUsers(QString* error) const
{
    QByteArray lines;
    for (const User& user : m_users)
        lines += (user.login + u':' + user.password + u'\n').toUtf8();
    QFile file(m_dir.filePath(QStringLiteral("users.plain")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(lines) != lines.size()) {
        setDavError(error, QStringLiteral("cannot write %1").arg(file.fileName()));
        return false;
    }
    return true;
}

// htdigest's format: login, realm and the MD5 of "login:realm:password".
bool LoopbackDavServer::writeDigestUsers(QString* error) const
{
    QByteArray lines;
    for (const User& user : m_users) {
        const QByteArray secret = (user.login + u':' + davRealm + u':' + user.password).toUtf8();
        lines += (user.login + u':' + davRealm + u':').toUtf8()
            + QCryptographicHash::hash(secret, QCryptographicHash::Md5).toHex() + '\n';
    }
    QFile file(m_dir.filePath(QStringLiteral("users.digest")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(lines) != lines.size()) {
        setDavError(error, QStringLiteral("cannot write %1").arg(file.fileName()));
        return false;
    }
    return true;
}

QString LoopbackDavServer::writeConfig(quint16 port) const
{
    const QDir dir(m_dir.path());
    const QString users = dir.filePath(QStringLiteral("users"));
    const QString accessLog = dir.filePath(QStringLiteral("logs/access.log"));
    const QString errors = dir.filePath(QStringLiteral("logs/error.log"));
    QString config;
    QString name = QStringLiteral("server.conf");
    switch (m_kind) {
    case DavServerKind::apache:
        config += QStringLiteral("ServerRoot \"%1\"\n").arg(dir.path());
        config += QStringLiteral("ServerName 127.0.0.1\n");
        config += QStringLiteral("Listen 127.0.0.1:%1\n").arg(port);
        config += QStringLiteral("PidFile \"%1\"\n").arg(dir.filePath(QStringLiteral("run/apache.pid")));
        config += QStringLiteral("DefaultRuntimeDir \"%1\"\n").arg(dir.filePath(QStringLiteral("run")));
        config += QStringLiteral("ErrorLog \"%1\"\nLogLevel warn\n").arg(errors);
        for (const auto& [module, file] : davApacheModules)
            config += QStringLiteral("LoadModule %1 %2/%3\n").arg(QLatin1String(module), apacheModules, QLatin1String(file));
        config += QStringLiteral("LogFormat \"%m %U %>s\" requests\nCustomLog \"%1\" requests\n").arg(accessLog);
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
                      .arg(rootPath(), users);
        // A user's folder is that user's alone: the inner Require replaces the outer one.
        for (const User& user : m_users) {
            config += QStringLiteral("<Directory \"%1\">\n  Require user %2\n</Directory>\n")
                          .arg(QDir(rootPath()).filePath(user.login), user.login);
        }
        break;
    case DavServerKind::nginx: {
        config += QStringLiteral("load_module %1;\n").arg(QLatin1String(programOf(m_kind).module));
        config += QStringLiteral("daemon off;\nmaster_process on;\nworker_processes 1;\n");
        if (davRunsAsRoot())
            config += QStringLiteral("user %1;\n").arg(davWorkerAccount);
        config += QStringLiteral("pid %1;\nerror_log %2 warn;\n")
                      .arg(dir.filePath(QStringLiteral("run/nginx.pid")), errors);
        config += QStringLiteral("events { worker_connections 64; }\nhttp {\n");
        config += QStringLiteral("  log_format requests '$request_method $uri $status';\n  access_log %1 requests;\n")
                      .arg(accessLog);
        // Every temporary folder it would otherwise make under /var/lib/nginx.
        const QString temp = dir.filePath(QStringLiteral("temp"));
        for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            config += QStringLiteral("  %1_temp_path %2/%1;\n").arg(QLatin1String(kind), temp);
        config += QStringLiteral("  server {\n    listen 127.0.0.1:%1;\n    root %2;\n    location / { return 403; }\n")
                      .arg(port)
                      .arg(dir.filePath(QStringLiteral("empty")));
        // nginx has no "require user": a folder answers 403 to anyone else.
        for (const User& user : m_users) {
            config += QStringLiteral("    location /dav/%1/ {\n"
                                     "      alias %2/;\n"
                                     "      dav_methods PUT DELETE MKCOL COPY MOVE;\n"
                                     "      dav_ext_methods PROPFIND OPTIONS;\n"
                                     "      client_max_body_size 0;\n"
                                     "      auth_basic \"dav\";\n"
                                     "      auth_basic_user_file %3;\n"
                                     "      if ($remote_user != \"%1\") { return 403; }\n"
                                     "    }\n")
                          .arg(user.login, QDir(rootPath()).filePath(user.login), users);
        }
        config += QStringLiteral("  }\n}\n");
        break;
    }
    case DavServerKind::lighttpd:
        config += QStringLiteral("server.modules = (\"mod_alias\", \"mod_auth\", \"mod_authn_file\", \"mod_webdav\", "
                                 "\"mod_accesslog\")\n");
        config += QStringLiteral("server.document-root = %1\n").arg(quoted(dir.filePath(QStringLiteral("empty"))));
        config += QStringLiteral("server.bind = \"127.0.0.1\"\nserver.port = %1\n").arg(port);
        config += QStringLiteral("server.errorlog = %1\n").arg(quoted(errors));
        // Files the tests change behind its back list changed at once.
        config += QStringLiteral("server.stat-cache-engine = \"disable\"\n");
        config += QStringLiteral("accesslog.filename = %1\naccesslog.format = \"%m %U %s\"\n").arg(quoted(accessLog));
        config += QStringLiteral("alias.url = (\"/dav/\" => %1)\n").arg(quoted(rootPath() + u'/'));
        config += QStringLiteral("$HTTP[\"url\"] =~ \"^/dav/\" { webdav.activate = \"enable\" }\n");
        config += QStringLiteral("auth.backend = \"htpasswd\"\nauth.backend.htpasswd.userfile = %1\n").arg(quoted(users));
        config += QStringLiteral("auth.require = (\n");
        for (const User& user : m_users)
            config += QStringLiteral("  \"/dav/%1/\" => (\"method\" => \"basic\", \"realm\" => \"dav\", "
                                     "\"require\" => \"user=%1\"),\n")
                          .arg(user.login);
        config += QStringLiteral("  \"/dav/\" => (\"method\" => \"basic\", \"realm\" => \"dav\", \"require\" => \"valid-user\")\n)\n");
        break;
    case DavServerKind::rclone:
        // Its settings are all on its command line; an empty rclone.conf keeps it from the user's.
        name = QStringLiteral("rclone.conf");
        break;
    case DavServerKind::chezdav:
        // All on its command line; a file is written only so launch() sees one.
        name = QStringLiteral("chezdav.conf");
        break;
    case DavServerKind::sabredav:
        name = QStringLiteral("server.php");
        config = QString::fromUtf8(sabreServerScript);
        break;
    }
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0)
        return {};
    return path;
}

QStringList LoopbackDavServer::arguments(const QString& config, quint16 port) const
{
    switch (m_kind) {
    case DavServerKind::apache:
        return {QStringLiteral("-f"), config, QStringLiteral("-DFOREGROUND")};
    case DavServerKind::nginx:
        return {QStringLiteral("-p"), m_dir.path(), QStringLiteral("-e"), m_dir.filePath(QStringLiteral("logs/error.log")),
            QStringLiteral("-c"), config};
    case DavServerKind::lighttpd:
        return {QStringLiteral("-D"), QStringLiteral("-f"), config};
    case DavServerKind::rclone:
        // Listings read afresh each time, so files changed behind its back show at once.
        return {QStringLiteral("--config"), config, QStringLiteral("serve"), QStringLiteral("webdav"), rootPath(),
            QStringLiteral("--addr"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--baseurl"),
            QStringLiteral("/dav"), QStringLiteral("--htpasswd"), m_dir.filePath(QStringLiteral("users")),
            QStringLiteral("--dir-cache-time"), QStringLiteral("0s"), QStringLiteral("--log-file"),
            m_dir.filePath(QStringLiteral("logs/error.log"))};
    case DavServerKind::chezdav:
        // It serves one folder at its root: the server's own, whose "dav" is the DAV root.
        return {QStringLiteral("--local"), QStringLiteral("--no-mdns"), QStringLiteral("-p"), QString::number(port),
            QStringLiteral("-P"), m_dir.path(), QStringLiteral("--htdigest"), m_dir.filePath(QStringLiteral("users.digest")),
            QStringLiteral("--realm"), davRealm};
    case DavServerKind::sabredav:
        // The script answers every request; nothing is served from the folder as it is.
        return {QStringLiteral("-d"), QStringLiteral("error_log=") + m_dir.filePath(QStringLiteral("logs/error.log")),
            QStringLiteral("-S"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-t"),
            m_dir.filePath(QStringLiteral("empty")), config};
    }
    return {};
}

bool LoopbackDavServer::launch(quint16 port, QString* error)
{
    QFile::remove(m_dir.filePath(QStringLiteral("logs/error.log")));
    const QString config = writeConfig(port);
    if (config.isEmpty()) {
        setDavError(error, QStringLiteral("cannot write %1's configuration").arg(davServerName(m_kind)));
        return false;
    }
    // A clean environment: nothing of the test's (sanitizer options among them) reaches the server.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QLatin1String(programOf(m_kind).program), arguments(config, port));
    if (!m_process.waitForStarted(5000)) {
        setDavError(error, QStringLiteral("%1 did not start: %2").arg(davServerName(m_kind), m_process.errorString()));
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (davAccepts(port)) {
            // Running still a moment later: the server answered, not another process that had the port.
            if (!m_process.waitForFinished(100))
                return true;
            break;
        }
        if (m_process.waitForFinished(50))
            break;
    }
    const QString output = QString::fromLocal8Bit(m_process.readAll());
    stop();
    setDavError(error, QStringLiteral("%1 did not accept connections on port %2.\nIts output: %3\nIts error log: %4")
                           .arg(davServerName(m_kind))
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
