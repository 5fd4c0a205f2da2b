#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <ostream>
#include <vector>

namespace tarnwick::testing {

// The WebDAV servers people point the program at, each from its Debian package.
enum class DavServerKind {
    apache,   // apache2 with mod_dav: the one most people run
    nginx,    // nginx with dav-ext: its listings carry no getetag
    lighttpd, // lighttpd with mod_webdav
    rclone,   // rclone serve webdav: MKCOL and PUT ignore what exists already
    chezdav,  // GNOME's file sharing server (phodav): Digest only, PUT answers 200 and writes over
    sabredav, // sabre/dav, the WebDAV core of the big self-hosted clouds, under PHP's own server
};

inline constexpr DavServerKind allDavServerKinds[] = {DavServerKind::apache, DavServerKind::nginx,
    DavServerKind::lighttpd, DavServerKind::rclone, DavServerKind::chezdav, DavServerKind::sabredav};

// "apache", "nginx", …: for test names.
QString davServerName(DavServerKind kind);
// For gtest's messages.
void PrintTo(DavServerKind kind, std::ostream* out);

// A real WebDAV server on 127.0.0.1, started by the test as a process of its
// own. Everything it needs (configuration, password file, logs, lock
// database and the DAV root) lives in a temporary folder of its own, removed
// with it.
//
// The DAV root is served under /dav/ and needs Basic authentication (chezdav:
// Digest); each user has a folder /dav/<login>/ that only that user may touch
// (rclone, chezdav and sabre/dav here cannot tell users' folders apart: any
// user reaches all). Started as root,
// Apache's and nginx's workers run as www-data, which then owns the DAV root.
//
// A test fails, never skips, when the server is missing: start() says why.
class LoopbackDavServer {
public:
    struct User {
        QString login;
        QString password;
    };
    // One request as the server logged it.
    struct Request {
        QString method;
        QString path;
        int status = 0;
    };

    explicit LoopbackDavServer(std::vector<User> users = {{QStringLiteral("ana"), QStringLiteral("app-password-1")}},
        DavServerKind kind = DavServerKind::apache);
    explicit LoopbackDavServer(DavServerKind kind)
        : LoopbackDavServer({{QStringLiteral("ana"), QStringLiteral("app-password-1")}}, kind) {}
    ~LoopbackDavServer();
    LoopbackDavServer(const LoopbackDavServer&) = delete;
    LoopbackDavServer& operator=(const LoopbackDavServer&) = delete;

    DavServerKind kind() const { return m_kind; }

    // Starts the server and waits until it accepts connections. Also restarts it
    // after stop(), on the same port while that is free, with the files kept.
    bool start(QString* error = nullptr);
    void stop();

    // http://127.0.0.1:<port>/dav/<login>/
    QUrl folder(const QString& login = QStringLiteral("ana")) const;
    // The folder /dav/ serves; tests read and tamper with files there.
    QString rootPath() const;
    // The file a URL under /dav/ names; empty for any other URL.
    QString pathOf(const QUrl& url) const;
    // Gives `login` a new password, as revoking an app password does; the
    // running server reads it at the next request (rclone, which reads it
    // once, is started again on its port).
    bool setPassword(const QString& login, const QString& password);
    // The requests logged so far, oldest first; none for rclone and chezdav,
    // which keep no log. lighttpd writes its log late: complete only after stop().
    std::vector<Request> requests() const;

private:
    bool prepare(QString* error);
    bool launch(quint16 port, QString* error);
    QString writeConfig(quint16 port) const;
    QStringList arguments(const QString& config, quint16 port) const;
    QString errorLog() const;
    bool writeDigestUsers(QString* error) const;
    bool writePlainUsers(QString* error) const;

    std::vector<User> m_users;
    DavServerKind m_kind;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_prepared = false;
};

} // namespace tarnwick::testing
